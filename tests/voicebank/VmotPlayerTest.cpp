/*
 * Checks how animation files and folders are decoded and how the player loads, steps and paints
 * them. Fixtures are built in memory: a frame list and solid-colour pictures go into a zip
 * archive, which is wrapped in a file header. Reader tests pass these bytes through a memory
 * stream, while player tests write them to a temporary folder and load them by path. Loading goes
 * on after load returns, so a player test must wait for the loader before it looks at frames.
 * Frames are told apart by the colour at their centre, and ticks are made by calling the timer
 * callback directly.
 */
#include "voicebank/VmotPlayer.h"

#include "tools/voicegen/bank/VmotWriter.h"

#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <type_traits>

using VoiceBank::VmotHeader;
using VoiceBank::VmotPlayer;
using VoiceBank::VmotResource;
namespace VmotReader = VoiceBank::VmotReader;
using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<std::string, Bytes>>;

namespace
{
// Lies far from the red, lime, blue and yellow used for other pictures, so a loading picture
// cannot be mistaken for a frame within the tolerance of the colour comparison.
const juce::Colour loadingColour (0xff20c040);

/** A temporary folder for fixture files, removed afterwards. */
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    // Tests declare the Scratch before the player. Destruction runs in reverse, so the player and
    // its loader are gone before the folder they read from is deleted.
    ~Scratch() { folder.deleteRecursively(); }

    // Creates the parent folders first, so a name such as "anim/sub/b.png" works without further
    // setup. An existing file of the same name is replaced.
    juce::File write (const juce::String& name, const Bytes& bytes) const
    {
        const auto file = folder.getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    const juce::File folder = qotest::uniqueTempFolder ("qo-vmot");
};

Bytes png (juce::Colour colour)
{
    return voicegen::solidPng (colour, 8, 8);
}

/** An archive with a frame list and the named pictures. */
Bytes archiveOf (const voicegen::VmotFrameList& list, const Entries& pictures,
                 const std::string& listName = "sequence.json")
{
    // The list name is a parameter so that a test can put the list where the reader does not look
    // for it. The pictures may also be fewer than the list names, which is how missing frames are
    // made.
    const auto json = voicegen::frameListJson (list);
    Entries entries { { listName, Bytes (json.begin(), json.end()) } };
    entries.insert (entries.end(), pictures.begin(), pictures.end());
    return voicegen::zipArchive (entries);
}

/** Three frames: red, green, blue, shown in order. */
Bytes threeFrameArchive()
{
    voicegen::VmotFrameList list;
    list.numFrames = 3;
    list.frameImages = { "a.png", "b.png", "c.png" };
    // The sequence holds zero-based indices into the picture names, so here tick 0 shows a.png and
    // tick 2 shows c.png.
    list.frameSequence = { 0, 1, 2 };
    return archiveOf (list,
                      { { "a.png", png (juce::Colours::red) },
                        { "b.png", png (juce::Colours::lime) },
                        { "c.png", png (juce::Colours::blue) } });
}

// The two header values are fixed at 7 and -3: they differ, so swapped fields show up, and one is
// negative, so a reader that lost the sign does too. An empty picture is written with an image
// size of 0.
Bytes vmotFile (const Bytes& archive, const Bytes& picture = {}, uint8_t version = 1)
{
    voicegen::VmotFileSpec spec;
    spec.version = version;
    spec.loadingPicture = picture;
    spec.headerValue1 = 7;
    spec.headerValue2 = -3;
    spec.archive = archive;
    return voicegen::encodeVmot (spec);
}

// Null means that there is no usable header. The stream refers to the caller's bytes without
// copying them, which is fine because it ends before this function returns.
std::unique_ptr<VmotHeader> headerOf (const Bytes& bytes)
{
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    return VmotReader::readHeader (in);
}

// The path does not have to exist, since the data comes from the stream; it is what the finished
// resource reports as its origin. The callback is the reader's stop question, answered here with
// no every time.
std::unique_ptr<VmotResource> fileFormOf (const Bytes& bytes)
{
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    return VmotReader::readFileForm (in, "/fixture.vmot", [] { return false; });
}

// The reader gives this resource when there is something to read but no animation can be made of
// it. That is different from null, which stands for a stopped read or a path that names nothing.
bool isPlaceholder (const VmotResource& r)
{
    return r.name == "unknown" && r.version == "unknown" && r.frameImages.isEmpty() && r.frameSequence.empty()
        && r.numFrames == 0 && r.path.isEmpty();
}

// An invalid image gives the default colour, which is fully transparent. A missing picture can
// therefore be compared like any other without reading a pixel that does not exist.
juce::Colour centreOf (const juce::Image& image)
{
    return image.isValid() ? image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2) : juce::Colour();
}

