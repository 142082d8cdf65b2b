// The "network" command of voicegen: writes a network document (JSON) built from seeded or zero
// weights, optionally with a recurrent section beside it.
#include <sstream>
#include <stdexcept>

#include "tools/voicegen/ModelWriter.h"
#include "tools/voicegen/NetworkBuilder.h"

namespace voicegen
{
namespace
{
// Splits at commas: "1,2,4" gives three numbers. Empty text gives an empty list and a trailing
// comma adds nothing, but an empty item in the middle makes std::stoi throw.
std::vector<int> intList (const std::string& text)
{
    std::vector<int> values;
    std::stringstream in (text);
    std::string item;
    while (std::getline (in, item, ','))
        values.push_back (std::stoi (item));
    return values;
}
}   // namespace

// Parses all options before building, so the output file is untouched when the arguments are
// rejected. An option that lacks its value makes args.at throw std::out_of_range.
int RunNetworkCommand (const std::vector<std::string>& args, std::ostream& out)
{
    // Options not given keep the defaults of NetworkShape.
    NetworkShape shape;
    uint32_t seed = 1;
    bool zero = false;
    // Staying empty means that no recurrent section is written.
    std::vector<int> recurrent;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--seed")
            seed = static_cast<uint32_t> (std::stoul (args.at (++i), nullptr, 0));
        else if (a == "--zero")
            zero = true;
        else if (a == "--kind")
            shape.kind = static_cast<Dorn::NetworkKind> (std::stoi (args.at (++i)));
        else if (a == "--inputs")
            shape.groupInputWidths = intList (args.at (++i));
        else if (a == "--outputs")
            shape.groupOutputWidths = intList (args.at (++i));
        else if (a == "--dilations")
            shape.dilations = intList (args.at (++i));
        else if (a == "--taps")
            shape.inputTaps = std::stoi (args.at (++i));
        else if (a == "--kernel")
            shape.kernelSize = std::stoi (args.at (++i));
        else if (a == "--residual")
            shape.residualWidth = std::stoi (args.at (++i));
        else if (a == "--skip")
            shape.skipWidth = std::stoi (args.at (++i));
        else if (a == "--post")
            shape.postWidth = std::stoi (args.at (++i));
        else if (a == "--post-layers")
            shape.postLayerCount = std::stoi (args.at (++i));
        else if (a == "--conditioning")
            shape.conditioningWidth = std::stoi (args.at (++i));
        else if (a == "--embedding")
        {
            // "16,4" means width 16 and 4 rows; a single number throws at the second at().
            const auto e = intList (args.at (++i));   // WIDTH,ROWS
            shape.embeddingWidth = e.at (0);
            shape.embeddingRows = e.at (1);
        }
        else if (a == "--conditioning-skip")
            shape.conditioningSkip = true;
        else if (a == "--f16")
            shape.form = TensorForm::f16;
        else if (a == "--recurrent")
            recurrent = intList (args.at (++i));   // INPUT,HIDDEN,OUTPUT
        else
            paths.push_back (a);
    }
    // An unrecognized option also lands in paths, so a misspelled one next to the output name is
    // refused here. The list sizes must match because the tensor builder indexes output widths by
    // input group.
    if (paths.size() != 1 || shape.groupInputWidths.size() != shape.groupOutputWidths.size())
        throw std::invalid_argument ("network needs OUT.json and as many output widths as input widths");

    KeyedObject document;
    const auto tensors = zero ? NetworkZeroTensors (shape) : NetworkSeededTensors (shape, seed, 0.1f);
    document.set (modelkeys::kNetMainNetwork, picojson::value (NetworkDocument (shape, tensors)));
    if (! recurrent.empty())
    {
        // The form stays at its default f32, so --f16 affects the main network only.
        RecurrentShape rs;
        rs.inputSize = recurrent.at (0);
        rs.hiddenSize = recurrent.at (1);
        rs.outputSize = recurrent.at (2);
        // The next seed keeps the recurrent weights from repeating the network's sequence. At the
        // largest seed the sum wraps to 0, which the generator replaces with a non-zero state.
        const auto rt = zero ? RecurrentZeroTensors (rs) : RecurrentSeededTensors (rs, seed + 1, 0.1f);
        document.set (modelkeys::kNetRecurrentSection, picojson::value (RecurrentSectionDocument (rs, rt)));
    }
    // The file holds bare JSON text, with neither a container header nor padding.
    const std::string text = document.serialize();
    WriteFile (paths[0], std::span<const uint8_t> (reinterpret_cast<const uint8_t*> (text.data()), text.size()));
    // Reached only after a successful write, since WriteFile throws otherwise.
    out << "wrote " << text.size() << " bytes to " << paths[0] << "\n";
    return 0;
}
}   // namespace voicegen
