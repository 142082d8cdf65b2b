/*
 * Draws the parts of the pitch editor into PNG sheets without a running editor. A made-up song of
 * 5 ms frames fills a canvas's curve arrays and the edit tree of its delegate, and a view range in
 * seconds and cents picks the part to show. Each sheet function keeps its widgets on the stack,
 * puts them on a Sheet as children or behind painters, and takes the snapshot before they go.
 * Painters run only during that snapshot, so whatever they refer to must live until writeSheet
 * returns. A failed sheet does not stop the ones after it.
 */
#include "tools/uigallery/PitchEditorSheets.h"

#include "plugin/editor/PitchEditAction.h"
#include "plugin/editor/PitchEditorView.h"
#include "tools/uigallery/Sheet.h"

#include <cmath>
#include <random>

namespace uigallery
{
namespace
{
using Canvas = QO::PitchEditorView::PitchEditCanvas;

/** The model's side of a canvas: an edit tree, never busy. */
struct SheetDelegate : QO::IViewToModelProcessDelegate
{
    // Strokes and erasures handed over by a canvas are dropped, so in these sheets the tree is
    // filled by fillSong alone.
    void processDrawnPath (juce::Rectangle<int>, const juce::Array<juce::Point<float>>&, QO::ViewRange) override {}
    void processErasedRange (juce::Rectangle<int>, juce::Range<int>, QO::ViewRange) override {}
    const juce::ValueTree& getEditorDataSet() override { return tree; }
    bool isBusyProcessing() override { return false; }
    // Handed out by reference, so the delegate must outlive the canvas built on it; the sheet
    // functions declare it first for that.
    juce::ValueTree tree { QO::PitchEditIds::editSequenceState };
};

/** The curves of a song of 600 notes of 0.3 s (a rest every eighth), deterministic: the note pitch, a
    synthesized pitch gliding into each note with a vibrato, and a drawn phrase over 20 .. 26 s. */
void fillSong (Canvas& canvas, SheetDelegate& delegate)
{
    // The fixed seed makes each call build the same song. The generator's numbers are set by the
    // C++ standard, and they are reduced with % rather than a library distribution, whose results
    // may differ between standard libraries.
    std::mt19937 random (600);
    // 36400 frames of 5 ms are 182 s, the total time that range() sets; change both together. The
    // notes fill frames 200 to 36199, which leaves one second before and one after them at -900
    // cents.
    const int frames = 600 * 60 + 400;
    canvas.notePitch.assign ((size_t) frames, -900.0f);
    canvas.synthesizedPitch.assign ((size_t) frames, {});
    int note = -900;
    for (int n = 0; n < 600; ++n)
    {
        // A step is -300 to +300 cents in hundreds: a draw of 5 out of 0 .. 6 gives +200, so -900
        // becomes -700. The cast to int comes before the subtraction because the generator's
        // numbers are unsigned and would wrap below zero. Rests draw a step too, so the note after
        // a rest can lie two steps from the pitch held.
        note = std::clamp (note + 100 * ((int) (random() % 7) - 3), -2100, 300);
        // A rest every eighth note holds the note before it, as the note pitch does after a song's first note.
        const bool rest = n % 8 == 7;
        // Frame 199 + n * 60 is the last one of the note before. The first rest, n = 7, fills
        // frames 620 to 679 with the value of frame 619, so the index always falls on a frame
        // already written.
        for (int f = 0; f < 60; ++f)
            canvas.notePitch[(size_t) (200 + n * 60 + f)] = rest ? canvas.notePitch[(size_t) (199 + n * 60)] : (float) note;
    }
    // Starts at the lead-in's pitch, so the curve does not glide in at frame 0.
    float sung = -900.0f;
    for (int i = 0; i < frames; ++i)
    {
        const float target = canvas.notePitch[(size_t) i];
        // Each frame closes 12 % of the gap that is left: after a step of 100 cents the curve has
        // moved 12, then 22.6, and about 90 after 18 frames (90 ms).
        sung += (target - sung) * 0.12f;
        // The vibrato of 30 cents either way repeats about every 39 frames, some 0.2 s. It is
        // added to the output only, so it does not feed back into the glide.
        canvas.synthesizedPitch[(size_t) i] = { sung + 30.0f * std::sin ((float) i * 0.16f), 0.0f, false };
    }
    canvas.undoablePitch.assign ((size_t) frames, {});
    juce::ValueTree data (QO::PitchEditIds::pitchSequenceEditData);
    for (int i = 0; i < frames; ++i)
    {
        // Frames 4000 to 5199 are 20 s up to 26 s. The frames outside get a pitch as well; the
        // flag alone marks the drawn phrase.
        const bool edited = i >= 4000 && i < 5200;
        // The sine sways by 150 cents around an offset of -200, so this curve runs 50 to 350 cents
        // below the synthesized one and stays apart from it.
        const float pitch = canvas.synthesizedPitch[(size_t) i].pitch + 150.0f * std::sin ((float) i * 0.01f) - 200.0f;
        canvas.undoablePitch[(size_t) i] = { pitch, 0.0f, edited };
        // The tree gets the same index, pitch and flag as the array, so the canvas and its
        // delegate describe one and the same curve.
        data.appendChild (juce::ValueTree (QO::PitchEditIds::pitchElement, { { QO::PitchEditIds::index, i },
                                                                              { QO::PitchEditIds::pitchCent, (double) pitch },
                                                                              { QO::PitchEditIds::edited, edited } }),
                          nullptr);
    }
    delegate.tree.appendChild (data, nullptr);
}

/** The view from t0 over the seconds given, the pitch top at the top edge and bottom at the bottom edge (the
    vertical range counts from the total range's lower end, growing downwards). */
QO::ViewRange range (double t0, double seconds, double top, double bottom)
{
    QO::ViewRange r;
    r.totalTimeRange = { 0.0, 182.0 };
    r.visibleTimeRange = { t0, t0 + seconds };
    r.totalPitchRange = { -4800.0, 4800.0 };
    // Both ends are distances down from +4800, counted from -4800. A top of 600 gives -600 and a
    // bottom of -2700 gives 2700, a span of 3300 cents. The top has to be the higher pitch, or the
    // range would run backwards.
    r.visibleVerticalRange = { -4800.0 + (4800.0 - top), -4800.0 + (4800.0 - bottom) };
    return r;
}

// The canvas is captured by reference and drawn at the snapshot, so flags or a view range changed
// after this call still show, and the canvas must live until then.
void drawCanvasInto (Sheet& sheet, juce::Rectangle<int> area, Canvas& canvas)
{
    sheet.addPainter (area,
                      [&canvas] (juce::Graphics& g, juce::Rectangle<int> r)
                      {
                          g.fillAll (juce::Colour (0xff2a2a2e));
                          canvas.drawCurves (g, r.getWidth(), r.getHeight(), false);
                      });
}

bool curves (const juce::File& folder)
{
    Sheet sheet ("Pitch editor: curves over a song of 600 notes", 1300, 820);
    SheetDelegate delegate;
    Canvas canvas (delegate);
    fillSong (canvas, delegate);
    canvas.showNotePitch = canvas.showSynthesizedPitch = canvas.showUserModificationPitch = canvas.showUndoablePitch = true;
    canvas.pitchOffset = 2;
    // Ten seconds on 1276 px are about 128 px a second, or 1.6 frames to a pixel.
    canvas.viewRange = range (18.0, 10.0, 600.0, -2700.0);
    sheet.addCaption (36, "18 .. 28 s, all four curves, key +2 (the drawn phrase 20 .. 26 s shifted up 200 cents; "
                          "note pitch orange, synthesized pink, edited lilac)");
    drawCanvasInto (sheet, { 12, 56, 1276, 360 }, canvas);
    Canvas whole (delegate);
    // The seed is the same, so this is the song of the upper cell again on a canvas with its own
    // view and flags.
    fillSong (whole, delegate);
    // Here about 28 frames fall on each pixel column (36400 on 1276 px), against fewer than two in
    // the upper cell.
    whole.viewRange = range (0.0, 182.0, 600.0, -2700.0);
    whole.showUndoablePitch = true;
    whole.showNotePitch = true;
    sheet.addCaption (436, "the whole song, note pitch and the undoable curve");
    drawCanvasInto (sheet, { 12, 456, 1276, 352 }, whole);
    return writeSheet (sheet, folder.getChildFile ("pitch_curves.png"));
}

bool board (const juce::File& folder)
{
    Sheet sheet ("Pitch editor: message board", 700, 260);
    QO::PitchEditorView::MessageBoardComponent noSequence, processing;
    noSequence.label.setText ("No Sequence...", juce::dontSendNotification);
    processing.label.setText ("Processing...", juce::dontSendNotification);
    // Captions always start at x = 12, so the spaces in the one string move the second name over
    // the right-hand board.
    sheet.addCaption (36, "\"IsNoSequence\"                                                   \"IsBusyProcessing\"");
    // Boards 332 px wide at 12 and 356 end at 344 and 688, which leaves 12 px between them and at
    // the right edge.
    for (auto [component, x] : { std::pair { &noSequence, 12 }, std::pair { &processing, 356 } })
    {
        // A sheet paints its painters before its children, so the gradient lies behind the board
        // and shows through wherever the board is not opaque.
        sheet.addPainter ({ x, 56, 332, 190 }, [] (juce::Graphics& g, juce::Rectangle<int> r)
                          { g.setGradientFill (juce::ColourGradient (juce::Colour (0xff506070), 0, 0, juce::Colour (0xff303038), (float) r.getWidth(), (float) r.getHeight(), false));
                            g.fillAll(); });
        component->setBounds (x, 56, 332, 190);
        sheet.addAndMakeVisible (*component);
    }
    const bool ok = writeSheet (sheet, folder.getChildFile ("pitch_board.png"));
    // The boards are locals that the sheet does not own, so they are taken off it before they are
    // destroyed.
    sheet.removeAllChildren();
    return ok;
}

bool palette (const juce::File& folder)
{
    Sheet sheet ("Pitch editor: tool palette", 520, 200);
    QO::PitchEditorView::PitchEditCommander none, pencil, eraser;
    int x = 12;
    const char* captions[] = { "mode 0", "pencil (1)", "eraser (2)" };
    int i = 0;
    for (auto* p : { &none, &pencil, &eraser })
    {
        p->modeValue = i;
        // A juce::Value tells its listeners through the message loop, which does not run before
        // the snapshot, so the handler is called directly to bring the palette to its mode.
        p->valueChanged (p->modeValue);
        sheet.addCaption (36, "");
        // The text is copied into the painter because i has moved on by the time the painter runs.
        sheet.addPainter ({ x, 40, 150, 20 }, [text = juce::String (captions[i])] (juce::Graphics& g, juce::Rectangle<int> r)
                          {
                              g.setColour (QO::UiPalette::labelText);
                              g.drawText (text, r, juce::Justification::centredLeft);
                          });
        p->setBounds (x, 60, 150, 130);
        sheet.addAndMakeVisible (*p);
        x += 170;
        ++i;
    }
    const bool ok = writeSheet (sheet, folder.getChildFile ("pitch_palette.png"));
    sheet.removeAllChildren();
    return ok;
}

bool menu (const juce::File& folder)
{
    // Drawn with the look's own functions at the item sizes the framework gives (a menu opened for real closes at
    // once in a process that is not in the foreground).
    Sheet sheet ("Pitch editor: right-click menu (Eraser chosen, Undo possible, Redo not)", 420, 260);
    QO::LookAndFeel_PitchEditor look;
    struct Item
    {
        const char* text;
        bool separator, enabled, ticked;
    };
    const Item items[] = { { "Pencil", false, true, false }, { "Eraser", false, true, true }, { "", true, true, false },
                           { "Clear", false, true, false },  { "", true, true, false },       { "Undo", false, true, false },
                           { "Redo", false, false, false } };
    // The items are copied into the painter and the look is held by reference; it lives until
    // writeSheet has returned.
    sheet.addPainter ({ 40, 50, 160, 190 },
                      [&look, items] (juce::Graphics& g, juce::Rectangle<int> r)
                      {
                          const int border = look.getPopupMenuBorderSize();
                          // Two passes: the heights are summed first, since the background has to
                          // be painted at its full height before the rows go on top. The sum
                          // starts with the border above and below.
                          int y = border, height = border * 2;
                          for (const auto& item : items)
                          {
                              int w = 0, h = 0;
                              look.getIdealPopupMenuItemSize (item.text, item.separator, -1, w, h);
                              height += h;
                          }
                          look.drawPopupMenuBackground (g, r.getWidth(), height);
                          for (const auto& item : items)
                          {
                              int w = 0, h = 0;
                              // Asked with the same arguments as in the first pass, so the rows
                              // add up to the background's height.
                              look.getIdealPopupMenuItemSize (item.text, item.separator, -1, w, h);
                              const auto colour = look.findColour (juce::PopupMenu::textColourId);
                              // "Clear" is passed as highlighted, as if the pointer were on it.
                              // The comparison goes through juce::String because two char pointers
                              // would be compared by address.
                              look.drawPopupMenuItem (g, { border, y, r.getWidth() - 2 * border, h }, item.separator,
                                                      item.enabled, item.text == juce::String ("Clear"), item.ticked,
                                                      false, item.text, {}, nullptr, &colour);
                              y += h;
                          }
                      });
    sheet.addPainter ({ 220, 50, 190, 120 },
                      [] (juce::Graphics& g, juce::Rectangle<int> r)
                      {
                          g.setColour (QO::UiPalette::labelText);
                          g.setFont (13.0f);
                          g.drawMultiLineText ("Clear drawn highlighted;\nRedo greyed;\nseparators at 0.3 alpha", 0, 16,
                                               r.getWidth());
                      });
    return writeSheet (sheet, folder.getChildFile ("pitch_menu.png"));
}

/** A drag through an input layer with events made here (the gallery has no pointer of its own). */
void drag (QO::DrawPathInputComonent& layer, std::initializer_list<juce::Point<float>> points)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Only drag events are sent, with no mouse-up, so the stroke stays under way for the snapshot.
    // Each event names the first point as the place where the button went down. An empty list
    // sends nothing and its first point is never read.
    for (const auto& p : points)
        layer.mouseDrag (juce::MouseEvent (source, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f,
                                           0.0f, 0.0f, 0.0f, 0.0f, &layer, &layer, juce::Time::getCurrentTime(),
                                           *points.begin(), juce::Time::getCurrentTime(), 1, true));
}

bool previews (const juce::File& folder)
{
    Sheet sheet ("Pitch editor: live previews over the curves (pencil, eraser)", 1300, 460);
    SheetDelegate delegate;
    Canvas canvas (delegate);
    fillSong (canvas, delegate);
    canvas.showNotePitch = canvas.showSynthesizedPitch = canvas.showUndoablePitch = true;
    // The view spans 19 to 24 s, so the drawn phrase starts about 126 px into each cell of 632 px
    // and runs past its right edge.
    canvas.viewRange = range (19.0, 5.0, 600.0, -2700.0);
    struct NullCanvas : QO::IDrawCanvas
    {
        void drawPathInput (juce::Rectangle<int>, const juce::Array<juce::Point<float>>&) override {}
        void eraseRangeInput (juce::Rectangle<int>, juce::Range<int>) override {}
    } sink;
    // Both layers refer to the sink, which is declared before them and so outlives them.
    QO::DrawPathInputComonent pencil (sink), eraser (sink);
    eraser.setInputMode (2);
    sheet.addCaption (36, "pencil stroke under way                                                                 "
                          "                            eraser sweep under way (from its first point to its last segment's start)");
    const juce::Rectangle<int> left (12, 56, 632, 390), right (656, 56, 632, 390);
    drawCanvasInto (sheet, left, canvas);
    drawCanvasInto (sheet, right, canvas);
    // The layers get exactly the bounds of the cells, so a point of the path means the same place
    // over the curves. As children they are drawn on top of them.
    pencil.setBounds (left);
    eraser.setBounds (right);
    sheet.addAndMakeVisible (pencil);
    sheet.addAndMakeVisible (eraser);
    // The list's array lives as long as this variable, so both drags can read it.
    std::initializer_list<juce::Point<float>> path = { { 80, 200 }, { 140, 170 }, { 200, 150 }, { 260, 160 }, { 320, 190 },
                                                       { 380, 220 }, { 440, 210 }, { 500, 180 } };
    drag (pencil, path);
    drag (eraser, path);
    const bool ok = writeSheet (sheet, folder.getChildFile ("pitch_previews.png"));
    sheet.removeAllChildren();
    return ok;
}
}   // namespace

bool pitchEditorSheets (const juce::File& folder)
{
    bool ok = curves (folder);
    // The call stands before the && so that each sheet is tried even after one has failed.
    ok = board (folder) && ok;
    ok = palette (folder) && ok;
    ok = menu (folder) && ok;
    ok = previews (folder) && ok;
    return ok;
}
}   // namespace uigallery