/** A player in a window-sized box whose painting can be probed. */
struct ShownPlayer
{
    // Stopping the timer keeps the frame counter where a test left it, even while messages are
    // pumped.
    ShownPlayer()
    {
        player.setBounds (0, 0, 40, 40);
        player.setPlaying (false);   // ticks are driven by hand
    }

    // Runs the message loop while waiting instead of blocking, so that work meant for the message
    // thread can still be done. The result must be asserted, because the wait has a limit.
    bool waitForLoader()
    {
        return qotest::pumpMessagesUntil ([&] { return ! player.isLoading(); }, 20000);
    }

    // Paints the component into an image and takes its centre. Where the player paints nothing the
    // image stays transparent, so an alpha of 0 means that no frame was drawn.
    juce::Colour drawn() { return centreOf (player.createComponentSnapshot (player.getLocalBounds(), true, 1.0f)); }

    // Copies the name out inside the callback instead of keeping the pointer, because the resource
    // may be replaced by a later load.
    juce::String resourceName()
    {
        juce::String name ("(none)");
        player.inspectResource ([&] (const VmotResource* r)
                                { name = r != nullptr ? r->name : juce::String ("(none)"); });
        return name;
    }

    VmotPlayer player;
};

// Allows a difference of 2 in each channel for rounding when pictures are scaled and blended. The
// channels are 8-bit values that are widened to int before the subtraction, so 3 - 5 gives -2 and
// not a large positive number.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
        && std::abs (a.getBlue() - b.getBlue()) <= 2 && std::abs (a.getAlpha() - b.getAlpha()) <= 2;
}
}   // namespace

// Separates three results: a full header, a header whose fields are all 0 for a version that is
// not read, and no header at all when the magic is wrong or the data is empty.
TEST (VmotReader, HeaderFieldsPictureAndVersions)
{
    const auto archive = threeFrameArchive();
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool present;
        uint8_t version;
        // The size written in the file, reported even when the picture is too short, undecodable
        // or too wide. A size above 0 therefore does not promise a valid loading image.
        uint32_t imageSize;
        bool picture;
        int32_t value1, value2;
    };
    voicegen::VmotFileSpec wrongMagic;
    wrongMagic.magic = "VMOX";
    const auto pictureBytes = png (loadingColour);
    // Only one pixel high, so the pictures stay small in memory while their width sits exactly at
    // the limit and one pixel beyond it.
    const auto widest = voicegen::solidPng (loadingColour, VoiceBank::maximumPictureSide, 1);
    const auto tooWide = voicegen::solidPng (loadingColour, VoiceBank::maximumPictureSide + 1, 1);
    const Case cases[] = {
        { "version 1, no picture", vmotFile (archive), true, 1, 0, false, 7, -3 },
        { "version 1 with a picture", vmotFile (archive, pictureBytes), true, 1, (uint32_t) pictureBytes.size(), true,
          7, -3 },
        { "a picture of 4 bytes is not decoded", vmotFile (archive, { 0x89, 'P', 'N', 'G' }), true, 1, 4, false, 7,
          -3 },
        { "5 bytes no reader takes", vmotFile (archive, { 1, 2, 3, 4, 5 }), true, 1, 5, false, 7, -3 },
        { "a picture as wide as the limit", vmotFile (archive, widest), true, 1, (uint32_t) widest.size(), true, 7,
          -3 },
        { "a picture wider than the limit", vmotFile (archive, tooWide), true, 1, (uint32_t) tooWide.size(), false, 7,
          -3 },
        { "version 2: every field 0", vmotFile (archive, pictureBytes, 2), true, 0, 0, false, 0, 0 },
        { "another magic", voicegen::encodeVmot (wrongMagic), false, 0, 0, false, 0, 0 },
        { "nothing at all", {}, false, 0, 0, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto header = headerOf (c.bytes);
        // Fatal, because the fields are read through the pointer next. Cases that expect no header
        // end here.
        ASSERT_EQ (header != nullptr, c.present) << c.what;
        if (header == nullptr)
            continue;
        EXPECT_EQ (header->formatVersion, c.version) << c.what;
        EXPECT_EQ (header->imageSize, c.imageSize) << c.what;
        EXPECT_EQ (header->loadingImage.isValid(), c.picture) << c.what;
        EXPECT_EQ (header->headerValue1, c.value1) << c.what;
        EXPECT_EQ (header->headerValue2, c.value2) << c.what;
        if (c.picture)
        {
            EXPECT_TRUE (near (centreOf (header->loadingImage), loadingColour)) << c.what;
        }
    }
}

