// The pitch editor's view where its life and its ranges come from elsewhere: the view deleted while its menu is
// open (the menu's later choice reaches nothing), and random ranges (non-finite and huge ones among them) with
// strokes and sweeps that never break paint or reach the model non-finite.
#include "tests/plugin/editor/PitchEditorViewSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace pitchEditorViewSafetyTest
{
using namespace qotest::pitchview;

TEST (PitchEditorView, DeletingTheViewWhileItsMenuIsOpenIsSafe)
{
    ViewRig v;
    ASSERT_TRUE (v.loaded);
    v.stroke ({ { 42, 200 }, { 402, 200 } });
    const auto edited = v.rig.model->getUndoablePitch();
    v.input->press (v.view->getInputLayer(), { 500, 300 }, {}, juce::ModifierKeys::rightButtonModifier);
    v.input->release();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return v.openMenu() != nullptr; }, qotest::kPatientWaitMs));
    qotest::pumpMessages (300);
    v.view.reset();
    qotest::pumpMessages (50);
    // The menu may stay until it is dismissed; choosing "Clear" in it now does nothing.
    if (auto* menu = v.openMenu())
    {
        std::vector<juce::Component*> rows;
        for (auto* child : menu->getChildren())
            if (child->isVisible() && child->getHeight() > 0)
                rows.push_back (child);
        ASSERT_EQ (rows.size(), 7u);
        v.input->moveTo (*rows[3], rows[3]->getLocalBounds().getCentre().toFloat());
        qotest::pumpMessages (300);
        v.input->click (*rows[3]);
        qotest::pumpMessagesUntil ([&] { return v.openMenu() == nullptr; }, qotest::kPatientWaitMs);
    }
    EXPECT_TRUE (qotest::sameBits (v.rig.model->getUndoablePitch(), edited));
    v.rig.model->processDrawnPath (qotest::testCanvas, qotest::pointsOf ({ { 10, 50 }, { 40, 50 } }),
                                   qotest::testViewRange());
    EXPECT_TRUE (v.rig.model->getUndoablePitch()[20].applicable) << "the model goes on without its view";
}

TEST (PitchEditorView, RandomRangesStrokesAndSweepsNeverBreakPaintOrReachTheModelNonFinite)
{
    ViewRig v;
    ASSERT_TRUE (v.loaded);
    std::mt19937 random (4141);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const auto pick = [&] () -> double
    {
        switch (random() % 9)
        {
            case 0: return 0.0;
            case 1: return nan;
            case 2: return inf;
            case 3: return -inf;
            case 4: return 1e300;
            case 5: return -1e12;
            default: return (double) (random() % 20000) / 10.0 - 100.0;
        }
    };
    for (int round = 0; round < 60; ++round)
    {
        QO::ViewRange r;
        if (round % 6 != 0)   // the editor's all-zero first range stays among them
        {
            r.totalTimeRange = { pick(), pick() };
            r.visibleTimeRange = { pick(), pick() };
            r.totalPitchRange = { pick(), pick() };
            r.visibleVerticalRange = { pick(), pick() };
        }
        v.view->setViewRange (r);
        v.view->getInputModeValue() = 1 + (int) (random() % 2);
        qotest::pumpMessages (5);
        std::vector<juce::Point<float>> points;
        for (int i = 0; i < 4; ++i)
            points.push_back ({ (float) (random() % 960), (float) (random() % 480) });
        v.stroke (points);
        (void) v.picture();
    }
    for (const auto& f : v.rig.model->getUndoablePitch())
        ASSERT_TRUE (std::isfinite (f.pitch));
    for (const auto& f : v.rig.committed().first)
        ASSERT_TRUE (std::isfinite (f.pitch));
}

}   // namespace pitchEditorViewSafetyTest
