// The musical view's component side on the message thread: its children and their places, the controller panel
// floating or docked, the editor-state values it is bound to, the zoom buttons, the follow switches and copy.
#include "plugin/editor/GLMusicalView.h"

#include "plugin/RozovArAudioProcessor.h"
#include "ui/BoundsText.h"
#include "ui/ResourceImage.h"
#include "ui/UiStateKeys.h"
#include "ui/musicalview/ViewNavigation.h"

#include <cmath>

namespace
{
namespace Keys = QO::UiStateKeys;

using QO::resourceImage;

}   // namespace

// Builds the view's children, ties them to the editor state and takes them down again. createParts
// must run first, since installParts configures the objects it makes; releaseParts unhooks them
// before the members are destroyed. A click on a follow switch only writes a key, and the change
// comes back through valueChanged, which sets both the atomic flag used while drawing and the
// switch's look. Zoom clicks go through the scroll bars, which report the new range later. Moves
// of the panel travel the other way: componentMovedOrResized turns them into the vertical follow
// offset and, in the visual layout, into stored bounds.
void GLMusicalView::createParts()
{
    scrollBarAsyncUpdater = std::make_unique<ScrollBarAsyncUpdater> (*this);
    // Zero marks the construction phase: until setLayoutMode stores a mode, valueChanged records
    // the keys it handles and does not apply stored controller bounds.
    layoutMode = 0;

    horizontalZoomInButton = std::make_unique<juce::TextButton>();
    horizontalZoomOutButton = std::make_unique<juce::TextButton>();
    verticalZoomInButton = std::make_unique<juce::TextButton>();
    verticalZoomOutButton = std::make_unique<juce::TextButton>();
    copyButton = std::make_unique<juce::TextButton>();
    verticalFollowToggle = std::make_unique<juce::ImageButton>();
    verticalFollowLabel = std::make_unique<juce::Label>();
    horizontalFollowToggle = std::make_unique<juce::ImageButton>();
    horizontalFollowLabel = std::make_unique<juce::Label>();
    verticalScrollBar = std::make_unique<juce::ScrollBar> (true);
    horizontalScrollBar = std::make_unique<juce::ScrollBar> (false);

    roundButtonLookAndFeel = std::make_unique<QO::QORoundButtonLookAndFeel> (typeface, 0.8f);
    mainLookAndFeel = std::make_unique<QO::LookAndFeel_QO>();
    // Made after the other children, because placeChildren takes a non-null controller as the sign
    // that all of them exist.
    controller = std::make_unique<ControllerComponent> (processor, typeface);

    // Listening before binding: each binding hands its value to valueChanged once, in this order.
    auto& tree = processor.getEditorStateTree();
    // The order matters: handling isIgnoreFollowFlag writes the reset key, and the reset value is
    // bound after it, so that write is already in the tree when the reset value's own binding
    // calls valueChanged.
    const std::pair<juce::Value*, const QO::EditorStateKey*> bindings[] = {
        { &visualizeValue, &Keys::isEnableVisualize },
        { &verticalFollowValue, &Keys::isEnableVerticalFollow },
        { &horizontalFollowValue, &Keys::isEnableHorizontalFollow },
        { &ignoreFollowValue, &Keys::isIgnoreFollowFlag },
        { &controllerBoundsValue, &Keys::boundsOfControllerOnVisualizeMode },
        { &resetScrollRangeValue, &Keys::isShouldInvokeResetScrollBarRange },
        { &loadViewParamValue, &Keys::isShouldInvokeLoadMusicalViewParam },
    };
    for (auto& [value, key] : bindings)
        value->addListener (this);
    // Binding calls valueChanged at once, which touches the switches and labels, so they must
    // exist by now. The final false makes later tree changes arrive asynchronously on the message
    // thread instead of inside the write.
    for (auto& [value, key] : bindings)
        value->referTo (tree.getPropertyAsValue (key->name, nullptr, false));
}