TEST (VmotReader, FilesCutAtEveryFieldAreRefusedWithoutOverreading)
{
    const auto picture = png (loadingColour);
    const auto full = vmotFile (threeFrameArchive(), picture);
    // Four bytes of magic, one of version, four of image size and four for each of the two header
    // values make 17. The picture comes on top, and the archive starts after it.
    const size_t headerEnd = 17 + picture.size();
    ASSERT_NE (headerOf (full), nullptr);
    for (size_t length = 0; length < full.size(); ++length)
    {
        // A real copy and not a view into the longer data, so the buffer ends exactly at the cut
        // and a read beyond it leaves the allocation.
        const Bytes cut (full.begin(), full.begin() + (std::ptrdiff_t) length);
        const auto header = headerOf (cut);
        // Compares in both directions: no header for a shorter cut, and a header from headerEnd
        // onwards, where the archive may still be empty or incomplete.
        EXPECT_EQ (header == nullptr, length < headerEnd) << "cut at " << length;
        const auto resource = fileFormOf (cut);
        // A damaged file must still give a resource, since null is kept for a stopped read. Beyond
        // the header the test asks for no more than this, because the result depends on where the
        // archive was cut.
        ASSERT_NE (resource, nullptr) << "cut at " << length;
        if (length < headerEnd)
        {
            EXPECT_TRUE (isPlaceholder (*resource)) << "cut at " << length;   // the archive cannot be found
        }
    }
}

TEST (VmotReader, AnImageSizeBeyondTheFileIsRefusedBeforeAllocating)
{
    // Read as signed 32-bit numbers the first two are -1 and -2147483648, which would slip past a
    // test that only looks for sizes that are too large. The third is positive in either reading
    // but more than the small fixture holds.
    for (const uint32_t size : { 0xffffffffu, 0x80000000u, 1000000u })
    {
        voicegen::VmotFileSpec spec;
        // Declares a size that does not match the picture, which is still written in its true
        // length.
        spec.imageSizeField = size;
        spec.loadingPicture = png (loadingColour);
        spec.archive = threeFrameArchive();
        const auto bytes = voicegen::encodeVmot (spec);
        EXPECT_EQ (headerOf (bytes), nullptr) << size;
        const auto resource = fileFormOf (bytes);
        ASSERT_NE (resource, nullptr);
        EXPECT_TRUE (isPlaceholder (*resource)) << size;
    }
}

