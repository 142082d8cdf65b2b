#pragma once
// UI texts by small integer message id: the id-to-key table, the lookup through the process-wide
// translation table, and the choice of that table from the installed language files.
#include "settings/DisplayLanguage.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace QO
{
/** The message ids of the UI texts. */
enum LocalisedMessageId : int
{
    commonYes = 0,
    commonNo = 1,
    commonOk = 2,
    commonCancel = 3,
    commonPrivacyPolicy = 4,
    dataUseDialogMessage = 5,
    dataUseDialogAccept = 6,
    dataUseDialogDeny = 7,
    infoDialogDataUse = 15,
    infoDialogDataUseAgreement = 16,
    infoDialogSystemInfo = 17,
    infoDialogSystemInfoCopy = 18,
    infoDialogSupport = 19,
    infoDialogThirdPartyLicense = 20,
    scanningDialogScanning = 21,
    pitchEditorMessageProcessing = 22,
    pitchEditorInputModePencil = 23,
    pitchEditorInputModeEraser = 24,
    pitchEditorClear = 25,
    pitchEditorUndo = 26,
    pitchEditorRedo = 27,
    processorLogMessageLoading = 28,
    chooseSequenceDialogTitle = 30,
    lyricEditorDialogMessage = 31,
    lyricEditorDialogSequenceButton = 32,
    lyricEditorDialogSequenceDescription = 33,
    lyricEditorDialogEditedButton = 34,
    lyricEditorDialogEditedDescription = 35,
    alertDialogTitle = 36,
    qofErrorMessageNoteCount = 37,
    qofErrorMessageData = 38,
    qofExportDialogTitle = 39,
    linkPrivacyPolicy = 40,
    linkSupport = 41,
    voiceLoadErrorMessage = 42,
};

struct LocalisedMessageKey
{
    int id;
    const char* key;
};

/** The id-to-key table: constant data, readable from any static initialiser and any thread. */
struct LocalisedMessageKeys
{
    /** Every entry, in id order. */
    static constexpr LocalisedMessageKey entries[] = {
        { commonYes, "CommonYes" },
        { commonNo, "CommonNo" },
        { commonOk, "CommonOk" },
        { commonCancel, "CommonCancel" },
        { commonPrivacyPolicy, "CommonPrivacyPolicy" },
        { dataUseDialogMessage, "DataUseDialogMessage" },
        { dataUseDialogAccept, "DataUseDialogAccept" },
        { dataUseDialogDeny, "DataUseDialogDeny" },
        { infoDialogDataUse, "InfoDialogDataUse" },
        { infoDialogDataUseAgreement, "InfoDialogDataUseAgreement" },
        { infoDialogSystemInfo, "InfoDialogSystemInfo" },
        { infoDialogSystemInfoCopy, "InfoDialogSystemInfoCopy" },
        { infoDialogSupport, "InfoDialogSupport" },
        { infoDialogThirdPartyLicense, "InfoDialogThirdPartyLicense" },
        { scanningDialogScanning, "ScanningDialogScanning" },
        { pitchEditorMessageProcessing, "PitchEditorMessageProcessing" },
        { pitchEditorInputModePencil, "PitchEditorInputModePencil" },
        { pitchEditorInputModeEraser, "PitchEditorInputModeEraser" },
        { pitchEditorClear, "PitchEditorClear" },
        { pitchEditorUndo, "PitchEditorUndo" },
        { pitchEditorRedo, "PitchEditorRedo" },
        { processorLogMessageLoading, "ProcessorLogMessageLoading" },
        { chooseSequenceDialogTitle, "ChooseSequenceDialogTitle" },
        { lyricEditorDialogMessage, "LyricEditorDialogMessage" },
        { lyricEditorDialogSequenceButton, "LyricEditorDialogSequenceButton" },
        { lyricEditorDialogSequenceDescription, "LyricEditorDialogSequenceDescription" },
        { lyricEditorDialogEditedButton, "LyricEditorDialogEditedButton" },
        { lyricEditorDialogEditedDescription, "LyricEditorDialogEditedDescription" },
        { alertDialogTitle, "AlertDialogTitle" },
        { qofErrorMessageNoteCount, "QofErrorMessageNoteCount" },
        { qofErrorMessageData, "QofErrorMessageData" },
        { qofExportDialogTitle, "QofExportDialogTitle" },
        { linkPrivacyPolicy, "LinkPrivacyPolicy" },
        { linkSupport, "LinkSupport" },
        { voiceLoadErrorMessage, "VoiceLoadErrorMessage" },
    };

    /** The key of a message id, or nullptr when the table has no such id. */
    static constexpr const char* find (int id) noexcept
    {
        for (const auto& entry : entries)
            if (entry.id == id)
                return entry.key;
        return nullptr;
    }
};

/** The text of a message id in the translation table in force (keys compared ignoring case). An id
    the table does not know, a key the translation lacks, or no translation at all give the empty
    text, never the key. Callable from any thread. */
juce::String getLocalisedText (int messageId);

/** The text of a message id in the translation table in force; the built-in English text when that table lacks
    the key (a language file older than the key). For texts that must never be shown empty. Any thread. */
juce::String getLocalisedTextOrEnglish (int messageId);

/** Where language files are installed: a folder below the product's common application-data folder,
    holding text files in the framework's localised-strings form. */
namespace LanguageFiles
{
inline constexpr const char* folderName = "Languages";
inline constexpr const char* filePattern = "*.txt";

/** The language folder below the common application-data folder (not created). */
juce::File folder();
}   // namespace LanguageFiles

/** True when one of the table's country codes, joined to its language name as "language-code",
    falls in the given display-language class. A table without country codes never matches. */
bool translationMatchesClass (const juce::LocalisedStrings& table, bool displayIsNonJapanese);

/** The translation table for a language folder and a display-language class: the first plain file
    matching the pattern, in name order, whose table has a country code of that class; else the
    built-in English text. Keys compare ignoring case; a file that cannot be read never matches. */
std::unique_ptr<juce::LocalisedStrings> chooseTranslationTable (const juce::File& languageFolder,
                                                                bool displayIsNonJapanese);

/** The built-in English table (keys compare ignoring case). */
std::unique_ptr<juce::LocalisedStrings> createBuiltInTranslationTable();

/** Chooses the table for the installed language folder and the display language, and installs it
    as the process-wide translation table, replacing the one in force. Message thread. */
void installTranslationTable();
}   // namespace QO
