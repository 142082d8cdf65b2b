#pragma once
// The pitch editor's component in the editor window. It fills the editor and lies over the musical view, whose
// scroll ranges it follows: from bottom to top a canvas drawing the pitch curves, the pencil and eraser input
// layer, the tool palette, three (unplaced) curve toggles and a message board covering everything while there is
// no sequence or the model is busy. It binds itself to the model's "pitch_editor" tree, relays the model's data
// to the canvas and opens the right-click menu (tools, clear, undo, redo) inside the editor's popup-menu parent.
#include "plugin/editor/DrawPathInputComonent.h"
#include "plugin/editor/DrawingWorkers.h"
#include "plugin/editor/GLStripPicture.h"
#include "plugin/editor/IDrawCanvas.h"
#include "plugin/editor/LookAndFeel_PitchEditor.h"
#include "ui/editors/IViewToModelProcessDelegate.h"
#include "ui/editors/PitchEditorModelListener.h"
#include "ui/editors/PitchFrame.h"
#include "ui/editors/ViewRange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace QO
{
class PitchEditorModel;
class PitchEditorCommandTarget;

class PitchEditorView : public juce::Component,
                        public PitchEditorModelListener,
                        public juce::Value::Listener,
                        public juce::AsyncUpdater
{
public:
    //==============================================================================
    /** The drawing surface: up to four curves over the musical view's visible time and pitch, and the pass-through
        of finished gestures to the model with the ranges it drew with. The curves are drawn with the software
        renderer into pictures kept until the data, the ranges, the flags or the size change; paint draws them
        (inside the musical view's GL frame long paths are too slow to draw per frame). The picture is one image
        per strip, so a change redraws, and a GL frame uploads again, only the strips it reaches. */
    class PitchEditCanvas : public juce::Component, public IDrawCanvas, public juce::AsyncUpdater
    {
    public:
        static constexpr juce::uint32 notePitchColour = 0x99ffa500;
        static constexpr juce::uint32 synthesizedPitchColour = 0x99ffc0cb;
        static constexpr juce::uint32 editedPitchColour = 0xffaa96c8;
        static constexpr juce::uint32 outlineColour = 0x99000000;
        static constexpr float segmentThickness = 1.5f, outlineThickness = 3.5f, curveThickness = 1.5f;
        /** The width of the strips the curves are stroked in. */
        static constexpr int stripPixels = 32;

        explicit PitchEditCanvas (IViewToModelProcessDelegate& delegate);
        ~PitchEditCanvas() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void drawPathInput (juce::Rectangle<int> area, const juce::Array<juce::Point<float>>& points) override;
        void eraseRangeInput (juce::Rectangle<int> area, juce::Range<int> xRange) override;
        bool takesInput() override { return delegate.takesEdits(); }
        /** Forgets the drawn curves and repaints. */
        void handleAsyncUpdate() override;

        // Written by the view, followed by triggerAsyncUpdate.
        std::vector<float> notePitch;
        std::vector<PitchFrame> synthesizedPitch, userModificationPitch, undoablePitch;
        ViewRange viewRange {};
        int pitchOffset = 0;
        bool showNotePitch = false, showSynthesizedPitch = false, showUserModificationPitch = false,
             showUndoablePitch = false;

        /** Draws the shown curves of a canvas of the given size into g over a transparent area, as paint does:
            strip by strip, each from the segments that can reach it, but one strip after another on the calling
            thread. With everyFrame, each curve is one path of all its segments and no column is thinned; views
            of up to four frames a column give the same pixels both ways. */
        void drawCurves (juce::Graphics& g, int width, int height, bool everyFrame) const;
        /** The threads beside the painting one that paint draws strips on (by default as many as the machine's
            cores allow, up to three; none draws every strip on the painting thread). The picture is the same. */
        void setDrawingHelpers (int helpers);
        /** Frames [start, end) of a curve changed and nothing else did: the next paint draws again only the
            strips their segments reach, and only those columns are repainted. Any other change goes through the
            asynchronous update, which draws the whole picture again. */
        void framesChanged (juce::Range<size_t> frames);
        /** Times the whole curve picture was drawn, and times strips of it were (for tests of what repaints
            redraw). */
        int getCurvePictureDraws() const noexcept { return pictureDraws; }
        int getPartialPictureDraws() const noexcept { return partialPictureDraws; }
        /** The picture's strips, left to right, as the last paint left them (for tests). */
        const std::vector<juce::Image>& getPictureStrips() const noexcept { return strips; }
        /** Strips uploaded to a GL frame's texture so far (for tests of what a change uploads again). */
        int getStripUploadsToGL() const noexcept { return glPicture.getStripUploads(); }

    private:
        struct EditTreeWatcher;
        struct StripScratch;
        /** A strip's picture: its pixel at the strip's left column and the canvas's row 0, and its line stride. */
        struct StripPixels
        {
            uint32_t* origin = nullptr;
            int stride = 0;
        };
        /** The picture a strip's area (the rows its segments reach) is drawn into, in which the area is clear. */
        using StripTarget = std::function<StripPixels (juce::Rectangle<int> area)>;
        /** Called with the area once it is drawn. */
        using StripSink = std::function<void (juce::Rectangle<int> area)>;
        /** Draws the strips of the shown curves that lie in the columns, each into the picture target gives it.
            With workers, the strips are drawn on its threads at once: target and sink are then called from any
            of them, for different strips. */
        void drawStrips (int width, int height, bool everyFrame, juce::Range<int> columns, const StripTarget& target,
                         const StripSink& drawn, DrawingWorkers* workers) const;
        /** The strip-aligned columns that the segments touching the frames can reach (all for a range that
            maps to no pixels). */
        juce::Range<int> columnsReachedBy (juce::Range<size_t> frames) const;

        /** Clears what was drawn into a strip. */
        void clearStrip (size_t k);

        IViewToModelProcessDelegate& delegate;
        std::vector<juce::Image> strips;
        /** Where each strip's pixels are (a software picture's pixels stay where they are). */
        std::vector<StripPixels> stripData;
        /** The rows of each strip holding drawn pixels (empty: the strip is clear). */
        std::vector<juce::Range<int>> stripRows;
        /** The strips a paint drew into, told to the pictures' listeners once the drawing threads are done. */
        std::vector<char> stripsWritten;
        /** The edit tree's frames the strips being drawn read (copied on the painting thread), and what each
            drawing thread keeps between strips. */
        mutable std::vector<PitchFrame> editedFrames;
        mutable std::vector<std::unique_ptr<StripScratch>> scratch;
        std::unique_ptr<DrawingWorkers> workers;
        /** The picture as a GL frame shows it: the strips' rows that changed are uploaded to it at paint. */
        GLStripPicture glPicture;
        int drawingHelpers = -1;
        bool pictureValid = false;
        juce::Range<size_t> changedFrames;
        int pictureDraws = 0, partialPictureDraws = 0;
        std::unique_ptr<EditTreeWatcher> editTreeWatcher;

        JUCE_DECLARE_NON_COPYABLE (PitchEditCanvas)
    };

    //==============================================================================
    /** The tool palette: a transparent layer with the pencil and eraser buttons at its left edge. */
    class PitchEditCommander : public juce::Component, public juce::Value::Listener
    {
    public:
        PitchEditCommander();
        ~PitchEditCommander() override;

        void paint (juce::Graphics&) override {}
        void resized() override;
        void valueChanged (juce::Value&) override;

        juce::Value modeValue;
        juce::ImageButton& getPencilButton() noexcept { return *pencilButton; }
        juce::ImageButton& getEraserButton() noexcept { return *eraserButton; }

    private:
        juce::Image pencilImage, eraserImage;
        std::unique_ptr<juce::ImageButton> pencilButton, eraserButton;

        JUCE_DECLARE_NON_COPYABLE (PitchEditCommander)
    };

    //==============================================================================
    /** Covers the view while there is no sequence or the model is busy, and takes every click on it. */
    class MessageBoardComponent : public juce::Component
    {
    public:
        static constexpr juce::uint32 boardColour = 0x4c000000;
        MessageBoardComponent();
        void paint (juce::Graphics&) override;
        void resized() override;
        juce::Label label;
    };

    //==============================================================================
    PitchEditorView (PitchEditorModel& model, PitchEditorCommandTarget& commandTarget);
    ~PitchEditorView() override;

    /** The musical view's four ranges, whenever one of its scroll bars moves (all zero at first). */
    void setViewRange (ViewRange range);
    /** The editor's "PopupMenuParent": the right-click menu opens inside it, and not at all once it is gone. */
    void setPopupMenuParent (std::weak_ptr<juce::Component> parent);
    /** The right-click menu: tools, clear, undo and redo. */
    std::unique_ptr<juce::PopupMenu> createContextMenu();

    void paint (juce::Graphics&) override {}
    void resized() override;
    void handleAsyncUpdate() override;
    void valueChanged (juce::Value&) override;

    void notePitchChanged() override;
    void synthesizedPitchChanged() override;
    void userModificationPitchChanged() override;
    void undoablePitchChanged() override;
    void editorDataSetRebuilt() override;
    void pitchOffsetChanged() override;

    // The layers, for the editor's layout and for tests.
    PitchEditCanvas& getCanvas() noexcept { return *canvas; }
    DrawPathInputComonent& getInputLayer() noexcept { return *inputLayer; }
    PitchEditCommander& getPalette() noexcept { return *palette; }
    MessageBoardComponent& getMessageBoard() noexcept { return *messageBoard; }
    juce::Value& getInputModeValue() noexcept { return inputMode; }
    LookAndFeel_PitchEditor& getPitchEditorLookAndFeel() noexcept { return *lookAndFeel; }

private:
    void openContextMenu();
    void invoke (int commandId);

    std::unique_ptr<juce::PopupMenu> contextMenu;
    std::weak_ptr<juce::Component> popupMenuParent;
    PitchEditorModel& model;
    PitchEditorCommandTarget& commandTarget;
    std::unique_ptr<PitchEditCanvas> canvas;
    std::unique_ptr<DrawPathInputComonent> inputLayer;
    juce::Value inputMode;
    std::unique_ptr<PitchEditCommander> palette;
    juce::Value isEnableUndo, isEnableRedo, isEnableCommit, isShowSynthesizedPitch, isShowUserModPitch,
        isShowUndoablePitch, isShowNotePitch, isNoSequence, isBusyProcessing;
    struct Toggle
    {
        std::unique_ptr<juce::ImageButton> button;
        std::unique_ptr<juce::Label> label;
    };
    Toggle showSynthesized, showUserMod, showNote;
    std::unique_ptr<MessageBoardComponent> messageBoard;
    std::unique_ptr<LookAndFeel_PitchEditor> lookAndFeel;
    std::mutex mutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchEditorView)
};
}   // namespace QO