TEST (VmotReader, FileFormReadsFramesByNameAndOtherwiseGivesThePlaceholder)
{
    voicegen::VmotFrameList gap;   // three names, the second missing from the archive
    gap.numFrames = 3;
    gap.frameImages = { "a.png", "missing.png", "c.png" };
    gap.frameSequence = { 0, 1 };
    const auto gapArchive =
        archiveOf (gap, { { "a.png", png (juce::Colours::red) }, { "c.png", png (juce::Colours::blue) } });

    // Here the picture is in the archive but its three bytes are no image. It becomes an invalid
    // frame at index 0 and c.png stays at 1. A name that is not in the archive adds nothing
    // instead, so the frames after it move down by one.
    voicegen::VmotFrameList undecodable;
    undecodable.numFrames = 2;
    undecodable.frameImages = { "bad.png", "c.png" };
    undecodable.frameSequence = { 1 };
    const auto undecodableArchive =
        archiveOf (undecodable, { { "bad.png", { 1, 2, 3 } }, { "c.png", png (juce::Colours::blue) } });

    // A frame list with one value written differently, as the only entry of an archive.
    const auto listWith = [] (const char* from, const char* to)
    {
        voicegen::VmotFrameList list;
        list.numFrames = 1;
        // An index that is easy to find in the JSON text, so that a case can swap it for another
        // value. No picture is needed, because such a list must be refused before its frames
        // matter.
        list.frameSequence = { 7777 };
        const auto json = juce::String (voicegen::frameListJson (list)).replace (from, to);
        return voicegen::zipArchive (
            { { "sequence.json", Bytes (json.toRawUTF8(), json.toRawUTF8() + json.getNumBytesAsUTF8()) } });
    };

    voicegen::VmotFileSpec noMagic;   // any four bytes, then the archive
    noMagic.magic = "ZZZZ";
    const auto noMagicBytes = [&]
    {
        // Any four bytes that are not the magic. There is no version or image size after them, so
        // the archive has to be read from offset 4.
        Bytes b { 'Z', 'Z', 'Z', 'Z' };
        const auto a = threeFrameArchive();
        b.insert (b.end(), a.begin(), a.end());
        return b;
    }();

    struct Case
    {
        const char* what;
        Bytes bytes;
        bool placeholder;
        int frames;
        // The default colour marks a frame that must exist but hold no valid image.
        std::vector<juce::Colour> colours;
    };
    // Numbers out of range must refuse the whole list and not be cut down: 4294967296 is 2^32, and
    // its low 32 bits are 0, which would pass for a proper index. The list also counts only at the
    // top of the archive, so the same file in a subfolder gives the placeholder.
    const Case cases[] = {
        { "three frames",
          vmotFile (threeFrameArchive()),
          false,
          3,
          { juce::Colours::red, juce::Colours::lime, juce::Colours::blue } },
        { "a missing picture adds no frame",
          vmotFile (gapArchive),
          false,
          2,
          { juce::Colours::red, juce::Colours::blue } },
        { "an undecodable picture keeps its place",
          vmotFile (undecodableArchive),
          false,
          2,
          { juce::Colour(), juce::Colours::blue } },
        { "no magic: the archive from the fifth byte",
          noMagicBytes,
          false,
          3,
          { juce::Colours::red, juce::Colours::lime, juce::Colours::blue } },
        { "version 2", vmotFile (threeFrameArchive(), {}, 2), true, 0, {} },
        { "frame list in a subfolder", vmotFile (archiveOf (gap, {}, "anim/sequence.json")), true, 0, {} },
        { "frame list that is an array",
          vmotFile (voicegen::zipArchive ({ { "sequence.json", { '[', ']' } } })),
          true,
          0,
          {} },
        { "frame list that is no JSON",
          vmotFile (voicegen::zipArchive ({ { "sequence.json", { '{', '"' } } })),
          true,
          0,
          {} },
        { "a number beyond 32 bits", vmotFile (listWith ("\"fps\": 24", "\"fps\": 1e12")), true, 0, {} },
        { "a frame index beyond 32 bits", vmotFile (listWith ("7777", "4294967296")), true, 0, {} },
        { "a count as text beyond 64 bits",
          vmotFile (listWith ("\"num_frames\": 1", "\"num_frames\": \"99999999999999999999\"")),
          true,
          0,
          {} },
        { "a frame list nested too deeply",
          vmotFile (listWith ("7777", (std::string (300, '[') + std::string (300, ']')).c_str())),
          true,
          0,
          {} },
        { "no archive", vmotFile ({ 1, 2, 3, 4 }), true, 0, {} },
    };
    for (const auto& c : cases)
    {
        const auto r = fileFormOf (c.bytes);
        ASSERT_NE (r, nullptr) << c.what;
        EXPECT_EQ (isPlaceholder (*r), c.placeholder) << c.what;
        // Must stop the test when it fails, because the loop below indexes both the frames and the
        // expected colours up to this count.
        ASSERT_EQ (r->frameImages.size(), c.frames) << c.what;
        for (int i = 0; i < c.frames; ++i)
        {
            const auto& colour = c.colours[(size_t) i];
            if (colour == juce::Colour())
            {
                EXPECT_FALSE (r->frameImages[i].isValid()) << c.what;
            }
            else
            {
                EXPECT_TRUE (near (centreOf (r->frameImages[i]), colour)) << c.what << " frame " << i;
            }
        }
        if (! c.placeholder)
        {
            // These values come from the defaults of the frame list writer, apart from the path,
            // which is the one passed in by fileFormOf.
            EXPECT_EQ (r->name, "synthetic") << c.what;
            EXPECT_EQ (r->version, "1.0.0") << c.what;
            EXPECT_EQ (r->fps, 24) << c.what;
            EXPECT_EQ (r->path, "/fixture.vmot") << c.what;
        }
    }
}

