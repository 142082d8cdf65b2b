// Renders PNG sheets of the editor's widgets as the main look-and-feel draws them: scroll bars, the menu
// bar, the document-window title bar and its buttons, slider text boxes and labels, and the log label; and
// the controller panel's own looks and widgets (ControllerSheets.cpp); and the musical view's GL frames
// (MusicalViewSheets.cpp, drawn in windows on the display and read back from the renderer). Each sheet is a
// component snapshot.
//
//   uigallery <output folder> [musicalview]     (musicalview: the musical view's sheets alone)
//   uigallery <output folder> readme <voice root> <public key> <song file>
//                                               (the README's two pictures, with the installed voice and the song)
//   uigallery <output folder> window <voice root> <public key> <song file> <suffix>
//                                               (the window after size and layout changes, as the screen shows it)
#include "ui/Localisation.h"
#include "ui/LogMessageLabel.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include "tools/uigallery/ControllerSheets.h"
#include "tools/uigallery/EditorSheets.h"
#include "tools/uigallery/LyricSheets.h"
#include "tools/uigallery/MusicalViewSheets.h"
#include "tools/uigallery/PanelSheets.h"
#include "tools/uigallery/VoiceBankSheets.h"
#include "tools/uigallery/PitchEditorSheets.h"
#include "tools/uigallery/Sheet.h"
#include "tools/uigallery/WindowSheets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <functional>

