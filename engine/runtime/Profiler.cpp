/*
 * Keeps a running record of what the engine was asked to build and shows it as text in a developer
 * window. The engine's hooks write into one History, makeReport turns that into text, and the
 * editor displays it. Build requests and message-thread samples are recorded only while profiling
 * is enabled. The switch is a juce::Value shared by the profiler and its editor, so a change on
 * either side reaches both. Editor and window are made on first use.
 */
#include "engine/runtime/Profiler.h"

namespace
{
const juce::String lineEnd ("\r\n");

/** A dynamic object as a value tree: object properties become child trees, the others properties. */
juce::ValueTree treeOf (const juce::Identifier& type, const juce::var& object)
{
    juce::ValueTree tree (type);
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
        {
            if (p.value.isObject())
                tree.appendChild (treeOf (p.name, p.value), nullptr);
            else
                tree.setProperty (p.name, p.value, nullptr);
        }
    return tree;
}
}   // namespace

RozovAREngine::Profiler::Profiler (RozovAREngine& owner)
    : engine (&owner)
    , enabled (juce::var (false))
{
    // No editor yet: it is a component, made on the message thread when a developer first looks at it. An engine
    // is often built on a host's own thread while the plug-in's message thread runs.
    enabled.addListener (this);
}

RozovAREngine::Profiler::~Profiler()
{
    enabled.removeListener (this);
    // The window shows the editor without owning it, so it has to let go of the editor before the
    // editor is destroyed.
    if (window != nullptr)
        window->clearContentComponent();
    editor.reset();
    window.reset();
}

void RozovAREngine::Profiler::valueChanged (juce::Value&)
{
    // Copies the switch into an atomic flag that can be read without touching the juce::Value.
    // Relaxed order is enough because the flag announces no other data. JUCE delivers value
    // changes asynchronously, so the flag follows a little after the value is set.
    enabledFlag.store ((bool) enabled.getValue(), std::memory_order_relaxed);
}

bool RozovAREngine::Profiler::editorShowing() const
{
    return editor != nullptr && editor->isShowing();
}

void RozovAREngine::Profiler::recordBuildRequest (const RenderResourceBuildRequest& request)
{
    if (! isEnabled())
        return;
    // The request is copied and kept until clearBuildRequests, even while no window is open, so a
    // window opened later still shows the earlier ones.
    history.buildRequests.push_back (request);
    if (editorShowing())
        editor->refresh();
}

void RozovAREngine::Profiler::sampleOnMessageThread (int numJobs, const std::shared_ptr<const RenderResource>& current,
                                                     const juce::StringArray& jobIds)
{
    if (! isEnabled())
        return;
    // When the engine is gone only this field changes; the job count and ids of the last sample
    // stay in the report.
    history.alive = engine.get() != nullptr;
    if (! history.alive)
        return;
    history.numQueuedJobs = numJobs;
    history.currentResource = current;
    history.jobIds = jobIds;
    if (isEnabled() && editorShowing())
        editor->refresh();
}

RozovAREngine::Profiler::ProfilerEditor& RozovAREngine::Profiler::getEditor()
{
    if (editor == nullptr)
    {
        editor = std::make_unique<ProfilerEditor> (*this);
        // Fills the report at once, because the recording methods refresh only an editor that is
        // showing.
        editor->refresh();
    }
    return *editor;
}

void RozovAREngine::Profiler::setAudioSample (std::shared_ptr<const RenderResource> resource)
{
    history.audioResource = std::move (resource);
}

void RozovAREngine::Profiler::refresh()
{
    if (editorShowing())
        editor->refresh();
}

void RozovAREngine::Profiler::clearBuildRequests()
{
    history.buildRequests.clear();
    refresh();
}

void RozovAREngine::Profiler::showWindow (bool enableProfiling)
{
    const bool created = window == nullptr;
    if (created)
    {
        window = std::make_unique<ProfilerWindow>();
        window->setResizable (true, true);
    }
    auto& shown = getEditor();
    // The size is set first because the window then fits itself around its content. This happens
    // on every call, while centring is done only for a new window, so one the user has moved stays
    // where it is.
    shown.setSize (600, 800);
    window->setContentNonOwned (&shown, true);
    if (created)
        window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);
    // Passing false leaves the switch as it is; it does not stop profiling that is already
    // running.
    if (enableProfiling)
        enabled = true;
}

