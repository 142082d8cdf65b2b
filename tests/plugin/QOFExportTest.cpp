// The clip export command, its save dialog and the clip as block text for the saved state.
#include "plugin/BlockText.h"
#include "plugin/QOFExport.h"
#include "sequence/qof/QOFFile.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RealInput.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "ui/Localisation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace qOFExportTest
{

namespace
{
// Builds the row that pairs with one sequence note. It sets the note number and a single phoneme,
// and everything else keeps the zero of the value-initialised row.
QO::SynthesisNoteRow rowFor (int noteNumber, const char* phoneme)
{
    QO::SynthesisNoteRow row {};
    row.noteNumber = noteNumber;
    row.note.phonemeCount = 1;
    // strncpy stops after 7 characters and writes no terminator for a longer phoneme, so the
    // zeroed row above is what leaves the rest of the symbol zero.
    std::strncpy (row.note.phonemes[0], phoneme, 7);
    return row;
}

/** Two notes and their rows; `rowCount` below 2 makes the writer refuse (note count mismatch). */
struct Clip
{
    QO::QOSequenceData sequence;
    std::vector<QO::SynthesisNoteRow> rows;

    // The default gives as many rows as notes. The parameter changes the rows alone, so Clip (1)
    // still has two notes in its sequence.
    explicit Clip (size_t rowCount = 2)
    {
        sequence.ticksPerQuarter = 480;
        sequence.tempoList = QO::makeTempoList (100.0);
        // At 480 ticks per quarter the first note covers ticks 0 to 480 and the second 960 to
        // 1440, which leaves a gap of one quarter between them.
        sequence.notes = { { 0, 480, 60, "a", "a", 0 }, { 960, 480, 64, "i", "i", 0 } };
        sequence.name = "clip";
        rows = { rowFor (60, "a"), rowFor (64, "i") };
        // With rowCount 1 the row for note 64 is dropped while its sequence note stays, so the
        // writer sees 1 row against 2 notes. The default of 2 changes nothing.
        rows.resize (rowCount);
    }

    // Gives the expected file content by running the same writer the export is tested with.
    // Comparisons against it show that the bytes arrived complete, not that the format itself is
    // right. Call it only for a clip whose counts match, because a refusal by the writer fails the
    // expectation here.
    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream out;
        EXPECT_EQ (QO::writeQOF (out, rows, sequence), 0);
        return out.getMemoryBlock();
    }
};

// Holds its own copy of the clip. The references it hands out therefore stay valid as long as the
// store lives, even if a test assigns a new clip to the handler meanwhile.
class Store : public QO::IQOFPropertyStore
{
public:
    explicit Store (const Clip& c)
        : clip (c)
    {
    }
    // Both questions are answered with true even when the clip is empty, so an empty clip still
    // goes through the writer.
    bool hasSequenceData() const override { return true; }
    const QO::QOSequenceData& getSequenceData() const override { return clip.sequence; }
    bool hasPitchData() const override { return true; }
    const std::vector<QO::SynthesisNoteRow>& getPitchData() const override { return clip.rows; }

private:
    Clip clip;
};

// Stands in for the processor on the delegate's side: it supplies the clip, says whether exporting
// is possible and collects the messages. Tests change `clip` and `enabled` between exports and
// read the counters afterwards.
class Handler : public QO::QOFActionDelegate::QOFActionEventHandler
{
public:
    std::unique_ptr<QO::IQOFPropertyStore> createPropertyStore() override
    {
        // The count lets a test prove that a cancelled or handlerless export never asked for the
        // clip.
        ++storesMade;
        return std::make_unique<Store> (clip);
    }
    void showQOFActionMessage (const juce::String& text) override
    {
        // Checked on every message, so a text delivered straight from a worker thread fails the
        // test even if its wording is right.
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        messages.add (text);
    }
    bool isQOFExportEnabled() const override { return enabled; }

    Clip clip;
    bool enabled = true;
    int storesMade = 0;
    juce::StringArray messages;
};

/** A save dialog the test answers: it records what was asked and keeps the completion outside the dialog. */
struct ScriptedDialogs
{
    struct Dialog : QO::QOFActionDelegate::SaveDialog
    {
        explicit Dialog (int& c)
            : closed (c)
        {
        }
        // The destructor is the sign that the delegate let go of its dialog. It writes through a
        // reference into ScriptedDialogs, which must therefore outlive each dialog it launched.
        ~Dialog() override { ++closed; }
        int& closed;
    };

    // The returned function captures `this`, so this object must stay in place while a delegate
    // can still open a dialog. Opening a second dialog overwrites the recorded title, location,
    // pattern and completion of the first.
    QO::QOFActionDelegate::SaveDialogLauncher launcher()
    {
        return [this] (const juce::String& t, const juce::File& initial, const juce::String& p,
                       std::function<void (const juce::File&)> completion)
        {
            ++opened;
            title = t;
            initialLocation = initial;
            pattern = p;
            // Kept here and not in the Dialog, so the completion may destroy the dialog without
            // destroying the function that is running.
            pending = std::move (completion);
            return std::make_unique<Dialog> (closed);
        };
    }

    /** The user picks a file (a default File: cancels). */
    void answer (const juce::File& chosen)
    {
        // A fatal failure here leaves just this method and the calling test goes on. The check
        // still keeps an empty function from being called.
        ASSERT_TRUE (pending != nullptr);
        // Taken out before the call, so each completion runs at most once and a dialog opened from
        // inside it can store its own. A moved-from std::function has an unspecified value, hence
        // the explicit null on the next line.
        auto completion = std::move (pending);
        pending = nullptr;
        completion (chosen);
    }

    int opened = 0, closed = 0;
    juce::String title, pattern;
    juce::File initialLocation;
    std::function<void (const juce::File&)> pending;
};

/** The built-in English texts, as a processor installs them. */
struct EnglishTexts
{
    // The framework takes ownership of the table passed in, so it is released from its unique_ptr.
    // Passing null in the destructor deletes it again and leaves no texts behind for other tests.
    EnglishTexts() { juce::LocalisedStrings::setCurrentMappings (QO::createBuiltInTranslationTable().release()); }
    ~EnglishTexts() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

// Wires a delegate to a scripted dialog and a recording handler, with a temporary folder for the
// targets. Member order matters: `delegate` comes last and is destroyed first, so a dialog still
// open at the end of a test can count its closing in `dialogs`, which is still alive then.
class QOFExport : public ::testing::Test
{
protected:
    QOFExport()
    {
        folder.createDirectory();
        delegate.setSaveDialogLauncher (dialogs.launcher());
        delegate.setEventHandler (&handler);
    }
    ~QOFExport() override { folder.deleteRecursively(); }

    EnglishTexts english;
    qotest::ScopedUserFolder user;
    const juce::File folder = qotest::uniqueTempFolder ("qo-qof-export");
    Handler handler;
    ScriptedDialogs dialogs;
    QO::QOFActionDelegate delegate;
};

// A file that can't be read gives an empty block, so comparing with non-empty expected bytes fails
// for a missing file too.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
}   // namespace

TEST_F (QOFExport, CommandTargetListsDescribesAndPerformsTheExport)
{
    QO::QOCommandTarget target;
    EXPECT_EQ (target.getNextCommandTarget(), nullptr);
    juce::Array<juce::CommandID> commands;
    target.getAllCommands (commands);
    EXPECT_EQ (commands, juce::Array<juce::CommandID> { 4097 });

    // Another id leaves the info untouched.
    juce::ApplicationCommandInfo other (4096);
    // A marker value: if the target filled in the info for an id it doesn't own, this name would
    // be overwritten.
    other.shortName = "untouched";
    target.getCommandInfo (4096, other);
    EXPECT_EQ (other.shortName, "untouched");
    EXPECT_EQ (other.flags, 0);

    // No processor yet: disabled, and perform opens nothing.
    juce::ApplicationCommandInfo info (0);
    // Set beforehand to show that the target adds or removes the disabled flag and keeps the other
    // flags. The info also starts with id 0, so the 4097 checked below has to come from the call.
    info.flags = juce::ApplicationCommandInfo::wantsKeyUpDownCallbacks;
    target.getCommandInfo (4097, info);
    EXPECT_EQ (info.commandID, 4097);
    EXPECT_EQ (info.flags,
               juce::ApplicationCommandInfo::wantsKeyUpDownCallbacks | juce::ApplicationCommandInfo::isDisabled);
    EXPECT_EQ (info.shortName, "Export As QOF File");
    EXPECT_EQ (info.description, "Export As QOF File");
    EXPECT_FALSE (target.perform (juce::ApplicationCommandTarget::InvocationInfo (4097)));
    EXPECT_EQ (dialogs.opened, 0);

    target.setProcessor (&delegate);
    // The order false, then true reuses the same info. The second pass starts with the disabled
    // flag set, so it passes only if the target also clears the flag.
    for (const bool enabled : { false, true })
    {
        handler.enabled = enabled;
        target.getCommandInfo (4097, info);
        EXPECT_EQ (info.flags,
                   juce::ApplicationCommandInfo::wantsKeyUpDownCallbacks
                       | (enabled ? 0 : juce::ApplicationCommandInfo::isDisabled));
    }

    // perform does not ask again whether exporting is possible.
    handler.enabled = false;
    EXPECT_FALSE (target.perform (juce::ApplicationCommandTarget::InvocationInfo (4096)));
    EXPECT_EQ (dialogs.opened, 0);
    // Still disabled from above, yet the dialog opens: the disabled state acts through
    // getCommandInfo and not inside perform.
    EXPECT_TRUE (target.perform (juce::ApplicationCommandTarget::InvocationInfo (4097)));
    EXPECT_EQ (dialogs.opened, 1);
    EXPECT_EQ (dialogs.title, "Export As QOF File");
    EXPECT_EQ (dialogs.pattern, "*.qof");
    EXPECT_TRUE (delegate.isDialogOpen());

    // Through a command manager, as the editor's button invokes it.
    juce::ApplicationCommandManager manager;
    manager.setFirstCommandTarget (&target);
    manager.registerAllCommandsForTarget (&target);
    // Needed on this path, unlike the direct perform above: the framework's invocation skips a
    // command whose info says it is disabled.
    handler.enabled = true;
    // The second argument asks for a synchronous call, so the counters can be read at once without
    // running the message loop.
    EXPECT_TRUE (manager.invokeDirectly (4097, false));
    EXPECT_EQ (dialogs.opened, 2);
    EXPECT_EQ (dialogs.closed, 1);   // the first dialog was closed by the second
    manager.setFirstCommandTarget (nullptr);
}

TEST_F (QOFExport, TheChosenFileGetsTheClipOrStaysAsItWas)
{
    const juce::MemoryBlock old ("an older and longer file that must go entirely", 47);
    const auto blocker = folder.getChildFile ("plain-file");
    // An ordinary file where the last case needs a folder, so that no file can be created below
    // it.
    blocker.replaceWithText ("x");

    struct Case
    {
        const char* name;
        const char* target;    // below the folder; empty: the user cancels
        bool existsBefore;     // the target holds `old` before the export
        size_t rowCount;       // 2: a good clip; 1: the writer refuses
        bool written;          // the target then holds the clip
        const char* message;   // the start of the one message shown, or empty for none
    };
    const Case cases[] = {
        { "cancelled", "", true, 2, false, "" },
        { "new file", "new.qof", false, 2, true, "" },
        { "existing file replaced whole", "old.qof", true, 2, true, "" },
        { "writer refuses: old file intact", "old.qof", true, 1, false, "Note count miss match." },
        { "writer refuses: no file made", "none.qof", false, 1, false, "Note count miss match." },
        { "folder missing", "missing/x.qof", false, 2, false, "Export As QOF File: " },
        { "parent is a file", "plain-file/x.qof", false, 2, false, "Export As QOF File: " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        handler.clip = Clip (c.rowCount);
        handler.messages.clear();
        // A default File is how the dialog reports a cancel, so an empty target must not be
        // resolved against the folder, which would give the folder itself.
        const auto file = juce::String (c.target).isEmpty() ? juce::File() : folder.getChildFile (c.target);
        const auto existing = folder.getChildFile ("old.qof");
        // Restored in every round, including those that target another file, so the check on
        // `existing` below always starts from the same content. new.qof is removed for the same
        // reason, as an earlier round creates it.
        existing.replaceWithData (old.getData(), old.getSize());
        folder.getChildFile ("new.qof").deleteFile();

        delegate.invokeExportQOF();
        ASSERT_TRUE (delegate.isDialogOpen());
        dialogs.answer (file);
        EXPECT_FALSE (delegate.isDialogOpen());

        if (c.written)
        {
            // Reached only with two rows, the one kind of clip for which bytes() succeeds.
            EXPECT_EQ (contentOf (file), handler.clip.bytes());
        }
        else if (file != juce::File() && c.existsBefore)
        {
            EXPECT_EQ (contentOf (file), old);
        }
        else if (file != juce::File())
        {
            EXPECT_FALSE (file.exists());
        }
        // old.qof may lose its content only when this case wrote to it. For "existing file
        // replaced whole" the right side is false, so the content must differ; for "new file" the
        // target is another file, so it is true and old.qof must be intact.
        EXPECT_EQ (contentOf (existing) == old, ! (c.written && file == existing));
        if (juce::String (c.message).isEmpty())
        {
            EXPECT_TRUE (handler.messages.isEmpty()) << handler.messages.joinIntoString ("|");
        }
        else
        {
            ASSERT_EQ (handler.messages.size(), 1);
            // Only the start is compared, because the export's own prefix may be followed by a
            // reason that depends on the failure.
            EXPECT_TRUE (handler.messages[0].startsWith (c.message)) << handler.messages[0];
        }
        // No temporary file is left behind.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
    }
    // Seven cases less the cancelled one. The two with an unusable parent folder count as well, as
    // the store is requested even when the file can't be made.
    EXPECT_EQ (handler.storesMade, 6);   // none for the cancelled dialog
}

namespace
{
/** A window of the framework's own on the desktop (the save dialog, its question), once it is showing. */
template <typename Window>
Window* shownWindow()
{
    // Returns null while no such window is showing, so it serves both as a condition to poll and
    // as a check that a window is absent.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<Window*> (desktop.getComponent (i)); window != nullptr && window->isShowing())
            return window;
    return nullptr;
}

template <typename T>
T* findChild (juce::Component& parent, const std::function<bool (T&)>& matches = [] (T&) { return true; })
{
    // Depth first: a child is tested before its own children, and its whole subtree before the
    // next sibling. The first match wins and `parent` itself is never considered.
    for (auto* c : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (c); typed != nullptr && matches (*typed))
            return typed;
        if (auto* nested = findChild<T> (*c, matches))
            return nested;
    }
    return nullptr;
}

// Compares the visible text exactly, so it depends on the texts in force and gives null for a
// button whose caption is translated.
juce::TextButton* buttonIn (juce::Component& window, const juce::String& text)
{
    return findChild<juce::TextButton> (window, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
}
}   // namespace

TEST_F (QOFExport, TheSaveDialogAsksBeforeReplacingAFile)
{
    // The framework's own save dialog (no system dialog program on this machine), its buttons pressed with the
    // pointer.
    delegate.setSaveDialogLauncher (nullptr);
    const juce::MemoryBlock old ("a file the user keeps", 21);

    struct Case
    {
        const char* name;
        const char* target;
        bool existsBefore;
        const char* answer;   // the button pressed in the question, or empty where none is asked
        bool written;
    };
    const Case cases[] = {
        { "an existing file, replacing refused", "old.qof", true, "Cancel", false },
        { "an existing file, replacing agreed", "old.qof", true, "Overwrite", true },
        { "a new file: nothing to ask", "new.qof", false, "", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.target);
        // The second case writes the clip to old.qof, so leftovers are cleared before the file is
        // set up again or left absent.
        file.deleteFile();
        if (c.existsBefore)
            file.replaceWithData (old.getData(), old.getSize());

        delegate.invokeExportQOF();
        juce::FileChooserDialogBox* box = nullptr;
        // The window is polled for with the message loop running, since the dialog needs that loop
        // to appear and to react.
        ASSERT_TRUE (qotest::pumpMessagesUntil (
            [&] { return (box = shownWindow<juce::FileChooserDialogBox>()) != nullptr; }, qotest::kPatientWaitMs));
        {
            // Lives in its own block, so the input for the dialog has ended before the question
            // window gets one of its own.
            qotest::RealInput input (*box);
            auto* browser = findChild<juce::FileBrowserComponent> (*box);
            ASSERT_NE (browser, nullptr);
            juce::TextEditor* name = nullptr;   // the file-name box
            for (auto* child : browser->getChildren())
                if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                    name = editor;
            ASSERT_NE (name, nullptr);
            // The path goes into the name box as typing puts it there; keys would need the X server's focus,
            // which other test processes on the display may take.
            name->setText (file.getFullPathName(), true);
            auto* save = buttonIn (*box, "Save");
            ASSERT_NE (save, nullptr);
            // Save becomes enabled once the dialog has handled the changed name, which takes a
            // turn of the message loop. A click before that would do nothing.
            ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return save->isEnabled(); }, qotest::kPatientWaitMs));
            input.click (*save);
            input.settle();
        }

        if (juce::String (c.answer).isNotEmpty())
        {
            juce::AlertWindow* question = nullptr;
            ASSERT_TRUE (qotest::pumpMessagesUntil (
                [&] { return (question = shownWindow<juce::AlertWindow>()) != nullptr; }, qotest::kPatientWaitMs));
            EXPECT_EQ (question->getName(), "File already exists");
            EXPECT_EQ (contentOf (file), old);   // nothing is written while the question is open
            auto* button = buttonIn (*question, c.answer);
            ASSERT_NE (button, nullptr);
            qotest::RealInput answer (*question);
            answer.click (*button);
            answer.settle();
        }
        else
        {
            // Gives a question time to appear; without the wait the null check would pass simply
            // because nothing had run yet.
            qotest::pumpMessages (100);
            EXPECT_EQ (shownWindow<juce::AlertWindow>(), nullptr);
        }

        if (! c.written)
        {
            // Refused: the dialog stays for another name; the user cancels it.
            ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return shownWindow<juce::AlertWindow>() == nullptr; },
                                                    qotest::kPatientWaitMs));
            // Looked up again instead of reusing the old pointer, which also proves that the
            // dialog is still showing after the refusal.
            box = shownWindow<juce::FileChooserDialogBox>();
            ASSERT_NE (box, nullptr);
            auto* cancel = buttonIn (*box, "Cancel");
            ASSERT_NE (cancel, nullptr);
            qotest::RealInput input (*box);
            input.click (*cancel);
            input.settle();
        }
        // Holds for both outcomes: a finished export and a cancelled dialog must each make the
        // delegate drop its dialog.
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! delegate.isDialogOpen(); }, qotest::kPatientWaitMs));
        EXPECT_EQ (contentOf (file), c.written ? handler.clip.bytes() : old);
        EXPECT_TRUE (handler.messages.isEmpty()) << handler.messages.joinIntoString ("\n");
    }
}

