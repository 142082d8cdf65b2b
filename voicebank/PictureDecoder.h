#pragma once
// Decoding pictures that come from outside (animation frames and loading pictures): PNG, JPEG and GIF, told
// apart by content in that order. The framework's own PNG and JPEG readers return from the libraries' fatal
// error callbacks, which those libraries do not allow (a damaged picture then crashes the process), so PNG and
// JPEG are decoded here with the libraries' error handling used the way they require. GIF goes to the
// framework's reader once its size is known to fit.
#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace VoiceBank
{
/** Neither side of a decoded picture may exceed this: a picture claiming more is refused before its pixels are
    allocated. */
constexpr int maximumPictureSide = 8192;

/** The picture the bytes hold, as a premultiplied ARGB image; empty when no reader takes them, when the
    reader that takes them fails, or when the picture is larger than the limit. Callable from any thread. */
juce::Image decodePicture (const void* data, size_t size);
}   // namespace VoiceBank