namespace
{
namespace P = QO::UiPalette;
using uigallery::Sheet;
using uigallery::writeSheet;

// The two scroll bars are never put on the sheet. They are only the component argument that the
// look's drawing function asks for, while thumb position, size and hover state are passed in by
// hand, so no mouse or scrolling is needed.
bool scrollBars (QO::LookAndFeel_QO& laf, const juce::File& folder)
{
    Sheet sheet ("Scroll bars", 560, 300);
    juce::ScrollBar vertical (true), horizontal (false);
    vertical.setLookAndFeel (&laf);
    horizontal.setLookAndFeel (&laf);

    struct Sample
    {
        const char* caption;
        int start, size;
        bool over;
    };
    // The last two samples sit on either side of the smallest thumb that is drawn: 3 px still
    // shows and, as its caption says, 2 px leaves the track empty.
    const Sample samples[] = { { "rest", 20, 80, false },
                               { "hover", 20, 80, true },
                               { "thumb 3 px", 60, 3, false },
                               { "thumb 2 px: nothing", 60, 2, false } };
    int x = 12;
    for (const auto& s : samples)
    {
        sheet.addCaption (36, "");
        // The sample is copied into the painter; the look and the bar are held by reference and
        // stay valid until writeSheet has run.
        sheet.addPainter ({ x, 56, 16, 180 },
                          [&, s] (juce::Graphics& g, juce::Rectangle<int> r)
                          {
                              g.fillAll (P::panel);
                              laf.drawScrollbar (g, vertical, 0, 0, r.getWidth(), r.getHeight(), true, s.start, s.size,
                                                 s.over, false);
                          });
        // The text stands 24 px right of the bar's left edge. Trimming 150 of the 180 px leaves
        // the lowest 30 px, room for two lines at 12 px. With steps of 130 px the last text ends
        // at 516 of 560.
        sheet.addPainter ({ x + 24, 56, 90, 180 },
                          [s] (juce::Graphics& g, juce::Rectangle<int> r)
                          {
                              g.setColour (P::labelText);
                              g.setFont (12.0f);
                              g.drawFittedText (s.caption, r.withTrimmedTop (150), juce::Justification::topLeft, 2);
                          });
        x += 130;
    }
    sheet.addCaption (246, "horizontal, rest and hover");
    sheet.addPainter ({ 12, 266, 250, 16 },
                      [&] (juce::Graphics& g, juce::Rectangle<int> r)
                      {
                          g.fillAll (P::panel);
                          laf.drawScrollbar (g, horizontal, 0, 0, r.getWidth(), r.getHeight(), false, 30, 120, false,
                                             false);
                      });
    sheet.addPainter ({ 290, 266, 250, 16 },
                      [&] (juce::Graphics& g, juce::Rectangle<int> r)
                      {
                          g.fillAll (P::panel);
                          laf.drawScrollbar (g, horizontal, 0, 0, r.getWidth(), r.getHeight(), false, 30, 120, true,
                                             false);
                      });
    const bool ok = writeSheet (sheet, folder.getChildFile ("scrollbars.png"));
    // The bars let go of the look before they are destroyed; the look itself belongs to main and
    // goes on to the next sheet.
    vertical.setLookAndFeel (nullptr);
    horizontal.setLookAndFeel (nullptr);
    return ok;
}

// Names are all that a closed menu bar shows, so each menu is left empty and choices do nothing.
struct GalleryMenu : juce::MenuBarModel
{
    juce::StringArray getMenuBarNames() override { return { "File", "Edit", "Developer" }; }
    juce::PopupMenu getMenuForIndex (int, const juce::String&) override { return {}; }
    void menuItemSelected (int, int) override {}
};

bool menuBar (QO::LookAndFeel_QO& laf, const juce::File& folder)
{
    Sheet sheet ("Menu bar", 560, 240);
    // Declared before the bar so that it is destroyed after it: a MenuBarComponent detaches itself
    // from its model in its destructor.
    GalleryMenu model;
    juce::MenuBarComponent bar (&model);
    bar.setLookAndFeel (&laf);
    bar.setBounds (12, 60, 536, 24);
    sheet.addChildComponent (bar);
    // addChildComponent leaves visibility alone, and a hidden child would be missing from the
    // snapshot.
    bar.setVisible (true);
    sheet.addCaption (40, "a menu bar in the framework's button colour, drawn opaque");

    // Never shown itself. It only carries the accent as its button colour, which the background
    // drawing is then given to read.
    juce::MenuBarComponent tinted;
    tinted.setColour (juce::TextButton::buttonColourId, P::accent);
    sheet.addCaption (100, "backgrounds 20, 2 and 1 px high in the accent colour");
    int y = 120;
    // The cells start at y = 120, 156 and 174, each 16 px below the one before. A cell is exactly
    // as high as its background and clips to it, so a line drawn outside the given height would
    // not show.
    for (int height : { 20, 2, 1 })
    {
        sheet.addPainter ({ 12, y, 536, height },
                          [&, height] (juce::Graphics& g, juce::Rectangle<int> r)
                          { laf.drawMenuBarBackground (g, r.getWidth(), height, false, tinted); });
        y += height + 16;
    }
    const bool ok = writeSheet (sheet, folder.getChildFile ("menubar.png"));
    bar.setLookAndFeel (nullptr);
    return ok;
}

bool titleBar (QO::LookAndFeel_QO& laf, const juce::File& folder)
{
    Sheet sheet ("Title bar and window buttons", 560, 330);
    // The last argument keeps the window off the desktop, so that it can be a child of the sheet
    // and appear in its snapshot.
    juce::DocumentWindow window ("RI Zuvi", P::background, juce::DocumentWindow::allButtons, false);
    // With a native title bar the window system would draw it and the look would have nothing to
    // show.
    window.setUsingNativeTitleBar (false);
    window.setLookAndFeel (&laf);
    window.setBounds (12, 40, 536, 120);
    sheet.addAndMakeVisible (window);

    struct State
    {
        const char* caption;
        int type;
        bool highlighted, down, enabled, toggled;
    };
    // Hover and press are handed to the paint call, while enabled and toggled are set on the
    // button itself. The disabled close button is painted as hovered to show which of the two
    // states wins.
    const State states[] = {
        { "close", juce::DocumentWindow::closeButton, false, false, true, false },
        { "close, over", juce::DocumentWindow::closeButton, true, false, true, false },
        { "close, down", juce::DocumentWindow::closeButton, false, true, true, false },
        { "close, disabled, over", juce::DocumentWindow::closeButton, true, false, false, false },
        { "minimise", juce::DocumentWindow::minimiseButton, false, false, true, false },
        { "maximise", juce::DocumentWindow::maximiseButton, false, false, true, false },
        { "maximise, toggled", juce::DocumentWindow::maximiseButton, false, false, true, true },
    };
    // Owns the buttons until the function ends, because the painters keep plain pointers to them.
    // When the vector grows it moves the owners only, so those pointers stay good.
    std::vector<std::unique_ptr<juce::Button>> buttons;
    int x = 12;
    int row = 0;
    for (const auto& s : states)
    {
        // The look returns a new button that the caller has to delete, so it goes straight into an
        // owning pointer.
        buttons.emplace_back (laf.createDocumentWindowButton (s.type));
        // paintButton is protected in juce::Button, so the call in the painter below needs the
        // look's own button type.
        auto* button = dynamic_cast<QO::LookAndFeel_QO_DocumentWindowButton*> (buttons.back().get());
        button->setSize (48, 32);
        button->setEnabled (s.enabled);
        button->setToggleState (s.toggled, juce::dontSendNotification);
        const int y = 190 + row * 70;
        sheet.addPainter ({ x, y, 48, 32 },
                          [button, s] (juce::Graphics& g, juce::Rectangle<int>)
                          { button->paintButton (g, s.highlighted, s.down); });
        sheet.addPainter ({ x - 4, y + 36, 130, 16 },
                          [s] (juce::Graphics& g, juce::Rectangle<int> r)
                          {
                              g.setColour (P::labelText);
                              g.setFont (12.0f);
                              g.drawText (s.caption, r, juce::Justification::centredLeft);
                          });
        x += 136;
        // Columns start at 12, 148, 284 and 420; the next would be 556, so the row changes after
        // four buttons. The seven states take rows at y = 190 and 260.
        if (x > 500)
        {
            x = 12;
            ++row;
        }
    }
    const bool ok = writeSheet (sheet, folder.getChildFile ("titlebar.png"));
    // The window is a local the sheet does not own; it is taken off the sheet and parted from the
    // look before it is destroyed.
    sheet.removeChildComponent (&window);
    window.setLookAndFeel (nullptr);
    return ok;
}

bool textBoxes (QO::LookAndFeel_QO& laf, const juce::File& folder)
{
    Sheet sheet ("Slider text boxes and labels", 560, 330);
    juce::Slider horizontal (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft),
        incDec (juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft),
        bar (juce::Slider::LinearBar, juce::Slider::TextBoxLeft),
        rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    juce::Label defaultFace ("default", "Label in the default face, 15 px"),
        otherFace ("other", "Label asking for another face");
    // One list drives setting the look, adding to the sheet and undoing both, so a widget added to
    // this sheet must be entered here too.
    juce::Component* widgets[] = { &horizontal, &incDec, &bar, &rotary, &defaultFace, &otherFace };
    // The look comes first because a slider has its look create its text box; the styles set below
    // then go to boxes made by this look.
    for (auto* w : widgets)
        w->setLookAndFeel (&laf);

    // The range goes before the value: a slider starts with 0 .. 10 and limits what it is given,
    // so 42.5 set first would end up as 10.
    horizontal.setRange (0.0, 100.0, 0.1);
    horizontal.setValue (42.5);
    horizontal.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 70, 22);
    horizontal.setBounds (12, 60, 300, 30);
    incDec.setRange (1.0, 16.0, 1.0);
    incDec.setValue (3.0);
    incDec.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);
    incDec.setBounds (330, 60, 120, 20);
    // In a range of -12 .. 12 the value 3.5 lies 15.5 of 24 along, so the bar is about 65 % full.
    bar.setRange (-12.0, 12.0, 0.01);
    bar.setValue (3.5);
    bar.setBounds (12, 130, 300, 24);
    rotary.setRange (0.0, 1.0, 0.01);
    rotary.setValue (0.7);
    rotary.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);
    rotary.setBounds (330, 100, 100, 100);
    // The 15 px font sits in a label 22 px high, so a face resized to its label would be seen at
    // once.
    defaultFace.setFont (juce::Font (15.0f));
    defaultFace.setBounds (12, 240, 400, 22);
    // Asks for a typeface other than the default one, at 30 px in a label just as high, for the
    // second case in the caption.
    otherFace.setFont (
        juce::Font (QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::controllerFace))
            .withHeight (30.0f));
    otherFace.setBounds (12, 280, 400, 30);
    for (auto* w : widgets)
        sheet.addAndMakeVisible (w);

    sheet.addCaption (40, "horizontal slider, text box left; inc/dec buttons (arrows), text box left");
    sheet.addCaption (110, "bar slider; rotary, text box below");
    sheet.addCaption (220,
                      "labels: the default face keeps its height; another face becomes the default at label height");
    const bool ok = writeSheet (sheet, folder.getChildFile ("textboxes.png"));
    // Each widget leaves the sheet first and then the look, while both still exist.
    for (auto* w : widgets)
    {
        sheet.removeChildComponent (w);
        w->setLookAndFeel (nullptr);
    }
    return ok;
}

