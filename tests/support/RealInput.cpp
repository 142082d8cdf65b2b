// The X headers and the framework's X11 symbol table are needed to keep pointer and focus per process on the
// peer path; the framework declares them for code that asks for them this way.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "tests/support/RealInput.h"

#include "tests/support/MessagePump.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace qotest
{
namespace
{
using juce::X11Symbols;

/** The pointer and focus the process believes in while peer-path input exists. The framework asks the X server
    where the pointer is (hover, button state) and whether its window has the focus; with several test processes on
    one display those answers belong to whoever moved the pointer or took the focus last. */
struct VirtualPointer
{
    // Counts the live peer-path TestWindow and RealInput objects. The step from 0 to 1 swaps the X
    // functions and the step back to 0 restores them, so a window with one input helper holds it
    // at 2.
    int users = 0;
    // Set while a RealInput on the X-server path exists. acquireVirtualPointer refuses while it is
    // set, and RealInput refuses the X path while users is above 0, so real input is not mixed
    // with the replaced queries.
    bool xPathActive = false;
    // Lies left of and above the screen origin, so no position on the screen counts as hovered
    // before the first sendPointer.
    juce::Point<int> rootPosition { -100, -100 };
    // X button-state bits, worked out from heldButtons on each sendPointer.
    unsigned int buttonMask = 0;
    ::Window focus = 0;

    // The entries the symbol table held before the swap. They mean something only while users is
    // above 0, and releaseVirtualPointer puts them back.
    X11Symbols::XQueryPointer realQueryPointer = nullptr;
    X11Symbols::XGetInputFocus realGetInputFocus = nullptr;
    X11Symbols::XSetInputFocus realSetInputFocus = nullptr;
    X11Symbols::XWarpPointer realWarpPointer = nullptr;
};

// One state for the whole process, because the X symbol table that it backs is shared by every
// window in the process.
VirtualPointer& virtualPointer()
{
    static VirtualPointer state;
    return state;
}

// Replaces XQueryPointer with an answer from the recorded state and no call to the server. Window
// coordinates equal root coordinates, which is exact when the window asked about is the root.
Bool queryPointer (::Display*, ::Window w, ::Window* root, ::Window* child, int* rootX, int* rootY, int* winX,
                   int* winY, unsigned int* mask)
{
    auto& v = virtualPointer();
    *root = w;
    *child = 0;
    *rootX = *winX = v.rootPosition.x;
    *rootY = *winY = v.rootPosition.y;
    *mask = v.buttonMask;
    // True tells the caller that the pointer is on the same screen as the window, so the
    // coordinates count as valid.
    return True;
}

// Reports the last window given to setInputFocus. Before there is one it answers PointerRoot, the
// X value for a focus that follows the pointer, so no particular window seems to own it.
void getInputFocus (::Display*, ::Window* focus, int* revert)
{
    *focus = virtualPointer().focus != 0 ? virtualPointer().focus : (::Window) PointerRoot;
    *revert = RevertToParent;
}

// Records the window and sends nothing, so a test process on this path cannot take the real focus
// from another one on the same display.
void setInputFocus (::Display*, ::Window w, int, ::Time)
{
    virtualPointer().focus = w;
}

void warpPointer (::Display*, ::Window, ::Window dest, int, int, unsigned int, unsigned int, int x, int y)
{
    // In X a destination of 0 means a move relative to the current position. Such a call leaves
    // the recorded position alone; with a destination, x and y are taken as root coordinates.
    if (dest != 0)
        virtualPointer().rootPosition = { x, y };
}

// Each successful call needs one releaseVirtualPointer. The check comes before the count changes,
// so a call that throws leaves nothing to release.
void acquireVirtualPointer()
{
    auto& v = virtualPointer();
    if (v.xPathActive)
        throw std::logic_error ("peer-path input while X-server input is active in this process");
    if (v.users++ > 0)
        return;
    auto* symbols = X11Symbols::getInstance();
    // The swap must happen for the first user only. A second pass would save the replacements as
    // the real functions, and the restore could then not bring the originals back.
    v.realQueryPointer = std::exchange (symbols->xQueryPointer, &queryPointer);
    v.realGetInputFocus = std::exchange (symbols->xGetInputFocus, &getInputFocus);
    v.realSetInputFocus = std::exchange (symbols->xSetInputFocus, &setInputFocus);
    v.realWarpPointer = std::exchange (symbols->xWarpPointer, &warpPointer);
}

void releaseVirtualPointer()
{
    auto& v = virtualPointer();
    // Other users still depend on the replaced functions. With a window and an input helper alive,
    // the first release takes 2 to 1 and returns here; the second reaches 0 and restores the
    // table.
    if (--v.users > 0)
        return;
    auto* symbols = X11Symbols::getInstance();
    symbols->xQueryPointer = v.realQueryPointer;
    symbols->xGetInputFocus = v.realGetInputFocus;
    symbols->xSetInputFocus = v.realSetInputFocus;
    symbols->xWarpPointer = v.realWarpPointer;
    // A button left in the mask would look held to the next test that acquires the pointer.
    v.buttonMask = 0;
}

// Flags may be combined: left and right together give Button1Mask | Button3Mask. X counts the
// middle button as 2 and the right as 3.
unsigned int xMaskFor (int buttonFlags)
{
    unsigned int mask = 0;
    if ((buttonFlags & juce::ModifierKeys::leftButtonModifier) != 0)
        mask |= Button1Mask;
    if ((buttonFlags & juce::ModifierKeys::middleButtonModifier) != 0)
        mask |= Button2Mask;
    if ((buttonFlags & juce::ModifierKeys::rightButtonModifier) != 0)
        mask |= Button3Mask;
    return mask;
}

// Expects a single flag, since it compares the whole value; anything but right or middle gives
// button 1. release therefore asks for one flag at a time.
unsigned int xButtonFor (int buttonFlag)
{
    if (buttonFlag == juce::ModifierKeys::rightButtonModifier)
        return 3;
    if (buttonFlag == juce::ModifierKeys::middleButtonModifier)
        return 2;
    return 1;
}

// Looks at the named keys first, then the text character, then the key code. A press made as ('a',
// command, 0) has no text, so its code 0x61 is used. A character outside 0x20 to 0x7e that is no
// named key throws.
KeySym keySymFor (const juce::KeyPress& k)
{
    struct Special
    {
        int code;
        KeySym sym;
    };
    static const Special specials[] = {
        { juce::KeyPress::returnKey, XK_Return },   { juce::KeyPress::escapeKey, XK_Escape },
        { juce::KeyPress::backspaceKey, XK_BackSpace }, { juce::KeyPress::tabKey, XK_Tab },
        { juce::KeyPress::deleteKey, XK_Delete },   { juce::KeyPress::leftKey, XK_Left },
        { juce::KeyPress::rightKey, XK_Right },     { juce::KeyPress::upKey, XK_Up },
        { juce::KeyPress::downKey, XK_Down },       { juce::KeyPress::homeKey, XK_Home },
        { juce::KeyPress::endKey, XK_End },         { juce::KeyPress::pageUpKey, XK_Page_Up },
        { juce::KeyPress::pageDownKey, XK_Page_Down },
    };
    for (const auto& s : specials)
        if (k.getKeyCode() == s.code)
            return s.sym;
    const auto c = k.getTextCharacter() != 0 ? k.getTextCharacter() : (juce::juce_wchar) k.getKeyCode();
    if (c >= 0x20 && c < 0x7f)
        return (KeySym) c;   // Latin-1 key symbols are the characters themselves
    throw std::invalid_argument ("no X key for this key press");
}

// Peer-path key presses must bring their own text, as no X event is there to supply it. Return,
// Escape, Backspace and Tab give their code as text; other keys outside printable ASCII, such as
// the arrows, give 0.
juce::juce_wchar textCharacterFor (const juce::KeyPress& k)
{
    if (k.getTextCharacter() != 0)
        return k.getTextCharacter();
    const auto code = k.getKeyCode();
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey || code == juce::KeyPress::backspaceKey
        || code == juce::KeyPress::tabKey)
        return (juce::juce_wchar) code;
    if (code >= 0x20 && code < 0x7f)
        return (juce::juce_wchar) code;
    return 0;
}

::Display* openXTestDisplay()
{
    // The X server has announced its display when a test runs, but on a loaded machine a first connection
    // can still be refused for a moment: it is tried again for a while before the test fails.
    auto* display = XOpenDisplay (nullptr);
    // The first connection normally succeeds and the loop body is skipped. Otherwise there is a
    // try about every 50 ms for 20 seconds, so at most some 400 more.
    for (const auto deadline = juce::Time::getMillisecondCounter() + 20000;
         display == nullptr && juce::Time::getMillisecondCounter() < deadline; display = XOpenDisplay (nullptr))
        juce::Thread::sleep (50);
    if (display == nullptr)
        throw std::runtime_error ("cannot open the X display");
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
    {
        // Nothing owns the connection yet, so it is closed here before the throw.
        XCloseDisplay (display);
        throw std::runtime_error ("the X server has no XTest extension");
    }
    // The caller owns the connection and must close it with XCloseDisplay.
    return display;
}

/** One key through XTest, with the modifiers it needs held around it. */
void sendXKey (::Display* display, const juce::KeyPress& k)
{
    const auto sym = keySymFor (k);
    const auto code = XKeysymToKeycode (display, sym);
    if (code == 0)
        throw std::invalid_argument ("the X keyboard map has no key for this symbol");
    // The keyboard map decides whether Shift is needed. 'A' and 'a' share a key whose unshifted
    // symbol is 'a', so asking for 'A' finds a difference and holds Shift, while asking for 'a'
    // does not.
    bool shift = k.getModifiers().isShiftDown() || XkbKeycodeToKeysym (display, code, 0, 0) != sym;
    const auto press = [display] (KeySym s, bool down)
    { XTestFakeKeyEvent (display, XKeysymToKeycode (display, s), down ? True : False, CurrentTime); };
    // Modifiers go down before the key and come up after it in reverse order, so the key event
    // carries them and none stays held on the server. Nothing is flushed here; the caller's sync
    // does that.
    if (k.getModifiers().isCtrlDown())
        press (XK_Control_L, true);
    if (k.getModifiers().isAltDown())
        press (XK_Alt_L, true);
    if (shift)
        press (XK_Shift_L, true);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    if (shift)
        press (XK_Shift_L, false);
    if (k.getModifiers().isAltDown())
        press (XK_Alt_L, false);
    if (k.getModifiers().isCtrlDown())
        press (XK_Control_L, false);
}

// Reads the root window, so the picture holds whatever is visible in that area, including windows
// of other processes. The area must lie inside the screen, or X answers with an error.
juce::Image grabRootArea (::Display* display, juce::Rectangle<int> area)
{
    auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                             (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        throw std::runtime_error ("XGetImage failed");
    // The image starts uncleared because the loops below write each of its pixels with an opaque
    // colour.
    juce::Image result (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    for (int yy = 0; yy < area.getHeight(); ++yy)
        for (int xx = 0; xx < area.getWidth(); ++xx)
        {
            const auto pixel = XGetPixel (image, xx, yy);
            // The shifts fit a layout of red in bits 16 to 23, green in 8 to 15 and blue in 0 to
            // 7: pixel 0x336699 gives 0x33, 0x66 and 0x99.
            const auto r = (juce::uint8) ((pixel & image->red_mask) >> 16);
            const auto g = (juce::uint8) ((pixel & image->green_mask) >> 8);
            const auto b = (juce::uint8) (pixel & image->blue_mask);
            result.setPixelAt (xx, yy, juce::Colour (r, g, b));
        }
    XDestroyImage (image);
    return result;
}
}   // namespace

//==============================================================================
TestWindow::TestWindow (juce::Component& c, Path p, juce::Point<int> screenPosition)
    : content (c), path (p)
{
    if (path == Path::peer)
    {
        acquireVirtualPointer();   // before the window exists, so showing it never takes the server's focus
        screenPosition += offScreen;
    }
    content.setTopLeftPosition (screenPosition);
    content.addToDesktop (0);
    content.setVisible (true);
    content.toFront (true);
    if (path == Path::peer)
        if (auto* peer = content.getPeer())
        {
            // The shared pointer and keyboard of the display never reach this window; its input comes through
            // the peer only.
            auto* xws = juce::XWindowSystem::getInstance();
            // The calls below use the framework's own connection, so they need its lock.
            // your_event_mask is what this connection selected; XSelectInput replaces that whole
            // selection, so it is read first and only the pointer and key bits are taken out.
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            const auto window = (::Window) peer->getNativeHandle();
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (xws->getDisplay(), window, &attributes) != 0)
                XSelectInput (xws->getDisplay(), window,
                              attributes.your_event_mask
                                  & ~(ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask
                                      | EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask));
        }
    // Input needs a window with a peer: RealInput's constructor throws without one. The short pump
    // afterwards lets the first messages of the new window run.
    pumpMessagesUntil ([this] { return content.isShowing() && content.getPeer() != nullptr; }, kPatientWaitMs);
    pumpMessages (20);
}

TestWindow::~TestWindow()
{
    // A test may already have taken the window down. Removing it comes before the release, so the
    // replaced X functions are still in place while the framework handles the removal.
    if (content.isOnDesktop())
        content.removeFromDesktop();
    if (path == Path::peer)
        releaseVirtualPointer();
}

//==============================================================================
struct RealInput::XConnection
{
    XConnection()
        : display (openXTestDisplay())
    {
    }
    ~XConnection() { XCloseDisplay (display); }

    // Returns once the server has processed the requests sent on this connection. False keeps any
    // events waiting in its queue.
    void sync() const { XSync (display, False); }

    ::Display* display = nullptr;
};

// Needs a window that is already on the desktop, and keeps a reference to it, so the window must
// outlive this object.
RealInput::RealInput (juce::Component& w, Path p)
    : window (w), path (p)
{
    if (window.getPeer() == nullptr)
        throw std::logic_error ("RealInput needs a window on the desktop");
    lastEventTime = juce::Time::currentTimeMillis();

    if (path == Path::peer)
    {
        acquireVirtualPointer();
        return;
    }

    // A peer-path TestWindow counts as a user too, so it must be gone before X-server input can
    // start.
    if (virtualPointer().users > 0)
        throw std::logic_error ("X-server input while peer-path input is active in this process");
    virtualPointer().xPathActive = true;
    x = std::make_unique<XConnection>();
    window.toFront (true);
    XRaiseWindow (x->display, (::Window) peer().getNativeHandle());
    // Raise and focus go out on this helper's own connection, and the sync has the server handle
    // both before settle runs the messages that follow. Keys sent by XTest go to the focused
    // window, so typing depends on this.
    XSetInputFocus (x->display, (::Window) peer().getNativeHandle(), RevertToParent, CurrentTime);
    x->sync();
    settle();
}

RealInput::~RealInput()
{
    // A test can end in the middle of a drag. On the X path a button left down would stay down for
    // every client of the display; on the peer path the release has to come before the virtual
    // pointer is given up.
    if (heldButtons != 0)
        release();
    if (path == Path::peer)
        releaseVirtualPointer();
    else
        virtualPointer().xPathActive = false;
}

// Looked up on each use rather than kept, since a component can leave the desktop, or get a new
// peer, between two calls.
juce::ComponentPeer& RealInput::peer() const
{
    auto* p = window.getPeer();
    if (p == nullptr)
        throw std::logic_error ("the window has left the desktop");
    return *p;
}

// Peer events are in the window's coordinates, while tests give positions inside any component, so
// each position is converted first.
juce::Point<float> RealInput::toPeer (juce::Component& target, juce::Point<float> position) const
{
    return window.getLocalPoint (&target, position);
}

juce::int64 RealInput::nextEventTime (juce::int64 gapMs)
{
    // Event times only move forward in the process, across helpers too: the framework counts clicks by the
    // times of presses, and a press dated before the last one would join it as a double-click.
    static juce::int64 processLastEventTime = 0;
    // Takes the latest of three times. With the clock at 5000, this helper's last event at 5100,
    // the process's last at 5200 and a gap of 16, the result is 5216.
    lastEventTime = std::max ({ juce::Time::currentTimeMillis(), lastEventTime + gapMs, processLastEventTime + gapMs });
    processLastEventTime = lastEventTime;
    return lastEventTime;
}

// The peer tells a press, drag, release or plain move apart by how the button flags changed since
// the last event. Callers must therefore update heldButtons before they call this.
void RealInput::sendPointer (juce::Point<float> peerPosition, juce::ModifierKeys mods)
{
    lastPeerPosition = peerPosition;
    // The shared position, mask and modifiers are set before the event is delivered, because
    // handlers that run inside it may ask for them.
    virtualPointer().rootPosition = peer().localToGlobal (peerPosition).roundToInt();
    virtualPointer().buttonMask = xMaskFor (heldButtons);
    // Mouse flags in mods are dropped and heldButtons put in their place, so the two cannot
    // disagree.
    juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons().withFlags (heldButtons);
    peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peerPosition,
                             juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, nextEventTime (16));
}

