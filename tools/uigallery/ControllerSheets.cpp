// Sheets of the controller panel's looks and widgets: linear sliders, knobs, round and step buttons, the level
// meter, the alert, the about box and the lip-sync player.
#include "tools/uigallery/ControllerSheets.h"

#include "analytics/DataUseAgreement.h"
#include "analytics/ui/AgreementConsent.h"
#include "ui/AlertComponent.h"
#include "ui/CustomWidgets.h"
#include "ui/InfoComponent.h"
#include "ui/Localisation.h"
#include "ui/RoundLookAndFeels.h"
#include "ui/SliderLookAndFeels.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"
#include "tools/uigallery/Sheet.h"
#include "tools/voicegen/bank/VmotWriter.h"
#include "voicebank/VmotPlayer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace uigallery
{
namespace
{
namespace P = QO::UiPalette;

/** Child widgets of a sheet, detached from their looks before the looks go. */
struct Widgets
{
    // Relies on declaration order: each sheet function declares its looks before its Widgets, so
    // this runs first at the end of the scope, while the looks still exist. Declared the other way
    // round, the looks would be destroyed with sliders still pointing at them.
    ~Widgets()
    {
        for (auto& w : owned)
            w->setLookAndFeel (nullptr);
    }

    // Builds a T from args, gives it its look and bounds, shows it on the sheet and keeps
    // ownership here; the sheet only holds it as a child. The returned reference stays valid while
    // this Widgets lives, because the vector stores pointers and its growth does not move the
    // component itself.
    template <typename T, typename... Args>
    T& add (Sheet& sheet, juce::LookAndFeel* look, juce::Rectangle<int> bounds, Args&&... args)
    {
        auto widget = std::make_unique<T> (std::forward<Args> (args)...);
        auto& ref = *widget;
        ref.setLookAndFeel (look);
        ref.setBounds (bounds);
        sheet.addAndMakeVisible (ref);
        owned.push_back (std::move (widget));
        return ref;
    }

    std::vector<std::unique_ptr<juce::Component>> owned;
};

// Draws text at the top centre of area, on at most two lines. The lambda copies the string, so
// callers may pass a temporary.
void caption (Sheet& sheet, juce::Rectangle<int> area, const juce::String& text)
{
    sheet.addPainter (area,
                      [text] (juce::Graphics& g, juce::Rectangle<int> r)
                      {
                          g.setColour (P::labelText);
                          g.setFont (12.0f);
                          g.drawFittedText (text, r, juce::Justification::centredTop, 2);
                      });
}

juce::Slider& slider (Widgets& widgets, Sheet& sheet, juce::LookAndFeel& look, juce::Slider::SliderStyle style,
                      juce::Rectangle<int> bounds, double minimum, double maximum, double value)
{
    auto& s = widgets.add<juce::Slider> (sheet, &look, bounds, style, juce::Slider::TextBoxBelow);
    // The range has to come before the value: a new juce::Slider runs from 0 to 10 and clamps what
    // it is given, so a tuning of 440 set first would end up as 10.
    s.setRange (minimum, maximum, 0.1);
    s.setValue (value, juce::dontSendNotification);
    return s;
}

bool sliders (const juce::File& folder)
{
    Sheet sheet ("Linear sliders: horizontal, text, box (plain and bipolar)", 780, 470);
    QO::QOHorizontalSliderLookAndFeel horizontal;
    QO::QOTextSliderLookAndFeel text;
    QO::BoxSliderLookAndFeel plain (false), bipolar (true);
    Widgets widgets;

    sheet.addCaption (36, "horizontal (timing): minimum, middle, maximum");
    // A step of 240 for 200-wide sliders puts them at 12, 252 and 492, so the last one ends at 692
    // on the 780-wide sheet.
    int x = 12;
    for (const double v : { -100.0, 0.0, 100.0 })
    {
        slider (widgets, sheet, horizontal, juce::Slider::LinearHorizontal, { x, 60, 200, 40 }, -100.0, 100.0, v);
        x += 240;
    }

    sheet.addCaption (110, "text only (key, tuning)");
    slider (widgets, sheet, text, juce::Slider::LinearHorizontal, { 12, 130, 100, 40 }, -12.0, 12.0, 3.0);
    slider (widgets, sheet, text, juce::Slider::LinearHorizontal, { 130, 130, 100, 40 }, 430.0, 450.0, 440.0);

    sheet.addCaption (
        180, "box, plain (fuzzy, presence, kero): 0, 50, 100 %;  bipolar (pitch, output): 0, 25, 50, 75, 100 %");
    x = 12;
    for (const double v : { 0.0, 50.0, 100.0 })
    {
        slider (widgets, sheet, plain, juce::Slider::LinearVertical, { x, 205, 60, 240 }, 0.0, 100.0, v);
        x += 80;
    }
    // The plain boxes stand at 12, 92 and 172, which leaves x at 252; the extra 40 starts the
    // bipolar group at 292, and its fifth box ends at 672.
    x += 40;
    for (const double v : { 0.0, 25.0, 50.0, 75.0, 100.0 })
    {
        slider (widgets, sheet, bipolar, juce::Slider::LinearVertical, { x, 205, 60, 240 }, 0.0, 100.0, v);
        x += 80;
    }
    return writeSheet (sheet, folder.getChildFile ("sliders.png"));
}

bool knobs (const juce::File& folder)
{
    Sheet sheet ("Knobs: compact (air, formant, attack, vibrato) and large (power)", 780, 420);
    QO::DynLookAndFeel compact (true), large (false);
    Widgets widgets;

    // One compact knob of the sheet. value is a proportion from 0 to 1 that is scaled to the
    // slider's 0 to 100, so 0.3 becomes 30.
    struct Knob
    {
        const char* what;
        double value;
        bool enabled;
        // Tells a knob without the innerRelative property from one whose inner value happens to be
        // 0; inner is read only when this is true.
        bool hasInner;
        double inner;
    };
    const Knob knobs[] = {
        { "0", 0.0, true, false, 0.0 },
        { "0.5", 0.5, true, false, 0.0 },
        { "1", 1.0, true, false, 0.0 },
        { "1, disabled", 1.0, false, false, 0.0 },
        { "0.3, inner -1", 0.3, true, true, -1.0 },
        { "0.8, inner +1", 0.8, true, true, 1.0 },
        { "0.2, inner +0.4", 0.2, true, true, 0.4 },
        { "disabled, inner +1", 0.8, false, true, 1.0 },
    };
    int x = 12;
    for (const auto& k : knobs)
    {
        auto& s = widgets.add<juce::Slider> (sheet, &compact, { x, 50, 48, 72 },
                                             juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        s.setRange (0.0, 100.0, 1.0);
        s.setValue (k.value * 100.0, juce::dontSendNotification);
        s.setEnabled (k.enabled);
        if (k.hasInner)
            s.getProperties().set ("innerRelative", k.inner);
        // The caption is 88 wide and starts 20 left of the 48-wide knob, so both are centred on x
        // + 24. With knobs 94 apart, neighbouring captions keep a gap of 6.
        caption (sheet, { x - 20, 128, 88, 30 }, k.what);
        x += 94;
    }

    x = 12;
    for (const double v : { 0.0, 0.5, 1.0 })
    {
        auto& s = widgets.add<juce::Slider> (sheet, &large, { x, 180, 130, 140 },
                                             juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        s.setRange (0.0, 100.0, 1.0);
        s.setValue (v * 100.0, juce::dontSendNotification);
        s.getProperties().set ("InnerText", "Power");
        s.getProperties().set ("innerRelative", 0.2);
        x += 170;
    }
    // The loop leaves x at 522, so this fourth large knob follows the other three. It gets neither
    // InnerText nor innerRelative, to show the look without those properties.
    auto& bare = widgets.add<juce::Slider> (sheet, &large, { x, 180, 130, 140 },
                                            juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    bare.setRange (0.0, 100.0, 1.0);
    bare.setValue (35.0, juce::dontSendNotification);
    caption (sheet, { 12, 365, 640, 30 },
             "large at 0, 0.5 and 1 with the caption \"Power\" and inner +0.2; without a caption");
    return writeSheet (sheet, folder.getChildFile ("knobs.png"));
}

/** Buttons painted in a given state without a mouse. */
void paintState (Sheet& sheet, juce::TextButton& button, juce::Rectangle<int> area, bool over, bool down)
{
    // The painter keeps a reference to the button, so the button and its look must still exist
    // when the sheet is written. The rectangle passed in goes unused; callers give the button the
    // same size as its area instead. Calling the look directly lets over and down be chosen
    // freely, whatever the mouse is doing.
    sheet.addPainter (area,
                      [&button, over, down] (juce::Graphics& g, juce::Rectangle<int>)
                      {
                          auto& lf = button.getLookAndFeel();
                          lf.drawButtonBackground (g, button, {}, over, down);
                          lf.drawButtonText (g, button, over, down);
                      });
}

// The same for a step button, which draws itself: its paintButton is called with the chosen flags
// instead of going through a look.
void paintState (Sheet& sheet, QO::KokeshiButton& button, juce::Rectangle<int> area, bool over, bool down)
{
    sheet.addPainter (
        area, [&button, over, down] (juce::Graphics& g, juce::Rectangle<int>) { button.paintButton (g, over, down); });
}

bool buttons (const juce::File& folder)
{
    Sheet sheet ("Round buttons and step buttons", 780, 290);
    const auto face = QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans);
    QO::QORoundButtonLookAndFeel key (face, 0.68f), tuning (face, 0.82f);
    // Held by pointer because the painters refer to the buttons: growing the vector then moves the
    // pointers and leaves the buttons where they are.
    std::vector<std::unique_ptr<juce::TextButton>> textButtons;
    std::vector<std::unique_ptr<QO::KokeshiButton>> steps;
    // A JUCE component counts as enabled only if its parent is too, so a button placed in here
    // reports itself disabled without its own flag being changed.
    juce::Component disabledParent;
    disabledParent.setEnabled (false);

    sheet.addCaption (36, "key buttons (0.68): rest, highlighted, down, highlighted and down;  tuning (0.82)");
    // Each pair is over, then down, in the order the caption names them.
    const std::pair<bool, bool> states[] = { { false, false }, { true, false }, { false, true }, { true, true } };
    int x = 12;
    for (const auto& [over, down] : states)
    {
        auto& b = *textButtons.emplace_back (std::make_unique<juce::TextButton> ("C#"));
        b.setLookAndFeel (&key);
        b.setSize (40, 40);
        paintState (sheet, b, { x, 60, 40, 40 }, over, down);
        x += 60;
    }
    for (const char* arrow : { "+", "-" })
    {
        auto& b = *textButtons.emplace_back (std::make_unique<juce::TextButton> (arrow));
        b.setLookAndFeel (&tuning);
        b.setSize (30, 25);
        // At y 67 and 25 high, the arrow buttons have their middle at 79.5, level with the 40-high
        // key buttons, whose middle is at 80.
        paintState (sheet, b, { x, 67, 30, 25 }, false, false);
        x += 50;
    }

    // The last entry is the one taller than wide, 30 by 60; the others are 240 by 42.
    sheet.addCaption (120, "step buttons: rest, highlighted, down, disabled; a chosen name; taller than wide");
    struct Step
    {
        juce::Rectangle<int> area;
        const char* head;
        const char* body;
        const char* value;
        bool over, down, enabled;
    };
    const Step stepStates[] = {
        { { 12, 145, 240, 42 }, "1", "Voice Bank", "", false, false, true },
        { { 270, 145, 240, 42 }, "1", "Voice Bank", "", true, false, true },
        { { 528, 145, 240, 42 }, "1", "Voice Bank", "", false, true, true },
        { { 12, 205, 240, 42 }, "2", "Sequence File", "", false, false, false },
        { { 270, 205, 240, 42 },
          "2",
          "Sequence File",
          "a_long_song_name_that_does_not_fit.musicxml",
          false,
          false,
          true },
        { { 528, 205, 30, 60 }, "1", "Voice Bank", "", false, false, true },
    };
    for (const auto& s : stepStates)
    {
        auto& b = *steps.emplace_back (std::make_unique<QO::KokeshiButton>());
        b.headText = s.head;
        b.bodyText = s.body;
        b.bodyValueText = s.value;
        b.setSize (s.area.getWidth(), s.area.getHeight());
        if (! s.enabled)
            disabledParent.addChildComponent (b);
        paintState (sheet, b, s.area, s.over, s.down);
    }
    // Must come before the looks are cleared below, since the painters ask each button for its
    // look while the sheet is being drawn.
    const bool ok = writeSheet (sheet, folder.getChildFile ("buttons.png"));
    for (auto& b : textButtons)
        b->setLookAndFeel (nullptr);
    // Only detaches the step buttons; steps still owns and deletes them.
    disabledParent.removeAllChildren();
    return ok;
}

// A level source that does not change, given in decibels and stored as linear gain, 10^(dB / 20):
// -6 dB gives about 0.50, 0 dB gives 1 and +6 dB about 2.0. The -200 dB used for silence comes to
// 1e-10 rather than an exact zero.
struct FixedLevels : QO::LevelMeter::LevelSource
{
    FixedLevels (float envelopeDb, float peakDb)
        : envelope (std::pow (10.0f, envelopeDb / 20.0f))
        , peak (std::pow (10.0f, peakDb / 20.0f))
    {
    }
    float getEnvelopeLevel() const noexcept override { return envelope; }
    float getPeakLevel() const noexcept override { return peak; }
    float envelope, peak;
};

bool meters (const juce::File& folder)
{
    Sheet sheet ("Level meter", 560, 320);
    // Label, envelope level and peak level, both in dB. The last entry sets the peak 14 dB above
    // the envelope, so the two readings can be told apart.
    const std::tuple<const char*, float, float> states[] = {
        { "silence", -200.0f, -200.0f }, { "-40 dB, peak -6", -40.0f, -6.0f }, { "-3 dB", -3.0f, -3.0f },
        { "0 dB", 0.0f, 0.0f },          { "+6 dB, overload", 6.0f, 6.0f },    { "peak held at +2", -12.0f, 2.0f },
    };
    // Declared before the meters, so the meters are destroyed first and do not outlive the sources
    // they were built on.
    std::vector<std::unique_ptr<FixedLevels>> sources;
    std::vector<std::unique_ptr<QO::LevelMeter>> meters;
    int x = 12;
    for (const auto& [what, envelope, peak] : states)
    {
        auto& source = *sources.emplace_back (std::make_unique<FixedLevels> (envelope, peak));
        auto& meter = *meters.emplace_back (std::make_unique<QO::LevelMeter> (source));
        meter.setBounds (x, 50, 70, 200);
        sheet.addAndMakeVisible (meter);
        caption (sheet, { x - 10, 260, 90, 30 }, what);
        x += 90;
    }
    // The meter polls only while showing: put the sheet on the screen for one poll each.
    sheet.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    sheet.setVisible (true);
    for (auto& meter : meters)
        meter->poll();
    const bool ok = writeSheet (sheet, folder.getChildFile ("meter.png"));
    // The sheet leaves the screen once the picture is written. The meters are then detached, not
    // deleted; the vector above owns them.
    sheet.removeFromDesktop();
    sheet.removeAllChildren();
    return ok;
}

bool alert (const juce::File& folder)
{
    Sheet sheet ("Alert in the controller's backdrop (warning icon; no icon)", 780, 680);
    juce::Component warningBackdrop, plainBackdrop;
    // The two backdrops split the sheet below its top 40 pixels: 40 to 360 and 360 to 680, the
    // full height.
    warningBackdrop.setBounds (0, 40, 780, 320);
    plainBackdrop.setBounds (0, 360, 780, 320);
    QO::AlertComponent warning ({}, {}, juce::MessageBoxIconType::WarningIcon);
    QO::AlertComponent plain ({}, {}, juce::MessageBoxIconType::NoIcon);
    const std::pair<juce::Component*, QO::AlertComponent*> pairs[] = { { &warningBackdrop, &warning },
                                                                       { &plainBackdrop, &plain } };
    for (const auto& [backdrop, a] : pairs)
    {
        sheet.addAndMakeVisible (*backdrop);
        backdrop->addAndMakeVisible (*a);
        a->addButton (QO::getLocalisedText (QO::commonOk), 0);
        // 540 - 150 is 390, the middle of the 780-wide backdrop; the position is relative to the
        // backdrop, not to the sheet.
        a->setCentrePosition (540 - 150, 180);
        a->setName (QO::getLocalisedText (QO::alertDialogTitle));
        a->setMessage ("Get exception from encoding process.");
        // Called last, when the button, title and message it has to arrange are in place.
        a->updateLayout (false);
    }
    const bool ok = writeSheet (sheet, folder.getChildFile ("alert.png"));
    // Backdrops and alerts are locals, so they are taken apart here before they go out of scope;
    // removeAllChildren does not delete them.
    warningBackdrop.removeAllChildren();
    plainBackdrop.removeAllChildren();
    sheet.removeAllChildren();
    return ok;
}

bool about (const juce::File& folder)
{
    // An agreement of its own, so the gallery never writes the user's settings.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("uigallery-" + juce::Uuid().toDashedString());
    // The random Uuid in the name gives every run its own folder, so deleting it at the end cannot
    // take another run's files along.
    temp.createDirectory();
    // Declared outside the block so that the result outlives it. The block closes before the
    // folder is deleted, so the agreement and the box that uses it are gone before their settings
    // file is.
    bool ok = false;
    {
        DataUseAgreement agreement (temp.getChildFile ("analytics_settings.json"));
        // Set before the consent and the box are built on this agreement, so both start out with
        // it agreed.
        agreement.agreed = true;
        Sheet sheet ("About box", 780, 330);
        AgreementConsent consent (agreement);
        QO::InfoComponent box (consent, QO::collectSupportReportFacts());
        box.setBounds (0, 38, 780, 292);
        sheet.addAndMakeVisible (box);
        ok = writeSheet (sheet, folder.getChildFile ("about.png"));
        sheet.removeAllChildren();
    }
    temp.deleteRecursively();
    return ok;
}
// Writes a generated animation to a temporary file, loads it into a real player, then steps the
// player by hand and takes a snapshot at each stop. The sheet therefore shows what the player
// itself draws.
bool vmot (const juce::File& folder)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("uigallery-" + juce::Uuid().toDashedString());
    temp.createDirectory();
    const auto file = temp.getChildFile ("singer.vmot");
    const auto bytes = voicegen::solidColourVmot (12, 96, 64, juce::Colours::grey);
    file.replaceWithData (bytes.data(), bytes.size());

    Sheet sheet ("Lip-sync player: frames 0, 3, 6 and 9 of a 12-frame animation (96 x 64 pictures, centred)", 780, 230);
    VoiceBank::VmotPlayer player;
    player.setPlaying (false);
    player.setSize (160, 140);
    player.load (file.getFullPathName());
    // The load finishes in the background, so messages are dispatched in 10 ms slices until the
    // player reports it is done. Taking snapshots earlier could catch it without its pictures.
    while (player.isLoading())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    int x = 12;
    for (int shown = 0; shown < 4; ++shown)
    {
        // Each pass takes a new image and the painter keeps its own handle to it, so the ticks
        // below do not alter pictures already placed on the sheet.
        const auto image = player.createComponentSnapshot (player.getLocalBounds(), true, 1.0f);
        sheet.addPainter ({ x, 50, 160, 140 },
                          [image] (juce::Graphics& g, juce::Rectangle<int> r)
                          {
                              // The panel colour goes down first and shows through wherever the
                              // snapshot is transparent.
                              g.setColour (P::panel);
                              g.fillRect (r);
                              g.drawImageAt (image, 0, 0);
                          });
        // The number comes from the player's own counter, not from the loop, so the caption shows
        // where the ticks really took it.
        caption (sheet, { x, 196, 160, 20 }, "frame " + juce::String (player.getFrameCounter()));
        // Three ticks after each snapshot, not before, so that the first picture is the starting
        // frame.
        for (int tick = 0; tick < 3; ++tick)
            player.timerCallback();
        x += 190;
    }
    const bool ok = writeSheet (sheet, folder.getChildFile ("vmot.png"));
    temp.deleteRecursively();
    return ok;
}
}   // namespace

// Writes all seven sheets into folder and returns true only if every one succeeded. Call it on the
// JUCE message thread: it builds components, and the lip-sync sheet runs the dispatch loop.
bool controllerSheets (const juce::File& folder)
{
    bool ok = sliders (folder);
    // The call stands to the left of && on purpose: with ok first, one failed sheet would
    // short-circuit and skip all the sheets after it.
    ok = knobs (folder) && ok;
    ok = buttons (folder) && ok;
    ok = meters (folder) && ok;
    ok = alert (folder) && ok;
    ok = about (folder) && ok;
    ok = vmot (folder) && ok;
    return ok;
}
}   // namespace uigallery