void GLMusicalView::installParts()
{
    for (auto* bar : { verticalScrollBar.get(), horizontalScrollBar.get() })
    {
        // Without this a bar would disappear whenever its visible range covers its whole limits.
        bar->setAutoHide (false);
        bar->addListener (this);
        addAndMakeVisible (*bar);
    }

    const std::pair<juce::TextButton*, const char*> zoomButtons[] = {
        { verticalZoomInButton.get(), "+" },
        { verticalZoomOutButton.get(), "-" },
        { horizontalZoomInButton.get(), "+" },
        { horizontalZoomOutButton.get(), "-" },
    };
    for (auto& [button, text] : zoomButtons)
    {
        button->setButtonText (text);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    copyButton->setButtonText ("COPY");
    copyButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5a5a5a));
    copyButton->setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    copyButton->setVisible (overlayEnabled);
    copyButton->addListener (this);
    // addChildComponent keeps the visibility set above; addAndMakeVisible would show the button
    // even with the overlay off.
    addChildComponent (*copyButton);

    const auto off = resourceImage ("qo_check_off_png"), on = resourceImage ("qo_check_on_png");
    const auto clear = juce::Colours::transparentBlack;
    const std::pair<juce::ImageButton*, juce::Label*> switches[] = {
        { verticalFollowToggle.get(), verticalFollowLabel.get() },
        { horizontalFollowToggle.get(), horizontalFollowLabel.get() },
    };
    for (auto& [toggle, label] : switches)
    {
        // The three images are for normal, mouse-over and down. An ImageButton also draws its down
        // image while toggled on, so the "on" picture marks the switched-on state. The transparent
        // overlay colours leave the pictures untinted, and the leading false keeps the button from
        // resizing itself to the image.
        toggle->setImages (false, true, true, off, 1.0f, clear, off, 1.0f, clear, on, 1.0f, clear);
        toggle->setClickingTogglesState (true);
        toggle->addListener (this);
        addAndMakeVisible (*toggle);
        label->setText (toggle == verticalFollowToggle.get() ? "Follow  |  " : "Follow <-> ", juce::dontSendNotification);
        addAndMakeVisible (*label);
    }
    // The switches show their keys; binding ran before the switches had their images.
    verticalFollowToggle->setToggleState ((bool) verticalFollowValue.getValue(), juce::dontSendNotification);
    horizontalFollowToggle->setToggleState ((bool) horizontalFollowValue.getValue(), juce::dontSendNotification);

    controller->setBounds (defaultControllerBounds());
    addAndMakeVisible (*controller);

    // The children inherit this look-and-feel from the view, except the four zoom buttons, which
    // get their own round one next.
    setLookAndFeel (mainLookAndFeel.get());
    for (auto* button : { verticalZoomInButton.get(), verticalZoomOutButton.get(), horizontalZoomInButton.get(),
                          horizontalZoomOutButton.get() })
        button->setLookAndFeel (roundButtonLookAndFeel.get());

    // Registered after the first setBounds, so putting the panel at its default place is not
    // stored as if the user had moved it there.
    controller->addComponentListener (this);
    addComponentListener (this);

    updateVerticalFollowOffset();
    // Ends the construction phase by making layoutMode non-zero. The stored controller bounds,
    // skipped by valueChanged during binding, are applied here when the visual layout is on.
    setLayoutMode ((bool) visualizeValue.getValue() ? 2 : 1);

    // The initial ranges: the data's, unless the editor state holds a window.
    const auto keys = processor.getScrollRange();
    // The keys are read before this call so that the window held in the editor state is the one
    // restored. The limits have to be in place before takeRanges, because the bars constrain the
    // ranges they are given to those limits. Four zeros mean no stored window, and the ranges set
    // here stay.
    resetScrollRanges();
    takeRanges (keys);
    // Writes the resulting ranges back to the bars and the range keys in a later message, once
    // construction is over.
    scrollBarAsyncUpdater->triggerAsyncUpdate();
    // A song that came while no view was open is opened once the editor has given the view its size.
    if (processor.hasSongToOpenInView())
        QO::UiState::write (processor.getEditorStateTree(), Keys::isShouldInvokeResetScrollBarRange, true);
}

void GLMusicalView::releaseParts()
{
    // Listeners go first, so that nothing done during the teardown below calls back into a
    // half-released view or stores controller bounds.
    if (controller != nullptr)
        controller->removeComponentListener (this);
    removeComponentListener (this);
    for (auto* value : { &visualizeValue, &verticalFollowValue, &horizontalFollowValue, &ignoreFollowValue,
                         &controllerBoundsValue, &resetScrollRangeValue, &loadViewParamValue })
        value->removeListener (this);

    // The zoom buttons are members that live on after this method, so they must let go of the
    // round look-and-feel before it is destroyed below.
    for (auto* button : { verticalZoomInButton.get(), verticalZoomOutButton.get(), horizontalZoomInButton.get(),
                          horizontalZoomOutButton.get() })
        button->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    // A look-and-feel outlives every component that uses it.
    controller.reset();
    mainLookAndFeel.reset();
    roundButtonLookAndFeel.reset();
    // No range update or bar notification reaches a view on its way out.
    scrollBarAsyncUpdater.reset();
    for (auto* bar : { verticalScrollBar.get(), horizontalScrollBar.get() })
        bar->removeListener (this);
}