TEST_F (QOFExport, ADirectoryChosenAsTargetStaysADirectory)
{
    const auto target = folder.getChildFile ("looks-like.qof");
    // createDirectory also makes missing parents, so this one call turns the target into a folder
    // with something in it. An export that removed the target to make room would lose "inside".
    target.getChildFile ("inside").createDirectory();
    delegate.invokeExportQOF();
    dialogs.answer (target);
    EXPECT_TRUE (target.getChildFile ("inside").isDirectory());
    ASSERT_EQ (handler.messages.size(), 1);
    EXPECT_TRUE (handler.messages[0].startsWith ("Export As QOF File: "));
}

TEST_F (QOFExport, TheDialogOpensWhereTheLastScoreWasChosen)
{
    // The text in this file decides where the dialog starts. Of the four arrangements only an
    // absolute path is taken over; a missing file, a folder in its place and a relative path all
    // give a default File.
    const auto scoreDir = getScoreDirFile();
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        juce::File expected;
    };
    const Case cases[] = {
        { "no score_dir.txt", [&] { scoreDir.deleteRecursively(); }, {} },
        { "a folder named score_dir.txt",
          [&]
          {
              // Removes either form, a plain file or a folder, so each case is independent of what
              // the one before it left here.
              scoreDir.deleteRecursively();
              scoreDir.createDirectory();
          },
          {} },
        { "a path",
          [&]
          {
              scoreDir.deleteRecursively();
              scoreDir.replaceWithText (folder.getFullPathName());
          },
          folder },
        { "a relative path",
          [&]
          {
              scoreDir.deleteRecursively();
              scoreDir.replaceWithText ("some/where");
          },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.arrange();
        // The location has to be read at every opening: the same delegate is used throughout, and
        // a value remembered from an earlier round would fail the next case.
        delegate.invokeExportQOF();
        EXPECT_EQ (dialogs.initialLocation, c.expected);
        // Cancels, so that each round begins with no dialog open and no message is produced.
        dialogs.answer ({});
    }
    EXPECT_TRUE (handler.messages.isEmpty());
}

