#include "ui/voicebank/VoiceBankCatalogueComponent.h"

#include <vector>

VoiceBankCatalogueComponent::VoiceBankCatalogueComponent (VoiceBank::LoadingService& s, const juce::Value& picked)
    : service (s)
    , viewport (std::make_unique<juce::Viewport>())
    , tiledList (std::make_unique<VoiceBank::TiledList>())
{
    viewport->setViewedComponent (tiledList.get(), false);
    viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6e6e6e));
    addAndMakeVisible (*viewport);
    selection.referTo (picked);
    rebuildCards();
}

VoiceBankCatalogueComponent::~VoiceBankCatalogueComponent()
{
    viewport->setViewedComponent (nullptr, false);
    tiledList.reset();
    viewport.reset();
}

VoiceBankCardComponent* VoiceBankCatalogueComponent::getCard (int index) const noexcept
{
    return dynamic_cast<VoiceBankCardComponent*> (tiledList->getItem (index));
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
        for (const auto& entry : store->entries)
            if (entry.isUsable)
                shown.push_back ({ entry.name.substring (0, maximumNameLength), entry.vdefGuid, entry.thumbnailPath });
    }

    tiledList->clearItems();
    tiledList->setSize (0, 0);
    for (const auto& s : shown)
    {
        auto card = std::make_unique<VoiceBankCardComponent> (s.name, s.vdefGuid, pictures.get (s.thumbnailPath));
        card->getSelection().referTo (selection);
        card->addMouseListener (this, true);
        tiledList->addItem (std::move (card));
    }
    pictures.dropUnused();
    tiledList->setColumns (columns);
    tiledList->setPadding (0);
    tiledList->setItemSize (cardWidth, cardHeight);
    const int rows = (tiledList->getNumItems() + columns - 1) / columns;
    tiledList->setBounds (tiledList->getX(), tiledList->getY(),
                          std::max (viewport->getWidth() - viewport->getScrollBarThickness(), 0), rows * cardHeight);
}

void VoiceBankCatalogueComponent::mouseDown (const juce::MouseEvent& e)
{
    auto* card = dynamic_cast<VoiceBankCardComponent*> (e.originalComponent);
    if (card == nullptr)
        return;
    const auto vdefGuid = card->getVdefGuid();
    const juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [&vdefGuid] (Listener& l) { l.voiceBankCardClicked (vdefGuid); });
}

void VoiceBankCatalogueComponent::resized()
{
    viewport->setBounds (getLocalBounds());
    rebuildCards();
}