// Places the children from the view's current size, mostly against the right and bottom edges; the
// controller is left to setLayoutMode and the user. In a view of 800 by 600 the vertical bar
// covers x 792 to 800, the horizontal bar starts at y 592, and the vertical zoom buttons sit at x
// 764, y 470 and 494, which leaves 4 pixels between them.
void GLMusicalView::placeChildren()
{
    if (controller == nullptr)
        return;   // still constructing
    const int w = getWidth(), h = getHeight();
    verticalScrollBar->setBounds (w - 8, 0, 8, h);
    horizontalScrollBar->setBounds (0, h - 8, w, 8);
    verticalZoomInButton->setBounds (w - 36, h - 130, 20, 20);
    verticalZoomOutButton->setBounds (w - 36, h - 106, 20, 20);
    horizontalZoomInButton->setBounds (w - 36, h - 36, 20, 20);
    horizontalZoomOutButton->setBounds (w - 60, h - 36, 20, 20);
    copyButton->setBounds (40, h - 70, 60, 20);
    verticalFollowToggle->setBounds (8, h - 36, 14, 14);
    verticalFollowLabel->setBounds (26, h - 36, 100, 14);
    horizontalFollowToggle->setBounds (106, h - 36, 14, 14);
    horizontalFollowLabel->setBounds (122, h - 36, 100, 14);
}

juce::Rectangle<int> GLMusicalView::defaultControllerBounds()
{
    return { 40, 40, ControllerComponent::designWidth, ControllerComponent::designHeight };
}

juce::Rectangle<int> GLMusicalView::floatingControllerBounds() const
{
    // Empty text means no bounds have been stored yet.
    const auto text = controllerBoundsValue.toString();
    return text.isNotEmpty() ? QO::boundsFromString (text) : defaultControllerBounds();
}

void GLMusicalView::setLayoutMode (int mode)
{
    layoutMode = mode;
    if (mode == 2)
    {
        controller->setFloating (true);
        // Until the user moves it nothing is stored: docking has put the panel in the corner, over the view's
        // toggles and the pitch editor's tools, so it goes back to its first place rather than staying there.
        controller->setBounds (floatingControllerBounds());
    }
    else if (mode == 1)
    {
        controller->setFloating (false);
        // This move also reaches componentMovedOrResized, which stores the panel's bounds while
        // visualizeValue is true. The key has to be off before docking, or the corner replaces the
        // remembered floating place.
        controller->setTopLeftPosition (0, 0);
    }
}

// The offset depends on the panel's top and height and on the view's height, so it has to be
// recomputed when either component moves or resizes. It is kept in an atomic because drawing reads
// it on another thread.
void GLMusicalView::updateVerticalFollowOffset()
{
    if (controller != nullptr)
        verticalFollowOffset = QO::MusicalView::verticalFollowOffsetFor (controller->getY(), controller->getHeight(),
                                                                          getHeight());
}

// Called for both the controller and the view itself, as installParts registers for each. Moves
// made in code are stored like the user's own, but only in the visual layout, so the docked corner
// is not remembered.
void GLMusicalView::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (&component == controller.get() || &component == this)
        updateVerticalFollowOffset();
    if (&component == controller.get() && (bool) visualizeValue.getValue())
    {
        // The view keeps the bounds it writes; it does not react to its own write.
        controllerBoundsValue.removeListener (this);
        // A change message is queued only if the value has a listener when the property changes,
        // so taking the listener off around the write is enough to stop the echo, although
        // delivery is asynchronous.
        QO::UiState::write (processor.getEditorStateTree(), Keys::boundsOfControllerOnVisualizeMode,
                            QO::boundsToString (controller->getBounds()));
        controllerBoundsValue.addListener (this);
    }
}

