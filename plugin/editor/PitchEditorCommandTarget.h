#pragma once
// The pitch editor's commands: building the editor data set, committing, clearing, undo, redo and forgetting
// the undo history. Callers invoke them directly and synchronously (invokeDirectly) on the message thread. The
// processor owns the target and hands it a weak reference to the model once the model exists.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace QO
{
class PitchEditorModel;

class PitchEditorCommandTarget : public juce::ApplicationCommandTarget
{
public:
    enum CommandIDs
    {
        commandBuildEditorDataSet = 32769,
        commandCommit = 32770,
        commandClear = 32771,
        commandUndo = 32772,
        commandRedo = 32773,
        commandClearUndoHistory = 32774
    };

    PitchEditorCommandTarget() = default;
    ~PitchEditorCommandTarget() override = default;

    void setModel (std::weak_ptr<PitchEditorModel> pitchEditorModel) { model = std::move (pitchEditorModel); }

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    /** Appends the six ids, in order, after what the list holds. */
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    /** For the six ids: the id, enabled; anything else is left untouched. */
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    /** Runs a command: false for other ids and once the model is gone. */
    bool perform (const InvocationInfo& info) override;

private:
    std::weak_ptr<PitchEditorModel> model;

    JUCE_DECLARE_NON_COPYABLE (PitchEditorCommandTarget)
};
}   // namespace QO
