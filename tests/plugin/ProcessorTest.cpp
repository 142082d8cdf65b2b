/*
 * Drives whole processors without a host and checks what one can see of them: fixed answers,
 * parameters, the silent audio block, queued commands and saved state. The `set` helper goes
 * through the host's 0 to 1 scale, while voice and style have setters of their own. The state
 * tests save one processor to JSON text, change single parts of that text and restore it into a
 * fresh processor. That target starts with values the state does not hold, so an untouched value
 * can be told from a restored one.
 */
#include "extension/platform/IJUCESKIVST3Private.h"
#include "plugin/BlockText.h"
#include "plugin/RozovArAudioProcessor.h"
#include "settings/DeveloperSettings.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace processorTest
{

namespace
{
class ProcessorTest : public ::testing::Test
{
protected:
    // The user folder is redirected before the processor is built, because the first live
    // processor reads its settings from there; members are built in the order they are declared.
    qotest::ScopedUserFolder scope;
    RozovArAudioProcessor processor;

    // Takes the value in the parameter's own units and hands it on as a host would, scaled to 0 to
    // 1, with listeners told. The pointer is not checked, so the id has to exist.
    void set (const char* id, float value)
    {
        auto* p = processor.getParameter (juce::StringRef (id));
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::var stateOf (RozovArAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return juce::JSON::parse (block.toString());
    }

    static void restore (RozovArAudioProcessor& p, const juce::String& text)
    {
        p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }
};

// Knows one voice, "vdef-1", with three styles, the last without a GUID. Requests are written down
// and not carried out, so the loaded GUIDs stay as the test sets them. `onMessageThread` tells
// about the latest request.
struct FakeSingerStyleService : VoiceBank::SingerStyleService
{
    juce::String findSingerStyleGuid (const juce::String& vdefGuid, int index) override
    {
        if (vdefGuid != "vdef-1")
            return {};
        const char* styles[] = { "style-0", "style-1", "" };
        return index >= 0 && index < 3 ? styles[index] : "";
    }
    void requestSingerStyle (const juce::String& vdefGuid, const juce::String& styleGuid) override
    {
        requests.add (vdefGuid + "/" + styleGuid);
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }
    juce::StringArray requests;
    bool onMessageThread = false;
};
}   // namespace

TEST_F (ProcessorTest, FixedAnswersToTheHost)
{
    EXPECT_EQ (processor.getName(), "RI Zuvi");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    ASSERT_EQ (processor.getBusCount (false), 1);
    ASSERT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Sidechain");
    EXPECT_FALSE (processor.getBus (true, 0)->isEnabledByDefault());

    juce::AudioProcessor::BusesLayout odd;
    odd.inputBuses.add (juce::AudioChannelSet::create5point1());
    odd.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (processor.checkBusesLayoutSupported (odd));
}

TEST_F (ProcessorTest, HostSeesSixteenParametersAndNeitherVoiceNorStyle)
{
    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ (hostParameters.size(), 16);
    // Hosts may address parameters by position, so the order is checked along with the ids; a new
    // one in the middle would shift those after it. "voice" and "style" are missing because they
    // sit in the private tree.
    const char* order[] = { "pitchShift", "power",   "presence", "outGain", "air",         "singerStyle",
                            "kero",       "fuzzy",   "attack",   "timing",  "keepVoicing", "guideTone",
                            "formant",    "vibrato", "key",      "tuning" };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (hostParameters[i])->getParameterID(), order[i]);

    EXPECT_EQ ((int) processor.getPublicParameterState().state["version"], 1);
    EXPECT_EQ (processor.getPrivateParameterState().state.getType().toString(), "rozov_ar_private");
    // The private tree has a processor of its own, which has no editor and no programs and writes
    // an empty state.
    auto& priv = processor.getPrivateParameterState().processor;
    EXPECT_EQ (priv.getName(), "Private");
    EXPECT_FALSE (priv.hasEditor());
    EXPECT_EQ (priv.getNumPrograms(), 0);
    juce::MemoryBlock privateState;
    priv.getStateInformation (privateState);
    EXPECT_EQ (privateState.getSize(), 0u);
}

TEST_F (ProcessorTest, ParameterAccessByIdFromBothTrees)
{
    processor.setVoiceParameter (3);
    processor.setStyleParameter (processor.getPrivateParameterState(), 7);
    set ("outGain", -6.5f);

    // The second argument is what comes back for an id neither tree has. -1 equals none of the
    // values expected of the known ids, so a failed lookup would show.
    EXPECT_EQ (processor.getParameterValue ("voice", -1.0f), 3.0f);
    EXPECT_EQ (processor.getParameterValue ("style", -1.0f), 7.0f);
    EXPECT_NEAR (processor.getParameterValue ("outGain", -1.0f), -6.5f, 1e-5f);
    EXPECT_EQ (processor.getParameterValue ("power", -1.0f), 65.0f);
    EXPECT_EQ (processor.getParameterValue ("nothing", -1.0f), -1.0f);
    EXPECT_TRUE (processor.hasParameter ("voice"));
    EXPECT_TRUE (processor.hasParameter ("tuning"));
    EXPECT_FALSE (processor.hasParameter ("nothing"));
    EXPECT_EQ (processor.getParameter (juce::StringRef ("nothing")), nullptr);
    EXPECT_EQ (processor.getVoiceIndex(), 3);
    EXPECT_EQ (processor.getStyleIndex(), 7);

    processor.setSingerStyleParameter (processor.getPublicParameterState(), 200);   // clamped to the range
    EXPECT_EQ (processor.getParameterValue ("singerStyle", -1.0f), 127.0f);
}

TEST_F (ProcessorTest, TheAudioSideReadsAndProcessesWithoutAllocating)
{
    // Preparing, sizing the MIDI buffer and queueing the silence come before the counter starts,
    // so its count covers just the reads and the block. The queued commands give the block
    // something to carry out during the count.
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    processor.getMidiCommandQueue().queueSilence();

    qotest::ScopedAllocationCount count;
    // Adding the values up and checking the sum keeps the reads from being optimised away. The
    // defaults make it positive, with "tuning" at 440 and "power" at 65.
    float sum = 0;
    for (const auto* id : { "pitchShift", "power", "air", "kero", "fuzzy", "attack", "timing", "formant", "key",
                            "tuning", "vibrato", "presence", "keepVoicing", "outGain", "guideTone", "voice", "style" })
        sum += processor.getParameterValue (id, 0.0f);
    sum += (float) (processor.getVoiceIndex() + processor.getStyleIndex());
    processor.processBlock (buffer, midi);
    EXPECT_EQ (count.allocations(), 0u);
    EXPECT_GT (sum, 0.0f);
}

TEST_F (ProcessorTest, ProcessBlockAnswersSilenceAndAppliesQueuedCommands)
{
    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    // NaN compares unequal to everything and stays NaN when scaled by zero, so a sample the block
    // left alone or merely faded would fail the check for 0.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, std::numeric_limits<float>::quiet_NaN());
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);

    processor.getMidiCommandQueue().queueSilence();
    processor.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 0.0f);
    EXPECT_TRUE (midi.isEmpty());   // the plug-in emits no MIDI
    EXPECT_TRUE (processor.getMidiCommandQueue().getPending().isEmpty());
}

