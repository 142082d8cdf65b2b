/*
 * Creates the interface's typefaces once and hands them out by id. A singleton holder builds the
 * registry on the first request, and its constructor fills the map that later lookups only read.
 * Resources that cannot be found and unknown ids both end at the framework's default typeface.
 */
#include "ui/TypefaceRegistry.h"

#include "settings/SingletonHolder.h"

#include "BinaryData.h"

namespace QO
{
namespace
{
SingletonHolder<TypefaceRegistry>& holder()
{
    // A local static is built on the first call, so static initialisers in other files can ask for
    // fonts too.
    static SingletonHolder<TypefaceRegistry> h;
    return h;
}

juce::Typeface::Ptr defaultTypeface()
{
    return juce::Font().getTypefacePtr();
}

juce::Typeface::Ptr systemTypeface (const char* family)
{
    return juce::Typeface::createSystemTypefaceFor (juce::Font (family, 12.0f, juce::Font::plain));
}
}   // namespace

TypefaceRegistry* TypefaceRegistry::getInstance()
{
    // The lambda sits inside a member function, which lets it reach the private constructor.
    return holder().get ([] { return new TypefaceRegistry(); });
}

void TypefaceRegistry::deleteInstance()
{
    holder().destroy();
}

TypefaceRegistry::TypefaceRegistry()
{
    typefaces[systemUnicodeSans] = systemTypeface ("Arial Unicode MS");
    typefaces[systemMincho] = systemTypeface ("Hiragino Mincho Pro");
    registerTypeface (uiSans, "MPLUS1pMedium_ttf");
    registerTypeface (controllerFace, "tobrin_qo_ttf");
    registerTypeface (captionSerif, "NotoSerifJPSemiBold_ttf");
}

TypefaceRegistry::~TypefaceRegistry() = default;

juce::Font TypefaceRegistry::fontFor (int id)
{
    if (auto* registry = getInstance())
        return juce::Font (registry->getTypeface (id));
    return {};
}

juce::Typeface::Ptr TypefaceRegistry::getTypeface (int id) const
{
    // Uses find, since operator[] would insert a null entry for an unknown id.
    const auto it = typefaces.find (id);
    return it != typefaces.end() ? it->second : defaultTypeface();
}

void TypefaceRegistry::registerTypeface (int id, const char* resourceName)
{
    // Stays 0 if the lookup is skipped.
    int size = 0;
    const char* data = resourceName != nullptr ? BinaryData::getNamedResource (resourceName, size) : nullptr;
    typefaces[id] =
        data != nullptr && size > 0 ? juce::Typeface::createSystemTypefaceFor (data, (size_t) size) : defaultTypeface();
}

juce::Array<int> TypefaceRegistry::getIds() const
{
    juce::Array<int> ids;
    for (const auto& entry : typefaces)
        ids.add (entry.first);
    return ids;
}
}   // namespace QO
