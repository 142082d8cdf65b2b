// The real-time synthesizer made from a timbre model file: the model create, the synthesizer's
// create (whose checks decide whether an odd model plays, stays silent or crashes), and a few
// frames with moving pitch, formant, power, group, air and a silent row, then the teardown. A model
// that needs a neural vocoder gets one of 25 features (what voicegen's kind-1 models produce).
#include "tests/fuzz/FuzzEntries.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "synthlib/synthlib.h"
#include "tools/voicegen/VocoderModelBuilder.h"

namespace qofuzz
{
namespace
{
VocoderModel* const* vocoderHandle()
{
    static const VocoderModelHandle handle = []
    {
        voicegen::VocoderModelShape shape;
        shape.featureCount = 25;
        shape.kernelSize = 1;
        shape.secondConvolutions = false;
        shape.writeSecondKernelSize = false;
        shape.upsampleKernelSizes = { 1, 1, 1, 1 };
        const auto file = voicegen::VocoderModelFile (shape, voicegen::VocoderSeededTensors (shape, 2, 1.0f));
        return VocoderModelCreate (file.data(), int32_t (file.size()));
    }();
    return handle;
}
}   // namespace

void timbreSynth (const uint8_t* data, size_t size)
{
    TimbreModel* model = TimbreModelCreate (data, int32_t (std::min<size_t> (size, INT32_MAX)));
    if (model == nullptr)
        return;
    TimbreModelInfo info {};
    if (TimbreModelGetInfo (model, &info) == 0 && info.featureStride > 0 && info.featureStride <= 4096)
    {
        std::vector<float> row (size_t (info.featureStride), 0.0f);
        RealtimeSynthFrame frame { row.data(), 0.0f, 0.0f, 0, 0.0f, 0.0f };
        VocoderModel* none = nullptr;
        if (RealtimeSynth* synth = RealtimeSynthCreate (model, info.vocoderKind != 0 ? vocoderHandle() : &none, &frame))
        {
            const float pitches[] = { 0.0f, -5400.0f, 4800.0f, 1200.0f, -1e30f, 300.0f };
            float buffer[512];
            for (int f = 0; f < 12; ++f)
            {
                row[0] = f % 5 == 4 ? 0.0f : 2.0f;   // a rest row every fifth frame
                row[5] = 0.5f;
                row[6] = 0.1f + 0.005f * float (f);
                for (size_t c = 7; c < row.size(); ++c)
                    row[c] = 0.1f * float ((f + int (c)) % 7) - 0.3f;
                frame.pitch = pitches[f % 6];
                frame.power = f % 2 == 0 ? 0.5f : -1.0f;
                frame.group = f % 3;
                frame.formant = f % 4 == 1 ? 0.3f : f % 4 == 3 ? -0.3f : 0.0f;
                frame.air = f % 3 == 1 ? 1.0f : -0.5f;
                RealtimeSynthProcess (synth, &frame, buffer);
            }
            RealtimeSynthDestroy (synth);
        }
    }
    TimbreModelDestroy (model);
}
}   // namespace qofuzz