void RealInput::moveTo (juce::Component& target, juce::Point<float> position)
{
    if (path == Path::peer)
    {
        sendPointer (toPeer (target, position), juce::ModifierKeys::currentModifiers.withoutMouseButtons());
        return;
    }
    const auto screen = target.localPointToGlobal (position).roundToInt();
    // Screen number -1 means the screen the pointer is already on.
    XTestFakeMotionEvent (x->display, -1, screen.x, screen.y, CurrentTime);
    settle();
}

void RealInput::press (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods, int buttonFlag)
{
    if (path == Path::peer)
    {
        const auto where = toPeer (target, position);
        // A plain move goes first so that the component under the pointer sees it arrive before
        // the press. It is left out only when another button is already held at the same place.
        if (where != lastPeerPosition || heldButtons == 0)
            sendPointer (where, mods);
        // A new press is a new click unless doubleClick asked for a short gap.
        lastEventTime += 1000;
        // With the added second, the press is dated at least 1016 ms after the event before it.
        // The flag has to be set before sendPointer, which would otherwise send one more move.
        heldButtons |= buttonFlag;
        peer().toFront (true);   // as the X11 loop does on every button press
        sendPointer (where, mods);
        return;
    }
    moveTo (target, position);
    heldButtons |= buttonFlag;
    XTestFakeButtonEvent (x->display, xButtonFor (buttonFlag), True, CurrentTime);
    settle();
}

