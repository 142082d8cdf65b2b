/*
 * Checks that the typeface registry is built on first request, shared by every caller until it is
 * deleted, and built anew after that. Its lookups must give a usable face even for ids and
 * resources that do not exist, and a face must stay usable without the registry. The last test
 * works on the singleton holder directly with a small probe type, covering a request made from
 * inside the construction.
 */
#include "ui/TypefaceRegistry.h"

#include "settings/SingletonHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using QO::TypefaceRegistry;

namespace
{
// The yardstick for the fallback: asked from JUCE at run time, so the tests do not depend on which
// fonts the system has.
juce::String defaultFaceName()
{
    return juce::Font().getTypefacePtr()->getName();
}

/** Deletes the registry when a test ends, so every test starts without one. */
struct FreshRegistry
{
    // Deletes at the start too, in case something that ran earlier left a registry behind.
    FreshRegistry() { TypefaceRegistry::deleteInstance(); }
    ~FreshRegistry() { TypefaceRegistry::deleteInstance(); }
};
}   // namespace

TEST (TypefaceRegistry, HoldsTheFiveIdsWithTheEmbeddedFaces)
{
    FreshRegistry fresh;
    auto* registry = TypefaceRegistry::getInstance();
    ASSERT_NE (registry, nullptr);
    EXPECT_EQ (TypefaceRegistry::getInstance(), registry);
    EXPECT_EQ (registry->getIds(), (juce::Array<int> { 0, 1, 2, 3, 4 }));

    struct Case
    {
        int id;
        const char* family;
    };
    for (const auto& c : { Case { 2, "M PLUS 1" }, Case { 3, "Quicksand" }, Case { 4, "Noto Serif CJK JP" } })
    {
        const auto face = registry->getTypeface (c.id);
        // Stops the test on null, because the next line dereferences the face.
        ASSERT_NE (face, nullptr) << c.id;
        EXPECT_EQ (face->getName(), c.family) << c.id;
        // A width above zero shows that the face can measure real text, not only report its name.
        EXPECT_GT (juce::Font (face).withHeight (20.0f).getStringWidthFloat ("Ag"), 0.0f) << c.id;
    }
    for (int id : { 0, 1 })   // system faces: present, never null, whatever the system has
        EXPECT_NE (registry->getTypeface (id), nullptr) << id;
}

TEST (TypefaceRegistry, UnknownIdsAndResourcesGiveTheDefaultFace)
{
    FreshRegistry fresh;
    auto* registry = TypefaceRegistry::getInstance();
    const auto unknown = registry->getTypeface (7);
    ASSERT_NE (unknown, nullptr);
    EXPECT_EQ (unknown->getName(), defaultFaceName());
    // The lookup of 7 must not have stored its fallback under that id.
    EXPECT_EQ (registry->getIds(), (juce::Array<int> { 0, 1, 2, 3, 4 }));   // asking added nothing

    // An unknown, an empty and a null resource name each leave the id with the default face
    // instead of none.
    registry->registerTypeface (8, "no_such_font_ttf");
    registry->registerTypeface (9, "");
    registry->registerTypeface (10, nullptr);
    for (int id : { 8, 9, 10 })
    {
        ASSERT_NE (registry->getTypeface (id), nullptr) << id;
        EXPECT_EQ (registry->getTypeface (id)->getName(), defaultFaceName()) << id;
    }
}

TEST (TypefaceRegistry, FacesOutliveTheRegistryAndANewOneIsBuiltAfterDeletion)
{
    FreshRegistry fresh;
    // The typeface pointer is reference counted, so this copy keeps the face alive when the
    // registry goes.
    const auto face = TypefaceRegistry::getInstance()->getTypeface (TypefaceRegistry::uiSans);
    TypefaceRegistry::deleteInstance();

    juce::GlyphArrangement glyphs;   // the face still draws after its registry is gone
    glyphs.addLineOfText (juce::Font (face).withHeight (20.0f), "A", 0.0f, 20.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    EXPECT_FALSE (outline.isEmpty());

    auto* second = TypefaceRegistry::getInstance();
    ASSERT_NE (second, nullptr);
    // The first face is still held here, so its address cannot be reused, and a different pointer
    // proves that a new face was loaded.
    EXPECT_NE (second->getTypeface (TypefaceRegistry::uiSans), face);
    EXPECT_EQ (second->getTypeface (TypefaceRegistry::uiSans)->getName(), face->getName());
}

TEST (TypefaceRegistry, TwoThreadsRacingToTheFirstCallShareOneRegistry)
{
    FreshRegistry fresh;
    std::atomic<int> ready { 0 };
    TypefaceRegistry* seen[2] = {};
    auto race = [&] (int slot)
    {
        ++ready;
        // Each thread waits until both have arrived, so the two first calls fall as close together
        // as possible.
        while (ready < 2)
            std::this_thread::yield();
        seen[slot] = TypefaceRegistry::getInstance();
    };
    std::thread a (race, 0), b (race, 1);
    a.join();
    b.join();
    // The slots are read only after both joins, which make the threads' writes visible here.
    ASSERT_NE (seen[0], nullptr);
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (TypefaceRegistry::getInstance(), seen[0]);
}

namespace
{
struct ReentrantProbe;
// Declared ahead of the probe's definition because the probe's constructor uses it.
SingletonHolder<ReentrantProbe> probeHolder;

struct ReentrantProbe
{
    ReentrantProbe()
    {
        // Asks for the probe while it is still being built. If the holder ran this factory,
        // construction would recurse without end; it must answer null instead.
        seenFromInside = probeHolder.get ([] { return new ReentrantProbe(); });
    }
    ReentrantProbe* seenFromInside = nullptr;
};
}   // namespace

TEST (SingletonHolder, ReentryFromTheConstructionAnswersNullAndDeletionAllowsANewObject)
{
    auto* first = probeHolder.get ([] { return new ReentrantProbe(); });
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->seenFromInside, nullptr);
    // The object exists by now, so the holder returns it and the factory is not used.
    EXPECT_EQ (probeHolder.get ([] { return new ReentrantProbe(); }), first);
    EXPECT_EQ (probeHolder.getIfExists(), first);

    probeHolder.destroy();
    // Asking whether it exists must not create one.
    EXPECT_EQ (probeHolder.getIfExists(), nullptr);
    auto* second = probeHolder.get ([] { return new ReentrantProbe(); });
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->seenFromInside, nullptr);
    probeHolder.destroy();
}