TEST_F (QOFExport, AnExportWithoutHandlerOrAfterTheDelegateIsGoneWritesNothing)
{
    const auto file = folder.getChildFile ("x.qof");
    delegate.invokeExportQOF();
    // Taken away while the dialog is open, so the handler has to be looked up when the answer
    // arrives and not when the dialog was opened.
    delegate.setEventHandler (nullptr);
    dialogs.answer (file);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (handler.storesMade, 0);

    // The delegate closes its dialog when it goes.
    {
        QO::QOFActionDelegate second;
        second.setSaveDialogLauncher (dialogs.launcher());
        // A delegate that was never given a handler still opens its dialog. The count of 1 below
        // comes from the first delegate's answered dialog, and leaving the block raises it to 2.
        second.invokeExportQOF();
        EXPECT_EQ (dialogs.closed, 1);
    }
    EXPECT_EQ (dialogs.closed, 2);
}

TEST (QOFErrorText, GivesEachCodeItsText)
{
    const EnglishTexts english;
    const std::pair<int, const char*> cases[] = {
        { 0, "No Error" },         { 1, "Note count miss match." },
        { 2, "Data miss match." }, { 3, "before" },
        { 1000, "before" },        { -1, "" },
    };
    for (const auto& [code, expected] : cases)
    {
        // A fresh marker for each code tells "left alone" from "set". Codes 3 and 1000 leave the
        // text as it was, while -1 replaces it with an empty one.
        juce::String text ("before");
        QO::getQOFErrorText (code, text);
        EXPECT_EQ (text, expected) << code;
    }
}