void RealInput::dragTo (juce::Component& target, juce::Point<float> position, int steps)
{
    // Zero or negative steps would send no motion at all, so at least one is made.
    steps = std::max (1, steps);
    if (path == Path::peer)
    {
        const auto from = lastPeerPosition;
        const auto to = toPeer (target, position);
        // Evenly spaced points that end exactly on the target: from x 10 to x 50 in 4 steps gives
        // 20, 30, 40 and 50.
        for (int i = 1; i <= steps; ++i)
            sendPointer (from + (to - from) * ((float) i / (float) steps),
                         juce::ModifierKeys::currentModifiers.withoutMouseButtons());
        return;
    }
    const auto screen = target.localPointToGlobal (position);
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // On this path the start of the drag is where the server has the pointer, since
    // lastPeerPosition is kept up to date by sendPointer alone.
    XQueryPointer (x->display, DefaultRootWindow (x->display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    const juce::Point<float> from ((float) rx, (float) ry);
    for (int i = 1; i <= steps; ++i)
    {
        const auto p = (from + (screen - from) * ((float) i / (float) steps)).roundToInt();
        XTestFakeMotionEvent (x->display, -1, p.x, p.y, CurrentTime);
        // A sync after each motion has the server handle the steps one at a time instead of as one
        // batch.
        x->sync();
    }
    settle();
}

void RealInput::release()
{
    // Makes a call without a held button harmless.
    if (heldButtons == 0)
        return;
    if (path == Path::peer)
    {
        // Cleared first, so that sendPointer delivers an event without buttons, which the peer
        // takes as the release.
        heldButtons = 0;
        sendPointer (lastPeerPosition, juce::ModifierKeys::currentModifiers.withoutMouseButtons());
        // Also drops the keyboard modifiers that the press put in place, so they do not carry over
        // into the next input.
        juce::ModifierKeys::currentModifiers = {};
        return;
    }
    for (auto flag : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier,
                       juce::ModifierKeys::middleButtonModifier })
        if ((heldButtons & flag) != 0)
            XTestFakeButtonEvent (x->display, xButtonFor (flag), False, CurrentTime);
    heldButtons = 0;
    settle();
}

void RealInput::click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    press (target, position, mods);
    release();
    // On the peer path release does not run the message loop, so calls that the click posted get
    // their turn here.
    settle();
}

