#pragma once
// A picture kept as vertical strips of software images, shown inside an OpenGL frame through one texture of the
// frame's context that it owns: a paint uploads only the rows of the strips that changed since the texture last
// saw them (one glTexSubImage2D per strip) and draws the whole picture with one image draw, clipped to the rows
// holding a drawing. The framework's own path would reload every changed strip's whole image through its image
// cache and draw each strip apart.
#include <juce_opengl/juce_opengl.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QO
{
class GLStripPicture
{
public:
    GLStripPicture();
    ~GLStripPicture();

    /** True when g draws into the OpenGL context current on this thread, as a component's paint inside a GL
        frame does; false for the software renderer. */
    static bool drawsIntoGLContext (juce::Graphics& g);

    /** Strip k of the software picture was drawn again, into the given rows. Rows it no longer draws into need
        no upload: only the rows each strip holds a drawing in are drawn from the texture. */
    void stripChanged (size_t k, juce::Range<int> rows);
    /** The strips were made again (another size): the texture's content is forgotten. */
    void stripsRemade();

    /** Brings the texture up to date with the strips (all stripWidth wide but the last, as tall as the picture)
        and draws it into g at (0, 0), through the rows of each strip's drawn rows that hold a pixel. Call only when
        drawsIntoGLContext (g); false if the context gave no texture, and then nothing is drawn. */
    bool draw (juce::Graphics& g, const std::vector<juce::Image>& strips,
               const std::vector<juce::Range<int>>& drawnRows, int stripWidth);

    /** Strip uploads so far, counting one per strip a draw brought up to date (for tests of what a change uploads
        again). */
    int getStripUploads() const noexcept { return stripUploads; }

private:
    struct ContextTextures;

    /** Keeps this picture's texture alive in its context's list: the list drops textures whose owner is gone the
        next time it is used, on the render thread with the context current. */
    std::shared_ptr<char> owner;
    /** Rows of each strip the texture does not hold as the strip has them. */
    std::vector<juce::Range<int>> stale;
    /** Runs of rows of each strip holding a pixel that is not clear, as its last upload found them. */
    std::vector<std::vector<juce::Range<int>>> filledRows;
    /** The texture the stale rows refer to (another one holds nothing yet). */
    uint64_t textureSerial = 0;
    std::vector<uint32_t> flipped;
    int stripUploads = 0;

    JUCE_DECLARE_NON_COPYABLE (GLStripPicture)
};
}   // namespace QO
