#pragma once
// The musical view's GL tests share: a data source handing out one prepared snapshot, a view in a window with
// its ranges set, frame capture with a deadline, and a scene whose every shape sits on whole pixels.
#include "plugin/editor/GLMusicalView.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RealInput.h"
#include "ui/TypefaceRegistry.h"

#include "engine/records/PreComputeData.h"
#include "sequence/QOSequenceData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace qotest
{
/** Hands out a copy of one snapshot, counting the calls. */
struct SceneSource : IMusicalViewDataSource
{
    void getMusicalViewData (GLMusicalView*, MusicalViewData& data) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        data = snapshot;
        ++calls;
    }
    void set (const MusicalViewData& d)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        snapshot = d;
    }
    std::mutex mutex;
    MusicalViewData snapshot;
    std::atomic<int> calls { 0 };
};

inline DornNote sceneNote (double start, double end, float pitch, std::initializer_list<const char*> phonemes = {})
{
    DornNote n {};
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    for (const char* p : phonemes)
        std::memcpy (n.phonemes[n.phonemeCount++], p, std::min<size_t> (8, std::strlen (p)));
    return n;
}

/** The next frame the view draws, read on its render thread; an empty image when none came in time. */
inline juce::Image captureFrame (GLMusicalView& view, int timeoutMs = 60000)
{
    auto image = std::make_shared<juce::Image>();
    auto done = std::make_shared<std::atomic<bool>> (false);
    view.requestFrameCapture (
        [image, done] (const juce::Image& frame)
        {
            *image = frame;
            *done = true;
        });
    pumpMessagesUntil ([&] { return done->load(); }, timeoutMs);
    return *image;
}

/** A frame drawn once the play head has settled on the snapshot's position: the view smooths its play position
    over a few dozen frames. */
inline juce::Image captureSettledFrame (GLMusicalView& view, int timeoutMs = 300000)
{
    // Sixty frames bring the smoothed position within a thousandth of a step of its input. A software renderer
    // in a sanitizer build on a loaded machine may draw only a frame or two a second: a frame taken before the
    // sixtieth would show the play head still moving, so none is given then.
    const auto from = view.getFrameCount();
    if (! pumpMessagesUntil ([&] { return view.getFrameCount() >= from + 60; }, timeoutMs))
    {
        ADD_FAILURE() << "the view drew " << (view.getFrameCount() - from) << " of 60 frames in " << timeoutMs << " ms";
        return {};
    }
    return captureFrame (view, timeoutMs);
}

/** A 640 x 400 view of 0..4 s and -1200..1200 cents: 160 pixels a second, 6 cents a pixel. */
struct ViewScene
{
    static constexpr int width = 640, height = 400;

    ViewScene()
    {
        // The frame tests place the windows themselves: no follow, and scroll limits wide enough for every window
        // they set (a minute of frames).
        auto& tree = processor->getEditorStateTree();
        tree.setProperty ("IsEnableVerticalFollow", false, nullptr);
        tree.setProperty ("IsEnableHorizontalFollow", false, nullptr);
        MusicalViewData wide;
        wide.frameInfos = std::make_shared<const std::vector<RozovAR::View::RozovARFrameInfo>> (12000);
        source.set (wide);
        view = std::make_unique<GLMusicalView> (*processor, &source,
                                                QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans));
        view->setSize (width, height);
        view->setViewRanges ({ 0.0, 4.0 }, { -1200.0, 1200.0 });
    }

    /** Pixel row of an image for a pitch whose y lies on a pixel centre. */
    static int rowOf (float cents) { return height - 1 - (int) std::floor ((cents + 1200.0f) / 6.0f); }
    static int columnOf (double seconds) { return (int) std::floor (seconds * 160.0); }

    ScopedUserFolder user;
    ScopedCommonFolder common;
    ScopedQuietAnalytics analytics;
    std::unique_ptr<RozovArAudioProcessor> processor = makeProcessor();
    SceneSource source;
    std::unique_ptr<GLMusicalView> view;
};
}   // namespace qotest
