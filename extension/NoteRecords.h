#pragma once
// The note records of the project scan: one note as a scan read it, a note with its position in a list, and the
// edit record of one lyric division (the notes to write with their new and old lyrics).
#include "extension/platform/HostInterfaces.h"

#include <string>
#include <vector>

namespace Steinberg
{
struct NoteInfo
{
    double start = 0.0;                     // the note's first time value
    double end = 0.0;                       // the note's second time value
    int32 pitch = 0;                        // the note number
    std::string lyrics;                     // the "lyrics" attribute, or the piece the scan assigned
    std::string phoneme;                    // the "phoneme" attribute
    IProjectObject* noteObject = nullptr;   // identifies the note across scans; no reference held
};

struct IndexedNote
{
    int32 index = 0;   // the note's position in the longer of two note lists
    NoteInfo note;
};

/** Three lists of equal length that belong together position by position. Every non-null note object holds one
    reference, taken when it is added or the record is copied and released when the record goes. */
class EditInfo
{
public:
    EditInfo() = default;
    EditInfo (const EditInfo& other);
    EditInfo& operator= (const EditInfo& other);
    EditInfo (EditInfo&& other) noexcept = default;
    EditInfo& operator= (EditInfo&& other) noexcept;
    ~EditInfo();

    /** Appends one note; takes a reference on a non-null object. */
    void add (IProjectObject* noteObject, std::string newLyric, std::string oldLyric);

    bool empty() const noexcept { return noteObjects.empty(); }
    std::size_t size() const noexcept { return noteObjects.size(); }

    std::vector<IProjectObject*> noteObjects;
    std::vector<std::string> newLyrics;
    std::vector<std::string> oldLyrics;

private:
    void releaseAll() noexcept;
};
}   // namespace Steinberg
