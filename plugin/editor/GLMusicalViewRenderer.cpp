// The musical view's three renderer overrides: the GL objects made when the context is created, one frame, and
// their release when the context closes. All on the context's render thread with the context current.
#include "plugin/editor/GLMusicalView.h"

#include "BinaryData.h"

#include <cmath>

using namespace juce::gl;
namespace MV = QO::MusicalView;

namespace
{
/** One draw of each of the view's programs, with the textures, blending and scissor of a frame, into one pixel
    that the first frame clears. A software GL driver compiles the machine code of a program for a set of draw
    states at the first draw that uses them: done here, that work happens before any frame, on this thread alone,
    instead of inside the first frames, which run while the framework holds the message thread's lock. */
void drawEachProgramOnce (GLResources& resources)
{
    resources.screenSize[0] = resources.screenSize[1] = 1.0f;
    glViewport (0, 0, 1, 1);
    glScissor (0, 0, 1, 1);
    glEnable (GL_SCISSOR_TEST);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const MV::SolidVertex solid[] = { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 1.0f } };
    const MV::ColouredVertex coloured[] = { { 0.0f, 0.0f, 255, 255, 255, 128 },
                                            { 1.0f, 0.0f, 255, 255, 255, 128 },
                                            { 0.0f, 1.0f, 255, 255, 255, 128 } };
    const MV::TexturedVertex textured[] = { { 0.0f, 0.0f, 0.0f, 0.0f },
                                            { 1.0f, 0.0f, 1.0f, 0.0f },
                                            { 0.0f, 1.0f, 0.0f, 1.0f } };
    resources.drawSolid (MV::Primitive::triangles, solid, 3);
    resources.drawSolid (MV::Primitive::triangleStrip, solid, 3);
    resources.drawColoured (MV::Primitive::triangles, coloured, 3);
    resources.drawColoured (MV::Primitive::triangleStrip, coloured, 3);
    resources.drawTextured (resources.glowTexture, textured, 3);
    resources.drawGlyphs (textured, 3);

    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_BLEND);
    glBindTexture (GL_TEXTURE_2D, 0);
    glUseProgram (0);
}
}   // namespace

void GLMusicalView::newOpenGLContextCreated()
{
    // Built here, once, rather than with the view: only frames read the atlas, all of them on this thread, and an
    // editor's first paint does not wait for it. It reads the same font bytes the typeface was made from.
    if (glResources.glyphAtlas.pixels.empty())
        glResources.glyphAtlas.build (BinaryData::MPLUS1pMedium_ttf, (size_t) BinaryData::MPLUS1pMedium_ttfSize);
    glResources.create (openGLContext);
    drawEachProgramOnce (glResources);
    // The staging lists were reserved with the frame builder; the rows exist from the first creation on.
    statistics.registerRows (report);
    // The framework leaves a new context current on its render thread when the frame that made it draws nothing,
    // and a context closed while current there is bound a second time by the message thread; the GL driver then
    // keeps the window's buffers (17 MB at 960 x 500 with multisampling) to the process's end. Every frame makes
    // the context current again for itself.
    juce::OpenGLContext::deactivateCurrentContext();
}

void GLMusicalView::openGLContextClosing()
{
    glResources.release();
}

void GLMusicalView::renderOpenGL()
{
    ++renderedFrames;
    glClearColor (63.0f / 255.0f, 63.0f / 255.0f, 63.0f / 255.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const float scale = (float) openGLContext.getRenderingScale();
    const int w = viewWidth.load(), h = viewHeight.load();
    const int pixelWidth = (int) std::nearbyint ((float) w * scale), pixelHeight = (int) std::nearbyint ((float) h * scale);
    if (! visualizeEnabled.load())
    {
        captureFrame (pixelWidth, pixelHeight);
        return;
    }

    const auto frameStart = juce::Time::getHighResolutionTicks();
    glResources.screenSize[0] = (float) w;
    glResources.screenSize[1] = (float) h;
    glViewport (0, 0, pixelWidth, pixelHeight);
    glScissor (0, 0, pixelWidth, pixelHeight);
    glEnable (GL_SCISSOR_TEST);
    const uint32_t c = statistics.frameCounter;
    statistics.frameStartTicks[c % QO::MusicalView::FrameStatistics::ringSize] =
        (uint64_t) juce::Time::getHighResolutionTicks();

    MusicalViewData snapshot;
    if (dataSource != nullptr)
        dataSource->getMusicalViewData (this, snapshot);

    juce::Range<double> horizontal, vertical;
    followStep (snapshot, frameStart, horizontal, vertical);
    drawnPlayPosition.store (smoothedPlayPosition, std::memory_order_relaxed);

    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    QO::MusicalView::FrameInput input;
    input.data = &snapshot;
    input.hStart = horizontal.getStart();
    input.hEnd = horizontal.getEnd();
    input.vLow = vertical.getStart();
    input.vHigh = vertical.getEnd();
    input.width = (float) w;
    input.height = (float) h;
    input.playPosition = smoothedPlayPosition;
    input.nowMs = juce::Time::currentTimeMillis();
    frameBuilder.build (input);
    glResources.drawFrame (frameBuilder, false);

    endFollowStep (snapshot);

    const auto ticksPerSecond = juce::Time::getHighResolutionTicksPerSecond();
    statistics.renderTimeMs[c % QO::MusicalView::FrameStatistics::ringSize] =
        (double) (juce::Time::getHighResolutionTicks() - frameStart) * 1000.0 / (double) ticksPerSecond;
    if (overlayEnabled)
    {
        if (statistics.update (ticksPerSecond))
            statistics.publish (report);
        report.layoutOverlay (frameBuilder);
        glResources.drawFrame (frameBuilder, true);
    }
    captureFrame (pixelWidth, pixelHeight);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_BLEND);
    ++statistics.frameCounter;
    ++drawnFrames;
}

void GLMusicalView::captureFrame (int width, int height)
{
    if (! captureRequested.exchange (false) || width <= 0 || height <= 0)
        return;
    std::vector<juce::uint8> rgba ((size_t) width * (size_t) height * 4);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The window is opaque: the frame's alpha channel (blended like the colours) is not what the screen shows.
    juce::Image image (juce::Image::RGB, width, height, false);
    {
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const auto* row = rgba.data() + (size_t) (height - 1 - y) * (size_t) width * 4;
            for (int x = 0; x < width; ++x)
                bitmap.setPixelColour (x, y, juce::Colour (row[x * 4], row[x * 4 + 1], row[x * 4 + 2]));
        }
    }
    std::function<void (const juce::Image&)> callback;
    {
        const std::lock_guard<std::mutex> lock (captureLock);
        callback = std::move (captureCallback);
        captureCallback = nullptr;
    }
    if (callback != nullptr)
        juce::MessageManager::callAsync ([callback = std::move (callback), image] { callback (image); });
}
