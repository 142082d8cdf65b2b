#pragma once
// In-editor modal dialogs: a model that owns a dialog (the server) asks its clients (the processor) to show
// or hide that dialog in the editor's dialog host. The server keeps ownership of its dialog component.
namespace juce
{
class Component;
}

namespace QO
{
class InteractiveDialogServer
{
public:
    virtual ~InteractiveDialogServer() = default;
    /** The dialog, owned by the server. */
    virtual juce::Component* getDialogComponent() = 0;
};

class InteractiveDialogClient
{
public:
    virtual ~InteractiveDialogClient() = default;
    virtual void showInteractiveDialog (InteractiveDialogServer* server) = 0;
    virtual void hideInteractiveDialog (InteractiveDialogServer* server) = 0;
};
}   // namespace QO