void RealInput::doubleClick (juce::Component& target, juce::Point<float> position)
{
    press (target, position);
    release();
    if (path == Path::peer)
    {
        // The second press comes well within the double-click time of the first.
        const auto where = toPeer (target, position);
        // Goes round press, which would add its 1000 ms gap. Each event here is dated 16 ms after
        // the one before, or at the present time if that is later, so the second press stays close
        // to the first.
        heldButtons = juce::ModifierKeys::leftButtonModifier;
        sendPointer (where, {});
        heldButtons = 0;
        sendPointer (where, {});
        juce::ModifierKeys::currentModifiers = {};
    }
    else
    {
        // The pointer is still in place from the first click. The settle inside release has pumped
        // for about 60 ms by now, which is the gap between the two clicks.
        XTestFakeButtonEvent (x->display, 1, True, CurrentTime);
        XTestFakeButtonEvent (x->display, 1, False, CurrentTime);
    }
    settle();
}

// Both points are in the target's coordinates. The button goes down at the first and comes up at
// the second, after the given number of moves.
void RealInput::drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps,
                      juce::ModifierKeys mods)
{
    press (target, from, mods);
    dragTo (target, to, steps);
    release();
    settle();
}

void RealInput::wheel (juce::Component& target, juce::Point<float> position, int notches, juce::ModifierKeys mods)
{
    if (path == Path::peer)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = (notches > 0 ? 50.0f : -50.0f) / 256.0f;   // what the X11 loop makes of one notch
        // One event per notch, with the sign in deltaY: 3 notches send three events of about
        // +0.195, and 0 notches send none.
        for (int i = 0; i < std::abs (notches); ++i)
            wheel (target, position, details, mods);
        return;
    }
    // Holds or lets go of the wanted modifiers on the server's keyboard, so that wheel events sent
    // in between carry them. The two calls must stay paired.
    const auto keys = [&] (bool down)
    {
        const auto press = [&] (KeySym s)
        { XTestFakeKeyEvent (x->display, XKeysymToKeycode (x->display, s), down ? True : False, CurrentTime); };
        if (mods.isCtrlDown())
            press (XK_Control_L);
        if (mods.isAltDown())
            press (XK_Alt_L);
        if (mods.isShiftDown())
            press (XK_Shift_L);
    };
    moveTo (target, position);
    keys (true);
    for (int i = 0; i < std::abs (notches); ++i)
    {
        // X reports the wheel as buttons, 4 for up and 5 for down, and each notch is a full press
        // and release.
        const auto button = notches > 0 ? 4u : 5u;
        XTestFakeButtonEvent (x->display, button, True, CurrentTime);
        XTestFakeButtonEvent (x->display, button, False, CurrentTime);
    }
    keys (false);
    settle();
}

