/*
 * Turns the frame builder's batches into GL draw calls, using shader programs, textures and
 * streaming buffers that live in one GL context. create() compiles and uploads, drawFrame() walks
 * the batches, and release() deletes what was made; these need the context current. Each draw
 * routine runs the same three steps: use() selects a program and uploads the vertices, attribute()
 * describes their layout, finishDraw() draws and clears the bindings. screenSize and currentColour
 * are shared state that must be set before a draw, because the routines read them when they run.
 */
#include "plugin/editor/GLResources.h"

#include "ui/musicalview/StrokeGeometry.h"

using namespace juce::gl;
namespace MV = QO::MusicalView;

namespace
{
// Maps view units to clip space with y growing upwards: on a 960 x 500 view, (480, 0) becomes (0,
// -1), the middle of the bottom edge. uScreenSize is a divisor, so screenSize must be non-zero in
// both directions before a draw.
const char* const solidVertexShader = R"(#version 120
uniform vec2 uScreenSize;
attribute vec2 aPos;
void main() { gl_Position = vec4 (2.0 * aPos / uScreenSize - 1.0, 0.0, 1.0); }
)";
const char* const solidFragmentShader = R"(#version 120
uniform vec4 uColor;
void main() { gl_FragColor = uColor; }
)";
const char* const colouredVertexShader = R"(#version 120
uniform vec2 uScreenSize;
attribute vec2 aPos;
attribute vec4 aColor;
varying vec4 vColor;
void main() { vColor = aColor; gl_Position = vec4 (2.0 * aPos / uScreenSize - 1.0, 0.0, 1.0); }
)";
const char* const colouredFragmentShader = R"(#version 120
varying vec4 vColor;
void main() { gl_FragColor = vColor; }
)";
const char* const texturedVertexShader = R"(#version 120
uniform vec2 uScreenSize;
attribute vec2 aPos;
attribute vec2 aTexCoord;
varying vec2 vTexCoord;
void main() { vTexCoord = aTexCoord; gl_Position = vec4 (2.0 * aPos / uScreenSize - 1.0, 0.0, 1.0); }
)";
// No tint is applied. The glow texture is uploaded as RGB, so its alpha samples as 1, and under
// the frame's source-alpha blending it replaces what lies beneath it.
const char* const textureFragmentShader = R"(#version 120
uniform sampler2D uTexture;
varying vec2 vTexCoord;
void main() { gl_FragColor = texture2D (uTexture, vTexCoord); }
)";
// The atlas's red channel is coverage and scales only the alpha: coverage 0.5 with a colour alpha
// of 0.8 gives 0.4, while the red, green and blue of uColor pass through unchanged.
const char* const glyphFragmentShader = R"(#version 120
uniform vec4 uColor;
uniform sampler2D uTexture;
varying vec2 vTexCoord;
void main() { float g = texture2D (uTexture, vTexCoord).r; gl_FragColor = vec4 (1.0, 1.0, 1.0, g) * uColor; }
)";

// Fixed sizes in bytes. The solid and coloured programs share the first buffer, the texture and
// glyph programs the second. Uploads never grow them, and GL rejects an upload past the end, so
// one draw's vertices must fit; drawFrame() cuts its batches to suit.
constexpr GLsizeiptr solidBufferBytes = 524288;
constexpr GLsizeiptr texturedBufferBytes = 262144;

GLenum modeOf (MV::Primitive p) { return p == MV::Primitive::triangles ? GL_TRIANGLES : GL_TRIANGLE_STRIP; }

// Acts on the texture bound at the time, so bind first. GL's default minifying filter expects
// mipmaps; with only level 0 uploaded the texture would be incomplete without GL_LINEAR here.
// Clamping stops linear filtering at an edge from blending in the opposite edge.
void setTextureParameters()
{
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}
}   // namespace

