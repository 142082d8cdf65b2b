#pragma once
// The voicegen commands that write voice-bank installations and lip-sync animations.
#include <ostream>
#include <string>
#include <vector>

namespace voicegen
{
/** True for the commands RunBankCommand handles. */
bool IsBankCommand (const std::string& command);

/** Runs one bank command (arguments without the program name); answers the exit status.
      bank-key [--bits B] [--seed N]       a signing key pair: prints "public E,N" and "private D,N"
      bank --private-key D,N|@FILE [--voices N] [--seed S] ROOT
                                           an installation below the common root ROOT: the registry,
                                           N voices (default 3) with models, signed metadata and
                                           pictures, and the shared default models
      vmot [--frames N] [--size PX] [--folder] OUT
                                           a lip-sync animation of N solid-colour frames (default 12,
                                           64 x 64 pixels): a vmot file, or with --folder the folder form */
int RunBankCommand (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
}   // namespace voicegen