void RealInput::wheel (juce::Component& target, juce::Point<float> position, const juce::MouseWheelDetails& details,
                       juce::ModifierKeys mods)
{
    // XTest can make whole notches only, so finer details such as a smooth delta have no X-server
    // form here.
    if (path != Path::peer)
        throw std::logic_error ("wheel details go through the peer only");
    const auto where = toPeer (target, position);
    // Saved before sendPointer, which overwrites the global modifiers. The move itself is needed
    // so that the wheel event arrives at the component under that position.
    const auto before = juce::ModifierKeys::currentModifiers;
    sendPointer (where, mods.withoutMouseButtons());
    juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons().withFlags (heldButtons);
    peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, where, nextEventTime (16), details);
    juce::ModifierKeys::currentModifiers = before;
}

void RealInput::key (const juce::KeyPress& k)
{
    if (path == Path::peer)
    {
        auto& p = peer();
        const auto before = juce::ModifierKeys::currentModifiers;
        // Swaps the keyboard flags for those of the key press and keeps the mouse flags, so a key
        // typed during a drag still sees the button held.
        juce::ModifierKeys::currentModifiers =
            before.withoutFlags (juce::ModifierKeys::allKeyboardModifiers)
                .withFlags (k.getModifiers().getRawFlags() & juce::ModifierKeys::allKeyboardModifiers);
        if (juce::ModifierKeys::currentModifiers != before)
            p.handleModifierKeysChange();
        p.handleKeyUpOrDown (true);
        p.handleKeyPress (juce::KeyPress (k.getKeyCode(), juce::ModifierKeys::currentModifiers.withoutMouseButtons(),
                                          textCharacterFor (k)));
        // The key press can close the window and delete its peer, as Escape may do in a dialog.
        // The reference is used again only if the peer still exists.
        if (juce::ComponentPeer::isValidPeer (&p))
            p.handleKeyUpOrDown (false);
        juce::ModifierKeys::currentModifiers = before;
        if (juce::ComponentPeer::isValidPeer (&p) && juce::ModifierKeys::currentModifiers != before)
            p.handleModifierKeysChange();
        return;
    }

    sendXKey (x->display, k);
    settle();
}

