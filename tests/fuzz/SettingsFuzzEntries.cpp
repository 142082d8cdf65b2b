#include "tests/fuzz/SettingsFuzzEntries.h"

#include "settings/DeveloperSettings.h"
#include "settings/OutsidePicture.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace qofuzz
{
void developerSettings (const uint8_t* data, size_t size)
{
    // As the file is read: the whole stream as text.
    juce::MemoryInputStream in (data, size, false);
    auto& settings = DeveloperSettings::getInstance();
    settings.readFromText (in.readEntireStreamAsString());
    for (int index = 0; index < DeveloperSettings::numIndices; ++index)
        (void) settings.isEnabled (index);
}

void picture (const uint8_t* data, size_t size)
{
    // A small side limit keeps each run's allocation small; the limit's check is the same at any size.
    const auto image = OutsidePicture::decode (data, size, 1024);
    if (image.isValid() && (image.getWidth() > 1024 || image.getHeight() > 1024))
        std::abort();
}
}   // namespace qofuzz
