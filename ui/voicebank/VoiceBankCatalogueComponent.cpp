/*
 * Builds the grid of cards from the store and fills in their pictures as the loader delivers them.
 * rebuildCards copies what it needs under the store lock, replaces the cards, sizes the list and
 * gives the loader an ordered batch of paths; pictureArrived finds the card for each answer. The
 * list's items, cards and cardPaths run in parallel, with one index for the same card, and have to
 * change together.
 */
#include "ui/voicebank/VoiceBankCatalogueComponent.h"

#include "ui/TypefaceRegistry.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
// The view borrows the string's own bytes, so the string must stay alive and unchanged while the
// view is in use.
std::string_view utf8Of (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return { bytes, std::strlen (bytes) };
}
}   // namespace

VoiceBankCatalogueComponent::VoiceBankCatalogueComponent (VoiceBank::LoadingService& s, const juce::Value& picked)
    : service (s)
    , viewport (std::make_unique<juce::Viewport>())
    , tiledList (std::make_unique<VoiceBank::TiledList>())
    , cardFont (QO::TypefaceRegistry::fontFor (2))
{
    // With false the viewport does not own the list; this class deletes it.
    viewport->setViewedComponent (tiledList.get(), false);
    viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6e6e6e));
    addAndMakeVisible (*viewport);
    tiledList->addMouseListener (this, true);   // the cards' clicks
    selection.referTo (picked);
    // Has to exist before rebuildCards, which gives it a batch at once.
    loader = std::make_unique<VoiceBank::PictureLoader> (
        [this] (int batch, int index, const juce::Image& picture) { pictureArrived (batch, index, picture); });
    rebuildCards();
}

VoiceBankCatalogueComponent::~VoiceBankCatalogueComponent()
{
    loader.reset();
    tiledList->removeMouseListener (this);
    viewport->setViewedComponent (nullptr, false);
    tiledList.reset();
    viewport.reset();
}

VoiceBankCardComponent* VoiceBankCatalogueComponent::getCard (int index) const noexcept
{
    return index >= 0 && (size_t) index < cards.size() ? cards[(size_t) index] : nullptr;
}