void RealInput::type (const juce::String& text)
{
    // Each character serves as both key code and text. On the X path capitals work because
    // sendXKey adds Shift, and a character with no X key makes keySymFor throw.
    for (auto c : text)
        key (juce::KeyPress ((int) c, {}, c));
    settle();
}

bool RealInput::retypeListRow (juce::ListBox& list, int row, const juce::String& text)
{
    // The row's component must itself be a Label. A row without a component, or with another kind,
    // returns false before any input is sent.
    auto* label = dynamic_cast<juce::Label*> (list.getComponentForRowNumber (row));
    if (label == nullptr)
        return false;
    click (*label, { 20.0f, 8.0f });
    settle();
    // The label must open its editor on a single click; if it did not, typing would go to whatever
    // has the focus.
    if (! label->isBeingEdited())
        return false;
    // Selects the old text so that the typed text replaces it; Return then commits the edit.
    key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    type (text);
    key (juce::KeyPress (juce::KeyPress::returnKey));
    settle();
    key (juce::KeyPress (juce::KeyPress::escapeKey));
    settle();
    // True means that the editor opened and the keys were sent. The label's new text is not
    // compared with what was typed.
    return true;
}

void RealInput::settle()
{
    if (path == Path::peer)
    {
        // Peer-path input has already been handled by the time its call returns, so this only
        // gives posted follow-up messages a chance to run.
        pumpMessages (10);
        return;
    }
    // Once the server has answered this connection it has handled the fake input before it, and the events it
    // made for the framework's connection are on their way there. That connection is never read from here: events
    // read into its queue by another call would not wake the framework's loop.
    x->sync();
    // Four short runs, about 60 ms in all, let the framework read the events and then handle the
    // messages that they lead to.
    for (int round = 0; round < 4; ++round)
        pumpMessages (15);
}

juce::Image RealInput::grab (juce::Component& target) const
{
    return grabScreen (target.getScreenBounds());
}

juce::Image RealInput::grabScreen (juce::Rectangle<int> area) const
{
    // Peer-path windows are moved away by offScreen, so a grab of the root window is meant for the
    // X path.
    if (path != Path::xServer)
        throw std::logic_error ("screen grabs need the X-server path");
    x->sync();
    return grabRootArea (x->display, area);
}
//==============================================================================
struct ScreenInput::XConnection
{
    XConnection()
        : display (openXTestDisplay())
    {
    }
    ~XConnection() { XCloseDisplay (display); }

    ::Display* display = nullptr;
};

// Works with screen positions and window ids instead of components. Its methods sync with the
// server but do not run the message loop, so a test whose own windows should react must pump
// messages itself.
ScreenInput::ScreenInput()
    : x (std::make_unique<XConnection>())
{
}

// Defined here, where XConnection is complete, because the unique_ptr has to delete it.
ScreenInput::~ScreenInput() = default;

std::vector<ScreenInput::TopLevel> ScreenInput::topLevelWindows() const
{
    std::vector<TopLevel> result;
    auto* display = x->display;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // The children come in stacking order, bottom first, and findTopLevelWindow relies on that
    // order.
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return result;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        // A window can disappear after the query, and then has no attributes. Windows that are not
        // mapped are left out because nobody could see or click them.
        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        TopLevel window;
        window.id = children[i];
        // The framework stores the name as UTF-8 text, which XFetchName does not return.
        XTextProperty name {};
        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            window.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), (int) name.nitems);
            XFree (name.value);
        }
        int screenX = 0, screenY = 0;
        ::Window child = 0;
        // Translating the window's inner origin gives the position of its contents on the screen.
        // The x and y in the attributes count from the outside of the border.
        XTranslateCoordinates (display, children[i], DefaultRootWindow (display), 0, 0, &screenX, &screenY, &child);
        window.screenBounds = { screenX, screenY, attributes.width, attributes.height };
        result.push_back (window);
    }
    // Xlib allocated the list, and it is null when the root has no children.
    if (children != nullptr)
        XFree (children);
    return result;
}

