#pragma once
// Where a sequence comes from: a file, the host's own track, a note list, the bytes of a clip file or
// nothing. Copied by value between the processor, the engine, build requests and pre-computed data:
// the bytes and the note list are copied, the parsed sequence is shared.
#include "sequence/QOSequenceData.h"
#include "synthlib/synthlib.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class SequenceSourceType : int32_t
{
    File = 0,           ///< a sequence file named by filePath
    HostInternal = 1,   ///< the notes of the host's own track; filePath and fileName are "__INTERNAL__"
    DornNote = 2,       ///< a note list handed over in notes
    MemoryBlock = 3,    ///< the bytes of a clip file in memoryBlock
    Null = 4            ///< no sequence
};

/** The text the profiler prints for a source type. */
inline const char* sequenceSourceTypeName (SequenceSourceType type) noexcept
{
    switch (type)
    {
        case SequenceSourceType::File: return "File";
        case SequenceSourceType::HostInternal: return "HostInternal";
        case SequenceSourceType::DornNote: return "DornNote";
        case SequenceSourceType::MemoryBlock: return "MemoryBlock";
        case SequenceSourceType::Null: return "Null";
    }
    return "";
}

struct SequenceSourceInfo
{
    SequenceSourceType type = SequenceSourceType::Null;
    std::string filePath;   ///< UTF-8; "__INTERNAL__" for the host track, "__LyricEditor__" for the lyric editor's
    std::string fileName;   ///< UTF-8 display name
    int32_t trackNumber = 0;
    juce::MemoryBlock memoryBlock;
    std::vector<::DornNote> notes;
    std::shared_ptr<QO::QOSequenceData> sequenceData;
    /** For the lyric editor's notes and a restored clip: the song (its file and track, as the plug-in names them)
        whose lines they hold, so that its pitch edits go with it; empty for a song file's own source. */
    std::string songKey;
};

/** The marker paths of the two in-memory origins. */
inline constexpr const char* kHostInternalSourcePath = "__INTERNAL__";
inline constexpr const char* kLyricEditorSourcePath = "__LyricEditor__";
