// Who moves the musical view's windows on the message thread: the scroll bars, the once-a-frame update of the
// bars and the range keys from the view, the range reset with the ranges restored from a plug-in state, and the
// wheel. The ranges are read and written only under viewRangeLock.
#include "plugin/editor/GLMusicalView.h"

#include "plugin/RozovArAudioProcessor.h"
#include "ui/UiStateKeys.h"
#include "ui/musicalview/ViewNavigation.h"
#include "ui/musicalview/platform/WheelNotches.h"

namespace
{
namespace Keys = QO::UiStateKeys;
namespace MV = QO::MusicalView;
}   // namespace

juce::Range<double> GLMusicalView::getHorizontalRange()
{
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    return horizontalRange;
}

juce::Range<double> GLMusicalView::getVerticalRange()
{
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    return verticalRange;
}

void GLMusicalView::moveRanges (juce::Range<double> horizontal, juce::Range<double> vertical)
{
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    horizontalRange = horizontal;
    verticalRange = vertical;
}

void GLMusicalView::writeRangeKeys()
{
    auto& tree = processor.getEditorStateTree();
    QO::UiState::write (tree, Keys::horizontalScrollRangeStart, horizontalRange.getStart());
    QO::UiState::write (tree, Keys::horizontalScrollRangeEnd, horizontalRange.getEnd());
    QO::UiState::write (tree, Keys::verticalScrollRangeStart, verticalRange.getStart());
    QO::UiState::write (tree, Keys::verticalScrollRangeEnd, verticalRange.getEnd());
}

void GLMusicalView::scrollBarMoved (juce::ScrollBar* bar, double)
{
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    if (bar == verticalScrollBar.get())
    {
        const auto pitch = MV::mirrored (bar->getCurrentRange(), bar->getRangeLimit());
        verticalRange.setStart (pitch.getStart());
        verticalRange.setEnd (pitch.getEnd());
    }
    else if (bar == horizontalScrollBar.get())
    {
        horizontalRange = bar->getCurrentRange();
    }
    writeRangeKeys();
}

void GLMusicalView::updateScrollBarsFromRanges()
{
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    verticalScrollBar->setCurrentRange (MV::mirrored (verticalRange, verticalScrollBar->getRangeLimit()),
                                        juce::sendNotificationAsync);
    horizontalScrollBar->setCurrentRange (horizontalRange, juce::sendNotificationAsync);
    writeRangeKeys();
}

void GLMusicalView::resetScrollRanges()
{
    MusicalViewData snapshot;
    if (dataSource != nullptr)
        dataSource->getMusicalViewData (this, snapshot);
    const auto r = MV::resetRangesFor (snapshot);
    horizontalScrollBar->setRangeLimits (r.horizontalLimits, juce::sendNotificationAsync);
    horizontalScrollBar->setCurrentRange (r.horizontalVisible, juce::sendNotificationAsync);
    verticalScrollBar->setRangeLimits (r.verticalLimits, juce::sendNotificationAsync);
    verticalScrollBar->setCurrentRange (r.verticalVisible, juce::sendNotificationAsync);
}

void GLMusicalView::takeRanges (const std::array<double, 4>& ranges)
{
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    const bool any = ranges[0] != 0.0 || ranges[1] != 0.0 || ranges[2] != 0.0 || ranges[3] != 0.0;
    if (any)
    {
        // Start first, then end: an end below its start collapses the range onto the end.
        horizontalRange.setStart (ranges[0]);
        horizontalRange.setEnd (ranges[1]);
        verticalRange.setStart (ranges[2]);
        verticalRange.setEnd (ranges[3]);
        horizontalScrollBar->setCurrentRange (horizontalRange, juce::dontSendNotification);
        verticalScrollBar->setCurrentRange (MV::mirrored (verticalRange, verticalScrollBar->getRangeLimit()),
                                            juce::dontSendNotification);
    }
    // The view shows what its bars show: a range outside the limits is the bar's constrained one, and all four 0
    // (nothing stored) leaves the window the data gave. A bar that did not change never reports, so the view
    // does not wait for it.
    horizontalRange = horizontalScrollBar->getCurrentRange();
    verticalRange = MV::mirrored (verticalScrollBar->getCurrentRange(), verticalScrollBar->getRangeLimit());
}

