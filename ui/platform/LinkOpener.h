#pragma once
// The one way the editor opens a link a user clicks (about box, data-use dialog). Link texts can come from
// installable language files, so only web addresses and files that exist are opened, and the desktop's
// handler is started without a shell, with the link as its one argument.
#include <juce_core/juce_core.h>

namespace QO
{
/** True for an http or https address (scheme in any case, a host, no white space or control characters) or a
    file URL naming an existing file. */
bool isOpenableLink (const juce::String& link);

/** Opens an openable link with the desktop's handler ("xdg-open"), started without a shell with the link as its
    only argument; the helper process is reaped before this returns. False when the link is refused or nothing
    could be started. */
bool openLink (const juce::String& link);

namespace LinkOpener
{
/** Starts this program instead of the desktop's handler (tests); a default File restores the handler. */
void setProgramForTesting (const juce::File& program);
}   // namespace LinkOpener
}   // namespace QO