TEST (VmotReader, FolderFormKeepsFramesInsideTheFolder)
{
    Scratch scratch;
    const auto folder = scratch.folder.getChildFile ("anim");
    // A real, readable picture beside the folder. The two names that lead to it must be skipped
    // because of where it lies, not because nothing is there.
    scratch.write ("outside.png", png (juce::Colours::yellow));
    scratch.write ("anim/loading.png", png (loadingColour));
    scratch.write ("anim/a.png", png (juce::Colours::red));
    scratch.write ("anim/sub/b.png", png (juce::Colours::blue));
    voicegen::VmotFrameList list;
    list.numFrames = 2;
    // Seven names, of which two may become frames: a.png and sub/b.png. The others step out
    // through the parent, give an absolute path, name a missing file, name a folder, or are empty
    // and so name no file at all.
    list.frameImages = {
        "a.png",     "../outside.png", scratch.folder.getChildFile ("outside.png").getFullPathName().toStdString(),
        "sub/b.png", "missing.png",    "sub",
        ""
    };
    list.frameSequence = { 0, 1 };
    const auto json = voicegen::frameListJson (list);
    scratch.write ("anim/sequence.json", Bytes (json.begin(), json.end()));

    const auto r = VmotReader::readResource (folder.getFullPathName(), [] { return false; });
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->name, "synthetic");
    ASSERT_EQ (r->frameImages.size(), 2) << "only the two pictures inside the folder";
    EXPECT_TRUE (near (centreOf (r->frameImages[0]), juce::Colours::red));
    // The second frame comes from the fourth name, since skipped names leave no gap in the list of
    // frames.
    EXPECT_TRUE (near (centreOf (r->frameImages[1]), juce::Colours::blue));
    EXPECT_TRUE (near (centreOf (r->loadingImage), loadingColour));
    // A folder has no file header to take a version from, so the field stays 0. Its loading
    // picture comes from loading.png instead.
    EXPECT_EQ (r->formatVersion, 0);

    // The folder and its pictures are still there, so the read yields the placeholder. Compare
    // this with the next check, where the path itself does not exist and the result is null.
    folder.getChildFile ("sequence.json").deleteFile();
    const auto withoutList = VmotReader::readResource (folder.getFullPathName(), [] { return false; });
    ASSERT_NE (withoutList, nullptr);
    EXPECT_TRUE (isPlaceholder (*withoutList));

    EXPECT_EQ (
        VmotReader::readResource (scratch.folder.getChildFile ("nothing").getFullPathName(), [] { return false; }),
        nullptr)
        << "a path that names nothing gives nothing to hand over";
    EXPECT_EQ (VmotReader::readResource ({}, [] { return false; }), nullptr);
}

TEST (VmotReader, AStopRequestAbandonsTheRead)
{
    const auto bytes = vmotFile (threeFrameArchive());
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    int asked = 0;
    // The callback says no the first time and yes from the second, so the read is under way when
    // it is told to stop. It must then give null and not the placeholder, so that a caller can
    // tell an abandoned read from a bad file.
    EXPECT_EQ (VmotReader::readFileForm (in, "/x", [&] { return ++asked > 1; }), nullptr);
}