std::unique_ptr<juce::OpenGLShaderProgram> GLResources::makeProgram (const char* name, const char* vertex,
                                                                    const char* fragment)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (*context);
    // The && chain stops at the first failure, so linking is attempted only when both shaders
    // compiled.
    const bool ok = program->addVertexShader (vertex) && program->addFragmentShader (fragment) && program->link();
    if (ok)
    {
        // Counted only on success, which pairs with the decrement in deleteProgram(). A failed
        // program is stored as null, and use() then turns its draws away.
        ++liveObjects;
        return program;
    }
    juce::Logger::writeToLog ("Musical view: the " + juce::String (name) + " program failed and is not drawn: "
                              + program->getLastError());
    program->release();
    return nullptr;
}

void GLResources::deleteProgram (std::unique_ptr<juce::OpenGLShaderProgram>& program)
{
    if (program == nullptr)
        return;
    // Only linked programs are held.
    program->release();
    --liveObjects;
    program.reset();
}

void GLResources::create (juce::OpenGLContext& c)
{
    // Set before the programs are built, since makeProgram() dereferences it.
    context = &c;
    // The atlas has one byte per pixel; the default alignment of 4 would make GL expect padding
    // after any row whose length is not a multiple of 4.
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);

    for (auto* p : { &solidProgram, &colouredProgram, &textureProgram, &glyphProgram })
        deleteProgram (*p);
    solidProgram = makeProgram ("solid", solidVertexShader, solidFragmentShader);
    colouredProgram = makeProgram ("coloured", colouredVertexShader, colouredFragmentShader);
    textureProgram = makeProgram ("texture", texturedVertexShader, textureFragmentShader);
    glyphProgram = makeProgram ("glyph", texturedVertexShader, glyphFragmentShader);

    // The atlas as one single-channel texture; a driver without red-only textures takes it as luminance, which
    // samples the same red channel.
    glGenTextures (1, &atlasTexture);
    ++liveObjects;
    glBindTexture (GL_TEXTURE_2D, atlasTexture);
    setTextureParameters();
    // Drains errors left by earlier calls, so the check after the upload reports on that upload
    // alone. The atlas must already be built here, because its pixels are read now.
    while (glGetError() != GL_NO_ERROR) {}
    const auto atlasSize = MV::GlyphAtlas::size;
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RED, atlasSize, atlasSize, 0, GL_RED, GL_UNSIGNED_BYTE, glyphAtlas.pixels.data());
    if (glGetError() != GL_NO_ERROR)
        glTexImage2D (GL_TEXTURE_2D, 0, GL_LUMINANCE, atlasSize, atlasSize, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                      glyphAtlas.pixels.data());

    glGenBuffers (1, &solidVertexBuffer);
    ++liveObjects;
    glBindBuffer (GL_ARRAY_BUFFER, solidVertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, solidBufferBytes, nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers (1, &texturedVertexBuffer);
    ++liveObjects;
    glBindBuffer (GL_ARRAY_BUFFER, texturedVertexBuffer);
    const std::vector<char> zeros ((size_t) texturedBufferBytes, 0);
    glBufferData (GL_ARRAY_BUFFER, texturedBufferBytes, zeros.data(), GL_DYNAMIC_DRAW);
    glBindBuffer (GL_ARRAY_BUFFER, 0);

    const auto glow = MV::makeGlowTexture();
    glGenTextures (1, &glowTexture);
    ++liveObjects;
    glBindTexture (GL_TEXTURE_2D, glowTexture);
    setTextureParameters();
    // Reads 256 x 256 x 3 = 196608 floats from glow, tightly packed.
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_FLOAT, glow.data());
    glBindTexture (GL_TEXTURE_2D, 0);
}