ScreenInput::TopLevel ScreenInput::findTopLevelWindow (const juce::String& nameContains) const
{
    const auto windows = topLevelWindows();
    // Searched from the top of the stack down, so of several matching windows the topmost wins.
    // Without a match the result is a default TopLevel.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (it->name.contains (nameContains))
            return *it;
    return {};
}

void ScreenInput::moveTo (juce::Point<int> p)
{
    XTestFakeMotionEvent (x->display, -1, p.x, p.y, CurrentTime);
    sync();
}

void ScreenInput::click (juce::Point<int> p)
{
    // Requests on one connection are handled in order, so the pointer has arrived before the
    // button goes down.
    XTestFakeMotionEvent (x->display, -1, p.x, p.y, CurrentTime);
    XTestFakeButtonEvent (x->display, 1, True, CurrentTime);
    XTestFakeButtonEvent (x->display, 1, False, CurrentTime);
    sync();
}

void ScreenInput::focus (unsigned long windowId)
{
    XRaiseWindow (x->display, (::Window) windowId);
    // X refuses the focus to a window that is not viewable; those listed by topLevelWindows were
    // viewable when they were read.
    XSetInputFocus (x->display, (::Window) windowId, RevertToParent, CurrentTime);
    sync();
}

void ScreenInput::key (const juce::KeyPress& k)
{
    sendXKey (x->display, k);
    sync();
}

void ScreenInput::type (const juce::String& text)
{
    for (auto c : text)
        key (juce::KeyPress ((int) c, {}, c));
}

void ScreenInput::sync() const
{
    // The server has handled the input once this returns, but the program that receives the events
    // may not have read them yet.
    XSync (x->display, False);
}

juce::Image ScreenInput::grabScreen (juce::Rectangle<int> area) const
{
    sync();
    return grabRootArea (x->display, area);
}
//==============================================================================
void drainWindowSystemEvents()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;
    // Handling the first batch of events can make the framework send new requests, and the second
    // round collects what those bring back.
    for (int round = 0; round < 2; ++round)
    {
        {
            // The lock covers the sync alone and is let go before messages run.
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            X11Symbols::getInstance()->xSync (display, False);
        }
        pumpMessages (20);   // the events read by the sync are handled
        // Messages run in the order they were posted: once this one has run, so have the calls posted before it.
        const auto reached = std::make_shared<std::atomic<bool>> (false);
        // The flag is shared with the message, so if the wait times out, a message that runs late
        // still writes to live memory.
        juce::MessageManager::callAsync ([reached] { reached->store (true); });
        pumpMessagesUntil ([reached] { return reached->load(); }, kPatientWaitMs);
    }
}

int readWindowSystemEventsOnAnotherThread()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return 0;
    int waiting = 0;
    std::thread reader (
        [display, &waiting]
        {
            // The sync moves events from the connection into Xlib's queue on this thread, without
            // the message loop reading them. QueuedAlready then counts what is in the queue and
            // reads nothing more.
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            X11Symbols::getInstance()->xSync (display, False);
            waiting = X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
        });
    // The join comes before the count is read and before the locals that the thread uses go out of
    // scope.
    reader.join();
    return waiting;
}

void setMinimisedAsAWindowManagerDoes (juce::Component& window, bool minimised)
{
    auto* peer = window.getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || display == nullptr)
        return;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto handle = (::Window) peer->getNativeHandle();
        const auto wmState = XInternAtom (display, "WM_STATE", False);
        // The framework looks the atom up once, when it opens the display: on a display where no window manager
        // has run yet it found none, and would never see the state a window manager sets.
        auto& atoms = const_cast<juce::XWindowSystemUtilities::Atoms&> (juce::XWindowSystem::getInstance()->getAtoms());
        if (atoms.state == None)
            atoms.state = wmState;
        // Xlib takes 32-bit property data as an array of long, even where long has 64 bits. The
        // second element is the icon window, here None.
        const long data[2] = { minimised ? IconicState : NormalState, None };
        XChangeProperty (display, handle, wmState, wmState, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (data), 2);
        // The state is written before the window is unmapped or mapped, so a handler of the
        // resulting event already reads the new value.
        if (minimised)
            XUnmapWindow (display, handle);
        else
            XMapWindow (display, handle);
    }
    drainWindowSystemEvents();
}

