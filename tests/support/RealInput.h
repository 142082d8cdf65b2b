#pragma once
// Input for UI tests, given the way a user gives it: mouse, wheel and keys go into a shown window and reach
// components through the framework's own dispatch (hit testing, focus, gestures, double-click counting).
//
// Two paths:
// - `Path::peer` (the default) calls the window's peer exactly as the X11 event loop does (`handleMouseEvent`,
//   `handleMouseWheel`, `handleKeyPress`). While any peer-path input exists, the process keeps its own pointer
//   position, buttons and keyboard focus instead of asking the X server, so test processes running in parallel
//   under one Xvfb never see each other's pointer or steal each other's focus.
// - `Path::xServer` sends XTest events through the X server and reads the screen with `XGetImage`. The pointer,
//   focus and screen are shared by every process on a display: a test executable using it must say `x_input`
//   (qo_add_gtest(... LOCKS x_input)), which runs each of its tests on an X screen of its own.
#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace qotest
{
/** A borderless top-level window on the desktop holding one content component at its top-left corner. For the
    peer path it stands off the screen, takes no pointer or key events from the X server and keeps the process's
    own focus from the start, so neither the shared pointer nor another test's window reaches it; for the X-server
    path it stands on the screen where the test puts it. */
class TestWindow
{
public:
    enum class Path
    {
        peer,
        xServer
    };

    /** Puts the content on the desktop, shows it and waits until it is showing. */
    explicit TestWindow (juce::Component& content, Path path = Path::peer, juce::Point<int> screenPosition = {});
    TestWindow (juce::Component& content, juce::Point<int> screenPosition)
        : TestWindow (content, Path::peer, screenPosition)
    {
    }
    ~TestWindow();

    juce::Component& getContent() const noexcept { return content; }

    /** Where peer-path windows stand: beyond the screen's top-left corner. */
    static constexpr juce::Point<int> offScreen { -4000, -4000 };

private:
    juce::Component& content;
    const Path path;
};

/** The events the X server has sent this process so far are read and handled, and the calls that handling posted
    have run: twice, in case the first round's calls moved windows again. For code that must outlive the calls the
    framework posts on X events, such as its X11 embedding of a plug-in's window, which posts calls holding a bare
    pointer to itself. */
void drainWindowSystemEvents();

/** Another thread reads the events the X server has sent this process so far into the framework connection's queue
    and leaves them there unhandled, as the musical view's render thread does while it waits for a reply of its own:
    no bytes are left on the connection to wake the message loop. Answers how many events wait in the queue. */
int readWindowSystemEventsOnAnotherThread();

/** Minimises or restores a top-level window as a window manager does: its WM_STATE iconic and the window unmapped,
    or normal and mapped again. The framework learns of it only when it asks whether the window is minimised. */
void setMinimisedAsAWindowManagerDoes (juce::Component& window, bool minimised);

/** The window system's expose events no longer reach this top-level window: from then on only the framework's own
    repaints draw it, as on a window system that sends no expose for the area a resize adds. */
void stopExposeEvents (juce::Component& window);

/** Resizes a top-level window from outside, as a window manager or `xdotool windowsize` does: a resize request
    to the X server on a connection of its own, whose configure event then reaches the window. Without a window
    manager the X server grants any size. Returns once the window has handled the events. */
void resizeFromOutside (juce::Component& window, int width, int height);

/** Asks a top-level window to close as a window manager's close does: the WM_DELETE_WINDOW message of the window
    manager protocols, sent through the X server on a connection of its own. Returns once the window has handled the
    events. */
void closeAsAWindowManagerDoes (juce::Component& window);

/** The newest showing window on the desktop other than the given ones (a pop-up menu or a dialog that has just
    opened), or null. */
juce::Component* newestOtherWindow (std::initializer_list<juce::Component*> known);

/** The size of a top-level window as the X server has it. */
juce::Point<int> sizeOnTheXServer (juce::Component& window);

/** The smallest size a top-level window asks a window manager to keep it at (its normal hints), or (0, 0) if it
    asks for none. */
juce::Point<int> minimumSizeAskedOfTheWindowManager (juce::Component& window);

/** The place a top-level window asks a window manager to show it at (its normal hints, in the component's scale),
    or nothing if its hints name no place (a window manager then places it by its own rule). */
std::optional<juce::Point<int>> placeAskedOfTheWindowManager (juce::Component& window);

class RealInput
{
public:
    using Path = TestWindow::Path;

    /** Input for the window whose top-level component is `window` (it must be on the desktop). */
    explicit RealInput (juce::Component& window, Path path = Path::peer);
    ~RealInput();

    Path getPath() const noexcept { return path; }

    // Mouse. Positions are in the target's own coordinates; `mods` are keyboard modifiers held during the gesture.
    void moveTo (juce::Component& target, juce::Point<float> position);
    void press (juce::Component& target, juce::Point<float> position,
                juce::ModifierKeys mods = {}, int buttonFlag = juce::ModifierKeys::leftButtonModifier);
    /** Moves the pressed pointer; with `steps` > 1 in even steps from the current position. */
    void dragTo (juce::Component& target, juce::Point<float> position, int steps = 8);
    void release();
    void click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = {});
    void click (juce::Component& target) { click (target, target.getLocalBounds().getCentre().toFloat()); }
    void doubleClick (juce::Component& target, juce::Point<float> position);
    void doubleClick (juce::Component& target) { doubleClick (target, target.getLocalBounds().getCentre().toFloat()); }
    /** Press at `from`, drag to `to` and release. */
    void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps = 8,
               juce::ModifierKeys mods = {});
    /** Wheel notches as X11 gives them (positive away from the user), with `mods` held (shift, alt, control); the
        peer path sends what the X11 loop makes of them. */
    void wheel (juce::Component& target, juce::Point<float> position, int notches, juce::ModifierKeys mods = {});
    /** Peer path only: one wheel event with the given details (a trackpad's horizontal delta, which the X11 loop
        never makes). */
    void wheel (juce::Component& target, juce::Point<float> position, const juce::MouseWheelDetails& details,
                juce::ModifierKeys mods = {});

    // Keys, to the component that has the keyboard focus.
    void key (const juce::KeyPress& keyPress);
    /** Types the text character by character (ASCII on the X path). */
    void type (const juce::String& text);

    /** Runs the message loop until the window has handled what was sent (bounded). */
    void settle();

    /** Retypes a row of a list of text labels as a user does: a click on the row opens its editor, the text
        replaces what it held, Return commits it (and the list opens the next row's editor, which Escape closes).
        False where the row has no label or its editor did not open. */
    bool retypeListRow (juce::ListBox& list, int row, const juce::String& text);

    /** X path only: the screen pixels of a component's area, read from the X server. */
    juce::Image grab (juce::Component& target) const;
    juce::Image grabScreen (juce::Rectangle<int> screenArea) const;

