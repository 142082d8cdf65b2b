#pragma once
// The demo song the run script installs (tools/demo/Demo Song.musicxml), as the tests that sing it know it.
namespace qotest
{
struct DemoSongNote
{
    int number;
    double start, end;   // seconds
};

/** Its eleven notes, all on "la", at 100 beats a minute (a quarter note is 0.6 s); the last a whole note of C4. */
inline constexpr DemoSongNote demoSongNotes[] = {
    { 60, 0.0, 0.6 }, { 62, 0.6, 1.2 }, { 64, 1.2, 1.8 }, { 65, 1.8, 2.4 }, { 67, 2.4, 3.6 }, { 64, 3.6, 4.8 },
    { 65, 4.8, 5.4 }, { 64, 5.4, 6.0 }, { 62, 6.0, 6.6 }, { 64, 6.6, 7.2 }, { 60, 7.2, 9.6 },
};
inline constexpr double demoSongSeconds = 9.6;
}   // namespace qotest