TEST (QOFAsBlockText, IsTheClipFileAsBlockText)
{
    Handler handler;
    // No notes and no rows agree in number, so the writer accepts this clip and yields a file
    // without notes.
    handler.clip.sequence = {};
    handler.clip.rows.clear();
    juce::String text ("old");
    QO::writeQOFAsBase64 (text, handler);
    const auto bytes = BlockText::decode (text);
    ASSERT_TRUE (bytes.has_value()) << text;
    // Block text begins with the decoded size in decimal and a dot; 120 bytes, for example, would
    // start with "120.".
    EXPECT_TRUE (text.startsWith (juce::String ((int) bytes->getSize()) + "."));
    // Fatal on purpose: the next check reads 8 bytes straight from the block.
    ASSERT_GE (bytes->getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes->getData()), 8), "SMF2CLIP");
    EXPECT_EQ (*bytes, handler.clip.bytes());

    handler.clip = Clip();
    QO::writeQOFAsBase64 (text, handler);
    // A text that can't be decoded gives an empty optional, which never equals the one holding the
    // bytes, so this covers both failures.
    EXPECT_EQ (BlockText::decode (text), std::optional<juce::MemoryBlock> (handler.clip.bytes()));
    EXPECT_TRUE (handler.messages.isEmpty());
}

