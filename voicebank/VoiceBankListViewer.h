#pragma once
// The loading tool's list: every singer style of every voice bank in the loading processor's store, as a framed,
// scrolling grid of icons with the name of the style under the mouse below it. A click on an icon tells the
// listeners its voice bank and singer style. It reads the store only under its lock and keeps copies.
#include "voicebank/LoadingProcessor.h"
#include "voicebank/PictureFiles.h"
#include "voicebank/SingerStyleIcon.h"
#include "voicebank/TiledList.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VoiceBank
{
class VoiceBankListViewer : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void singerStyleClicked (const juce::String& vdefGuid, const juce::String& singerStyleGuid) = 0;
    };

    explicit VoiceBankListViewer (LoadingProcessor& processor);
    ~VoiceBankListViewer() override;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** Makes the icons anew from the current store; pictures are read after its lock is released. Message
        thread. */
    void refresh();

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::GroupComponent& getGroup() noexcept { return *group; }
    juce::Viewport& getViewport() noexcept { return *viewport; }
    juce::Label& getStyleNameLabel() noexcept { return *styleNameLabel; }
    TiledList& getTiledList() noexcept { return *tiledList; }
    int getNumIcons() const noexcept { return tiledList->getNumItems(); }
    SingerStyleIcon* getIcon (int index) const noexcept;

    static constexpr int columns = 4, gap = 4, iconSize = 64;
    /** Longest style name the label shows: a name cut once when copied keeps every paint short. */
    static constexpr int maximumNameLength = 256;

private:
    LoadingProcessor& loadingProcessor;
    std::unique_ptr<juce::GroupComponent> group;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<juce::Label> styleNameLabel;
    std::unique_ptr<TiledList> tiledList;
    juce::ListenerList<Listener> listeners;
    PictureCache pictures;

    JUCE_DECLARE_NON_COPYABLE (VoiceBankListViewer)
};
}   // namespace VoiceBank
