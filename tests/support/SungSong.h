#pragma once
// A small song for checks of the sung output: notes with the lyric "a" (or a syllable of their own, or "-" to hold
// the syllable before over another note) and rests, at a fixed tempo, written as a MusicXML or ust file the
// instrument imports; and a WAV writer for rendered audio.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace qotest
{
struct SongNote
{
    int noteNumber;   // 60 = middle C; -1 marks a rest
    int beats;        // quarter notes
    juce::String lyric {};            // empty: the song's lyric; "-": holds the syllable before (a melisma)
    const char* syllabic = nullptr;   // the MusicXML syllabic mark ("begin", "middle", "end"), or none
};

struct SungSong
{
    double bpm = 120.0;
    juce::String lyric = "a";
    std::vector<SongNote> notes;

    double secondsPerBeat() const { return 60.0 / bpm; }

    /** Where each sung note and each rest lies, in seconds from the song's start. */
    struct Span
    {
        int noteNumber;   // -1 for a rest
        double start, end;
        bool afterRest;   // a sung note whose predecessor is a rest (or the song's start)
    };
    std::vector<Span> spans() const
    {
        std::vector<Span> result;
        double t = 0.0;
        int previous = -1;
        for (const auto& n : notes)
        {
            const double end = t + n.beats * secondsPerBeat();
            result.push_back ({ n.noteNumber, t, end, n.noteNumber >= 0 && previous < 0 });
            previous = n.noteNumber;
            t = end;
        }
        return result;
    }

    double lengthSeconds() const { return spans().empty() ? 0.0 : spans().back().end; }

    /** One part in 4/4, one division per quarter, every note sung on "a". */
    juce::String toMusicXml() const
    {
        static const char* const steps[] = { "C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B" };
        static const int alters[] = { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 };
        juce::String xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>Voice</part-name>"
            << "</score-part></part-list><part id=\"P1\">\n";
        int beatInMeasure = 0, measure = 1;
        auto openMeasure = [&]
        {
            xml << "<measure number=\"" << measure << "\">";
            if (measure == 1)
                xml << "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                    << "</attributes><sound tempo=\"" << bpm << "\"/>";
        };
        openMeasure();
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& n = notes[i];
            // A held syllable is written as the lyric's extension over the notes that hold it.
            const bool held = n.lyric == "-", heldAfter = i + 1 < notes.size() && notes[i + 1].lyric == "-";
            for (int b = 0; b < n.beats; ++b)
            {
                // Notes are split at bar lines and tied, so any length fits.
                const bool tiedFromPrevious = b > 0, tiedToNext = b + 1 < n.beats;
                if (n.noteNumber < 0)
                    xml << "<note><rest/><duration>1</duration></note>";
                else
                {
                    xml << "<note><pitch><step>" << steps[n.noteNumber % 12] << "</step>";
                    if (alters[n.noteNumber % 12] != 0)
                        xml << "<alter>1</alter>";
                    xml << "<octave>" << (n.noteNumber / 12 - 1) << "</octave></pitch><duration>1</duration>";
                    if (tiedFromPrevious)
                        xml << "<tie type=\"stop\"/>";
                    if (tiedToNext)
                        xml << "<tie type=\"start\"/>";
                    if (tiedFromPrevious || tiedToNext)
                    {
                        xml << "<notations>";
                        if (tiedFromPrevious)
                            xml << "<tied type=\"stop\"/>";
                        if (tiedToNext)
                            xml << "<tied type=\"start\"/>";
                        xml << "</notations>";
                    }
                    if (! tiedFromPrevious && ! held)
                    {
                        xml << "<lyric>";
                        if (n.syllabic != nullptr)
                            xml << "<syllabic>" << n.syllabic << "</syllabic>";
                        xml << "<text>" << (n.lyric.isEmpty() ? lyric : n.lyric) << "</text>";
                        if (heldAfter)
                            xml << "<extend/>";
                        xml << "</lyric>";
                    }
                    xml << "</note>";
                }
                if (++beatInMeasure == 4)
                {
                    xml << "</measure>\n";
                    beatInMeasure = 0;
                    ++measure;
                    openMeasure();
                }
            }
        }
        while (beatInMeasure != 0 && beatInMeasure++ < 4)
            xml << "<note><rest/><duration>1</duration></note>";
        xml << "</measure>\n</part></score-partwise>\n";
        return xml;
    }
};

/** The song as a ust file (UTF-8, 480 ticks per quarter; a rest is the lyric "R"). */
inline juce::String toUst (const SungSong& song)
{
    juce::String ust;
    ust << "[#VERSION]\nUST Version1.2\nCharset=UTF-8\n[#SETTING]\nTempo=" << song.bpm << "\nTracks=1\n";
    int index = 0;
    for (const auto& n : song.notes)
    {
        ust << "[#" << juce::String (index++).paddedLeft ('0', 4) << "]\nLength=" << n.beats * 480 << "\nLyric="
            << (n.noteNumber < 0 ? juce::String ("R") : (n.lyric.isEmpty() ? song.lyric : n.lyric))
            << "\nNoteNum=" << (n.noteNumber < 0 ? 60 : n.noteNumber) << "\n";
    }
    ust << "[#TRACKEND]\n";
    return ust;
}

/** Writes mono or multi-channel float samples as a 32-bit float WAV file. */
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();   // owned by the writer now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
}   // namespace qotest
