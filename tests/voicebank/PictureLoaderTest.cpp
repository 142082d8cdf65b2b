// The picture reading behind the picker's cards: a loader whose reading thread hangs in a file read goes at once,
// delivers nothing afterwards and keeps nothing of its owner, and its thread is joined once the read returns; a
// file that never ends is read no further than the size limit.
#include "voicebank/PictureLoader.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
juce::File writeSolidPng (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 8, 8, false);
    image.clear (image.getBounds(), colour);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** Opens the pipe's writing end once its reader has opened the other: -1 while nobody reads it. */
int openWriterOnceRead (const juce::File& pipe)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) qotest::kPatientWaitMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            return fd;
        std::this_thread::yield();
    }
    return -1;
}

/** Whether the pictures' reading thread sits in a read call (which the pipe holds until a byte or the end). */
bool readerWaitsInRead()
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "Bank Pictures"
            && task.getChildFile ("syscall").loadFileAsString().upToFirstOccurrenceOf (" ", false, false)
                   == juce::String (SYS_read))
            return true;
    return false;
}

bool waitForReadersToEnd()
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) qotest::kPatientWaitMs;
    while (VoiceBank::PictureLoader::getNumReadersLeftRunning() > 0)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}
}   // namespace

TEST (PictureLoader, GoesAtOnceWhileItsThreadHangsInAReadAndTheThreadIsJoinedWhenTheReadReturns)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto picture = writeSolidPng (folder.getFile().getChildFile ("red.png"), juce::Colours::red);
    const auto pipe = folder.getFile().getChildFile ("hangs.png");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    struct Seen
    {
        int deliveries = 0;
        bool loaderGone = false, deliveredAfterwards = false;
    };
    auto seen = std::make_shared<Seen>();
    auto loader = std::make_unique<VoiceBank::PictureLoader> (
        [seen] (int, int, const juce::Image&)
        {
            ++seen->deliveries;
            seen->deliveredAfterwards |= seen->loaderGone;
        });

    // A picture read and delivered first, so the thread is known to run; then the pipe, whose open waits for a
    // writer and whose read then waits for bytes that never come while the writing end stays open.
    loader->load (1, { picture.getFullPathName() });
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return seen->deliveries == 1; }, qotest::kPatientWaitMs));
    loader->load (2, { pipe.getFullPathName(), picture.getFullPathName() });
    std::atomic<int> writerFd { openWriterOnceRead (pipe) };
    struct CloseAtEnd   // a failed check leaves no read hanging for the process's end to wait for
    {
        std::atomic<int>& fd;
        ~CloseAtEnd()
        {
            if (const int open = fd.exchange (-1); open >= 0)
                ::close (open);
        }
    } closeAtEnd { writerFd };
    ASSERT_GE (writerFd.load(), 0) << "the reading thread never opened the pipe";
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) qotest::kPatientWaitMs;
    while (! readerWaitsInRead() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE (readerWaitsInRead()) << "the reading thread never waited in the pipe's read";

    // If the loader's end waited for the read, this closes the pipe after a minute so that the test fails
    // instead of hanging.
    std::atomic<bool> loaderGone { false };
    std::thread watchdog ([&]
                          {
                              const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
                              while (! loaderGone.load() && juce::Time::getMillisecondCounter() < giveUp)
                                  std::this_thread::yield();
                              if (const int open = loaderGone.load() ? -1 : writerFd.exchange (-1); open >= 0)
                                  ::close (open);
                          });

    loader.reset();
    loaderGone = true;
    seen->loaderGone = true;
    watchdog.join();
    ASSERT_NE (writerFd.load(), -1) << "the loader waited for the hanging read";
    EXPECT_EQ (VoiceBank::PictureLoader::getNumReadersLeftRunning(), 1) << "its thread is still in the read";
    EXPECT_EQ (seen.use_count(), 1) << "the reader kept the owner's delivery";

    // The read returns (the writer leaves without a byte): the thread ends without delivering and is joined.
    ::close (writerFd.exchange (-1));
    EXPECT_TRUE (waitForReadersToEnd());
    qotest::pumpMessages (50);
    EXPECT_FALSE (seen->deliveredAfterwards);
    EXPECT_EQ (seen->deliveries, 1);

    // A new loader on the same files still works.
    int delivered = 0;
    {
        VoiceBank::PictureLoader next ([&] (int, int, const juce::Image& image) { delivered += image.isValid(); });
        next.load (1, { picture.getFullPathName(), picture.getFullPathName() });
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return delivered == 2; }, qotest::kPatientWaitMs));
        EXPECT_EQ (next.getNumDecodes(), 1);
    }
    EXPECT_TRUE (waitForReadersToEnd());
}

TEST (PictureFiles, AFileThatNeverEndsIsReadNoFurtherThanTheLimit)
{
    // A device reports no size and never runs out of bytes.
    const juce::String endless ("/dev/zero");
    ASSERT_TRUE (juce::File (endless).exists());
    EXPECT_FALSE (VoiceBank::readPictureFile (endless).isValid());
    VoiceBank::PictureCache cache;
    EXPECT_FALSE (cache.get (endless).isValid());

    // A read given up on leaves no picture, and the file is read again when asked once more.
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto picture = writeSolidPng (folder.getFile().getChildFile ("blue.png"), juce::Colours::blue);
    const std::atomic<bool> abandon { true };
    EXPECT_FALSE (cache.get (picture.getFullPathName(), &abandon).isValid());
    const auto read = cache.get (picture.getFullPathName());
    ASSERT_TRUE (read.isValid());
    EXPECT_EQ (read.getPixelAt (3, 3), juce::Colours::blue);
}
