/*
 * Writes the three settings texts into a fresh temporary folder on construction and deletes the
 * folder with all its contents on destruction. Paths from path() and config() therefore work only
 * while the object lives. A test can call write() to replace one of the files before loading the
 * configuration.
 */
#pragma once
// A voice of the echoing double on disk: the three model "files" in a temporary folder and the
// configuration object that names them.
#include "engine/records/ModelData.h"
#include "tests/engine/support/SynthDouble.h"
#include "tests/support/ScopedAppDataFolders.h"

namespace enginetest
{
struct VoiceFiles
{
    explicit VoiceFiles (const std::string& pitchExtra = {}, const std::string& timbreExtra = {},
                         const std::string& timingExtra = {})
        : root (qotest::uniqueTempFolder ("qo-voice"))
    {
        root.createDirectory();
        write ("voice.vtmg", timingText (timingExtra));
        write ("voice.vpit", pitchText (4, 2, pitchExtra));
        write ("voice.vtbr", timbreText (6, 2, timbreExtra));
    }
    ~VoiceFiles() { root.deleteRecursively(); }

    void write (const char* name, const std::string& text) const
    {
        // Written as plain text without a byte order mark, which would otherwise become part of
        // the first word, the kind that a create compares.
        root.getChildFile (name).replaceWithText (text, false, false, "\n");
    }
    juce::String path (const char* name) const { return root.getChildFile (name).getFullPathName(); }

    RozovARConfig config (const juce::String& bank = "bank", int style = 0) const
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("TIMBRE_MODEL", path ("voice.vtbr"));
        o->setProperty ("PITCH_MODEL", path ("voice.vpit"));
        o->setProperty ("TIMING_MOODEL", path ("voice.vtmg"));
        o->setProperty ("USE_PITCH_MODEL_ENCODER", true);
        RozovARConfig c;
        c.modelConfig = juce::var (o);
        c.modelName = "style";
        c.flag = true;
        c.voiceBankIdentifier = bank;
        c.singerStyleIndex = style;
        return c;
    }

    juce::File root;
};
}   // namespace enginetest
