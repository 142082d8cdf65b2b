#include "plugin/editor/GLStripPicture.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace QO
{
using namespace juce::gl;

/** The textures of the strip pictures drawn in one context. The context releases the list when it closes, on its
    render thread with the context current, which is what deleting the textures needs. */
struct GLStripPicture::ContextTextures : juce::ReferenceCountedObject
{
    struct Entry
    {
        std::weak_ptr<char> owner;
        juce::Image image;
        uint64_t serial = 0;
    };
    std::vector<Entry> entries;

    static ContextTextures& of (juce::OpenGLContext& context)
    {
        static constexpr const char* key = "QO.GLStripPicture.textures";
        auto* textures = dynamic_cast<ContextTextures*> (context.getAssociatedObject (key));
        if (textures == nullptr)
        {
            textures = new ContextTextures();
            context.setAssociatedObject (key, textures);
        }
        return *textures;
    }
};

namespace
{
/** Making a frame-buffer image binds its frame buffer and texture and sets the viewport to its size; the
    framework's drawing in progress relies on its own target, viewport and texture binding, so they are put back. */
struct SavedBindings
{
    explicit SavedBindings (juce::OpenGLContext& c)
        : context (c)
    {
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &frameBuffer);
        glGetIntegerv (GL_VIEWPORT, viewport);
        glGetIntegerv (GL_TEXTURE_BINDING_2D, &texture);
    }
    ~SavedBindings()
    {
        context.extensions.glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) frameBuffer);
        glViewport (viewport[0], viewport[1], viewport[2], viewport[3]);
        glBindTexture (GL_TEXTURE_2D, (GLuint) texture);
    }
    juce::OpenGLContext& context;
    GLint frameBuffer = 0, viewport[4] {}, texture = 0;
};

bool sameOwner (const std::weak_ptr<char>& a, const std::shared_ptr<char>& b)
{
    return ! a.owner_before (b) && ! b.owner_before (a);
}
}   // namespace

GLStripPicture::GLStripPicture()
    : owner (std::make_shared<char> (0))
{
}

GLStripPicture::~GLStripPicture() = default;

bool GLStripPicture::drawsIntoGLContext (juce::Graphics& g)
{
    return juce::OpenGLContext::getCurrentContext() != nullptr
        && dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) == nullptr;
}

void GLStripPicture::stripChanged (size_t k, juce::Range<int> rows)
{
    if (rows.isEmpty())
        return;
    if (stale.size() <= k)
        stale.resize (k + 1);
    stale[k] = stale[k].isEmpty() ? rows : stale[k].getUnionWith (rows);
}

void GLStripPicture::stripsRemade()
{
    stale.clear();
    filledRows.clear();
    textureSerial = 0;
}