TEST (VmotPlayer, LoadsAFileShowsItsFramesAndTicksThroughTheCycle)
{
    Scratch scratch;
    ShownPlayer shown;
    auto& player = shown.player;
    EXPECT_EQ (player.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_FALSE (player.getProgressBar().isVisible());
    // The bar spans the full width and takes the bottom two pixels: 40 - 2 = 38.
    EXPECT_EQ (player.getProgressBar().getBounds(), juce::Rectangle<int> (0, 38, 40, 2));

    // Version 1 with a 0-byte picture: no loading picture, and the frames play.
    const auto file = scratch.write ("a.vmot", vmotFile (threeFrameArchive()));
    player.load (file.getFullPathName());
    // Checked before waiting, because load reads the header itself and leaves only the frames to
    // the loader.
    ASSERT_NE (player.getHeader(), nullptr);
    EXPECT_FALSE (player.getLoadingImage().isValid());
    ASSERT_TRUE (shown.waitForLoader());
    EXPECT_EQ (shown.resourceName(), "synthetic");

    // One entry more than there are frames, so the last pass shows the return to the first.
    const juce::Colour cycle[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::red };
    for (int tick = 0; tick < 4; ++tick)
    {
        EXPECT_EQ (player.getFrameCounter(), (uint32_t) (tick % 3));
        EXPECT_TRUE (near (shown.drawn(), cycle[tick])) << "tick " << tick;
        // Progress is the counter divided by the number of frames less one: 0, 1/2 and 2/2 over
        // the three frames, then 0 again.
        EXPECT_DOUBLE_EQ (player.getPlaybackProgress(), (tick % 3) / 2.0);
        player.timerCallback();
    }

    player.setPlaying (true);
    EXPECT_EQ (player.getFrameCounter(), 0u) << "setting the playing state rewinds";
    // Moves the counter to 1 so that the rewind can be seen. No messages are pumped in this
    // stretch, so the running timer cannot add a tick of its own.
    player.timerCallback();
    player.setPlaying (true);
    EXPECT_EQ (player.getFrameCounter(), 0u) << "even while playing";
    EXPECT_TRUE (player.isTimerRunning());
    // The interval is 1000 ms divided by 24 frames per second, 41.67, with the fraction dropped.
    EXPECT_EQ (player.getTimerInterval(), 41);
    player.setPlaying (false);
    EXPECT_FALSE (player.isTimerRunning());
}

TEST (VmotPlayer, ShortSequencesEmptyCyclesAndOneFrame)
{
    Scratch scratch;
    struct Case
    {
        const char* what;
        // The length of the cycle in ticks. It need not match the length of the sequence, and
        // these cases look at what happens when the two differ.
        int numFrames;
        std::vector<int> sequence;
        std::vector<bool> drawnAtTick;   // ticks 0, 1, ...
        std::vector<uint32_t> counterAtTick;
    };
    // The counter runs from 0 to numFrames - 1 and is then used as an index into the sequence.
    // With 10 ticks and 8 entries, counters 8 and 9 find no entry, and tick 10 is back at 0. In
    // the last case the entries exist, but 5 and -1 name none of the three pictures.
    const Case cases[] = {
        { "10 ticks over 8 entries: ticks 8 and 9 draw nothing, then it wraps",
          10,
          { 0, 1, 2, 0, 1, 2, 0, 1 },
          { true, true, true, true, true, true, true, true, false, false, true },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0 } },
        { "num_frames 0: the counter stays and the first entry shows every tick",
          0,
          { 2, 1 },
          { true, true, true },
          { 0, 0, 0 } },
        { "an index outside the pictures draws nothing", 2, { 5, -1 }, { false, false, false }, { 0, 1, 0 } },
    };
    for (const auto& c : cases)
    {
        voicegen::VmotFrameList list;
        list.numFrames = c.numFrames;
        list.frameImages = { "a.png", "b.png", "c.png" };
        list.frameSequence = c.sequence;
        // Every pass overwrites the same file. That works because the player of the previous pass
        // is destroyed at the end of its iteration.
        const auto file = scratch.write ("s.vmot",
                                         vmotFile (archiveOf (list,
                                                              { { "a.png", png (juce::Colours::red) },
                                                                { "b.png", png (juce::Colours::lime) },
                                                                { "c.png", png (juce::Colours::blue) } })));
        ShownPlayer shown;
        shown.player.load (file.getFullPathName());
        ASSERT_TRUE (shown.waitForLoader());
        for (size_t tick = 0; tick < c.drawnAtTick.size(); ++tick)
        {
            EXPECT_EQ (shown.player.getFrameCounter(), c.counterAtTick[tick]) << c.what << " tick " << tick;
            EXPECT_EQ (shown.drawn().getAlpha() != 0, c.drawnAtTick[tick]) << c.what << " tick " << tick;
            shown.player.timerCallback();
        }
    }

    // One frame: a cycle of one tick has no progress to show.
    voicegen::VmotFrameList one;
    // Dividing the counter by the number of frames less one would mean 0 / 0 here, so the progress
    // has to be a plain 0.
    one.numFrames = 1;
    one.frameImages = { "a.png" };
    one.frameSequence = { 0 };
    const auto file = scratch.write ("one.vmot", vmotFile (archiveOf (one, { { "a.png", png (juce::Colours::red) } })));
    ShownPlayer shown;
    shown.player.load (file.getFullPathName());
    ASSERT_TRUE (shown.waitForLoader());
    for (int tick = 0; tick < 3; ++tick)
    {
        EXPECT_TRUE (near (shown.drawn(), juce::Colours::red));
        EXPECT_EQ (shown.player.getPlaybackProgress(), 0.0);
        shown.player.timerCallback();
    }
}

