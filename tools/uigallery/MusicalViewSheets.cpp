/*
 * Paints the musical view in windows on the display and writes the results as PNG files, by two
 * routes. One asks the view to hand back a rendered frame; the other reads the finished window,
 * child components included, from the X server's screen. The shots share one processor, whose
 * editor state is set again before each view is made, while the data source and the view are built
 * anew per shot. The images are kept in memory so that they can also be drawn at half size on two
 * summary sheets. A failed image or sheet turns the result false without stopping the rest.
 */
#include "tools/uigallery/MusicalViewSheets.h"

#include "bench/support/MusicalViewSong.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/GLMusicalView.h"
#include "settings/AppDataFolders.h"
#include "settings/DeveloperSettings.h"
#include "tools/uigallery/Sheet.h"
#include "ui/TypefaceRegistry.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace uigallery
{
namespace
{
// Gives whichever view asks a copy of the same data, so the picture does not change with time. It
// is declared before the view in both functions below, so it is destroyed after the view that
// holds its address.
struct FixedSource : IMusicalViewDataSource
{
    void getMusicalViewData (GLMusicalView*, MusicalViewData& d) override { d = data; }
    MusicalViewData data;
};

/** One frame of a view of the song (or of nothing) at 960 x 500. */
juce::Image frameOf (RozovArAudioProcessor& processor, const MusicalViewData& data, juce::Range<double> time,
                     juce::Range<double> pitch, bool overlay)
{
    // The settings text must be in place before the view is constructed. The instance is deleted
    // straight after, so one shot's overlay switch does not carry over into the next.
    DeveloperSettings::getInstance().readFromText (overlay ? "{\"enable_musical_view_hud\": true}" : "{}");
    FixedSource source;
    source.data = data;
    // The sheets show the windows they ask for: nothing follows.
    processor.getEditorStateTree().setProperty ("IsEnableVerticalFollow", false, nullptr);
    processor.getEditorStateTree().setProperty ("IsEnableHorizontalFollow", false, nullptr);
    GLMusicalView view (processor, &source, QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans));
    DeveloperSettings::deleteInstance();
    view.setSize (960, 500);
    view.setViewRanges (time, pitch);
    view.setTopLeftPosition (0, 0);
    view.addToDesktop (0);
    view.setVisible (true);
    // A second of frames first, so the overlay shows figures.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    juce::Image image;
    bool done = false;
    // The callback writes to this function's locals, and the loop below keeps the message loop
    // running until it has done so. The wait ends after 400 rounds of 25 ms, about 10 s; the image
    // is then still null, which writeImage reports as a failure.
    view.requestFrameCapture (
        [&] (const juce::Image& frame)
        {
            image = frame;
            done = true;
        });
    for (int i = 0; i < 400 && ! done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    view.removeFromDesktop();
    return image;
}

/** The view at 960 x 500 with its children, its controller floating (layout mode 2) or docked (1), as the screen
    shows it: read from the X server. */
juce::Image screenOf (RozovArAudioProcessor& processor, const MusicalViewData& data, int layoutMode)
{
    FixedSource source;
    source.data = data;
    processor.getEditorStateTree().setProperty ("IsEnableVerticalFollow", false, nullptr);
    processor.getEditorStateTree().setProperty ("IsEnableHorizontalFollow", false, nullptr);
    // Stored as x, y, width and height, and set before the view is made. The panel reaches to x =
    // 930 and y = 430, so it fits inside the 960 x 500 view. The caption of the component sheet
    // quotes the same numbers.
    processor.getEditorStateTree().setProperty ("BoundsOfControllerOnVisualizeMode", "150 110 780 320", nullptr);
    GLMusicalView view (processor, &source, QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans));
    view.setSize (960, 500);
    view.setLayoutMode (layoutMode);
    view.setViewRanges ({ 55.0, 70.0 }, { -2400.0, 2400.0 });
    view.setTopLeftPosition (0, 0);
    view.addToDesktop (0);
    view.setVisible (true);
    // The grab takes whatever the screen shows in this area, so the view has to be in front of
    // other windows. False leaves the keyboard focus alone.
    view.toFront (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2500);

    const auto result = grabScreenArea (view.getScreenBounds());
    view.removeFromDesktop();
    return result;
}

bool writeImage (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream on an existing file starts at its end, so without the deletion a new PNG
    // would be appended to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = image.isValid() && out.openedOk() && png.writeImageToStream (image, out);
    std::printf ("%s %s\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8());
    return ok;
}
}   // namespace

// Opens an X connection of its own for each grab and copies the root window's pixels. The area
// must lie inside the root window. The result is a null image when the display cannot be opened or
// XGetImage returns nothing, so callers check isValid.
juce::Image grabScreenArea (juce::Rectangle<int> area)
{
    juce::Image result;
    if (auto* display = XOpenDisplay (nullptr))
    {
        XSync (display, False);
        if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                     (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
        {
            // The pixels start uncleared because the loops below write each of them.
            result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto pixel = XGetPixel (image, x, y);
                    // The shifts are fixed, so this holds for 8-bit channels laid out as 0xRRGGBB:
                    // a pixel of 0x336699 gives red 51, green 102 and blue 153.
                    result.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel & image->red_mask) >> 16),
                                                           (juce::uint8) ((pixel & image->green_mask) >> 8),
                                                           (juce::uint8) (pixel & image->blue_mask)));
                }
            XDestroyImage (image);
        }
        XCloseDisplay (display);
    }
    return result;
}