TEST_F (ProcessorTest, SwitchingTheGuideToneOffQueuesSilence)
{
    // Of the changes made here, only the step from on to off queues commands: one clears the note
    // events, the other silences the notes.
    set ("guideTone", 1.0f);
    EXPECT_TRUE (processor.getMidiCommandQueue().getPending().isEmpty());
    set ("guideTone", 0.0f);
    EXPECT_EQ (processor.getMidiCommandQueue().getPending(), juce::Array<int> ({ ClearNoteEvents, SilenceAllNotes }));
    juce::MidiBuffer midi;
    // Takes the two commands out of the queue, so the last check would see anything the next
    // change adds.
    processor.getMidiCommandQueue().tryApply (midi);
    set ("guideTone", 1.0f);   // switching on queues nothing
    EXPECT_TRUE (processor.getMidiCommandQueue().getPending().isEmpty());
}

TEST_F (ProcessorTest, VoiceAndStylePinKeepsTheRenderedIndices)
{
    // The first capture holds 2 and 5 while the parameters move on to 9 and 1. The index getters
    // answer from the capture until it is released, then from the parameters again.
    processor.setVoiceParameter (2);
    processor.setStyleParameter (processor.getPrivateParameterState(), 5);
    processor.captureVoiceStylePin();
    processor.setVoiceParameter (9);
    processor.setStyleParameter (processor.getPrivateParameterState(), 1);
    processor.captureVoiceStylePin();   // a second load keeps the first capture
    EXPECT_EQ (processor.getVoiceIndex(), 2);
    EXPECT_EQ (processor.getStyleIndex(), 5);
    processor.releaseVoiceStylePin();
    EXPECT_EQ (processor.getVoiceIndex(), 9);
    EXPECT_EQ (processor.getStyleIndex(), 1);
}

