#pragma once
// Vocoder models for the tests: shapes written by voicegen, loaded at a chosen kernel level, and a
// check that a loaded layer holds its file tensor in the loader's tap order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/synthlib/core/KernelTestSupport.h"
#include "synthlib/core/VocoderModel.h"
#include "tools/voicegen/VocoderModelBuilder.h"

namespace Dorn::vocodertest
{
/** The smallest shape worth running: rates 5, 4, 4, 2 with kernels of the rate, kernel 3, no second
    convolutions, four features. */
inline voicegen::VocoderModelShape smallShape()
{
    voicegen::VocoderModelShape s;
    s.featureCount = 4;
    s.kernelSize = 3;
    s.secondConvolutions = false;
    s.writeSecondKernelSize = false;
    s.upsampleKernelSizes = { 5, 4, 4, 2 };
    s.dilationLists = { { 1, 2, 3 } };
    return s;
}

inline std::string documentText (const picojson::object& document)
{
    return picojson::value (document).serialize();
}

/** Loads a document with the table of a level; throws what the loader throws. */
inline std::unique_ptr<VocoderModel> load (const picojson::object& document, int level)
{
    const std::string text = documentText (document);
    return std::unique_ptr<VocoderModel> (
        VocoderModelLoadWithKernels (text.data(), int64_t (text.size()), kerneltest::tableFor (level)));
}

/** The flat create on a document; destroys what it made. Answers whether a model came back. */
inline bool flatCreateAccepts (const picojson::object& document)
{
    const std::string text = documentText (document);
    VocoderModelHandle handle = VocoderModelCreate (text.data(), int32_t (text.size()));
    const bool accepted = handle != nullptr && *handle != nullptr;
    VocoderModelDestroy (handle);
    return accepted;
}

/** Every element of every tap and the bias: file tap t of a rows x cols x taps tensor (cols x rows x
    taps when transposed) lies in taps[taps - 1 - t]. Half matrices hold the value rounded to half. */
inline void expectLayerHolds (const VocoderConvLayer& layer, const voicegen::VocoderLayerTensors& tensors, int32_t rows,
                              int32_t cols, int32_t taps, bool transposed)
{
    ASSERT_EQ (tensors.weight.size(), size_t (rows) * size_t (cols) * size_t (taps));
    int mismatches = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            for (int32_t t = 0; t < taps; ++t)
            {
                const size_t v = (transposed ? size_t (c) * rows + r : size_t (r) * cols + c) * taps + t;
                const Pelgon::BlockMatrix& m = *layer.taps[taps - 1 - t];
                const float expected =
                    m.isHalf() ? HalfToFloatPortable (FloatToHalfPortable (tensors.weight[v])) : tensors.weight[v];
                if (m.getFloat (r, c) != expected && ++mismatches < 5)
                    ADD_FAILURE() << "element (" << r << ", " << c << ") of file tap " << t << ": " << m.getFloat (r, c)
                                  << " instead of " << expected;
            }
    EXPECT_EQ (mismatches, 0);
    ASSERT_EQ (layer.bias.cols, rows);
    for (int32_t r = 0; r < rows; ++r)
        EXPECT_EQ (layer.bias.data[r], tensors.bias.empty() ? 0.0f : tensors.bias[size_t (r)]) << "bias " << r;
}
}   // namespace Dorn::vocodertest
