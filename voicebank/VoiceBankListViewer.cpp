#include "voicebank/VoiceBankListViewer.h"

#include <cmath>

namespace VoiceBank
{
VoiceBankListViewer::VoiceBankListViewer (LoadingProcessor& processor)
    : loadingProcessor (processor)
{
    group = std::make_unique<juce::GroupComponent> (juce::String(), juce::String());
    group->setText ("VoiceBank List");
    addAndMakeVisible (*group);

    tiledList = std::make_unique<TiledList>();

    viewport = std::make_unique<juce::Viewport> (juce::String());
    viewport->setViewedComponent (tiledList.get(), false);
    addAndMakeVisible (*viewport);

    styleNameLabel = std::make_unique<juce::Label> (juce::String(), juce::String());
    styleNameLabel->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    styleNameLabel->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*styleNameLabel);

    refresh();
}

VoiceBankListViewer::~VoiceBankListViewer()
{
    viewport->setViewedComponent (nullptr, false);
    tiledList.reset();
    styleNameLabel.reset();
    viewport.reset();
    group.reset();
}

SingerStyleIcon* VoiceBankListViewer::getIcon (int index) const noexcept
{
    return dynamic_cast<SingerStyleIcon*> (tiledList->getItem (index));
}

void VoiceBankListViewer::resized()
{
    group->setBounds (getLocalBounds());
    const auto g = group->getBounds();
    const int w = std::max (0, g.getWidth() - 16);
    const int d = std::max (0, g.getHeight() - 32);
    const int e = (int) ((float) d * 0.85f);
    viewport->setBounds (g.getX() + 8, g.getY() + 16, w, e);
    styleNameLabel->setBounds (g.getX() + 8, g.getY() + 16 + e, w, d - e);
    styleNameLabel->setFont (styleNameLabel->getFont().withHeight ((float) styleNameLabel->getHeight() * 0.65f));
    refresh();
}

void VoiceBankListViewer::refresh()
{
    tiledList->clearItems();
    tiledList->setSize (0, 0);

    juce::Array<SingerStyleEntry> styles;
    {
        const auto store = loadingProcessor.lockStore();
        for (const auto& entry : store->entries)
            for (const auto& style : entry.singerStyles)
                styles.add (style);
    }

    // The pictures come after the lock is released: a file read must not hold up the scan's hand-over.
    for (const auto& style : styles)
    {
        auto icon = std::make_unique<SingerStyleIcon> (style);
        icon->setImage (pictures.get (style.imagePath));
        icon->addMouseListener (this, true);
        tiledList->addItem (std::move (icon));
    }
    pictures.dropUnused();

    tiledList->setColumns (columns);
    tiledList->setPadding (gap);
    tiledList->setItemSize (iconSize);
    const int rows = (int) std::ceil ((double) styles.size() / (double) columns);
    tiledList->setSize (viewport->getWidth() - viewport->getScrollBarThickness(), (int) (rows * (iconSize + 2 * gap)));
}

void VoiceBankListViewer::mouseEnter (const juce::MouseEvent& e)
{
    if (auto* icon = dynamic_cast<SingerStyleIcon*> (e.eventComponent))
        styleNameLabel->setText (icon->getSingerStyle().name.substring (0, maximumNameLength), juce::sendNotification);
}

void VoiceBankListViewer::mouseExit (const juce::MouseEvent& e)
{
    if (dynamic_cast<SingerStyleIcon*> (e.eventComponent) != nullptr)
        styleNameLabel->setText (juce::String(), juce::sendNotification);
}

void VoiceBankListViewer::mouseDown (const juce::MouseEvent& e)
{
    auto* icon = dynamic_cast<SingerStyleIcon*> (e.eventComponent);
    if (icon == nullptr)
        return;
    // Copies: a listener may delete this viewer and its icons.
    const auto vdefGuid = icon->getSingerStyle().vdefGuid;
    const auto guid = icon->getSingerStyle().guid;
    const juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [&] (Listener& l) { l.singerStyleClicked (vdefGuid, guid); });
}
}   // namespace VoiceBank