TEST_F (ProcessorTest, SingerStyleChangesAskTheServiceOnTheMessageThread)
{
    FakeSingerStyleService service;
    // The service lives in this test while the processor outlives it, so the pointer is set back
    // to null at the end.
    processor.setSingerStyleService (&service);
    // The getters return references, so these lines set the processor's own record of what is
    // loaded. That record decides which style counts as already there.
    processor.getLoadedVdefGuid() = "vdef-1";
    processor.getLoadedSingerStyleGuid() = "style-1";

    set ("singerStyle", 1.0f);    // the loaded style
    set ("singerStyle", 2.0f);    // no GUID recorded
    set ("singerStyle", 50.0f);   // no such index
    EXPECT_TRUE (service.requests.isEmpty());
    // Index 0 gives "style-0", which differs from the loaded "style-1", so a request goes out. It
    // is there at once because this test runs on the message thread.
    set ("singerStyle", 0.0f);
    EXPECT_EQ (service.requests, juce::StringArray ({ "vdef-1/style-0" }));

    // Automation from another thread is carried out later on the message thread.
    std::thread automation (
        [&]
        {
            // 1 is the loaded style and asks for nothing; the parameter then moves back to 0,
            // which is a change again and ends in the one request expected.
            set ("singerStyle", 1.0f);
            set ("singerStyle", 0.0f);
        });
    automation.join();
    // The join ran no messages, so a second request here would have come from the other thread
    // itself.
    EXPECT_EQ (service.requests.size(), 1);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return service.requests.size() == 2; }, qotest::kPatientWaitMs));
    EXPECT_EQ (service.requests[1], "vdef-1/style-0");
    EXPECT_TRUE (service.onMessageThread);

    processor.getLoadedVdefGuid() = "unknown";
    set ("singerStyle", 1.0f);
    EXPECT_EQ (service.requests.size(), 2);
    processor.setSingerStyleService (nullptr);
}