// Each label shows the current message of the model it is built on, so a model is declared before
// its label and outlives it.
bool logLabel (const juce::File& folder)
{
    Sheet sheet ("Log label", 560, 200);
    QO::LogMessageModel model;
    QO::LogMessageLabel normal (model);
    normal.setBounds (12, 60, 536, 24);
    sheet.addAndMakeVisible (normal);

    auto loading = std::make_shared<QO::LogMessageModel::LogMessage>();
    loading->priority = 64;
    loading->text = QO::getLocalisedText (QO::processorLogMessageLoading);
    // The message goes straight into the model's list, so the model is told to choose its current
    // message again; until then the label would not have it.
    model.messages.push_back (loading);
    model.updateCurrentMessage();
    sheet.addCaption (40, "the loading message (priority 64, kind 0)");

    // A model of its own, so that the alert does not compete with the loading message for the one
    // current place.
    QO::LogMessageModel alertModel;
    QO::LogMessageLabel alert (alertModel);
    alert.setBounds (12, 130, 536, 24);
    sheet.addAndMakeVisible (alert);
    auto failure = std::make_shared<QO::LogMessageModel::LogMessage>();
    failure->priority = 1;
    failure->kind = 1;
    failure->text = "Get exception from encoding process.";
    alertModel.messages.push_back (failure);
    alertModel.updateCurrentMessage();
    sheet.addCaption (110, "an alert message (kind 1)");

    const bool ok = writeSheet (sheet, folder.getChildFile ("loglabel.png"));
    // Both labels are locals of this function, so they are detached before they are destroyed.
    sheet.removeAllChildren();
    return ok;
}
// A window put on a bare X server without a window manager draws fine but draws X errors about window
// properties too; they are harmless here.
int ignoreXError (Display*, XErrorEvent*)
{
    // Xlib ignores the value. What counts is that the handler returns, since Xlib's default one
    // prints the error and ends the program.
    return 0;
}
}   // namespace

