// The scanning view's caption and bar, laid out in the middle band of the view.
#include "ui/Localisation.h"
#include "ui/voicebank/ScanningComponent.h"

#include <gtest/gtest.h>

TEST (ScanningView, CaptionAndBarSitInTheMiddleBand)
{
    ScanningComponent view;
    view.setSize (780, 292);
    EXPECT_EQ (view.getLabel().getText(), QO::getLocalisedText (QO::scanningDialogScanning));
    EXPECT_EQ (view.getLabel().getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (view.getLabel().getBounds(), juce::Rectangle<int> (78, 75, 624, 56));
    EXPECT_EQ (view.getProgressBar().getBounds(), juce::Rectangle<int> (78, 155, 624, 56));
    EXPECT_FLOAT_EQ (view.getLabel().getFont().getHeight(), 56.0f);
    EXPECT_EQ (view.getIndexOfChildComponent (&view.getLabel()), 0);
    EXPECT_DOUBLE_EQ (view.getProgress(), 0.0);

    view.setSize (10, 10);   // too small for the gaps: nothing negative
    EXPECT_GE (view.getProgressBar().getHeight(), 0);
    EXPECT_GE (view.getLabel().getHeight(), 0);
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0xff1c1c1c));
}