TEST_F (ProcessorTest, StateKeepsKeyOrderAndRoundTripsParametersAndEditorState)
{
    set ("tuning", 442.5f);
    set ("keepVoicing", 1.0f);
    set ("pitchShift", -700.0f);
    processor.setVoiceParameter (4);
    processor.getEditorStateTree().setProperty ("EditorWidthOnVisualizeMode", 1100, nullptr);
    processor.getEditorStateTree().setProperty ("HorizontalScrollRangeStart", 2.5, nullptr);

    const auto state = stateOf (processor);
    ASSERT_TRUE (state.isObject());
    juce::StringArray keys;
    for (const auto& property : state.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    // Parsing keeps the members in the order of the text, so the joined names show the order in
    // which they were written.
    EXPECT_EQ (keys.joinIntoString (","),
               "VOICEBANK_LOADING_SERVICE_STATE,EDIT_QOF,SEQUENCE_FILE_PATH,SEQUENCE_NAME,TRACK,HSCROLL_RANGE_START,"
               "HSCROLL_RANGE_END,VSCROLL_RANGE_START,VSCROLL_RANGE_END,PARAMETERS,EDITOR_STATE");
    EXPECT_EQ ((double) state["HSCROLL_RANGE_START"], 2.5);

    // "PARAMETERS": sorted, versioned, no private values.
    const auto block = BlockText::decode (state["PARAMETERS"].toString());
    ASSERT_TRUE (block.has_value());
    // Three layers: the JSON member holds block text, the block holds the framework's binary XML
    // form, and that holds the parameter tree.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block->getData(), (int) block->getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getIntAttribute ("version"), 1);
    EXPECT_EQ (xml->getNumChildElements(), 16);
    // Sorted by id, unlike the order the host sees: "air" comes first and "vibrato" last.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "air");
    EXPECT_EQ (xml->getChildElement (15)->getStringAttribute ("id"), "vibrato");
    // The search minds case, so "keepVoicing" with its capital V does not match.
    EXPECT_FALSE (xml->toString().contains ("voice"));

    RozovArAudioProcessor other;
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    // The two fallbacks differ, so an id missing on both sides fails instead of comparing equal.
    for (const auto* id : { "tuning", "keepVoicing", "pitchShift", "power", "guideTone" })
        EXPECT_EQ (other.getParameterValue (id, -1), processor.getParameterValue (id, -2)) << id;
    EXPECT_EQ (other.getParameterValue ("voice", -1), 0.0f);   // private values are not saved
    EXPECT_EQ ((int) other.getEditorStateTree()["EditorWidthOnVisualizeMode"], 1100);
    EXPECT_EQ ((double) other.getEditorStateTree()["HorizontalScrollRangeStart"], 2.5);
    EXPECT_TRUE ((bool) other.getEditorStateTree()["IsShouldInvokeLoadMusicalViewParam"]);
    EXPECT_TRUE ((bool) other.getEditorStateTree()["IsShouldInvokeResetScrollBarRange"]);
}

TEST_F (ProcessorTest, RestoringTheSameStateLeavesTheScrollRangesAlone)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Raised beforehand, so the check shows that a restore without a change clears the flag and
    // does not just leave it.
    processor.getEditorStateTree().setProperty ("IsShouldInvokeLoadMusicalViewParam", true, nullptr);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE ((bool) processor.getEditorStateTree()["IsShouldInvokeLoadMusicalViewParam"]);
    EXPECT_FALSE ((bool) processor.getEditorStateTree()["IsShouldInvokeResetScrollBarRange"]);
}