// Works from the given History alone, so the text depends on no editor or window. The memory
// address is printed as a decimal number and reads 0 when the source has no block.
juce::String RozovAREngine::Profiler::makeReport (const History& h)
{
    juce::String r;
    const juce::String longLine = juce::String::repeatedString ("-", 71);
    const juce::String shortLine = juce::String::repeatedString ("-", 35);
    r << "Is alive: " << (h.alive ? "1" : "0") << lineEnd;
    r << "Num queued job: " << h.numQueuedJobs << lineEnd;
    r << "Latency samples: " << (juce::int64) h.latencySamples.load() << lineEnd;
    r << longLine << lineEnd << "Build job id history: " << lineEnd;
    for (int i = 0; i < h.jobIds.size(); ++i)
        r << shortLine << lineEnd << "Index: " << i << lineEnd << "Job Id: " << h.jobIds[i] << lineEnd;
    r << longLine << lineEnd << "Build source history: " << lineEnd;
    for (size_t i = 0; i < h.buildRequests.size(); ++i)
    {
        const auto& request = h.buildRequests[i];
        const auto& source = request.source;
        const auto config = treeOf ("rozov_ar_config", request.config.modelConfig);
        r << shortLine << lineEnd << "Index: " << (int) i << lineEnd;
        r << "RozovAR Config: " << lineEnd << config.toXmlString() << lineEnd;
        r << "Sequence Source Info: " << lineEnd;
        r << "Source Type: " << sequenceSourceTypeName (source.type) << lineEnd;
        r << "File path: " << juce::String::fromUTF8 (source.filePath.c_str()) << lineEnd;
        r << "File name: " << juce::String::fromUTF8 (source.fileName.c_str()) << lineEnd;
        r << "Track number: " << source.trackNumber << lineEnd;
        r << "Memory address: " << (juce::uint64) (juce::pointer_sized_uint) source.memoryBlock.getData() << lineEnd;
        r << lineEnd;
    }
    return r;
}

//==============================================================================
RozovAREngine::Profiler::ProfilerEditor::ProfilerEditor (Profiler& owner)
    : profiler (owner)
{
    report.setReadOnly (true);
    report.setMultiLine (true, true);
    report.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    report.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    addAndMakeVisible (report);
    addAndMakeVisible (copyButton);
    addAndMakeVisible (clearButton);
    addAndMakeVisible (toggle);

    // From here on this value and the profiler's are the same source. The toggle button therefore
    // only flips the value, and its look is updated in valueChanged, whichever side made the
    // change.
    enabled.referTo (owner.getEnabledValue());
    enabled.addListener (this);
    toggle.onClick = [this] { enabled = ! (bool) enabled.getValue(); };
    copyButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard (report.getText()); };
    clearButton.onClick = [this] { profiler.clearBuildRequests(); };
}

RozovAREngine::Profiler::ProfilerEditor::~ProfilerEditor()
{
    // A posted refresh captures this editor, so it is withdrawn before anything else is taken
    // down.
    poster.revoke();
    enabled.removeListener (this);
}

void RozovAREngine::Profiler::ProfilerEditor::valueChanged (juce::Value&)
{
    const bool on = (bool) enabled.getValue();
    // Sent without notification, so that showing the new state does not count as another change by
    // the user.
    toggle.setToggleState (on, juce::dontSendNotification);
    toggle.setButtonText (on ? "Stop" : "Start");
}

void RozovAREngine::Profiler::ProfilerEditor::refresh()
{
    // Text may be set on the message thread only, so other threads post the work. The exchange
    // lets one post stand for many calls, and the flag is cleared before the report is built so
    // that a change arriving meanwhile posts again.
    if (juce::MessageManager::existsAndIsCurrentThread())
        showReport();
    else if (! refreshPosted.exchange (true))
        poster.post (
            [this]
            {
                refreshPosted = false;
                showReport();
            });
}

void RozovAREngine::Profiler::ProfilerEditor::showReport()
{
    report.setText (makeReport (profiler.getHistory()), false);
    repaint();
}

void RozovAREngine::Profiler::ProfilerEditor::resized()
{
    // At 600 by 800, w is 584 and h is 784. The toggle gets 39 - 4 = 35 pixels of height and the
    // report 705 - 4 = 701 from y = 47. The buttons sit at y = 760, 28 high. In a tiny window the
    // tests against 5, 8 and 9 give zero sizes where the subtraction would go negative.
    const int w = std::max (0, getWidth() - 16), h = std::max (0, getHeight() - 16);
    const int top = (int) (0.05 * h);
    toggle.setBounds (8, 8, w, top < 5 ? 0 : top - 4);
    const int body = std::min (h - top, (int) (0.9 * h));
    report.setBounds (8, top + 8, w, body < 5 ? 0 : body - 4);
    const int half = (int) (0.5 * w);
    const int buttonHeight = h - top - body - 4 < 9 ? 0 : h - top - body - 12;
    copyButton.setBounds (half < 8 ? half + 4 : 12, top + body + 16, std::max (0, half - 16), buttonHeight);
    clearButton.setBounds (half + 4, top + body + 16, w - half + 8 < 9 ? 0 : w - half, buttonHeight);
}

//==============================================================================
RozovAREngine::Profiler::ProfilerWindow::ProfilerWindow()
    : juce::DocumentWindow (
        "RozovAREngine Profiler",
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (false);
}
