#include "plugin/QOFExport.h"

#include "plugin/BlockText.h"
#include "sequence/qof/QOFFile.h"
#include "settings/AppDataFolders.h"
#include "ui/Localisation.h"
#include "ui/platform/DesktopFileDialog.h"

namespace QO
{
namespace
{
/** The folder the export dialog opens at: the path remembered in "score_dir.txt", when that file exists and
    holds an absolute path; else the dialog's default location. */
juce::File initialExportLocation()
{
    const auto rememberFile = getScoreDirFile();
    if (! rememberFile.existsAsFile())
        return {};
    const auto path = rememberFile.loadFileAsString();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

/** A handler that hands out no store: nothing is written and nothing is shown. */
constexpr int noPropertyStore = -1;

/** The clip bytes of the handler's current data, written in memory; the writer's error code. The store is
    released before this returns. */
int writeClipToMemory (QOFActionDelegate::QOFActionEventHandler& handler, juce::MemoryOutputStream& out)
{
    const auto store = handler.createPropertyStore();
    if (store == nullptr)
        return noPropertyStore;
    return writeQOF (out, store->getPitchData(), store->getSequenceData());
}

juce::String errorTextOf (int code)
{
    juce::String text;
    getQOFErrorText (code, text);
    return text;
}

/** Replaces `file` with the bytes through a temporary file beside it, so the old file stays whole until the
    new one is complete. Empty on success, else why not. */
juce::String replaceFileWith (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file.isDirectory())
        return "a folder of that name exists";
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 32768);
        if (out.failedToOpen())
            return out.getStatus().getErrorMessage();
        if (! out.write (bytes.getData(), bytes.getSize()))
            return out.getStatus().getErrorMessage();
        out.flush();
        if (out.getStatus().failed())
            return out.getStatus().getErrorMessage();
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return "the file could not be replaced";
    return {};
}

class FileChooserDialog : public QOFActionDelegate::SaveDialog
{
public:
    FileChooserDialog (const juce::String& title, const juce::File& initialLocation, const juce::String& pattern)
        : chooser (title, initialLocation, pattern, QO::desktopFileDialogInstalled(), false, nullptr)
    {
    }

    juce::FileChooser chooser;
};
}   // namespace

//==============================================================================
QOFActionDelegate::QOFActionEventHandler::~QOFActionEventHandler()
{
    poster.revoke();
}

void QOFActionDelegate::QOFActionEventHandler::showQOFActionMessageOnMessageThread (const juce::String& text)
{
    poster.runOnMessageThread ([this, text] { showQOFActionMessage (text); });
}

//==============================================================================
std::unique_ptr<QOFActionDelegate::SaveDialog> QOFActionDelegate::launchFileChooser (
    const juce::String& title, const juce::File& initialLocation, const juce::String& pattern,
    std::function<void (const juce::File&)> completion)
{
    auto dialog = std::make_unique<FileChooserDialog> (title, initialLocation, pattern);
    // An existing file is replaced only once the user has agreed to it in the dialog.
    dialog->chooser.launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting,
                                 [completion = std::move (completion)] (const juce::FileChooser& chooser)
                                 { completion (chooser.getResult()); });
    return dialog;
}

QOFActionDelegate::QOFActionDelegate()
    : launcher (&QOFActionDelegate::launchFileChooser)
{
}

QOFActionDelegate::~QOFActionDelegate() = default;

void QOFActionDelegate::setEventHandler (QOFActionEventHandler* handler)
{
    const std::lock_guard<std::mutex> lock (handlerMutex);
    eventHandler = handler;
}

QOFActionDelegate::QOFActionEventHandler* QOFActionDelegate::getEventHandler()
{
    const std::lock_guard<std::mutex> lock (handlerMutex);
    return eventHandler;
}

void QOFActionDelegate::setSaveDialogLauncher (SaveDialogLauncher newLauncher)
{
    launcher = newLauncher != nullptr ? std::move (newLauncher) : SaveDialogLauncher (&launchFileChooser);
}

void QOFActionDelegate::invokeExportQOF()
{
    chooser.reset();   // at most one dialog: a new export closes the one still open
    chooser = launcher (getLocalisedText (qofExportDialogTitle), initialExportLocation(), qofFilePattern,
                        [this] (const juce::File& chosen)
                        {
                            if (chosen.getFullPathName().isNotEmpty())
                                exportChosenFile (chosen);
                            chooser.reset();
                        });
}

void QOFActionDelegate::exportChosenFile (const juce::File& file)
{
    auto* handler = getEventHandler();
    if (handler == nullptr)
        return;

    // The whole clip is made in memory first: a writer error or a file that cannot be written leaves the
    // old file as it was.
    juce::MemoryOutputStream out;
    if (const int code = writeClipToMemory (*handler, out); code != QOFNoError)
    {
        if (code != noPropertyStore)
            handler->showQOFActionMessage (errorTextOf (code));
        return;
    }
    if (const auto why = replaceFileWith (file, out.getMemoryBlock()); why.isNotEmpty())
        handler->showQOFActionMessage (getLocalisedText (qofExportDialogTitle) + ": " + file.getFullPathName() + "\n"
                                       + why);
}

//==============================================================================
void QOCommandTarget::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (exportQOFCommandId);
}

void QOCommandTarget::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID != exportQOFCommandId)
        return;
    result.commandID = exportQOFCommandId;
    auto* delegate = processorDelegate.load();
    auto* handler = delegate != nullptr ? delegate->getEventHandler() : nullptr;
    result.setActive (handler != nullptr && handler->isQOFExportEnabled());
    result.shortName = getLocalisedText (qofExportDialogTitle);
    result.description = result.shortName;
}

bool QOCommandTarget::perform (const InvocationInfo& info)
{
    const std::lock_guard<std::mutex> lock (mutex);
    auto* delegate = processorDelegate.load();
    if (delegate == nullptr || info.commandID != exportQOFCommandId)
        return false;
    delegate->invokeExportQOF();
    return true;
}

void QOCommandTarget::setProcessor (QOFActionDelegate* delegate)
{
    const std::lock_guard<std::mutex> lock (mutex);
    processorDelegate.store (delegate);
}

//==============================================================================
void getQOFErrorText (int code, juce::String& text)
{
    // Looked up once: a later change of the display language does not reach these texts.
    static const juce::String texts[] = { "No Error", getLocalisedText (qofErrorMessageNoteCount),
                                          getLocalisedText (qofErrorMessageData) };
    if (code > 2)
        return;
    text = code < 0 ? juce::String() : texts[code];
}

void writeQOFAsBase64 (juce::String& text, QOFActionDelegate::QOFActionEventHandler& handler)
{
    text = {};
    juce::MemoryOutputStream out (256);
    if (const int code = writeClipToMemory (handler, out); code != QOFNoError)
    {
        if (code != noPropertyStore)
            handler.showQOFActionMessageOnMessageThread (errorTextOf (code));
        return;
    }
    text = BlockText::encode (out.getData(), out.getDataSize());
}
}   // namespace QO