TEST_F (ProcessorTest, BadStatesChangeNoParameterAndNoEditorState)
{
    set ("tuning", 450.0f);
    const auto good = stateOf (processor);
    auto withKey = [&] (const char* key, const juce::var& value)
    {
        // Copies of a var share one object, so the copy is made through text; otherwise each case
        // would alter `good` and the ones after it.
        auto copy = juce::JSON::parse (juce::JSON::toString (good));
        copy.getDynamicObject()->setProperty (key, value);
        return juce::JSON::toString (copy);
    };

    // A well-formed block whose root has the wrong name, so it is refused for the name and not for
    // damage.
    juce::MemoryBlock otherRoot;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("NotParameters"), otherRoot);
    // A block in the framework's binary XML form holding the text as it is.
    auto xmlBlock = [] (const std::string& xml)
    {
        juce::MemoryOutputStream out;
        // The layout is a four-byte mark, the length, the text and a closing zero. It is put
        // together by hand because copyXmlToBinary takes a parsed element and could not carry
        // broken XML.
        out.write ("VC2!", 4);
        out.writeInt ((int) xml.size());
        out.write (xml.data(), xml.size());
        out.writeByte (0);
        return BlockText::encode (out.getData(), out.getDataSize());
    };
    // This valid value stands before the inserted text, so a target still at 440 shows that the
    // block was refused as a whole and not read up to the bad part.
    const std::string tuning450 = "<PARAM id=\"tuning\" value=\"450\"/>";
    auto parametersWith = [&] (const std::string& inside)
    { return withKey ("PARAMETERS", xmlBlock ("<Parameters>" + tuning450 + inside + "</Parameters>")); };
    auto editorWith = [&] (const std::string& inside)
    {
        return withKey (
            "EDITOR_STATE",
            xmlBlock ("<rozov_ar_editor EditorWidthOnVisualizeMode=\"1100\">" + inside + "</rozov_ar_editor>"));
    };
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    auto defaultsOf = []
    {
        RozovArAudioProcessor p;
        return p.getParameterValue ("tuning", 0);
    };
    ASSERT_EQ (defaultsOf(), 440.0f);

    // The good state carries tuning 450 and the default width 960; targets start at 440 and 777.
    struct Case
    {
        const char* name;
        juce::String text;
        float tuning;
        int width;
        bool queuesSilence;
    };
    // The two blocks are judged apart. Damaged parameters leave the tuning at 440 while the editor
    // width still becomes 960; a damaged editor block leaves 777 while the tuning still becomes
    // 450. The array holds neither block, so both values stay, yet silence is queued.
    const Case cases[] = {
        { "not JSON", "{ this is not json", 440.0f, 777, false },
        { "JSON array", "[1, 2, 3]", 440.0f, 777, true },
        { "damaged parameters block", withKey ("PARAMETERS", "4.gI1X"), 440.0f, 960, true },
        { "huge declared count", withKey ("PARAMETERS", "2000000000.ABCD"), 440.0f, 960, true },
        { "parameters of another root", withKey ("PARAMETERS", BlockText::encode (otherRoot)), 440.0f, 960, true },
        { "damaged editor block", withKey ("EDITOR_STATE", "12.AB"), 450.0f, 777, true },
        { "good", juce::JSON::toString (good), 450.0f, 960, true },
        // Blocks the outside-XML reader refuses read as damaged (the framework's own reader would hang on an
        // instruction followed by text, run out of stack, or expand entities; its value tree would throw out of
        // the state reader asking for the memory a byte block of -1 bytes declares).
        { "hand-written parameters", parametersWith (""), 450.0f, 960, true },
        { "parameters with an instruction inside", parametersWith ("<?p?>x"), 440.0f, 960, true },
        { "parameters nested past any stack", parametersWith (deep), 440.0f, 960, true },
        { "parameters with a document type",
          withKey ("PARAMETERS",
                   xmlBlock ("<!DOCTYPE Parameters [<!ENTITY t \"450\">]><Parameters><PARAM id=\"tuning\" "
                             "value=\"&t;\"/></Parameters>")),
          440.0f, 960, true },
        { "parameters with a byte block of -1 bytes", parametersWith ("<x base64:b=\"-1.ABCD\"/>"), 440.0f, 960, true },
        { "parameters cut inside a character", parametersWith ("<x v=\"\xe3\x81\"/>"), 440.0f, 960, true },
        { "hand-written editor block", editorWith (""), 450.0f, 1100, true },
        { "editor block with an instruction inside", editorWith ("<?p?>x"), 450.0f, 777, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RozovArAudioProcessor target;
        target.getEditorStateTree().setProperty ("EditorWidthOnVisualizeMode", 777, nullptr);
        restore (target, c.text);
        EXPECT_EQ (target.getParameterValue ("tuning", 0), c.tuning);
        EXPECT_EQ ((int) target.getEditorStateTree()["EditorWidthOnVisualizeMode"], c.width);
        EXPECT_EQ (target.getMidiCommandQueue().getPending().size(), c.queuesSilence ? 2 : 0);
    }

    RozovArAudioProcessor target;
    target.setStateInformation (nullptr, 0);
    target.setStateInformation ("x", -5);
    EXPECT_TRUE (target.getMidiCommandQueue().getPending().isEmpty());
}

