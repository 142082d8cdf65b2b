#pragma once
// A musical view on a processor, with its snapshot from a test source set before the view is made, and the
// editor state it keeps; the window ranges and keys read back in one place.
#include "tests/plugin/editor/MusicalViewScene.h"
#include "ui/UiStateKeys.h"

#include <array>

namespace qotest
{
inline std::shared_ptr<const std::vector<RozovAR::View::RozovARFrameInfo>> frameRecords (size_t count)
{
    return std::make_shared<const std::vector<RozovAR::View::RozovARFrameInfo>> (count);
}

inline MusicalViewData secondsOfData (double seconds)
{
    MusicalViewData d;
    d.frameInfos = frameRecords ((size_t) std::lround (seconds / 0.005));
    return d;
}

/** Frames for the given seconds, with notes over the first second at the given pitches (rests where marked). */
inline MusicalViewData notesAt (std::initializer_list<std::pair<float, bool>> notes, double seconds = 10.0)
{
    auto d = qotest::secondsOfData (seconds);
    std::vector<DornNote> list;
    for (auto [pitch, rest] : notes)
    {
        auto n = qotest::sceneNote (0.0, 1.0, pitch);
        n.restFlag = rest ? 1 : 0;
        list.push_back (n);
    }
    d.notes = std::make_shared<const std::vector<DornNote>> (std::move (list));
    return d;
}

struct ViewFixture
{
    ViewFixture() = default;
    ~ViewFixture()
    {
        window.reset();
        view.reset();
    }

    juce::ValueTree& tree() { return processor->getEditorStateTree(); }
    void write (const QO::EditorStateKey& key, const juce::var& value) { QO::UiState::write (tree(), key, value); }
    juce::var key (const QO::EditorStateKey& k) { return tree()[k.name]; }

    /** The four range keys: horizontal start and end, vertical start and end. */
    std::array<double, 4> rangeKeys() { return processor->getScrollRange(); }

    GLMusicalView& make (int width = 960, int height = 500, bool shown = true)
    {
        view = std::make_unique<GLMusicalView> (*processor, &source,
                                                QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans));
        view->setSize (width, height);
        if (shown)
            window = std::make_unique<TestWindow> (*view);
        return *view;
    }

    /** Pumps until the view's windows and the keys agree and no reset is asked for. */
    bool settled (int timeoutMs = kPatientWaitMs)
    {
        return pumpMessagesUntil (
            [&]
            {
                const auto k = rangeKeys();
                const auto h = view->getHorizontalRange(), v = view->getVerticalRange();
                return ! (bool) key (QO::UiStateKeys::isShouldInvokeResetScrollBarRange)
                    && k[0] == h.getStart() && k[1] == h.getEnd() && k[2] == v.getStart() && k[3] == v.getEnd();
            },
            timeoutMs);
    }

    ScopedUserFolder user;
    ScopedCommonFolder common;
    ScopedQuietAnalytics analytics;
    std::unique_ptr<RozovArAudioProcessor> processor = makeProcessor();
    SceneSource source;
    std::unique_ptr<GLMusicalView> view;
    std::unique_ptr<TestWindow> window;
};
}   // namespace qotest
