/*
 * Plays a flip-book animation: a background thread reads it, a timer steps a counter, and painting
 * looks the counter up in the frame sequence to find the picture to draw. `load` ends any earlier
 * run, reads the header on the calling thread and starts the loader, whose `run` passes its result
 * to `resetResource`. Both threads reach the animation, so it is read and swapped under `lock`;
 * the loader's path is set only after its thread has ended.
 */
#include "voicebank/VmotPlayer.h"

namespace VoiceBank
{
VmotPlayer::AsyncFileLoader::AsyncFileLoader (VmotPlayer& player)
    : juce::Thread ("Vmot Resource Load Thread")
    , owner (player)
{
}

VmotPlayer::AsyncFileLoader::~AsyncFileLoader()
{
    stopAndWait();
}

void VmotPlayer::AsyncFileLoader::stopAndWait()
{
    // Never the framework's stopThread: it kills a thread that misses its time-out, perhaps holding the lock.
    signalThreadShouldExit();
    // -1 waits without limit. The caller must not hold the player's lock: the thread may be
    // waiting for it in `resetResource`, and neither would go on.
    waitForThreadToExit (-1);
}

void VmotPlayer::AsyncFileLoader::run()
{
    auto result = VmotReader::readResource (path, [this] { return threadShouldExit(); });
    if (result == nullptr || threadShouldExit())
        return;   // nothing to hand over, or the owner is loading anew or going away
    owner.resetResource (std::move (result));
    path = {};
}

//==============================================================================
VmotPlayer::VmotPlayer()
{
    loader = std::make_unique<AsyncFileLoader> (*this);
    // The bar keeps a reference to `playbackProgress`, so `paint` moves it just by assigning the
    // value.
    progressBar = std::make_unique<juce::ProgressBar> (playbackProgress);
    progressBar->setAlpha (0.75f);
    addChildComponent (*progressBar);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    startTimer (tickIntervalMs);
}

VmotPlayer::~VmotPlayer()
{
    stopTimer();
    // `lock` is declared after `loader` and so is destroyed before it, yet a finishing run still
    // takes it; the thread must therefore end here.
    loader->stopAndWait();
}

void VmotPlayer::load (const juce::String& path)
{
    loader->stopAndWait();
    loader->path = path;

    header.reset();
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
    {
        const juce::File file (path);
        if (file.existsAsFile() && file.hasReadAccess())
        {
            juce::FileInputStream in (file);
            if (in.openedOk())
                header = VmotReader::readHeader (in);
        }
    }

    // Without a header, as for a folder, the earlier picture stays; a header without a picture
    // clears it.
    if (header != nullptr && header->loadingImage != loadingImage)
    {
        loadingImage = header->loadingImage;
        repaint();
    }
    loader->startThread();
}

void VmotPlayer::stopLoading()
{
    loader->stopAndWait();
}

void VmotPlayer::resetResource (std::unique_ptr<VmotResource> newResource)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        resource.swap (newResource);
    }
    newResource.reset();   // the previous animation, freed outside the lock
}

void VmotPlayer::setLoadingImage (const juce::Image& image)
{
    if (image != loadingImage)
    {
        loadingImage = image;
        repaint();
    }
}

void VmotPlayer::setImagePlacement (juce::RectanglePlacement placement)
{
    if (placement != imagePlacement)
    {
        imagePlacement = placement;
        repaint();
    }
}

void VmotPlayer::setPlaying (bool shouldPlay)
{
    frameCounter = 0;
    if (shouldPlay)
        startTimer (tickIntervalMs);
    else
        stopTimer();
}

void VmotPlayer::mouseDown (const juce::MouseEvent&) {}

void VmotPlayer::timerCallback()
{
    std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (! guard.owns_lock() || resource == nullptr)
        return;
    // With numFrames 3 the counter runs 0, 1, 2, 0; with 1 it stays at 0.
    const uint32_t next = frameCounter + 1;
    frameCounter = next < (uint32_t) resource->numFrames ? next : 0;
    repaint();
}

void VmotPlayer::paint (juce::Graphics& g)
{
    std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (! guard.owns_lock())
        return;   // a hand-over is under way: nothing this time rather than half of it

    const auto area = getLocalBounds().toFloat();
    if (loader->isThreadRunning() && loadingImage.isValid())
        g.drawImage (loadingImage, area, imagePlacement);

    if (resource == nullptr || resource->frameImages.isEmpty() || frameCounter >= resource->frameSequence.size())
        return;
    // The counter counts ticks, not pictures: with the sequence 0, 0, 1, tick 2 draws picture 1.
    // The index comes from the file, hence the range check.
    const int index = resource->frameSequence[frameCounter];
    if (juce::isPositiveAndBelow (index, resource->frameImages.size()))
    {
        const auto& frame = resource->frameImages.getReference (index);
        if (frame.isValid())
            g.drawImage (frame, area, imagePlacement);
    }
    // A cycle of one tick (or none) has no progress to show.
    playbackProgress = resource->numFrames > 1 ? (double) frameCounter / ((double) resource->numFrames - 1.0) : 0.0;
}

void VmotPlayer::resized()
{
    // A height of 200 puts the bar at 190, 10 pixels high.
    const int y = (int) ((float) getHeight() * 0.95f);
    progressBar->setBounds (0, y, getWidth(), std::max (getHeight() - y, 0));
}

void VmotPlayer::inspectResource (const std::function<void (const VmotResource*)>& inspect)
{
    std::lock_guard<std::mutex> guard (lock);
    // `inspect` must not call anything that takes the lock, such as `resetResource`, nor keep the
    // pointer: a later hand-over frees the animation.
    inspect (resource.get());
}
}   // namespace VoiceBank