bool musicalViewSheets (const juce::File& folder)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qo-gallery", "", false);
    AppDataFolders::setUserRootOverride (root);   // the processor reads and writes below its user folder
    RozovArAudioProcessor processor;
    const auto song = qobench::musicalViewSong (juce::Time::currentTimeMillis());
    struct Shot
    {
        const char* file;
        const char* caption;
        // Points at one of the locals above, which outlive the array; frameOf makes its own copy.
        const MusicalViewData* data;
        // Time is in seconds and pitch in cents from A4, so -2400 to 2400 runs from A2 to A6.
        juce::Range<double> time, pitch;
        bool overlay;
        juce::Image image;
    };
    const MusicalViewData nothing;
    Shot shots[] = {
        { "musicalview-song.png", "the whole song: 600 notes, 36,000 frames, play head at 62 s", &song, { 0.0, 180.0 }, { -2400.0, 2400.0 }, false, {} },
        { "musicalview-zoom.png", "5 s with labels (60 to 65 s)", &song, { 60.0, 65.0 }, { -1500.0, 1500.0 }, false, {} },
        { "musicalview-overlay.png", "the performance overlay on (developer switch)", &song, { 55.0, 70.0 }, { -2400.0, 2400.0 }, true, {} },
        { "musicalview-empty.png", "no data yet: rows, lines and the play head", &nothing, { 0.0, 10.0 }, { -2400.0, 2400.0 }, false, {} },
    };
    bool ok = true;
    for (auto& shot : shots)
    {
        shot.image = frameOf (processor, *shot.data, shot.time, shot.pitch, shot.overlay);
        // writeImage stands to the left of &&, so later shots are still written after one has
        // failed.
        ok = writeImage (shot.image, folder.getChildFile (shot.file)) && ok;
    }
    Sheet sheet ("Musical view frames (read back from the renderer, 960 x 500 at half size)", 1000, 40 + 2 * 290);
    for (size_t i = 0; i < std::size (shots); ++i)
    {
        // Two columns 490 apart and two rows 290 apart. The fourth shot (i = 3) lands at x = 502,
        // y = 330, and its picture ends at 982 x 600, inside the 1000 x 620 sheet.
        const int x = 12 + (int) (i % 2) * 490, y = 40 + (int) (i / 2) * 290;
        const juce::String caption (shots[i].caption);
        sheet.addPainter ({ x, y, 480, 18 },
                          [caption] (juce::Graphics& g, juce::Rectangle<int> r)
                          {
                              g.setColour (QO::UiPalette::labelText);
                              g.setFont (13.0f);
                              g.drawText (caption, r, juce::Justification::centredLeft);
                          });
        // Captured by value, so the painter does not depend on this loop's locals when the sheet
        // is painted later. Copies of a juce::Image share their pixels, so this is cheap.
        const auto image = shots[i].image;
        sheet.addPainter ({ x, y + 20, 480, 250 },
                          [image] (juce::Graphics& g, juce::Rectangle<int> r)
                          {
                              // A shot that failed leaves its cell blank under its caption.
                              if (image.isValid())
                                  g.drawImage (image, r.toFloat());
                          });
    }
    ok = writeSheet (sheet, folder.getChildFile ("musicalview.png")) && ok;

    // The component: the controller floating at stored bounds and docked, the bars, buttons and switches.
    const std::pair<const char*, int> layouts[] = { { "musicalview-floating.png", 2 }, { "musicalview-docked.png", 1 } };
    juce::Image grabs[2];
    for (size_t i = 0; i < 2; ++i)
    {
        grabs[i] = screenOf (processor, song, layouts[i].second);
        ok = writeImage (grabs[i], folder.getChildFile (layouts[i].first)) && ok;
    }
    Sheet component ("Musical view component at 960 x 500 (screen grab, half size): floating and docked", 1000, 40 + 290);
    for (size_t i = 0; i < 2; ++i)
    {
        const int x = 12 + (int) i * 490;
        const juce::String caption (i == 0 ? "visualize mode: the controller floats at \"150 110 780 320\""
                                           : "docked: the controller at the top-left corner");
        component.addPainter ({ x, 40, 480, 18 },
                              [caption] (juce::Graphics& g, juce::Rectangle<int> r)
                              {
                                  g.setColour (QO::UiPalette::labelText);
                                  g.setFont (13.0f);
                                  g.drawText (caption, r, juce::Justification::centredLeft);
                              });
        const auto image = grabs[i];
        component.addPainter ({ x, 60, 480, 250 },
                              [image] (juce::Graphics& g, juce::Rectangle<int> r)
                              {
                                  if (image.isValid())
                                      g.drawImage (image, r.toFloat());
                              });
    }
    ok = writeSheet (component, folder.getChildFile ("musicalview-component.png")) && ok;
    root.deleteRecursively();
    return ok;
}
}   // namespace uigallery