int main (int argc, char** argv)
{
    // argc counts the program's own name, so readme with its three arguments after the word makes
    // 6, and window with four makes 7.
    const bool readme = argc == 6 && juce::String (argv[2]) == "readme";
    const bool window = argc == 7 && juce::String (argv[2]) == "window";
    // Any other count or word gets the usage text. Once past this check, an argc of 3 can only
    // mean musicalview, which the choice further down relies on.
    if (argc != 2 && ! (argc == 3 && juce::String (argv[2]) == "musicalview") && ! readme && ! window)
    {
        std::fprintf (stderr,
                      "usage: uigallery <output folder> [musicalview]\n"
                      "       uigallery <output folder> readme <voice root> <public key> <song file>\n"
                      "       uigallery <output folder> window <voice root> <public key> <song file> <suffix>\n");
        // The exit code tells the cases apart: 2 for wrong arguments, 1 for a folder that could
        // not be made or a sheet that failed, 0 when all were written.
        return 2;
    }
    // Keep the GL driver mapped after the musical view's last context goes, so that what it never frees is
    // still reported under its own name (the leak checker's suppressions match it) rather than as an
    // unknown module.
    for (const char* library : { "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" })
        dlopen (library, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    XSetErrorHandler (ignoreXError);
    // JUCE's message manager has to exist before the first component, and this thread becomes its
    // message thread. As a local of main it shuts JUCE down last, after the cleanup below.
    const juce::ScopedJuceInitialiser_GUI juce;
    // A relative path counts from the working directory and an absolute one is taken as it is:
    // "out" run in /tmp gives /tmp/out. createDirectory also succeeds when the folder is already
    // there.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // JUCE takes ownership of the table, hence the release(). It is installed before any sheet
    // asks for a localised text.
    juce::LocalisedStrings::setCurrentMappings (QO::createBuiltInTranslationTable().release());
    bool ok = true;
    {
        // The look lives in this block only, so it is gone before the typeface registry is deleted
        // and before JUCE shuts down.
        QO::LookAndFeel_QO laf;
        juce::LookAndFeel::setDefaultLookAndFeel (&laf);
        const auto argument = [&] (int i) { return juce::String::fromUTF8 (argv[i]); };
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        // The modes exclude one another: window, readme and musicalview each write their own
        // pictures alone, and only a run with just the folder goes through the full list.
        if (window)
            ok = uigallery::windowSheets (folder, cwd.getChildFile (argument (3)), argument (4),
                                          cwd.getChildFile (argument (5)), argument (6));
        else if (readme)
            ok = uigallery::readmePictures (folder, cwd.getChildFile (argument (3)), argument (4),
                                            cwd.getChildFile (argument (5)));
        else if (argc == 3)
            ok = uigallery::musicalViewSheets (folder);
        else
        {
            // Each call stands before the && so that one failed group does not keep the later ones
            // from being written; the failure still reaches the exit code.
            ok = scrollBars (laf, folder) && ok;
            ok = menuBar (laf, folder) && ok;
            ok = titleBar (laf, folder) && ok;
            ok = textBoxes (laf, folder) && ok;
            ok = logLabel (folder) && ok;
            ok = uigallery::controllerSheets (folder) && ok;
            // This leaves the application-data roots on a temporary folder for the rest of the
            // process, so the groups below run with those roots and the ones above do not. Moving
            // it changes which groups are covered.
            ok = uigallery::panelSheets (folder) && ok;
            ok = uigallery::lyricSheets (folder) && ok;
            ok = uigallery::voiceBankSheets (folder) && ok;
            ok = uigallery::pitchEditorSheets (folder) && ok;
            ok = uigallery::musicalViewSheets (folder) && ok;
            ok = uigallery::editorSheets (folder) && ok;
            ok = uigallery::developerWindowSheets (folder) && ok;
        }
        // Takes the default back from this look while it still exists, so JUCE is not left
        // referring to one that has been destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    QO::TypefaceRegistry::deleteInstance();
    // Deletes the table handed over above and returns to untranslated texts, while JUCE is still
    // up.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    return ok ? 0 : 1;
}
