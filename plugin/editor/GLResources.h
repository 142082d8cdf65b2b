#pragma once
// What the musical view makes in its GL context: four GLSL 1.20 programs, the glyph-atlas and glow textures,
// two vertex buffers, and the draw routines every frame goes through. Made when the context is created and
// released when it closes, both on the render thread with the context current; it counts the GL objects it
// holds so that a closed context can be seen to leave none behind.
#include "ui/musicalview/FrameBuilder.h"
#include "ui/musicalview/GlyphAtlas.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>

class GLResources
{
public:
    GLResources() = default;

    /** Makes the programs, textures and buffers in the current context (deleting programs left from an earlier
        one). A program that fails to compile or link is logged with its error and its draws are skipped. */
    void create (juce::OpenGLContext& context);
    /** Deletes every GL object this holder made; 0 then marks each id absent. */
    void release();

    /** Draws every batch of the frame's element set (all but the overlay, or the overlay alone), in order. */
    void drawFrame (const QO::MusicalView::FrameBuilder& frame, bool overlay);

    void drawSolid (QO::MusicalView::Primitive, const QO::MusicalView::SolidVertex*, size_t count);
    void drawColoured (QO::MusicalView::Primitive, const QO::MusicalView::ColouredVertex*, size_t count);
    void drawTextured (GLuint texture, const QO::MusicalView::TexturedVertex*, size_t count);
    void drawGlyphs (const QO::MusicalView::TexturedVertex*, size_t count);
    /** A band 12 pixels wide along the segment, in the current colour. */
    void drawThickLine (QO::MusicalView::SolidVertex p1, QO::MusicalView::SolidVertex p2);

    /** The GL objects made and not yet deleted (programs, textures, buffers). */
    int getLiveObjectCount() const noexcept { return liveObjects; }
    /** The programs that linked at the last creation (only linked programs are held). */
    int getLinkedProgramCount() const noexcept;

    juce::OpenGLContext* context = nullptr;
    std::unique_ptr<juce::OpenGLShaderProgram> solidProgram, colouredProgram, textureProgram, glyphProgram;
    QO::MusicalView::GlyphAtlas glyphAtlas;
    GLuint atlasTexture = 0, glowTexture = 0;
    GLuint solidVertexBuffer = 0, texturedVertexBuffer = 0;
    float screenSize[2] = { 0.0f, 0.0f };
    float currentColour[4] = { 1.0f, 1.0f, 1.0f, 1.0f };

    /** A linked program on the context, or null (logged with its error) when it fails to compile or link. */
    std::unique_ptr<juce::OpenGLShaderProgram> makeProgram (const char* name, const char* vertex, const char* fragment);

private:
    void deleteProgram (std::unique_ptr<juce::OpenGLShaderProgram>&);
    bool use (juce::OpenGLShaderProgram* program, GLuint buffer, const void* vertices, size_t bytes);
    void attribute (juce::OpenGLShaderProgram&, const char* name, int size, GLenum type, bool normalise,
                    int stride, size_t offset);
    void finishDraw (juce::OpenGLShaderProgram&, QO::MusicalView::Primitive, size_t count);

    int liveObjects = 0;
};
