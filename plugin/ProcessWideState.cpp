#include "plugin/ProcessWideState.h"

#include "settings/DeveloperSettings.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/TypefaceRegistry.h"

#include <memory>
#include <mutex>

namespace ProcessWideState
{
namespace
{
std::mutex countMutex;
int liveProcessors = 0;

std::mutex lookAndFeelMutex;
std::unique_ptr<QO::LookAndFeel_QO> lookAndFeel;
}   // namespace

bool acquireProcessor()
{
    const std::lock_guard<std::mutex> lock (countMutex);
    return ++liveProcessors == 1;
}

bool isLastProcessor()
{
    const std::lock_guard<std::mutex> lock (countMutex);
    return liveProcessors == 1;
}

void releaseProcessor()
{
    const std::lock_guard<std::mutex> lock (countMutex);
    if (liveProcessors > 0)
        --liveProcessors;
}

int liveProcessorCount()
{
    const std::lock_guard<std::mutex> lock (countMutex);
    return liveProcessors;
}

void setUpForFirstProcessor()
{
    DeveloperSettings::getInstance().readFromUserFolder();

    auto created = std::make_unique<QO::LookAndFeel_QO>();
    // Fonts resolve through the default look from here on: setting the face empties the process's typeface and
    // glyph caches, once, so nothing resolved through the look before stays in them.
    if (auto* registry = QO::TypefaceRegistry::getInstance())
        created->setDefaultSansSerifTypeface (registry->getTypeface (QO::TypefaceRegistry::uiSans));
    juce::LookAndFeel::setDefaultLookAndFeel (created.get());

    const std::lock_guard<std::mutex> lock (lookAndFeelMutex);
    lookAndFeel = std::move (created);   // a look-and-feel left from before goes, after the new one is in place
}

void tearDownForLastProcessor()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    {
        const std::lock_guard<std::mutex> lock (lookAndFeelMutex);
        lookAndFeel.reset();
    }
    QO::TypefaceRegistry::deleteInstance();
    DeveloperSettings::deleteInstance();
}

QO::LookAndFeel_QO* getDefaultLookAndFeel()
{
    const std::lock_guard<std::mutex> lock (lookAndFeelMutex);
    return lookAndFeel.get();
}
}   // namespace ProcessWideState
