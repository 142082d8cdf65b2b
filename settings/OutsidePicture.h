#pragma once
// The one decoder for pictures that come from outside the process (lip-sync animation frames and loading
// pictures, decoder-group icons inside model files): PNG, JPEG and GIF, told apart by content in that order. The
// framework's own PNG and JPEG readers return from the libraries' fatal error callbacks, which those libraries do
// not allow (a damaged picture then crashes the process), and its GIF reader writes outside its tables on damaged
// codes; so PNG and JPEG are decoded here with the libraries' error handling used the way they require, and GIF
// by the image library's checked decoder, each once the picture's size is known to fit.
#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace OutsidePicture
{
/** The picture the bytes hold, as a premultiplied ARGB image (a GIF's first image, at its own size); empty when
    no reader takes them, when the reader that takes them fails, or when either side (of a GIF's screen as well)
    is larger than `maximumSide`. A picture claiming more is refused before its pixels are allocated. Callable
    from any thread. */
juce::Image decode (const void* data, size_t size, int maximumSide);
}   // namespace OutsidePicture