private:
    juce::ComponentPeer& peer() const;
    juce::Point<float> toPeer (juce::Component& target, juce::Point<float> position) const;
    juce::int64 nextEventTime (juce::int64 gapMs);
    void sendPointer (juce::Point<float> peerPosition, juce::ModifierKeys mods);

    juce::Component& window;
    const Path path;
    juce::Point<float> lastPeerPosition;
    juce::int64 lastEventTime = 0;
    int heldButtons = 0;

    struct XConnection;
    std::unique_ptr<XConnection> x;
};

/** X-server input and screen reads at screen positions, for the windows of another process (the built standalone,
    started by a test). Its events and grabs go through the X server like `Path::xServer`: a test executable using
    it must take the CTest resource lock `x_input`. */
class ScreenInput
{
public:
    ScreenInput();
    ~ScreenInput();

    struct TopLevel
    {
        unsigned long id = 0;
        juce::String name;
        juce::Rectangle<int> screenBounds;
    };
    /** The mapped windows directly below the root, pop-up menus included, lowest first. */
    std::vector<TopLevel> topLevelWindows() const;
    /** The topmost mapped top-level window whose name contains the text; an empty record if none. */
    TopLevel findTopLevelWindow (const juce::String& nameContains) const;

    void moveTo (juce::Point<int> screenPosition);
    void click (juce::Point<int> screenPosition);
    /** Gives the keyboard focus to a top-level window. */
    void focus (unsigned long windowId);
    void key (const juce::KeyPress& keyPress);
    /** Types the text character by character (ASCII). */
    void type (const juce::String& text);
    /** Waits until the X server has handled everything sent. */
    void sync() const;

    juce::Image grabScreen (juce::Rectangle<int> screenArea) const;

private:
    struct XConnection;
    std::unique_ptr<XConnection> x;
};
}   // namespace qotest
