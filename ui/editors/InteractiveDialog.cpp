/*
 * Sets the flag before calling the clients, so a client that checks isInInteractiveState during
 * its callback already sees the new state.
 */
#include "ui/editors/InteractiveDialog.h"

namespace QO
{
void InteractiveDialogServer::requestShowDialog()
{
    interactive.exchange (true);
    clients.call ([this] (InteractiveDialogClient& c) { c.showInteractiveDialog (this); });
}

void InteractiveDialogServer::requestHideDialog()
{
    interactive.exchange (false);
    clients.call ([this] (InteractiveDialogClient& c) { c.hideInteractiveDialog (this); });
}
}   // namespace QO