// JUCE may pass a copy of the bound Value, so the values are told apart by their shared source and
// not by address. Runs once per value during binding and again after later changes to the tree.
void GLMusicalView::valueChanged (juce::Value& value)
{
    if (layoutMode == 0)
        for (auto [v, key] : { std::pair { &visualizeValue, &Keys::isEnableVisualize },
                               std::pair { &verticalFollowValue, &Keys::isEnableVerticalFollow },
                               std::pair { &horizontalFollowValue, &Keys::isEnableHorizontalFollow },
                               std::pair { &ignoreFollowValue, &Keys::isIgnoreFollowFlag },
                               std::pair { &controllerBoundsValue, &Keys::boundsOfControllerOnVisualizeMode },
                               std::pair { &resetScrollRangeValue, &Keys::isShouldInvokeResetScrollBarRange },
                               std::pair { &loadViewParamValue, &Keys::isShouldInvokeLoadMusicalViewParam } })
            if (value.refersToSameSourceAs (*v))
                keysHandledBeforeLayout.push_back (key->name);

    if (value.refersToSameSourceAs (visualizeValue))
    {
        // Only drawing follows this key here; docking or floating the controller is left to
        // setLayoutMode. shownWatch is still null while createParts binds the values, so no
        // context work starts then.
        visualizeEnabled = (bool) visualizeValue.getValue();
        if (shownWatch != nullptr)
            updateDrawing();   // the compact layout shows no frame: none is rendered from here on
    }
    else if (value.refersToSameSourceAs (verticalFollowValue))
    {
        verticalFollowEnabled = (bool) verticalFollowValue.getValue();
        // Sending a notification here would count as a click: buttonClicked would write the
        // opposite value and undo the change just received.
        verticalFollowToggle->setToggleState (verticalFollowEnabled.load(), juce::dontSendNotification);
    }
    else if (value.refersToSameSourceAs (horizontalFollowValue))
    {
        horizontalFollowEnabled = (bool) horizontalFollowValue.getValue();
        horizontalFollowToggle->setToggleState (horizontalFollowEnabled.load(), juce::dontSendNotification);
    }
    else if (value.refersToSameSourceAs (ignoreFollowValue))
    {
        // Suspending greys out the switches but leaves both follow keys as they are, so the
        // earlier choice is back when the flag clears. The ranges are reset on either change of
        // the flag.
        followSuspended = (bool) ignoreFollowValue.getValue();
        const bool enabled = ! followSuspended.load();
        for (juce::Component* c : { (juce::Component*) verticalFollowToggle.get(), (juce::Component*) verticalFollowLabel.get(),
                                    (juce::Component*) horizontalFollowToggle.get(), (juce::Component*) horizontalFollowLabel.get() })
            c->setEnabled (enabled);
        QO::UiState::write (processor.getEditorStateTree(), Keys::isShouldInvokeResetScrollBarRange, true);
    }
    else if (value.refersToSameSourceAs (controllerBoundsValue))
    {
        const auto text = controllerBoundsValue.toString();
        // setBounds leads to componentMovedOrResized, which writes the bounds back with the
        // listener removed, so the exchange ends after one round. While docked the text is ignored
        // here and picked up by the next setLayoutMode (2).
        if (layoutMode == 2 && text.isNotEmpty())
            controller->setBounds (QO::boundsFromString (text));
    }
    else if (value.refersToSameSourceAs (resetScrollRangeValue))
    {
        // The value is not tested here, so a write of false arrives as well as one of true, and so
        // does the first binding.
        runScrollRangeReset();
    }
}

// Works on the bar and not on the view's ranges, so the bar's limits apply to the result. The
// asynchronous notification brings the new range back through scrollBarMoved after the click has
// been handled.
void GLMusicalView::zoomBar (juce::ScrollBar& bar, double factor, double minimum)
{
    const auto zoomed = QO::MusicalView::zoomAboutCentre (bar.getCurrentRange(), factor, minimum);
    bar.setCurrentRange (zoomed.getStart(), zoomed.getLength(), juce::sendNotificationAsync);
}

void GLMusicalView::buttonClicked (juce::Button* button)
{
    // Two clicks in give a factor of one half (0.7071 x 0.7071 = 0.5), and one click out cancels
    // one click in (0.7071 x 1.4142 = 1), unless the minimum or the bar's limits step in.
    const double rootHalf = 1.0 / std::sqrt (2.0), root2 = std::sqrt (2.0);
    if (button == horizontalZoomInButton.get())
        zoomBar (*horizontalScrollBar, rootHalf, QO::MusicalView::minimumSeconds);
    else if (button == horizontalZoomOutButton.get())
        zoomBar (*horizontalScrollBar, root2, QO::MusicalView::minimumSeconds);
    else if (button == verticalZoomInButton.get())
        zoomBar (*verticalScrollBar, rootHalf, QO::MusicalView::minimumCents);
    else if (button == verticalZoomOutButton.get())
        zoomBar (*verticalScrollBar, root2, QO::MusicalView::minimumCents);
    else if (button == copyButton.get())
        copyReportToClipboard();
    else if (button == verticalFollowToggle.get())
        QO::UiState::write (processor.getEditorStateTree(), Keys::isEnableVerticalFollow,
                            ! (bool) verticalFollowValue.getValue());
    else if (button == horizontalFollowToggle.get())
        QO::UiState::write (processor.getEditorStateTree(), Keys::isEnableHorizontalFollow,
                            ! (bool) horizontalFollowValue.getValue());
}

// The two values are stored separately, so a frame drawn between the stores can see the new play
// position with the previous pitch.
void GLMusicalView::setDisplayValues (float playSeconds, float pitchCents) noexcept
{
    displayPlaySeconds.store (playSeconds);
    followPitchInput.store (pitchCents);
}