// A zero id or a null program is skipped, so a second call deletes nothing and leaves liveObjects
// as it was.
void GLResources::release()
{
    for (auto* texture : { &atlasTexture, &glowTexture })
        if (*texture != 0)
        {
            glDeleteTextures (1, texture);
            *texture = 0;
            --liveObjects;
        }
    for (auto* buffer : { &solidVertexBuffer, &texturedVertexBuffer })
        if (*buffer != 0)
        {
            glDeleteBuffers (1, buffer);
            *buffer = 0;
            --liveObjects;
        }
    for (auto* p : { &solidProgram, &colouredProgram, &textureProgram, &glyphProgram })
        deleteProgram (*p);
}

int GLResources::getLinkedProgramCount() const noexcept
{
    int n = 0;
    for (auto* p : { &solidProgram, &colouredProgram, &textureProgram, &glyphProgram })
        if (*p != nullptr)
            ++n;
    return n;
}

// Returns false when the program did not link or the buffer is absent; callers must then stop, as
// they dereference the program next. The program is made current before glUniform2f, which writes
// to the current program. Each upload starts at byte 0 and overwrites the previous draw's
// vertices. The buffer stays bound for attribute().
bool GLResources::use (juce::OpenGLShaderProgram* program, GLuint buffer, const void* vertices, size_t bytes)
{
    if (program == nullptr || buffer == 0)
        return false;
    program->use();
    glUniform2f (glGetUniformLocation (program->getProgramID(), "uScreenSize"), screenSize[0], screenSize[1]);
    glBindBuffer (GL_ARRAY_BUFFER, buffer);
    glBufferSubData (GL_ARRAY_BUFFER, 0, (GLsizeiptr) bytes, vertices);
    return true;
}

void GLResources::attribute (juce::OpenGLShaderProgram& program, const char* name, int size, GLenum type,
                             bool normalise, int stride, size_t offset)
{
    const GLint location = glGetAttribLocation (program.getProgramID(), name);
    // The location is -1 when the linked program has no active attribute of that name.
    if (location < 0)
        return;
    // glVertexAttribPointer records the buffer bound at this moment, so use() has to come first.
    // With a buffer bound, the pointer argument is read as a byte offset into it.
    glEnableVertexAttribArray ((GLuint) location);
    glVertexAttribPointer ((GLuint) location, size, type, normalise ? GL_TRUE : GL_FALSE, stride,
                           reinterpret_cast<const void*> (offset));
}

