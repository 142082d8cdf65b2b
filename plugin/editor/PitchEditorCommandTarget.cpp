/*
 * Maps the editor's command ids to calls on the pitch model, which is held only weakly. After a
 * clear, undo or redo the model's listeners are told first and the result is then committed, so
 * the engine follows the history.
 */
#include "plugin/editor/PitchEditorCommandTarget.h"

#include "plugin/editor/PitchEditorModel.h"

namespace QO
{
void PitchEditorCommandTarget::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // Relies on the enum's ids being contiguous, 32769 to 32774; perform and getCommandInfo test
    // the same two ends.
    for (int id = commandBuildEditorDataSet; id <= commandClearUndoHistory; ++id)
        commands.add (id);
}

void PitchEditorCommandTarget::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID < commandBuildEditorDataSet || commandID > commandClearUndoHistory)
        return;
    result.commandID = commandID;
    result.flags &= ~juce::ApplicationCommandInfo::isDisabled;
}

bool PitchEditorCommandTarget::perform (const InvocationInfo& info)
{
    const int id = info.commandID;
    if (id < commandBuildEditorDataSet || id > commandClearUndoHistory)
        return false;
    // The locked pointer keeps the model alive until the command returns.
    const auto m = model.lock();
    if (m == nullptr)
        return false;
    auto& undo = m->getUndoManager();
    // The user's own edits wait while another song is on its way; the processor's commands run as ever.
    if ((id == commandClear || id == commandUndo || id == commandRedo) && ! m->takesEdits())
        return true;

    switch (id)
    {
        case commandBuildEditorDataSet:
            m->buildEditorDataSet();
            return true;

        case commandCommit:
            m->commitEdits();
            return true;

        // clearEdits resets the edit frames to the synthesized pitch; the clear action then
        // empties the undoable side, and the new transaction keeps later edits out of this step.
        case commandClear:
            m->clearEdits();
            undo.perform (new PitchEditAction (PitchEditAction::clear, {}, m->getEditTarget()));
            undo.beginNewTransaction();
            m->notifyUndoablePitchChanged();
            m->commitEdits();
            return true;

        case commandUndo:
        case commandRedo:
        case commandClearUndoHistory:
            // A call arriving from inside an undo or redo must not start another.
            if (! undo.isPerformingUndoRedo())
            {
                if (id == commandUndo)
                    undo.undo();
                else if (id == commandRedo)
                    undo.redo();
                else
                    undo.clearUndoHistory();
            }
            m->notifyUndoablePitchChanged();
            m->commitEdits();
            return true;

        default: return false;
    }
}
}   // namespace QO