bool GLStripPicture::draw (juce::Graphics& g, const std::vector<juce::Image>& strips,
                           const std::vector<juce::Range<int>>& drawnRows, int stripWidth)
{
    auto* context = juce::OpenGLContext::getCurrentContext();
    if (context == nullptr || strips.empty() || drawnRows.size() != strips.size())
        return false;
    const int height = strips.front().getHeight();
    const int width = (int) (strips.size() - 1) * stripWidth + strips.back().getWidth();

    auto& entries = ContextTextures::of (*context).entries;
    entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const auto& e) { return e.owner.expired(); }),
                   entries.end());
    auto entry =
        std::find_if (entries.begin(), entries.end(), [this] (const auto& e) { return sameOwner (e.owner, owner); });
    if (entry != entries.end() && (entry->image.getWidth() != width || entry->image.getHeight() != height))
    {
        entries.erase (entry);
        entry = entries.end();
    }
    if (entry == entries.end())
    {
        juce::Image image;
        {
            const SavedBindings saved (*context);
            image = juce::Image (juce::OpenGLImageType().create (juce::Image::ARGB, width, height, true));
            // The frame buffer's texture is made for pixels in RGBA order; given in the order the strips hold
            // them, every upload would be converted by a blit into it, which makes the rasteriser finish what
            // the frame has drawn so far and wait. Its storage is made again for that order: uploads are then
            // plain copies. Every row drawn from is uploaded before it is drawn, so it needs no clearing.
            if (auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (image))
            {
                glBindTexture (GL_TEXTURE_2D, frameBuffer->getTextureID());
                glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, juce::JUCE_RGBA_FORMAT, GL_UNSIGNED_BYTE,
                              nullptr);
            }
        }
        if (! image.isValid() || juce::OpenGLImageType::getFrameBufferFrom (image) == nullptr)
            return false;
        static std::atomic<uint64_t> serials { 0 };
        entries.push_back ({ owner, image, ++serials });
        entry = entries.end() - 1;
    }
    const juce::Image image = entry->image;
    if (entry->serial != textureSerial)
    {
        // A new texture holds nothing of the picture yet: every row drawn into is uploaded.
        stale = drawnRows;
        textureSerial = entry->serial;
    }
    stale.resize (strips.size());
    filledRows.resize (strips.size());

    // The texture's rows run bottom to top, as in every frame buffer the framework draws from: each strip's rows
    // are handed over in that order.
    GLint previousTexture = 0;
    glGetIntegerv (GL_TEXTURE_BINDING_2D, &previousTexture);
    glBindTexture (GL_TEXTURE_2D, juce::OpenGLImageType::getFrameBufferFrom (image)->getTextureID());
    for (size_t k = 0; k < strips.size(); ++k)
    {
        const auto rows = stale[k].getIntersectionWith ({ 0, height });
        stale[k] = {};
        if (rows.isEmpty())
            continue;
        const int w = strips[k].getWidth();
        flipped.resize ((size_t) w * (size_t) rows.getLength());
        juce::Image strip (strips[k]);
        const juce::Image::BitmapData pixels (strip, 0, rows.getStart(), w, rows.getLength(),
                                              juce::Image::BitmapData::readOnly);
        // The rows holding a pixel that is not clear are noted as they are copied: the rest draw nothing.
        auto& filled = filledRows[k];
        filled.clear();
        for (int y = 0; y < rows.getLength(); ++y)
        {
            const auto* line = reinterpret_cast<const uint32_t*> (pixels.getLinePointer (y));
            std::memcpy (flipped.data() + (size_t) (rows.getLength() - 1 - y) * (size_t) w, line,
                         (size_t) w * sizeof (uint32_t));
            uint32_t any = 0;
            for (int x = 0; x < w; ++x)
                any |= line[x];
            if (any == 0)
                continue;
            const int row = rows.getStart() + y;
            if (! filled.empty() && filled.back().getEnd() == row)
                filled.back().setEnd (row + 1);
            else
                filled.push_back ({ row, row + 1 });
        }
        glTexSubImage2D (GL_TEXTURE_2D, 0, (GLint) k * stripWidth, height - rows.getEnd(), w, rows.getLength(),
                         juce::JUCE_RGBA_FORMAT, GL_UNSIGNED_BYTE, flipped.data());
        ++stripUploads;
    }
    glBindTexture (GL_TEXTURE_2D, (GLuint) previousTexture);

    // Every strip drawn into since its last upload was uploaded again over all its drawn rows, so its filled rows
    // are those of its present drawing.
    juce::RectangleList<int> drawn;
    for (size_t k = 0; k < strips.size(); ++k)
        for (const auto filled : filledRows[k])
        {
            const auto rows = filled.getIntersectionWith (drawnRows[k]);
            if (! rows.isEmpty())
                drawn.addWithoutMerging (
                    { (int) k * stripWidth, rows.getStart(), strips[k].getWidth(), rows.getLength() });
        }
    if (drawn.isEmpty())
        return true;
    const juce::Graphics::ScopedSaveState state (g);
    if (g.reduceClipRegion (drawn))
        g.drawImageAt (image, 0, 0);
    return true;
}
}   // namespace QO