void GLResources::finishDraw (juce::OpenGLShaderProgram& program, MV::Primitive primitive, size_t count)
{
    glDrawArrays (modeOf (primitive), 0, (GLsizei) count);
    // Tries all three names, whichever program drew; those it lacks give -1 and are passed over.
    // An array left enabled would stay on in the context for the next program's draw.
    for (const char* name : { "aPos", "aColor", "aTexCoord" })
    {
        const GLint location = glGetAttribLocation (program.getProgramID(), name);
        if (location >= 0)
            glDisableVertexAttribArray ((GLuint) location);
    }
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void GLResources::drawSolid (MV::Primitive primitive, const MV::SolidVertex* vertices, size_t count)
{
    if (! use (solidProgram.get(), solidVertexBuffer, vertices, count * sizeof (MV::SolidVertex)))
        return;
    glUniform4fv (glGetUniformLocation (solidProgram->getProgramID(), "uColor"), 1, currentColour);
    attribute (*solidProgram, "aPos", 2, GL_FLOAT, false, sizeof (MV::SolidVertex), 0);
    finishDraw (*solidProgram, primitive, count);
}

void GLResources::drawColoured (MV::Primitive primitive, const MV::ColouredVertex* vertices, size_t count)
{
    if (! use (colouredProgram.get(), solidVertexBuffer, vertices, count * sizeof (MV::ColouredVertex)))
        return;
    attribute (*colouredProgram, "aPos", 2, GL_FLOAT, false, sizeof (MV::ColouredVertex), 0);
    // The colour follows two 4-byte floats, hence offset 8. Normalising maps bytes to 0..1, so an
    // alpha of 128 reaches the shader as about 0.502. currentColour plays no part in this draw.
    attribute (*colouredProgram, "aColor", 4, GL_UNSIGNED_BYTE, true, sizeof (MV::ColouredVertex), 8);
    finishDraw (*colouredProgram, primitive, count);
}

void GLResources::drawTextured (GLuint texture, const MV::TexturedVertex* vertices, size_t count)
{
    if (! use (textureProgram.get(), texturedVertexBuffer, vertices, count * sizeof (MV::TexturedVertex)))
        return;
    glActiveTexture (GL_TEXTURE0);
    glEnable (GL_TEXTURE_2D);
    glBindTexture (GL_TEXTURE_2D, texture);
    // The sampler takes a texture unit number, not a texture id: 0 matches GL_TEXTURE0 above.
    glUniform1i (glGetUniformLocation (textureProgram->getProgramID(), "uTexture"), 0);
    attribute (*textureProgram, "aPos", 2, GL_FLOAT, false, sizeof (MV::TexturedVertex), 0);
    attribute (*textureProgram, "aTexCoord", 2, GL_FLOAT, false, sizeof (MV::TexturedVertex), 8);
    // Always a strip, whatever primitive a batch names, whereas drawGlyphs() always draws separate
    // triangles.
    finishDraw (*textureProgram, MV::Primitive::triangleStrip, count);
}

void GLResources::drawGlyphs (const MV::TexturedVertex* vertices, size_t count)
{
    if (! use (glyphProgram.get(), texturedVertexBuffer, vertices, count * sizeof (MV::TexturedVertex)))
        return;
    glUniform1i (glGetUniformLocation (glyphProgram->getProgramID(), "uTexture"), 0);
    glUniform4fv (glGetUniformLocation (glyphProgram->getProgramID(), "uColor"), 1, currentColour);
    glActiveTexture (GL_TEXTURE0);
    glEnable (GL_TEXTURE_2D);
    glBindTexture (GL_TEXTURE_2D, atlasTexture);
    attribute (*glyphProgram, "aPos", 2, GL_FLOAT, false, sizeof (MV::TexturedVertex), 0);
    attribute (*glyphProgram, "aTexCoord", 2, GL_FLOAT, false, sizeof (MV::TexturedVertex), 8);
    finishDraw (*glyphProgram, MV::Primitive::triangles, count);
}

void GLResources::drawThickLine (MV::SolidVertex p1, MV::SolidVertex p2)
{
    const auto band = MV::thickLine (p1, p2);
    drawSolid (MV::Primitive::triangleStrip, band.data(), band.size());
}

void GLResources::drawFrame (const MV::FrameBuilder& frame, bool overlay)
{
    for (const auto& batch : frame.batches)
    {
        // Draws either the overlay batches or the others, so the second call in a frame, made
        // after the overlay is laid out in the same builder, does not repeat the first.
        if ((batch.element == MV::Element::overlay) != overlay)
            continue;
        // Copied once per batch and read by each of its solid or glyph pieces. The value stays set
        // after the loop, so a later direct draw uses the last batch's colour.
        std::copy (batch.colour, batch.colour + 4, currentColour);
        MV::forEachPiece (batch.primitive, batch.count, MV::BufferCapacity::of (batch.program),
                          [&] (size_t first, size_t count)
                          {
                              // first counts from the start of the batch, while the vertex lists
                              // hold all batches together: a batch at 600 with a piece at 300
                              // reads from vertex 900. Textured and glyph batches index the same
                              // list.
                              const size_t at = batch.first + first;
                              switch (batch.program)
                              {
                                  case MV::Program::solid:
                                      drawSolid (batch.primitive, frame.solid.data() + at, count);
                                      break;
                                  case MV::Program::coloured:
                                      drawColoured (batch.primitive, frame.coloured.data() + at, count);
                                      break;
                                  case MV::Program::textured:
                                      drawTextured (glowTexture, frame.textured.data() + at, count);
                                      break;
                                  case MV::Program::glyph:
                                      drawGlyphs (frame.textured.data() + at, count);
                                      break;
                              }
                          });
    }
}