TEST_F (ProcessorTest, StateTextTheOutsideJsonGuardRefusesChangesNothing)
{
    // A good state (tuning 450, editor width 960) with one more key; refused, the target keeps 440 and 777 and
    // queues nothing.
    set ("tuning", 450.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto good = saved.toString().toStdString();
    const auto withX = [&good] (const std::string& value)
    { return good.substr (0, good.rfind ('}')) + ", \"x\": " + value + "}"; };
    // The root object counts as one level: 63 arrays inside it make 64 and pass, 64 arrays make 65
    // and are refused. The refused cases start with the whole good state, so keeping 440 and 777
    // shows that nothing is applied before the text has been checked to its end.
    const struct
    {
        const char* name;
        std::string bytes;
        bool refused;
    } cases[] = {
        { "nested as deep as a state may", withX (std::string (63, '[') + std::string (63, ']')), false },
        { "one level deeper", withX (std::string (64, '[') + std::string (64, ']')), true },
        { "nested far past any stack", withX (std::string (1000000, '[')), true },
        { "a long integer", withX ("1234567890123456789"), true },
        { "a long exponent", withX ("1e1234567890"), true },
        { "a sign at the end", good.substr (0, good.rfind ('}')) + ", \"x\": -", true },
        { "a character cut inside a string", withX ("\"\xe3\x81\""), true },
        { "a character cut at the end", withX ("\"x") + "\xe3", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RozovArAudioProcessor target;
        target.getEditorStateTree().setProperty ("EditorWidthOnVisualizeMode", 777, nullptr);
        // Handed over directly, because `restore` takes a juce::String and the broken characters
        // have to arrive unchanged.
        target.setStateInformation (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (target.getParameterValue ("tuning", 0), c.refused ? 440.0f : 450.0f);
        EXPECT_EQ ((int) target.getEditorStateTree()["EditorWidthOnVisualizeMode"], c.refused ? 777 : 960);
        EXPECT_EQ (target.getMidiCommandQueue().getPending().size(), c.refused ? 0 : 2);
    }
}

TEST_F (ProcessorTest, RestoredParametersAreNormalised)
{
    // A lower-case root, no version, no "vibrato", an out-of-range value and a stranger.
    juce::XmlElement xml ("parameters");
    auto* tuning = xml.createNewChildElement ("PARAM");
    tuning->setAttribute ("id", "tuning");
    tuning->setAttribute ("value", "500");
    auto* stranger = xml.createNewChildElement ("PARAM");
    stranger->setAttribute ("id", "stranger");
    stranger->setAttribute ("value", "3");
    // Moved away from its default of 50, which the restore has to bring back because the block
    // does not name this parameter.
    set ("vibrato", 80.0f);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    restore (processor, "{\"PARAMETERS\": \"" + BlockText::encode (block) + "\"}");

    // The 500 is past the range and comes back as 466.2.
    EXPECT_NEAR (processor.getParameterValue ("tuning", 0), 466.2f, 1e-4f);
    EXPECT_EQ (processor.getParameterValue ("vibrato", 0), 50.0f);
    // An id the processor does not know is kept in the tree, while the root's name and the version
    // are put right.
    const auto& tree = processor.getPublicParameterState().state;
    EXPECT_EQ (tree.getType().toString(), "Parameters");
    EXPECT_EQ ((int) tree["version"], 1);
    EXPECT_TRUE (tree.getChildWithProperty ("id", "stranger").isValid());
}

TEST_F (ProcessorTest, OnOffParametersHoldExactlyZeroOrOneThroughRawValuesAndRestores)
{
    // A host sets raw values in between, then restores a state saved before: each toggle reads back exactly
    // what the state says, to the host and to the engine alike.
    struct Case
    {
        const char* id;
        float saved, raw, heldAfterRaw;
    };
    // Raw values from 0.5 upwards become 1 and lower ones 0: 0.5 gives 1 and 0.49 gives 0. Rows
    // where the saved and held values are equal check the in-between raw value; the others check
    // that the restore really switches back.
    const Case cases[] = {
        { "keepVoicing", 0.0f, 0.164f, 0.0f }, { "guideTone", 0.0f, 0.164f, 0.0f },
        { "keepVoicing", 1.0f, 0.836f, 1.0f }, { "guideTone", 1.0f, 0.5f, 1.0f },
        { "keepVoicing", 0.0f, 0.7f, 1.0f },   { "guideTone", 1.0f, 0.3f, 0.0f },
        { "keepVoicing", 1.0f, 0.49f, 0.0f },  { "guideTone", 0.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " saved " + juce::String (c.saved) + ", raw " + juce::String (c.raw));
        auto* parameter = processor.getParameter (juce::StringRef (c.id));
        ASSERT_NE (parameter, nullptr);
        set (c.id, c.saved);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        parameter->setValueNotifyingHost (c.raw);
        EXPECT_EQ (parameter->getValue(), c.heldAfterRaw);
        EXPECT_EQ (processor.getParameterValue (c.id, -1.0f), c.heldAfterRaw);

        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (parameter->getValue(), c.saved);
        EXPECT_EQ (processor.getParameterValue (c.id, -1.0f), c.saved);
    }
}

// Does not use the fixture, whose processor would be built before the settings file is written.
TEST (DeveloperSettings, OnlyTheFirstLiveProcessorReadsTheFileAndTheLastReleasesIt)
{
    qotest::ScopedUserFolder scope;
    scope.userFolder().createDirectory();
    const auto file = scope.file ("developer.json");
    file.replaceWithText (R"({"enable_auto_start_profiler_rozov_ar_engine": true})");
    {
        // Both processors end with this block, which brings the number of live ones to zero and
        // lets `later` read the file again.
        RozovArAudioProcessor first;
        // Index 2 answers to the key in the first file and index 1 to the key in the second.
        EXPECT_TRUE (DeveloperSettings::getInstance().isEnabled (2));

        file.replaceWithText (R"({"enable_musical_view_hud": true})");
        RozovArAudioProcessor second;   // does not read the file again
        EXPECT_TRUE (DeveloperSettings::getInstance().isEnabled (2));
        EXPECT_FALSE (DeveloperSettings::getInstance().isEnabled (1));
    }
    RozovArAudioProcessor later;   // the first again: reads the changed file
    EXPECT_FALSE (DeveloperSettings::getInstance().isEnabled (2));
    EXPECT_TRUE (DeveloperSettings::getInstance().isEnabled (1));
}

TEST_F (ProcessorTest, TheEditControllersPrivateInterfaceAnswersThisProcessor)
{
    using namespace Steinberg;
    juce::VST3ClientExtensions& extensions = processor;
    void* obj = nullptr;
    ASSERT_EQ (extensions.queryIEditController (IJUCESKIVST3Private::IID::toTUID(), &obj), kResultOk);
    ASSERT_NE (obj, nullptr);
    auto* answer = static_cast<IJUCESKIVST3Private*> (obj);
    EXPECT_EQ (answer->getAudioProcessor(), &processor);

    // The answer counts its references: one for the asker, plus what it hands out itself.
    void* again = nullptr;
    // The first query leaves a count of 1 and this one makes it 2, so the releases answer 1 and
    // then 0. After the second, `answer` must not be used.
    ASSERT_EQ (answer->queryInterface (IJUCESKIVST3Private::IID::toTUID(), &again), kResultOk);
    EXPECT_EQ (again, obj);
    EXPECT_EQ (answer->release(), 1u);
    EXPECT_EQ (answer->release(), 0u);

    // Every other id is refused with a null answer.
    const TUID other = INLINE_UID (0x8EF21080, 0x67A8DE15, 0x7687EC5F, 0x126671EB);
    for (const char* iid : { &other[0], &IProjectObject::IID::toTUID()[0], &IEditStep::IID::toTUID()[0] })
    {
        // Starts as something other than null, so the null found afterwards must have been written
        // by the call.
        obj = reinterpret_cast<void*> (1);
        EXPECT_EQ (extensions.queryIEditController (iid, &obj), kNoInterface);
        EXPECT_EQ (obj, nullptr);
    }
}

}   // namespace processorTest
