#pragma once
// The pitch editor model's notifications, delivered on the message thread. None carries data: a listener
// reads the model's accessors (getNotePitch, getSynthesizedPitch, getUserModificationPitch, getUndoablePitch,
// getPitchOffset). The model names it PitchEditorModel::Listener.
namespace QO
{
class PitchEditorModelListener
{
public:
    virtual ~PitchEditorModelListener() = default;
    /** A data-set build finished: the note pitch is new. */
    virtual void notePitchChanged() {}
    /** A data-set build finished: the synthesized pitch is new. */
    virtual void synthesizedPitchChanged() {}
    /** A data-set build finished: the committed pitch the resource held is new. */
    virtual void userModificationPitchChanged() {}
    /** After every stroke, erase, clear, undo, redo and clearing of the history, and when a build applied a
        pending sequence. */
    virtual void undoablePitchChanged() {}
    /** A data-set build finished; the view asks for its scroll ranges to be reset. */
    virtual void editorDataSetRebuilt() {}
    /** The parameter "key" changed: edited pitch is drawn shifted by 100 cents per semitone. */
    virtual void pitchOffsetChanged() {}
};
}   // namespace QO