void VoiceBankCatalogueComponent::rebuildCards()
{
    struct Shown
    {
        juce::String name, vdefGuid, thumbnailPath;
    };
    std::vector<Shown> shown;
    {
        // Only copies under the lock: the scan's hand-over never waits for a picture to be read.
        auto store = service.getLoadingProcessor().lockStore();
        shown.reserve ((size_t) store->entries.size());
        // A name within 256 UTF-8 bytes cannot have more than 256 characters, so it is taken as it
        // is; a longer one is cut at 256 characters.
        for (const auto& entry : store->entries)
            if (entry.isUsable)
                shown.push_back ({ entry.name.getNumBytesAsUTF8() <= (size_t) maximumNameLength
                                       ? entry.name
                                       : entry.name.substring (0, maximumNameLength),
                                   entry.vdefGuid, entry.thumbnailPath });
    }

    // The pictures the cards show now, by path: a new card of the same file starts with its picture until this
    // rebuild's arrives. Cards mostly keep their places, so each is first compared with the old card at its own.
    std::vector<std::pair<juce::String, juce::Image>> before;
    // Filled before the cards are cleared below. The map further down holds views of these paths
    // and pointers to these images, so the vector must not change once the map is built.
    before.reserve (cardPaths.size());
    for (size_t i = 0; i < cards.size(); ++i)
        before.emplace_back (cardPaths[i], cards[i]->getThumbnail());
    std::unordered_map<std::string_view, const juce::Image*> beforeByPath;
    // The map is built at the first path that is not at its old place. With old paths a, b, c and
    // new ones a, c, the first matches directly; the second is compared with b, misses and is
    // found through the map.
    const auto pictureBefore = [&before, &beforeByPath] (size_t place, const juce::String& path) -> juce::Image
    {
        const auto bytes = utf8Of (path);
        if (place < before.size() && utf8Of (before[place].first) == bytes)
            return before[place].second;
        if (beforeByPath.empty())
            for (const auto& [p, picture] : before)
                beforeByPath.emplace (utf8Of (p), &picture);
        const auto found = beforeByPath.find (bytes);
        return found != beforeByPath.end() ? *found->second : juce::Image();
    };

    // The list owns the cards and this vector only points to them, so the pointers are dropped
    // before the items are.
    cards.clear();
    tiledList->clearItems();
    tiledList->reserveItems ((int) shown.size());
    cards.reserve (shown.size());
    cardPaths.clear();
    cardPaths.reserve (shown.size());
    for (auto& s : shown)
    {
        const auto picture = s.thumbnailPath.isNotEmpty() ? pictureBefore (cardPaths.size(), s.thumbnailPath)
                                                         : juce::Image();
        auto card = std::make_unique<VoiceBankCardComponent> (s.name, s.vdefGuid, picture, cardFont, selection);
        // The plain pointer is taken before the move, which leaves card null.
        cards.push_back (card.get());
        tiledList->addItem (std::move (card));
        cardPaths.push_back (std::move (s.thumbnailPath));
    }
    tiledList->setColumns (columns);
    tiledList->setPadding (0);
    tiledList->setItemSize (cardWidth, cardHeight);
    // The list keeps its size while the count of rows does (the viewport then has nothing to update) and lays out
    // the new cards itself.
    const int rows = (tiledList->getNumItems() + columns - 1) / columns;
    // The row count is rounded up: 7 cards in 3 columns make (7 + 2) / 3 = 3 rows, 444 pixels
    // high.
    const juce::Rectangle<int> listBounds (tiledList->getX(), tiledList->getY(),
                                           std::max (viewport->getWidth() - viewport->getScrollBarThickness(), 0),
                                           rows * cardHeight);
    if (tiledList->getBounds() == listBounds)
        tiledList->layOutItems();
    else
        tiledList->setBounds (listBounds);

    // The cards in view are read first, then the rest in order.
    const auto viewArea = viewport->getViewArea();
    requestedCards.clear();
    size_t inView = 0;
    // Pass 0 takes the cards that meet the view area, pass 1 the others; a card without a path is
    // in neither. With cards 3 to 5 of 9 in view the order is 3 4 5 0 1 2 6 7 8 and inView is 3.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < tiledList->getNumItems(); ++i)
            if (cardPaths[(size_t) i].isNotEmpty() && cards[(size_t) i]->getBounds().intersects (viewArea) == (pass == 0))
                requestedCards.push_back (i);
        if (pass == 0)
            inView = requestedCards.size();
    }
    std::vector<juce::String> paths;
    paths.reserve (requestedCards.size());
    for (const auto i : requestedCards)
        paths.push_back (cardPaths[(size_t) i]);
    // The new batch number and the count are set before load, so that they already hold when the
    // first picture arrives.
    ++rebuilds;
    pendingPictures = (int) requestedCards.size();
    loader->load (rebuilds, std::move (paths), inView);
}

void VoiceBankCatalogueComponent::pictureArrived (int batch, int index, const juce::Image& picture)
{
    if (batch != rebuilds || index < 0 || (size_t) index >= requestedCards.size())
        return;   // read for an earlier rebuild: its cards are gone
    --pendingPictures;
    // The index is a place in the batch, not a card: with the order 3 4 5 0, index 3 means card 0.
    if (auto* card = cards[(size_t) requestedCards[(size_t) index]]; ! (card->getThumbnail() == picture))
        card->setThumbnail (picture);
}

void VoiceBankCatalogueComponent::mouseDown (const juce::MouseEvent& e)
{
    // The click may also have hit the list or the catalogue itself; the cast then gives null.
    auto* card = dynamic_cast<VoiceBankCardComponent*> (e.originalComponent);
    if (card == nullptr)
        return;
    // The GUID is copied and the checker watches this component, because a listener may rebuild
    // the cards or delete the catalogue during the call.
    const auto vdefGuid = card->getVdefGuid();
    const juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [&vdefGuid] (Listener& l) { l.voiceBankCardClicked (vdefGuid); });
}

void VoiceBankCatalogueComponent::resized()
{
    viewport->setBounds (getLocalBounds());
    rebuildCards();
}
