#pragma once
// The picker's grid of installed voice banks: one card per usable entry of the loading service's store, in the
// store's order, in a scrolling three-column list. A click on a card tells the listeners its voice bank's GUID.
// Every rebuild makes the cards anew from the store. Pictures are read off the message thread, the cards in view
// first: a card starts with the picture last read from its own file (white when none was) and takes the one read
// for this rebuild when it arrives; a file is decoded again only when it changed.
#include "ui/voicebank/VoiceBankCardComponent.h"
#include "voicebank/LoadingService.h"
#include "voicebank/PictureLoader.h"
#include "voicebank/TiledList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class VoiceBankCatalogueComponent : public juce::Component
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void voiceBankCardClicked (const juce::String& vdefGuid) = 0;
    };

    /** `selection` is the picker's value of the picked GUID; the catalogue and its cards refer to it. */
    VoiceBankCatalogueComponent (VoiceBank::LoadingService& service, const juce::Value& selection);
    ~VoiceBankCatalogueComponent() override;

    /** Makes the cards anew from the current store. Message thread. */
    void rebuildCards();

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::Viewport& getViewport() noexcept { return *viewport; }
    VoiceBank::TiledList& getTiledList() noexcept { return *tiledList; }
    /** The card of an item of the list. */
    VoiceBankCardComponent* getCard (int index) const noexcept;
    int getNumCards() const noexcept { return tiledList->getNumItems(); }
    /** Whether pictures asked for by the last rebuild are still to arrive. */
    bool hasPendingPictures() const noexcept { return pendingPictures > 0; }
    int getNumPictureDecodes() const noexcept { return loader->getNumDecodes(); }
    /** The thread that reads the cards' pictures. */
    const VoiceBank::PictureLoader& getPictureLoader() const noexcept { return *loader; }

    static constexpr int cardWidth = 78, cardHeight = 148, columns = 3;
    static constexpr int maximumNameLength = 256;

private:
    VoiceBank::LoadingService& service;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<VoiceBank::TiledList> tiledList;
    juce::ListenerList<Listener> listeners;
    juce::Value selection;
    void pictureArrived (int batch, int index, const juce::Image& picture);

    juce::Font cardFont;                             // shared by every card
    std::vector<VoiceBankCardComponent*> cards;      // the list's items
    std::vector<juce::String> cardPaths;   // the thumbnail path each card was made from
    std::vector<int> requestedCards;       // the card of each path the loader was given
    int rebuilds = 0, pendingPictures = 0;
    std::unique_ptr<VoiceBank::PictureLoader> loader;   // goes first: nothing arrives once it is gone

    JUCE_DECLARE_NON_COPYABLE (VoiceBankCatalogueComponent)
};
