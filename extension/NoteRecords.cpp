/*
 * Keeps the references on an edit record's note objects balanced. Adding and copying take one for
 * each non-null object, releaseAll gives them back, and moving hands them over without touching
 * the counts.
 */
#include "extension/NoteRecords.h"

namespace Steinberg
{
EditInfo::EditInfo (const EditInfo& other)
    : noteObjects (other.noteObjects)
    , newLyrics (other.newLyrics)
    , oldLyrics (other.oldLyrics)
{
    for (auto* object : noteObjects)
        if (object != nullptr)
            object->addRef();
}

EditInfo& EditInfo::operator= (const EditInfo& other)
{
    if (this != &other)
    {
        // The copy is made first, so if it throws this record is unchanged.
        EditInfo copy (other);
        *this = std::move (copy);
    }
    return *this;
}

EditInfo& EditInfo::operator= (EditInfo&& other) noexcept
{
    if (this != &other)
    {
        // The references held so far must go before their pointers are overwritten.
        releaseAll();
        noteObjects = std::move (other.noteObjects);
        newLyrics = std::move (other.newLyrics);
        oldLyrics = std::move (other.oldLyrics);
        // An empty list keeps the source's destructor from releasing the references that now
        // belong here.
        other.noteObjects.clear();
    }
    return *this;
}

EditInfo::~EditInfo()
{
    releaseAll();
}

void EditInfo::add (IProjectObject* noteObject, std::string newLyric, std::string oldLyric)
{
    newLyrics.push_back (std::move (newLyric));
    // A failed append is rolled back list by list, so the three lists keep equal lengths.
    try
    {
        oldLyrics.push_back (std::move (oldLyric));
        try
        {
            noteObjects.push_back (noteObject);
        }
        catch (...)
        {
            oldLyrics.pop_back();
            throw;
        }
    }
    catch (...)
    {
        newLyrics.pop_back();
        throw;
    }
    // Taken last, so an append that throws leaves no reference behind.
    if (noteObject != nullptr)
        noteObject->addRef();
}

void EditInfo::releaseAll() noexcept
{
    for (auto* object : noteObjects)
        if (object != nullptr)
            object->release();
    noteObjects.clear();
}
}   // namespace Steinberg
