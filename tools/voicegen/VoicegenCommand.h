#pragma once
// The voicegen command line, as a function so tests can run it without a process.
#include <ostream>
#include <string>
#include <vector>

namespace voicegen
{
/** Runs one command (arguments without the program name); answers the exit status.
      key NAME...                                  the DigestKey of each name
      keys                                         every fixed key: name and digest
      tensor F32|F16|S32 VALUE...                  a typed tensor string
      container [--magic M] [--seed N] [--plain] IN.json OUT
                                                   a model file from JSON text (default VPIT, seed 1)
      timing [--seed N] [--zero] [--hidden W] [--singers C] OUT.vtmg
                                                   a timing model with seeded or zero weights
      timbre [--kind 0|1] [--seed N] [--zero|--constant] OUT.vtbr
                                                   a timbre model with seeded, zero or constant weights
      pitch [--seed N] [--zero|--neutral] [--singers C] OUT.vpit
                                                   a pitch model with seeded, zero or neutral weights
                                                   (neutral: every note sung at its written pitch)
      voice --neutral DIR                          the neutral voice: its three model files and the
                                                   model configuration naming them, in DIR
      voice --vowels DIR                           the same for the vowel voice (the demo voice) */
int RunVoicegen (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
}   // namespace voicegen
