// The developer windows on a 2.4 MB tree like a song's state (36,000 pitch elements of three properties and one
// 2.4 MB text like the state's clip), beside the bare framework doing the same work in the same run: painting
// the row of the big value, appending the elements one by one to a shown node (and then showing them: the
// inspector's pending turns beside a plain tree view given as many plain items), opening the inspector with the
// big node open, and the component inspector's rebuild over 500 components. Needs a display (Xvfb).
#include "bench/support/CollectingReporter.h"
#include "devtools/ComponentInspector.h"
#include "devtools/ValueTreeInspector.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int elementCount = 36000;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** The message thread's processor time: its work without the waits between timer turns. */
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** Runs the message loop until the condition holds (a minute at most). */
template <typename Condition>
void pumpUntil (Condition condition)
{
    const auto end = Clock::now() + std::chrono::seconds (60);
    while (! condition() && Clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

/** True once the view has laid out every row (items are 20 pixels high). */
bool laidOut (juce::TreeView& view)
{
    return view.getViewport()->getViewedComponent()->getHeight() == view.getNumRowsInTree() * 20;
}

juce::ValueTree pitchElement (int i)
{
    return juce::ValueTree ("pitch_element",
                            { { "index", i }, { "pitch_cent", (double) (i % 1200) - 600.125 }, { "edited", i % 2 } });
}

const juce::String& bigText()
{
    static const juce::String text = juce::String::repeatedString ("0123456789", 240000);
    return text;
}

/** The state-like tree: a clip node with the big text and a pitch node holding the elements. */
juce::ValueTree songState (bool withElements)
{
    juce::ValueTree root ("rozov_ar_editor");
    root.appendChild (juce::ValueTree ("clip", { { "data", bigText() }, { "name", "song" } }), nullptr);
    juce::ValueTree pitch ("pitch_editor");
    if (withElements)
        for (int i = 0; i < elementCount; ++i)
            pitch.appendChild (pitchElement (i), nullptr);
    root.appendChild (pitch, nullptr);
    return root;
}

/** Runs the message loop for a while and answers the longest gap between two turns of a posted chain. The
    chain ends itself at the deadline: the Linux message queue dispatches what is posted while it empties the
    queue in the same turn, so a chain that posted itself forever would never give the loop back. */
double longestTurnSeconds (int forMs)
{
    struct Chain
    {
        Clock::time_point last = Clock::now();
        Clock::time_point end;
        double longest = 0.0;
        bool done = false;
        void post (std::shared_ptr<Chain> self)
        {
            juce::MessageManager::callAsync (
                [self]
                {
                    const auto now = Clock::now();
                    self->longest = std::max (self->longest, std::chrono::duration<double> (now - self->last).count());
                    self->last = now;
                    if (now < self->end)
                        self->post (self);
                    else
                        self->done = true;
                });
        }
    };
    auto chain = std::make_shared<Chain>();
    chain->end = chain->last + std::chrono::milliseconds (forMs);
    chain->post (chain);
    for (int i = 0; i < 100 && ! chain->done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (forMs);
    return chain->longest;
}

//==============================================================================
void InspectorPaintsTheBigValuesRow (benchmark::State& state)
{
    auto tree = songState (false);
    ValueTreeInspector inspector (tree);
    inspector.getRootItem()->setOpen (true);
    auto* clip = dynamic_cast<ValueTreeInspector::ValueTreeItem*> (inspector.getRootItem()->getSubItem (0));
    juce::Image image (juce::Image::ARGB, 600, 20, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        clip->paintItem (g, 600, 20);
    }
}
BENCHMARK (InspectorPaintsTheBigValuesRow)->Unit (benchmark::kMicrosecond);

void FrameworkDrawsTheCutText (benchmark::State& state)
{
    auto tree = songState (false);
    ValueTreeInspector inspector (tree);
    inspector.getRootItem()->setOpen (true);
    auto* clip = dynamic_cast<ValueTreeInspector::ValueTreeItem*> (inspector.getRootItem()->getSubItem (0));
    const auto cut = clip->getPropertyText();
    juce::Image image (juce::Image::ARGB, 600, 20, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.drawText (cut, 30, 0, 570, 20, juce::Justification::left, true);
    }
}
BENCHMARK (FrameworkDrawsTheCutText)->Unit (benchmark::kMicrosecond);

//==============================================================================
/** A plain item: what a bare tree view needs to show one row. */
struct Plain : juce::TreeViewItem
{
    bool mightContainSubItems() override { return getNumSubItems() > 0; }
    void paintItem (juce::Graphics& g, int w, int h) override
    {
        g.setColour (juce::Colours::white);
        g.drawText ("pitch_element", 0, 0, w, h, juce::Justification::left, true);
    }
};

/** The elements to append, made beforehand. */
std::vector<juce::ValueTree> elementsToAppend()
{
    std::vector<juce::ValueTree> elements;
    elements.reserve (elementCount);
    for (int i = 0; i < elementCount; ++i)
        elements.push_back (pitchElement (i));
    return elements;
}

/** One run of the appends: the pitch node shown open, in an inspector window or in a plain tree view in a
    window of the same size; the elements appended one by one; then the loop runs until the window shows them
    all: the inspector's pending turns, or one plain item per element given to the plain view, then the layout
    and one paint of the window. Answers the append loop's wall time and the message thread's processor time
    from the first append until the paint. */
struct AppendRun
{
    double loop = 0.0, untilShown = 0.0;
};

AppendRun appendAndShow (bool inspected)
{
    auto tree = songState (false);
    auto pitch = tree.getChild (1);
    std::unique_ptr<ValueTreeInspectorWindow> inspectorWindow;
    ValueTreeInspector::ValueTreeItem* pitchItem = nullptr;
    Plain plainRoot;
    auto* plainNode = new Plain();
    juce::TreeView plainView;
    juce::DocumentWindow plainWindow ("tree", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    if (inspected)
    {
        inspectorWindow = std::make_unique<ValueTreeInspectorWindow> (tree);
        inspectorWindow->setVisible (true);
        auto* root = inspectorWindow->getInspector().getRootItem();
        root->setOpen (true);
        pitchItem = dynamic_cast<ValueTreeInspector::ValueTreeItem*> (root->getSubItem (1));
        pitchItem->setOpen (true);
    }
    else
    {
        plainRoot.addSubItem (new Plain());
        plainRoot.addSubItem (plainNode);
        plainView.setRootItem (&plainRoot);
        plainView.setSize (600, 800);
        plainWindow.setContentNonOwned (&plainView, true);
        plainRoot.setOpen (true);
        plainNode->setOpen (true);
        plainWindow.setVisible (true);
    }
    juce::Component& window = inspected ? static_cast<juce::Component&> (*inspectorWindow) : plainWindow;
    auto& view = inspected ? inspectorWindow->getInspector().getTreeView() : plainView;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    auto elements = elementsToAppend();

    AppendRun run;
    const double cpu = threadSeconds();
    const auto start = Clock::now();
    for (auto& element : elements)
        pitch.appendChild (element, nullptr);
    run.loop = secondsSince (start);
    if (inspected)
    {
        pumpUntil ([&] { return pitchItem->getNumPendingSubItems() == 0 && laidOut (view); });
    }
    else
    {
        for (int i = 0; i < pitch.getNumChildren(); ++i)
            plainNode->addSubItem (new Plain());
        pumpUntil ([&] { return laidOut (view); });
    }
    benchmark::DoNotOptimize (window.createComponentSnapshot (window.getLocalBounds()).getWidth());
    run.untilShown = threadSeconds() - cpu;

    plainWindow.clearContentComponent();
    plainView.setRootItem (nullptr);
    return run;
}

/** Each side's fastest time from the first append until the window shows them all, over its iterations. */
double fastestUntilShown[2] = { 1e30, 1e30 };

void appendsToAShownNode (benchmark::State& state, bool inspected)
{
    appendAndShow (inspected);   // warms the caches of the window, the fonts and the allocator
    for (auto _ : state)
    {
        const auto run = appendAndShow (inspected);
        fastestUntilShown[inspected ? 1 : 0] = std::min (fastestUntilShown[inspected ? 1 : 0], run.untilShown);
        state.SetIterationTime (run.loop);
    }
}

void InspectorFollowsAppends (benchmark::State& state)
{
    appendsToAShownNode (state, true);
}
BENCHMARK (InspectorFollowsAppends)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

void FrameworkAppends (benchmark::State& state)
{
    appendsToAShownNode (state, false);
}
BENCHMARK (FrameworkAppends)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

double longestTurnAfterAppends = 0.0;

/** The longest gap between two turns of the message loop while the inspector catches up with the appends. */
void InspectorLongestTurnAfterAppends (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto tree = songState (false);
        auto pitch = tree.getChild (1);
        ValueTreeInspectorWindow window (tree);
        window.setVisible (true);
        auto* root = window.getInspector().getRootItem();
        root->setOpen (true);
        root->getSubItem (1)->setOpen (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        auto elements = elementsToAppend();
        for (auto& element : elements)
            pitch.appendChild (element, nullptr);
        const double longest = longestTurnSeconds (300);
        longestTurnAfterAppends = std::max (longestTurnAfterAppends, longest);
        state.SetIterationTime (longest);
    }
}
BENCHMARK (InspectorLongestTurnAfterAppends)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);

//==============================================================================
/** Opens the inspector window on the tree with the pitch node open and paints it; answers the wall time. */
double openInspector (juce::ValueTree& tree)
{
    const auto start = Clock::now();
    ValueTreeInspectorWindow window (tree);
    auto* root = window.getInspector().getRootItem();
    root->setOpen (true);
    root->getSubItem (1)->setOpen (true);
    window.setVisible (true);
    auto& view = window.getInspector().getTreeView();
    view.getViewport()->setViewPosition (0, 0);
    benchmark::DoNotOptimize (view.getNumRowsInTree());
    benchmark::DoNotOptimize (window.createComponentSnapshot (window.getLocalBounds()).getWidth());
    return secondsSince (start);
}

void InspectorOpensWithTheBigNodeOpen (benchmark::State& state)
{
    auto tree = songState (true);
    openInspector (tree);   // warm-up
    for (auto _ : state)
        state.SetIterationTime (openInspector (tree));
}
BENCHMARK (InspectorOpensWithTheBigNodeOpen)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

/** A plain tree view of as many plain items under an open node, in a document window of the same size. */
double openPlainTreeView (juce::Colour background)
{
    const auto start = Clock::now();
    Plain root;
    auto* node = new Plain();
    root.addSubItem (new Plain());
    root.addSubItem (node);
    for (int i = 0; i < elementCount; ++i)
        node->addSubItem (new Plain());
    auto view = std::make_unique<juce::TreeView>();
    view->setRootItem (&root);
    view->setSize (600, 800);
    juce::DocumentWindow window ("tree", background, juce::DocumentWindow::allButtons, true);
    window.setContentNonOwned (view.get(), true);
    root.setOpen (true);
    node->setOpen (true);
    window.setVisible (true);
    view->getViewport()->setViewPosition (0, 0);
    benchmark::DoNotOptimize (view->getNumRowsInTree());
    benchmark::DoNotOptimize (window.createComponentSnapshot (window.getLocalBounds()).getWidth());
    const double seconds = secondsSince (start);
    window.clearContentComponent();
    view->setRootItem (nullptr);
    return seconds;
}

void FrameworkTreeViewOpens (benchmark::State& state)
{
    openPlainTreeView (juce::Colours::black);   // warm-up
    for (auto _ : state)
        state.SetIterationTime (openPlainTreeView (juce::Colours::black));
}
BENCHMARK (FrameworkTreeViewOpens)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

/** The same in a window of the developer windows' background: the framework fills black with a memset and
    other colours pixel by pixel, so the black window leaves out most of the background's cost. */
void FrameworkTreeViewOpensOnTheWindowBackground (benchmark::State& state)
{
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (
        juce::ResizableWindow::backgroundColourId);
    openPlainTreeView (background);   // warm-up
    for (auto _ : state)
        state.SetIterationTime (openPlainTreeView (background));
}
BENCHMARK (FrameworkTreeViewOpensOnTheWindowBackground)
    ->UseManualTime()
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);

//==============================================================================
/** 500 components: 20 panels of 24 children each and the panels themselves. */
struct Hierarchy
{
    Hierarchy()
    {
        root.setSize (1000, 1000);
        for (int p = 0; p < 20; ++p)
        {
            auto* panel = panels.add (new juce::Component ("panel"));
            root.addAndMakeVisible (panel);
            for (int c = 0; c < 24; ++c)
                panel->addAndMakeVisible (children.add (new juce::Label ("label", "text")));
        }
    }
    juce::Component root;
    juce::OwnedArray<juce::Component> panels, children;
};

int frameUpdatesPerLayoutPass = -1;

void ComponentInspectorRebuildsOver500Components (benchmark::State& state)
{
    Hierarchy h;
    ComponentInspector inspector (&h.root);
    inspector.getTreeView().getRootItem()->setOpen (true);
    for (auto _ : state)
        inspector.rebuildTree();

    // A layout pass moving all 500 is one frame update.
    inspector.getShowHighlightToggle().setToggleState (true, juce::dontSendNotification);
    inspector.getTreeView().getRootItem()->getSubItem (3)->setSelected (true, true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const int before = inspector.getFrameUpdateCount();
    for (int p = 0; p < h.panels.size(); ++p)
    {
        h.panels[p]->setBounds (p * 10, p * 10, 400, 400);
        for (int c = 0; c < 24; ++c)
            h.children[p * 24 + c]->setBounds (c, c, 60, 20);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    frameUpdatesPerLayoutPass = inspector.getFrameUpdateCount() - before;
}
BENCHMARK (ComponentInspectorRebuildsOver500Components)->Unit (benchmark::kMillisecond);
/** Xvfb has no window manager: the framework's requests for its atoms fail harmlessly. */
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
}   // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto ratio = [] (double a, double b) { return b > 0.0 ? a / b : 0.0; };
    const double paint = reporter.seconds ("InspectorPaintsTheBigValuesRow");
    const double drawText = reporter.seconds ("FrameworkDrawsTheCutText");
    const double appendsInspected = reporter.seconds ("InspectorFollowsAppends/iterations:5/manual_time");
    const double appends = reporter.seconds ("FrameworkAppends/iterations:5/manual_time");
    const double shownInspected = fastestUntilShown[1], shownBare = fastestUntilShown[0];
    const double opens = reporter.seconds ("InspectorOpensWithTheBigNodeOpen/iterations:5/manual_time");
    const double plainOpens = reporter.seconds ("FrameworkTreeViewOpens/iterations:5/manual_time");
    const double plainOpensOnBackground
        = reporter.seconds ("FrameworkTreeViewOpensOnTheWindowBackground/iterations:5/manual_time");
    const double rebuild = reporter.seconds ("ComponentInspectorRebuildsOver500Components");
    std::string load;
    std::ifstream ("/proc/loadavg") >> load;
    std::printf ("\nSame run (load %s), a 2.4 MB tree: 36,000 elements of three properties and one 2.4 MB text.\n",
                 load.c_str());
    std::printf ("  the big value's row: %.1f us, %.2f x drawText of the cut text (target <= 1.5 x, <= 1 ms)\n",
                 paint * 1e6, ratio (paint, drawText));
    std::printf ("  36,000 appends to a shown node: %.1f ms, the inspector adds %.2f x the bare appends (%.1f ms; "
                 "target <= 3 x); longest message-loop turn after them %.1f ms (target <= 50 ms)\n",
                 appendsInspected * 1e3, ratio (appendsInspected - appends, appends), appends * 1e3,
                 longestTurnAfterAppends * 1e3);
    std::printf ("  the appends and then the window showing them all (message-thread processor time, fastest of "
                 "5): %.1f ms, %.2f x a plain tree view given as many plain items after the same appends (%.1f "
                 "ms); beyond that reference the inspector adds %.2f x the bare appends\n",
                 shownInspected * 1e3, ratio (shownInspected, shownBare), shownBare * 1e3,
                 ratio (shownInspected - shownBare, appends));
    std::printf ("  opening with the big node open: %.1f ms, %.2f x a bare tree view of plain items (%.1f ms; target "
                 "<= 1.5 x, <= 50 ms); %.2f x the same in a window of the developer windows' background (%.1f ms; "
                 "the bare window's black is filled by a memset)\n",
                 opens * 1e3, ratio (opens, plainOpens), plainOpens * 1e3, ratio (opens, plainOpensOnBackground),
                 plainOpensOnBackground * 1e3);
    std::printf ("  rebuildTree over 500 components: %.2f ms (target <= 16.7 ms); a layout pass moving all 500: %d "
                 "frame update(s)\n",
                 rebuild * 1e3, frameUpdatesPerLayoutPass);
    benchmark::Shutdown();
    return 0;
}
