// voicegen: writes synthetic model files for tests and the demo.
#include <iostream>

#include "tools/voicegen/VoicegenCommand.h"

int main (int argc, char** argv)
{
    return voicegen::RunVoicegen (std::vector<std::string> (argv + 1, argv + argc), std::cout, std::cerr);
}
