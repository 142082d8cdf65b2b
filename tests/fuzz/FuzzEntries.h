#pragma once
// The parsers under fuzzing, each as one entry that takes raw bytes the way its fuzz target does.
// The libFuzzer targets call one entry each; the corpus replay test calls every entry on every
// seed and regression file, so the default build runs the same paths without a fuzzer.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qofuzz
{
struct Parser
{
    std::string_view name;
    void (*run) (const uint8_t* data, size_t size);
};

/** Every parser: the sequence readers (by extension, through the one import entry where they
    read a path), the QOF reader, the pronouncing-dictionary loader, the language-file choice and
    the timbre model create with its queries and a phrase run, the pitch model (create, queries,
    run and generator). Errors a parser reports by an
    exception derived from std::exception are the expected outcome of bad input and end the entry
    quietly; anything else (a crash, a sanitizer report, another exception) is a fault. */
const std::vector<Parser>& parsers();

/** The parser named `name`; aborts when there is none. */
const Parser& parser (std::string_view name);

/** The real-time synthesizer made from a timbre model file, run for a few frames (TimbreSynthEntry.cpp). */
void timbreSynth (const uint8_t* data, size_t size);

/** A voice's model configuration and a decoder group's icon text (EngineRuntimeEntries.cpp). */
void modelConfiguration (const uint8_t* data, size_t size);

/** Lyrics of the host track's notes: bracket scan, phoneme texts, note conversion (EngineRuntimeEntries.cpp). */
void hostPhonemes (const uint8_t* data, size_t size);

/** The voice converter made from a timbre model file, run for a few blocks and a batch (AltSynthEntry.cpp). */
void altSynth (const uint8_t* data, size_t size);

/** The musical view's frame built from notes, frame records, ranges and sizes taken from the bytes
    (MusicalViewEntry.cpp). */
void musicalViewFrame (const uint8_t* data, size_t size);

/** The host extension's lyric division and note-attribute text conversion (HostLyricsEntry.cpp). */
void hostLyrics (const uint8_t* data, size_t size);

/** The lyric editor's typed text, editor text and stored panel bounds (LyricTextEntry.cpp). */
void lyricText (const uint8_t* data, size_t size);
}   // namespace qofuzz