TEST (VmotPlayer, OtherVersionsNothingThereAndNoAnimation)
{
    Scratch scratch;
    ShownPlayer shown;
    auto& player = shown.player;
    const auto good = scratch.write ("good.vmot", vmotFile (threeFrameArchive(), png (loadingColour)));
    // The steps share one player, because each looks at what the previous load left in place.
    player.load (good.getFullPathName());
    EXPECT_TRUE (near (centreOf (player.getLoadingImage()), loadingColour)) << "the header's picture at once";
    ASSERT_TRUE (shown.waitForLoader());

    // A path that names nothing: no header, no hand-over, the animation goes on.
    player.load (scratch.folder.getChildFile ("nothing.vmot").getFullPathName());
    EXPECT_EQ (player.getHeader(), nullptr);
    EXPECT_TRUE (near (centreOf (player.getLoadingImage()), loadingColour)) << "the owner's picture stays";
    // Waiting matters even though nothing should arrive: a wrong hand-over by the loader would
    // otherwise go unnoticed.
    ASSERT_TRUE (shown.waitForLoader());
    EXPECT_EQ (shown.resourceName(), "synthetic");
    // Still the first frame, as no tick has been made since the animation was loaded.
    EXPECT_TRUE (near (shown.drawn(), juce::Colours::red));

    // Version 2: an all-zero header empties the loading picture at once; the placeholder draws nothing.
    const auto newer = scratch.write ("newer.vmot", vmotFile (threeFrameArchive(), png (loadingColour), 2));
    player.load (newer.getFullPathName());
    ASSERT_NE (player.getHeader(), nullptr);
    // The file's version byte is 2, yet the header reports 0, like its other fields. The version
    // number therefore cannot be used to recognise a newer file.
    EXPECT_EQ (player.getHeader()->formatVersion, 0);
    EXPECT_FALSE (player.getLoadingImage().isValid());
    ASSERT_TRUE (shown.waitForLoader());
    EXPECT_EQ (shown.resourceName(), "unknown");
    EXPECT_EQ (shown.drawn().getAlpha(), 0);

    // The owner clears the animation when the style has none.
    player.resetResource (nullptr);
    EXPECT_EQ (shown.resourceName(), "(none)");
    // A tick must also be possible when there is no animation to step.
    player.timerCallback();
    EXPECT_EQ (shown.drawn().getAlpha(), 0);
}

TEST (VmotPlayer, APaintDuringTheHandOverDrawsNothing)
{
    Scratch scratch;
    ShownPlayer shown;
    const auto file = scratch.write ("a.vmot", vmotFile (threeFrameArchive()));
    shown.player.load (file.getFullPathName());
    ASSERT_TRUE (shown.waitForLoader());
    {
        // The test holds the lock on the thread that also paints and ticks. Both must only try the
        // lock and give up: waiting for a std::mutex that the same thread already owns would hang
        // or worse. The inner block releases it before the last check.
        std::lock_guard<std::mutex> handOver (shown.player.getResourceLock());
        EXPECT_EQ (shown.drawn().getAlpha(), 0);
        shown.player.timerCallback();   // skipped, not waited for
        EXPECT_EQ (shown.player.getFrameCounter(), 0u);
    }
    // The missed tick left the counter at 0, so the first frame appears as soon as the lock is
    // free.
    EXPECT_TRUE (near (shown.drawn(), juce::Colours::red));
}

