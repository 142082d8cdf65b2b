#pragma once
// Large frame arrays kept for the next build. A build writes the song's frames into arrays of tens of
// megabytes, and a rebuild after an edit copies the current ones before it patches them. Memory the
// process has just been given is faulted in page by page as it is first written, which costs many times
// the copy itself; so arrays a build or a retired resource lets go of are kept here, their pages in
// place, and the next build takes them. The store is process-wide (every instance's builds share it),
// holds at most kMaximumKeptBytes and takes a lock: never used on the audio thread.
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace RozovAR
{
namespace Resource
{
namespace FrameArrayPool
{
/** Arrays of fewer values than this are left to the allocator. */
inline constexpr size_t kMinimumKeptValues = size_t (1) << 18;   // 1 MiB of floats
/** The most the store keeps unless told otherwise; past it, the smallest arrays are freed first. */
inline constexpr size_t kMaximumKeptBytes = size_t (192) << 20;

/** An empty array with room for at least `count` values: a kept array when one fits (room for at most
    twice `count`, the smallest such), else a new one. Throws std::bad_alloc as the allocator does. */
std::vector<float> take (size_t count);

/** Keeps the array's memory for a later take; a small array, or one the store has no room for, is freed.
    The array is empty afterwards. */
void give (std::vector<float>&& array) noexcept;

/** Makes sure that takes of these sizes, one after the other, each find a kept array whose pages are in
    place: arrays already kept serve where they fit, the others are made and written once now. For the
    end of a build, so that the next one (an edit) finds the room its copy and its runs need. */
void keepRoomFor (std::initializer_list<size_t> counts) noexcept;

/** Bytes kept right now. */
size_t keptBytes() noexcept;

/** Frees every kept array (tests). */
void clear() noexcept;

/** Sets the most the store keeps (tests); kMaximumKeptBytes until then. */
void setLimit (size_t bytes) noexcept;
}   // namespace FrameArrayPool
}   // namespace Resource
}   // namespace RozovAR
