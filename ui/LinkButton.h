#pragma once
// A hyperlink button whose click goes through the one link opener instead of the framework's launcher (which
// hands the address to a shell on Linux). An empty or refused target makes the link inert.
#include "ui/platform/LinkOpener.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
class LinkButton : public juce::HyperlinkButton
{
public:
    using juce::HyperlinkButton::HyperlinkButton;

    /** The target as text, exactly as set. */
    juce::String getTarget() const { return getURL().toString (false); }

protected:
    void clicked() override
    {
        const auto target = getTarget();
        if (target.isNotEmpty())
            (void) openLink (target);
    }
};
}   // namespace QO
