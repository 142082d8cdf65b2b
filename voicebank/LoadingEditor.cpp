/*
 * Turns a click in the list into shown details and, on request, a load. The click only writes two
 * juce::Value objects; their change callback later looks the pair up, copies the match while
 * holding the store lock, and fills the picture and labels once the lock is released. The load
 * button is enabled only by a lookup that found its pair, and it hands the same two GUIDs to the
 * processor.
 */
#include "voicebank/LoadingEditor.h"

namespace VoiceBank
{
namespace
{
/** trunc (base + size × fraction) in single precision. */
int part (int base, int size, float fraction)
{
    // The product is cut to a whole number before the base is added: base 8, size 105 and fraction
    // 0.5 give 52.5, then 52, then 60.
    return base + (int) ((float) size * fraction);
}

juce::Rectangle<int> fromCorners (int left, int top, int right, int bottom)
{
    // Edges rather than widths let neighbours meet: a label ending at 0.2 and one starting at 0.2
    // get the same pixel, however it was rounded.
    return juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);
}
}   // namespace

LoadingEditor::SingerStyleInfoView::SingerStyleInfoView()
{
    group.setText ("Singer Style Information");
    addAndMakeVisible (group);
    addAndMakeVisible (image);
    for (auto* label : { &nameLabel, &timbreLabel, &pitchLabel, &timingLabel, &detailLabel })
        addAndMakeVisible (*label);
}

void LoadingEditor::SingerStyleInfoView::resized()
{
    group.setBounds (getLocalBounds());
    const auto g = group.getBounds();
    const int X = g.getX() + 8, Y = g.getY() + 16;
    // Keeps 8 pixels free at each side and 16 at top and bottom; a view smaller than those margins
    // gets extent 0, not a negative one.
    const int w = std::max (0, g.getWidth() - 16), h = std::max (0, g.getHeight() - 32);
    auto place = [&] (juce::Component& c, float l, float t, float r, float b)
    { c.setBounds (fromCorners (part (X, w, l), part (Y, h, t), part (X, w, r), part (Y, h, b))); };
    place (image, 0.1f, 0.1f, 0.4f, 0.9f);
    place (nameLabel, 0.5f, 0.1f, 0.9f, 0.2f);
    place (timbreLabel, 0.5f, 0.2f, 0.9f, 0.3f);
    place (pitchLabel, 0.5f, 0.3f, 0.9f, 0.4f);
    place (timingLabel, 0.5f, 0.4f, 0.9f, 0.5f);
    place (detailLabel, 0.5f, 0.5f, 0.9f, 0.9f);
}

//==============================================================================
LoadingEditor::LoadingEditor (LoadingProcessor& processor)
    : loadingProcessor (processor)
    , selectedVdefGuid (juce::String())
    , selectedSingerStyleGuid (juce::String())
{
    // JUCE delivers these callbacks later through the message loop, so none arrives while the
    // children below are still missing.
    selectedVdefGuid.addListener (this);
    selectedSingerStyleGuid.addListener (this);

    const juce::Component::SafePointer<LoadingEditor> safe (this);
    scanButton = std::make_unique<juce::TextButton>();
    scanButton->setButtonText ("Scan VoiceBank");
    scanButton->onClick = [safe]
    {
        if (safe != nullptr)
            safe->scan();
    };
    addAndMakeVisible (*scanButton);

    loadButton = std::make_unique<juce::TextButton>();
    loadButton->setButtonText ("Load Singer Style");
    loadButton->onClick = [safe]
    {
        if (safe != nullptr)
            safe->load();
    };
    addAndMakeVisible (*loadButton);

    listViewer = std::make_unique<VoiceBankListViewer> (loadingProcessor);
    addAndMakeVisible (*listViewer);

    infoView = std::make_unique<SingerStyleInfoView>();
    addAndMakeVisible (*infoView);

    listViewer->addListener (this);
    loadButton->setEnabled (false);
}

LoadingEditor::~LoadingEditor()
{
    // Listeners are removed first, so that no callback reaches the editor while its children are
    // being deleted.
    listViewer->removeListener (this);
    selectedVdefGuid.removeListener (this);
    selectedSingerStyleGuid.removeListener (this);
    infoView.reset();
    listViewer.reset();
    loadButton.reset();
    scanButton.reset();
}