TEST (QOFAsBlockText, AWriterErrorGivesNoTextAndItsMessageOnTheMessageThread)
{
    const EnglishTexts english;
    Handler handler;
    handler.clip = Clip (1);
    juce::String text ("old");
    QO::writeQOFAsBase64 (text, handler);
    // The earlier text must be cleared and not kept, or stale clip data would pass for the current
    // clip.
    EXPECT_EQ (text, "");
    EXPECT_EQ (handler.messages, juce::StringArray { "Note count miss match." });

    // On the host's state thread the message is posted, never shown there.
    handler.messages.clear();
    text = "old";
    // The join blocks the message thread, so the call must post its message without waiting for
    // it; waiting would deadlock here. It also makes reading `text` and the handler afterwards
    // free of races.
    std::thread ([&] { QO::writeQOFAsBase64 (text, handler); }).join();
    EXPECT_EQ (text, "");
    // Certain at this point, because a posted message can't run before this thread runs its
    // message loop again.
    EXPECT_TRUE (handler.messages.isEmpty());
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return handler.messages.size() == 1; }, qotest::kPatientWaitMs));
    EXPECT_EQ (handler.messages, juce::StringArray { "Note count miss match." });

    // A handler gone before the posted message runs hears nothing.
    {
        // Owned by this block, so the handler dies after the worker has posted its message and
        // before the loop below delivers it.
        auto gone = std::make_unique<Handler>();
        gone->clip = Clip (1);
        std::thread ([&] { QO::writeQOFAsBase64 (text, *gone); }).join();
    }
    // Lets the posted message run. Nothing is left to compare, as the handler is gone; the message
    // must find that out without touching it.
    qotest::pumpMessages (50);
}

}   // namespace qOFExportTest
