#pragma once
// The edited sequence as a QOF clip: the export command (command 4097 of the plug-in's command manager: a save
// dialog, then the file written) and the same bytes as block text for the saved state. Both take their data from
// the processor's event handler, which hands out a property store of copies.
#include "settings/MessageThreadPoster.h"
#include "sequence/qof/QOFPropertyStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace QO
{
/** The export command's id in the plug-in's command manager. */
inline constexpr juce::CommandID exportQOFCommandId = 4097;

/** The save dialog's file pattern. */
inline constexpr const char* qofFilePattern = "*.qof";

/** Owned by the processor: asks for a file and writes the edited sequence to it. Message thread, except the
    handler's setting. */
class QOFActionDelegate
{
public:
    /** What the processor provides: the data, whether exporting is possible now, and messages to the user. */
    class QOFActionEventHandler : public IQOFPropertyStoreFactory
    {
    public:
        ~QOFActionEventHandler() override;
        /** Message thread. */
        virtual void showQOFActionMessage (const juce::String& text) = 0;
        virtual bool isQOFExportEnabled() const = 0;

        /** Shows the message on the message thread: at once when called there, else posted (and dropped when the
            handler is gone by the time it would run). */
        void showQOFActionMessageOnMessageThread (const juce::String& text);

    protected:
        QOFActionEventHandler() = default;
        /** From here on no posted message reaches the handler: a derived handler calls it first in its own
            teardown, before anything showQOFActionMessage reaches is gone. */
        void revokePostedQOFActionMessages() noexcept { poster.revoke(); }

    private:
        QO::MessageThreadPoster poster;
    };

    /** An open save dialog; destroying it closes the dialog without calling its completion. */
    class SaveDialog
    {
    public:
        virtual ~SaveDialog() = default;
    };

    /** Opens a save dialog and answers it; the completion gets the chosen file, or a default File when the user
        cancelled. It runs on the message thread after the launcher has returned, at most once, and may destroy
        the dialog it belongs to. Replaceable, so that tests choose the file. */
    using SaveDialogLauncher = std::function<std::unique_ptr<SaveDialog> (
        const juce::String& title, const juce::File& initialLocation, const juce::String& pattern,
        std::function<void (const juce::File& chosen)> completion)>;

    /** The framework's native file chooser in save mode; choosing an existing file asks before replacing it. */
    static std::unique_ptr<SaveDialog> launchFileChooser (const juce::String& title, const juce::File& initialLocation,
                                                          const juce::String& pattern,
                                                          std::function<void (const juce::File&)> completion);

    QOFActionDelegate();
    ~QOFActionDelegate();

    /** Sets the handler (not owned) under the delegate's mutex; null detaches it. */
    void setEventHandler (QOFActionEventHandler* handler);
    QOFActionEventHandler* getEventHandler();

    /** Opens the save dialog (closing one still open) and returns; its completion writes the file. */
    void invokeExportQOF();

    /** Whether a save dialog is open. */
    bool isDialogOpen() const noexcept { return chooser != nullptr; }

    void setSaveDialogLauncher (SaveDialogLauncher launcher);

private:
    void exportChosenFile (const juce::File& file);

    std::unique_ptr<SaveDialog> chooser;
    QOFActionEventHandler* eventHandler = nullptr;
    std::mutex handlerMutex;
    SaveDialogLauncher launcher;

    JUCE_DECLARE_NON_COPYABLE (QOFActionDelegate)
};

/** The command target of the export: the first target of the plug-in's command manager. */
class QOCommandTarget : public juce::ApplicationCommandTarget
{
public:
    QOCommandTarget() = default;
    ~QOCommandTarget() override = default;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** The processor's delegate the command works through (not owned); null until set. */
    void setProcessor (QOFActionDelegate* delegate);

private:
    std::atomic<QOFActionDelegate*> processorDelegate { nullptr };
    std::mutex mutex;

    JUCE_DECLARE_NON_COPYABLE (QOCommandTarget)
};

/** The text of a clip-writer error code: 0 "No Error", 1 and 2 the localised texts as they were at first use.
    A code above 2 leaves `text` as it was; a negative code empties it. */
void getQOFErrorText (int code, juce::String& text);

/** `text` becomes the block text of a QOF file of the handler's current data, or empty when the writer fails
    (the failure is then shown to the user through the handler, posted when not on the message thread). */
void writeQOFAsBase64 (juce::String& text, QOFActionDelegate::QOFActionEventHandler& handler);
}   // namespace QO