void GLMusicalView::runScrollRangeReset()
{
    auto& tree = processor.getEditorStateTree();
    const auto keys = processor.getScrollRange();
    resetScrollRanges();
    if ((bool) loadViewParamValue.getValue())
    {
        const auto restored = processor.getRestoredScrollRanges();
        if (restored[0] != 0.0 || restored[1] != 0.0 || restored[2] != 0.0 || restored[3] != 0.0)
        {
            const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
            takeRanges (restored);
            QO::UiState::write (tree, Keys::isShouldInvokeLoadMusicalViewParam, false);
        }
        else
        {
            takeRanges ({});
        }
    }
    else
    {
        takeRanges (keys);
    }
    // The first view of a new song: its first notes, not the window of the song before.
    openSongWaitingForView();
    if ((bool) loadViewParamValue.getValue())
        QO::UiState::write (tree, Keys::isShouldInvokeLoadMusicalViewParam, false);
    QO::UiState::write (tree, Keys::isShouldInvokeResetScrollBarRange, false);
    // The keys follow the window the view took.
    scrollBarAsyncUpdater->triggerAsyncUpdate();
}

bool GLMusicalView::openSongWaitingForView()
{
    if (! processor.hasSongToOpenInView() || getHeight() <= 0)
        return false;
    MusicalViewData snapshot;
    if (dataSource != nullptr)
        dataSource->getMusicalViewData (this, snapshot);
    const auto window = MV::openingWindowFor (snapshot, getHeight(), rowsClearOfController());
    if (! window.has_value() || ! processor.takeSongToOpenInView())
        return false;
    const std::lock_guard<std::recursive_mutex> lock (viewRangeLock);
    takeRanges ({ window->time.getStart(), window->time.getEnd(), window->pitch.getStart(), window->pitch.getEnd() });
    // At once, so the reset that follows this one takes the new window from the keys.
    writeRangeKeys();
    return true;
}

juce::Range<int> GLMusicalView::rowsClearOfController() const
{
    // The editor's toggles along the top edge; the view's follow switches and scroll bar along the bottom one.
    constexpr int topControls = 36, bottomControls = 40, leastRows = 48;
    const juce::Range<int> all (topControls, juce::jmax (topControls + 1, getHeight() - bottomControls));
    if (controller == nullptr || layoutMode != 2 || ! controller->isVisible())
        return all;
    const auto above = all.getIntersectionWith ({ all.getStart(), controller->getY() });
    const auto below = all.getIntersectionWith ({ controller->getBottom(), all.getEnd() });
    const auto larger = below.getLength() >= above.getLength() ? below : above;
    return larger.getLength() >= leastRows ? larger : all;
}

void GLMusicalView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto mods = juce::ModifierKeys::getCurrentModifiers();
    const auto scaled = MV::Platform::normaliseWheel (wheel);
    const float d = MV::wheelDelta (scaled.deltaX, scaled.deltaY);
    const auto action = MV::wheelActionFor (mods.isShiftDown(), mods.isAltDown());
    const bool time = action == MV::WheelAction::zoomTime || action == MV::WheelAction::scrollTime;
    auto& bar = time ? *horizontalScrollBar : *verticalScrollBar;
    const auto visible = bar.getCurrentRange();

    juce::Range<double> next;
    switch (action)
    {
        case MV::WheelAction::zoomTime:
        {
            MusicalViewData snapshot;
            if (dataSource != nullptr)
                dataSource->getMusicalViewData (this, snapshot);
            const bool aboutPlayHead = ! followSuspended.load() && horizontalFollowEnabled.load()
                                       && (snapshot.isPlaying || snapshot.isRecording);
            const double anchor = aboutPlayHead ? snapshot.playPositionSeconds
                                                : MV::pointerAnchor (e.position.x, (float) getWidth(), visible);
            next = MV::wheelZoom (visible, anchor, d, MV::minimumSeconds);
            break;
        }
        case MV::WheelAction::zoomPitch:
            next = MV::wheelZoom (visible, MV::pointerAnchor (e.position.y, (float) getHeight(), visible), d,
                                  MV::minimumCents);
            break;
        case MV::WheelAction::scrollTime:
            next = MV::wheelScroll (visible, d, MV::timeScrollRate);
            break;
        case MV::WheelAction::scrollPitch:
            next = MV::wheelScroll (visible, d, MV::pitchScrollRate);
            break;
    }
    bar.setCurrentRange (next.getStart(), next.getLength(), juce::sendNotificationAsync);
}