TEST (VmotPlayer, ReloadAndDestroyDuringASlowLoadStopTheLoaderCooperatively)
{
    // Declared first so that it is alive for every load and every destruction below. JUCE logs a
    // message about killing a thread when one has not ended in the time allowed and is stopped by
    // force, and the last check looks for it.
    qotest::CapturingLogger logger;

    Scratch scratch;
    // Thousands of frames (one small picture under many names, stored): slow to decode, quick to write.
    voicegen::VmotFrameList many;
    many.numFrames = 4000;
    Entries pictures;
    const auto picture = png (juce::Colours::red);
    for (int i = 0; i < many.numFrames; ++i)
    {
        many.frameImages.push_back (("f" + juce::String (i)).toStdString());
        pictures.emplace_back (many.frameImages.back(), picture);
    }
    // Made after the loop, because the list must already hold all its picture names when it is
    // turned into text.
    const auto json = voicegen::frameListJson (many);
    pictures.insert (pictures.begin(), { "sequence.json", Bytes (json.begin(), json.end()) });
    const auto slow = scratch.write ("slow.vmot", vmotFile (voicegen::zipArchive (pictures, false)));
    const auto quick = scratch.write ("quick.vmot", vmotFile (threeFrameArchive()));

    {
        ShownPlayer shown;
        shown.player.load (slow.getFullPathName());
        EXPECT_TRUE (shown.player.isLoading());
        qotest::pumpMessages (20);   // most likely still reading its frames; a quick machine may have finished
        // Loading a path that names nothing waits for the slow run to stop; that run hands nothing over, and
        // neither does the new one.
        shown.player.load (scratch.folder.getChildFile ("nothing.vmot").getFullPathName());
        // The load of the missing path also ends with no resource, so a name other than "(none)"
        // would mean that the stopped run had still handed its frames over.
        ASSERT_TRUE (shown.waitForLoader());
        EXPECT_EQ (shown.resourceName(), "(none)");

        shown.player.load (slow.getFullPathName());
        qotest::pumpMessages (10);
        shown.player.load (quick.getFullPathName());
        ASSERT_TRUE (shown.waitForLoader());
        // Starts at -1 so that no animation can be told from one without frames. The slow file
        // would give 4000 and the quick one gives 3.
        int frames = -1;
        shown.player.inspectResource ([&] (const VmotResource* r)
                                      { frames = r != nullptr ? r->frameImages.size() : -1; });
        EXPECT_EQ (frames, 3) << "the quick animation, read after the stopped one";
    }
    // Waits of 0, 5 and 10 put the destruction at different points of the load, from right after
    // its start to some way into the frames.
    for (int i = 0; i < 3; ++i)
    {
        ShownPlayer shown;
        shown.player.load (slow.getFullPathName());
        qotest::pumpMessages (5 * i);
    }   // destroyed while loading

    // Comes after every player is gone, so that it covers the stops made by destruction as well as
    // those made by a new load.
    EXPECT_FALSE (logger.mentions ("killing thread")) << logger.text();
}

TEST (VmotPlayer, LipSyncSourceIsTheOneInterfaceWithItsTwoValues)
{
    // A minimal source that fills in both inherited values when asked, as a lip-sync provider
    // would.
    struct Source : VmotPlayer::LipSyncSource
    {
        void getLipSyncPhonemes() override
        {
            phonemes = "k-a";
            level = 0.5f;
        }
    } source;
    // Fails at compile time if the player declares an interface of its own under this name, in
    // which case a source written for one would not fit the other.
    static_assert (std::is_same_v<VmotPlayer::LipSyncSource, VoiceBank::LipSyncSource>);
    // Calling through the base shows that the override is reached and that its results land in the
    // fields a holder of the interface can see.
    VmotPlayer::LipSyncSource& base = source;
    EXPECT_EQ (base.phonemes, juce::String());
    base.getLipSyncPhonemes();
    EXPECT_EQ (base.phonemes, "k-a");
    // Exact comparison is fine here because 0.5 has an exact binary form.
    EXPECT_EQ (base.level, 0.5f);
}
