#include "plugin/editor/LyricEditorInteractiveDialog.h"

#include "ui/Localisation.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include <algorithm>

namespace QO
{
namespace
{
/** An answer button that shows when it holds the keyboard focus, with a light ring inside its edge: Return reaches
    a button only through the focus, so the ring is what tells the user which answer the key gives. */
class ChoiceButton final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override
    {
        juce::TextButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        if (hasKeyboardFocus (false))
        {
            g.setColour (UiPalette::white);
            g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (2.0f), 5.0f, 2.0f);
        }
    }
};

std::unique_ptr<juce::TextButton> makeChoiceButton (int textId)
{
    auto button = std::make_unique<ChoiceButton> (getLocalisedText (textId));
    button->setColour (juce::TextButton::buttonColourId, UiPalette::accent);
    button->setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    return button;
}

std::unique_ptr<juce::Label> makeDescription (int textId)
{
    auto label = std::make_unique<juce::Label> (juce::String(), getLocalisedText (textId));
    label->setJustificationType (juce::Justification::centredTop);
    return label;
}

/** Tab order inside the question: the answers only, wrapping round at either end. */
class AnswerTraverser final : public juce::ComponentTraverser
{
public:
    explicit AnswerTraverser (std::vector<juce::Component*> answersToVisit)
        : answers (std::move (answersToVisit))
    {
    }

    // No answer is a default: the focus reaches one only through Tab, which shows its ring.
    juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    juce::Component* getNextComponent (juce::Component* current) override { return step (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return answers; }

private:
    juce::Component* step (juce::Component* current, int by) const
    {
        if (answers.empty())
            return nullptr;
        const auto at = std::find (answers.begin(), answers.end(), current);
        if (at == answers.end())
            return by > 0 ? answers.front() : answers.back();
        const auto count = (int) answers.size();
        return answers[(size_t) (((int) (at - answers.begin()) + by + count) % count)];
    }

    const std::vector<juce::Component*> answers;
};
}   // namespace

/** On the window's top-level component, where a key ends its way up from the focus: a Tab no component took for
    itself, from the question, from elsewhere in the window or with nothing focused, goes to the answers. */
class LyricEditorInteractiveDialog::WindowKeys final : public juce::KeyListener
{
public:
    explicit WindowKeys (LyricEditorInteractiveDialog& d)
        : dialog (d)
    {
    }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        return key.isKeyCode (juce::KeyPress::tabKey) && dialog.moveAmongAnswers (! key.getModifiers().isShiftDown());
    }

private:
    LyricEditorInteractiveDialog& dialog;
};

LyricEditorInteractiveDialog::LyricEditorInteractiveDialog()
    : windowKeys (std::make_unique<WindowKeys> (*this))
{
    typeface = TypefaceRegistry::fontFor (TypefaceRegistry::uiSans).getTypefacePtr();
    lookAndFeel = std::make_unique<LookAndFeel_QO>();
    setLookAndFeel (lookAndFeel.get());

    message = std::make_unique<juce::Label> (juce::String(), getLocalisedText (31));
    message->setJustificationType (juce::Justification::centred);
    message->setFont (juce::Font (typeface).withHeight (24.0f));
    addAndMakeVisible (*message);

    const auto choose = [safe = juce::Component::SafePointer<LyricEditorInteractiveDialog> (this)] (UserSelectOption o)
    {
        if (safe != nullptr && safe->onUserSelect)
            safe->onUserSelect (o);
    };
    sequenceButton = makeChoiceButton (32);
    sequenceButton->onClick = [choose] { choose (SequenceLyrics); };
    addAndMakeVisible (*sequenceButton);
    sequenceDescription = makeDescription (33);
    addAndMakeVisible (*sequenceDescription);

    editedButton = makeChoiceButton (34);
    editedButton->onClick = [choose] { choose (EditedLyrics); };
    addAndMakeVisible (*editedButton);
    editedDescription = makeDescription (35);
    addAndMakeVisible (*editedDescription);

    setName ("LyricEditorInteractiveDialog");

    // A click on the question's own area or its texts takes the keyboard focus here, so no answer holds it. Otherwise
    // the framework hands it on to the first child that wants it, "Sequence lyrics", and the next Return would throw
    // the edited lines away.
    setWantsKeyboardFocus (true);

    // Tab inside the question stays with its answers; the window's own order would go on to the controls the
    // question covers, which show no focus.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

LyricEditorInteractiveDialog::~LyricEditorInteractiveDialog()
{
    if (window != nullptr)
        window->removeKeyListener (windowKeys.get());
    setLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void LyricEditorInteractiveDialog::setAnswersEnabled (bool enabled)
{
    sequenceButton->setEnabled (enabled);
    editedButton->setEnabled (enabled);
}

void LyricEditorInteractiveDialog::paint (juce::Graphics& g)
{
    g.setColour (UiPalette::panel);
    g.fillRoundedRectangle (4.0f, 4.0f, (float) std::max (getWidth() - 8, 0), (float) std::max (getHeight() - 8, 0),
                            10.0f);
}

void LyricEditorInteractiveDialog::resized()
{
    message->setBounds (200, 60, 380, 60);
    sequenceButton->setBounds (170, 156, 200, 28);
    editedButton->setBounds (410, 156, 200, 28);
    sequenceDescription->setBounds (170, 200, 200, 60);
    editedDescription->setBounds (410, 200, 200, 60);
}

void LyricEditorInteractiveDialog::parentHierarchyChanged()
{
    followWindow();
}

void LyricEditorInteractiveDialog::visibilityChanged()
{
    followWindow();
}

std::unique_ptr<juce::ComponentTraverser> LyricEditorInteractiveDialog::createKeyboardFocusTraverser()
{
    return std::make_unique<AnswerTraverser> (answersInSight());
}

std::vector<juce::Component*> LyricEditorInteractiveDialog::answersInSight()
{
    std::vector<juce::Component*> answers;
    auto* top = getTopLevelComponent();
    for (auto* answer : { (juce::Component*) sequenceButton.get(), (juce::Component*) editedButton.get() })
    {
        // An alert or a panel over an answer hides it: a Tab there would aim Return at a button nobody sees.
        if (answer->isShowing() && answer->isEnabled()
            && top->getComponentAt (top->getLocalPoint (answer, answer->getLocalBounds().getCentre())) == answer)
            answers.push_back (answer);
    }
    return answers;
}

bool LyricEditorInteractiveDialog::moveAmongAnswers (bool forwards)
{
    auto traverser = createKeyboardFocusTraverser();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* answer = forwards ? traverser->getNextComponent (focused) : traverser->getPreviousComponent (focused);
    if (answer == nullptr)
        return false;
    answer->grabKeyboardFocus();
    return true;
}

void LyricEditorInteractiveDialog::followWindow()
{
    // The dialog outlives editors: it can show before one opens and moves to the next editor's window.
    juce::Component* top = nullptr;
    if (isVisible() && getParentComponent() != nullptr && getTopLevelComponent()->isOnDesktop())
        top = getTopLevelComponent();
    if (window.getComponent() == top)
        return;
    if (window != nullptr)
        window->removeKeyListener (windowKeys.get());
    window = top;
    if (top != nullptr)
        top->addKeyListener (windowKeys.get());
}
}   // namespace QO
