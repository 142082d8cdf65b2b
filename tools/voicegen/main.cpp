// voicegen: writes synthetic model files and voice-bank installations for tests and the demo.
#include <iostream>

#include "tools/voicegen/VoicegenCommand.h"
#include "tools/voicegen/bank/BankCommand.h"

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    if (! args.empty() && voicegen::IsBankCommand (args[0]))
        return voicegen::RunBankCommand (args, std::cout, std::cerr);
    return voicegen::RunVoicegen (args, std::cout, std::cerr);
}
