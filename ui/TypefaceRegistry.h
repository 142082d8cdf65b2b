#pragma once
// The process-wide typefaces of the user interface by small integer id: two system faces and the three
// fonts carried as resources, created once on first use and shared as reference-counted pointers.
#include <juce_graphics/juce_graphics.h>

#include <map>

namespace QO
{
class TypefaceRegistry
{
public:
    /** The registered ids. Ids 0 and 1 are system faces that nothing asks for (on Linux they are absent,
        and the framework answers an empty face). */
    enum Id : int
    {
        systemUnicodeSans = 0,   // "Arial Unicode MS"
        systemMincho = 1,        // "Hiragino Mincho Pro"
        uiSans = 2,              // "MPLUS1pMedium_ttf": the general UI face
        controllerFace = 3,      // "tobrin_qo_ttf": controller panel, slider and knob look-and-feels
        captionSerif = 4,        // "NotoSerifJPSemiBold_ttf": the voice-bank selector's large caption
    };

    /** The registry, created on first use; null only when called from inside its own construction. */
    static TypefaceRegistry* getInstance();

    /** Deletes the registry under the holder's lock; typefaces handed out earlier stay usable, and the
        next getInstance() builds a new registry. Must not overlap getTypeface(). */
    static void deleteInstance();

    /** The typeface of an id, or the framework's default typeface for an id that is not registered.
        Never null; never adds an entry. */
    juce::Typeface::Ptr getTypeface (int id) const;

    /** Stores the typeface made from a font resource under an id, replacing any earlier one; a missing
        or unknown resource stores the default typeface. Meant for the registry's own construction. */
    void registerTypeface (int id, const char* resourceName);

    /** The registered ids, in order. */
    juce::Array<int> getIds() const;

    ~TypefaceRegistry();

    /** A font on the typeface of an id, at the framework's default height; the default typeface when the
        registry is being built (a look-and-feel made from inside its construction). */
    static juce::Font fontFor (int id);

private:
    TypefaceRegistry();

    std::map<int, juce::Typeface::Ptr> typefaces;

    JUCE_DECLARE_NON_COPYABLE (TypefaceRegistry)
};
}   // namespace QO