void LoadingEditor::scan()
{
    // The safe pointer is made here, on the message thread; the scan thread only copies it into the post.
    const juce::Component::SafePointer<LoadingEditor> safe (this);
    // A refused start stores no callback, so the click then has no effect. Otherwise the callback
    // runs on the scan thread, after the new store is in place.
    loadingProcessor.startScan (
        [safe] (bool cancelled, bool failed)
        {
            // Refreshing the list touches components, so it is left to the message thread; the
            // editor may be deleted before the post arrives, which turns the pointer null.
            juce::MessageManager::callAsync (
                [safe, cancelled, failed]
                {
                    if (safe != nullptr && ! cancelled && ! failed)
                        safe->listViewer->refresh();
                });
        });
}

void LoadingEditor::load()
{
    loadingProcessor.loadSingerStyle (selectedVdefGuid.toString(), selectedSingerStyleGuid.toString(), true,
                                      [] (bool, bool) {});
}

void LoadingEditor::singerStyleClicked (const juce::String& vdefGuid, const juce::String& singerStyleGuid)
{
    // Both values are set before either callback is delivered, so each lookup sees the complete
    // pair. A first pick changes both and causes two lookups; writing an equal value causes none.
    selectedVdefGuid = vdefGuid;
    selectedSingerStyleGuid = singerStyleGuid;
}

void LoadingEditor::valueChanged (juce::Value&)
{
    const auto vdefGuid = selectedVdefGuid.toString();
    const auto styleGuid = selectedSingerStyleGuid.toString();
    if (vdefGuid.isEmpty() || styleGuid.isEmpty())
    {
        loadButton->setEnabled (false);
        return;
    }

    ++lookups;
    std::optional<std::pair<VoiceBankEntry, SingerStyleEntry>> found;
    {
        // Copies only; the last match in store order counts.
        const auto store = loadingProcessor.lockStore();
        // These point into the store, which a finishing scan may replace and delete as soon as the
        // lock is free; hence the copy into found within this block.
        const VoiceBankEntry* entry = nullptr;
        const SingerStyleEntry* style = nullptr;
        for (const auto& e : store->entries)
        {
            if (e.vdefGuid != vdefGuid)
                continue;
            for (const auto& s : e.singerStyles)
                if (s.guid == styleGuid)
                {
                    entry = &e;
                    style = &s;
                }
        }
        if (entry != nullptr)
            found.emplace (*entry, *style);
    }
    if (! found)
    {
        loadButton->setEnabled (false);
        return;
    }

    // The picture is read after the store lock is released, through the checked decoder.
    const auto& [entry, style] = *found;
    const auto picture = pictures.get (style.imagePath);
    pictures.dropUnused();
    if (! (picture == infoView->image.getImage()))
        infoView->image.setImage (picture);
    // A path ending in timbre.bin with number 3 gives "Timbre: timbre.bin - 3"; an empty path
    // leaves the name out but keeps the number.
    auto modelLine = [] (const char* title, const juce::String& path, int number)
    { return juce::String (title) + juce::File (path).getFileName() + " - " + juce::String (number); };
    infoView->nameLabel.setText ("Name: " + style.name.substring (0, maximumNameLength), juce::dontSendNotification);
    infoView->timbreLabel.setText (modelLine ("Timbre: ", entry.timbreModelPath, style.defaultSingerId),
                                   juce::dontSendNotification);
    infoView->pitchLabel.setText (modelLine ("Pitch: ", entry.pitchModelPath, style.defaultPitchSingerId),
                                  juce::dontSendNotification);
    infoView->timingLabel.setText (modelLine ("Timing: ", entry.timingModelPath, style.timingSinger),
                                   juce::dontSendNotification);
    infoView->detailLabel.setText (entry.description.substring (0, maximumDetailLength), juce::dontSendNotification);
    loadButton->setEnabled (true);
}

void LoadingEditor::resized()
{
    // At 800 by 600 the scan button spans 40, 30 to 360, 60. The four children are dereferenced
    // here, so they must exist before the editor is given a size.
    const int W = getWidth(), H = getHeight();
    auto place = [&] (juce::Component& c, float l, float t, float r, float b)
    { c.setBounds (fromCorners (part (0, W, l), part (0, H, t), part (0, W, r), part (0, H, b))); };
    place (*scanButton, 0.05f, 0.05f, 0.45f, 0.10f);
    place (*loadButton, 0.55f, 0.85f, 0.95f, 0.90f);
    place (*listViewer, 0.05f, 0.12f, 0.45f, 0.83f);
    place (*infoView, 0.55f, 0.12f, 0.95f, 0.83f);
}
}   // namespace VoiceBank
