#pragma once
// In-editor modal dialogs: a model that owns a dialog (the server) asks its clients (the processor) to show
// or hide that dialog in the editor's dialog host. The server keeps ownership of its dialog component.
#include <juce_core/juce_core.h>

#include <atomic>

namespace juce
{
class Component;
}

namespace QO
{
class InteractiveDialogServer;

class InteractiveDialogClient
{
public:
    virtual ~InteractiveDialogClient() = default;
    virtual void showInteractiveDialog (InteractiveDialogServer* server) = 0;
    virtual void hideInteractiveDialog (InteractiveDialogServer* server) = 0;
};

class InteractiveDialogServer
{
public:
    /** Frees the client list; no client is called. */
    virtual ~InteractiveDialogServer() = default;
    /** The dialog, owned by the server. */
    virtual juce::Component* getDialogComponent() = 0;
    virtual juce::String getDialogTitle() = 0;

    /** Adds a client asked to show or hide the dialog, unless it is in the list already (message thread). */
    void addInteractiveDialogClient (InteractiveDialogClient* client) { clients.add (client); }
    void removeInteractiveDialogClient (InteractiveDialogClient* client) { clients.remove (client); }
    /** True from the moment the server asks for its dialog until the user has answered (any thread). */
    bool isInInteractiveState() const noexcept { return interactive.load(); }
    /** The clients, first added first. */
    const juce::Array<InteractiveDialogClient*>& getInteractiveDialogClients() const noexcept
    {
        return clients.getListeners();
    }

protected:
    /** Marks the server as asking and asks every client, last to first, to show the dialog. */
    void requestShowDialog();
    /** Ends the asking state and asks every client, last to first, to hide the dialog. */
    void requestHideDialog();

    void setInteractiveState (bool asking) noexcept { interactive.exchange (asking); }

private:
    juce::ListenerList<InteractiveDialogClient> clients;
    std::atomic<bool> interactive { false };
};
}   // namespace QO