void stopExposeEvents (juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || display == nullptr)
        return;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto handle = (::Window) peer->getNativeHandle();
        XWindowAttributes attributes {};
        // Takes out the expose bit alone and keeps the rest of the framework's selection, so
        // moves, resizes and input still arrive.
        if (XGetWindowAttributes (display, handle, &attributes) != 0)
            XSelectInput (display, handle, attributes.your_event_mask & ~ExposureMask);
    }
    drainWindowSystemEvents();
}

void resizeFromOutside (juce::Component& window, int width, int height)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        throw std::runtime_error ("the window is not on the desktop");
    // A connection of its own, as a window manager's is: the request reaches the window as the X server's
    // configure event, never through the framework's own calls.
    auto* display = openXTestDisplay();
    const auto scale = peer->getPlatformScaleFactor();
    // The size is given in the framework's units and X wants pixels: a width of 400 at scale 1.5
    // asks for 600.
    XResizeWindow (display, (::Window) peer->getNativeHandle(), (unsigned int) juce::roundToInt (width * scale),
                   (unsigned int) juce::roundToInt (height * scale));
    XSync (display, False);
    XCloseDisplay (display);
    drainWindowSystemEvents();
}

juce::Component* newestOtherWindow (std::initializer_list<juce::Component*> known)
{
    auto& desktop = juce::Desktop::getInstance();
    // Goes from the last desktop component to the first and skips hidden and known ones. With no
    // other window showing, the result is null.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* c = desktop.getComponent (i);
        if (c->isShowing() && std::find (known.begin(), known.end(), c) == known.end())
            return c;
    }
    return nullptr;
}

void closeAsAWindowManagerDoes (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        throw std::runtime_error ("the window is not on the desktop");
    auto* display = openXTestDisplay();
    const auto protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const auto deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    {
        // The framework looks the atoms up once, when it opens the display: on a display where no window manager
        // has run yet it found none, and would take the message for an unknown one.
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // Atoms belong to the server, not to a connection, so the values interned above also hold
        // for the framework's connection. Entries that it already found are kept.
        auto& atoms = const_cast<juce::XWindowSystemUtilities::Atoms&> (juce::XWindowSystem::getInstance()->getAtoms());
        if (atoms.protocols == None)
            atoms.protocols = protocols;
        auto& known = atoms.protocolList[juce::XWindowSystemUtilities::Atoms::DELETE_WINDOW];
        if (known == None)
            known = deleteWindow;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) peer->getNativeHandle();
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, which is how a window manager asks it to close. The window can refuse, so it need
    // not be gone afterwards.
    XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);
    drainWindowSystemEvents();
}

juce::Point<int> sizeOnTheXServer (juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || display == nullptr)
        return {};
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, borderWidth = 0, depth = 0;
    // Asks the server for the size instead of the component, so a test can compare the two. Pixels
    // are divided by the peer's scale: 600 at 1.5 gives 400. A failure gives a zero point.
    if (XGetGeometry (display, (::Drawable) peer->getNativeHandle(), &root, &x, &y, &width, &height, &borderWidth,
                      &depth)
        == 0)
        return {};
    const auto scale = peer->getPlatformScaleFactor();
    return { juce::roundToInt (width / scale), juce::roundToInt (height / scale) };
}

namespace
{
/** The window's normal hints as a window manager reads them, on a connection of its own, where they hold any of
    `flags`, with the scale of its peer. */
std::optional<std::pair<XSizeHints, double>> hintsAskedOfTheWindowManager (juce::Component& window, long flags)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    auto* display = openXTestDisplay();
    XSizeHints hints {};
    long supplied = 0;
    const bool read = XGetWMNormalHints (display, (::Window) peer->getNativeHandle(), &hints, &supplied) != 0;
    // The hints were copied into the local structure, so the connection can be closed before they
    // are examined.
    XCloseDisplay (display);
    // One matching flag is enough. Without any, the fields asked for were not supplied, and an
    // empty result keeps their zeros from passing as real values.
    if (! read || (hints.flags & flags) == 0)
        return {};
    return std::make_pair (hints, peer->getPlatformScaleFactor());
}
}   // namespace

juce::Point<int> minimumSizeAskedOfTheWindowManager (juce::Component& window)
{
    const auto asked = hintsAskedOfTheWindowManager (window, PMinSize);
    // Zero by zero stands for a window that asked for no minimum size.
    if (! asked)
        return {};
    const auto& [hints, scale] = *asked;
    return { juce::roundToInt (hints.min_width / scale), juce::roundToInt (hints.min_height / scale) };
}

std::optional<juce::Point<int>> placeAskedOfTheWindowManager (juce::Component& window)
{
    // Either flag counts, whether the position is marked as chosen by the user or by the program.
    const auto asked = hintsAskedOfTheWindowManager (window, USPosition | PPosition);
    if (! asked)
        return {};
    const auto& [hints, scale] = *asked;
    // The optional keeps a request for the place 0, 0 apart from no request at all.
    return juce::Point<int> (juce::roundToInt (hints.x / scale), juce::roundToInt (hints.y / scale));
}
}   // namespace qotest
