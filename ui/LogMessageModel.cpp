/*
 * Picks the message to display from a shared list and tells listeners when a different one comes
 * first. Producers append to the list themselves, so a new message has no effect until
 * updateCurrentMessage() runs, while removeMessage() runs it on its own. Messages are compared by
 * pointer, so rewriting the text of the current one in place notifies nobody.
 */
#include "ui/LogMessageModel.h"

#include "ui/UiStateKeys.h"

#include <algorithm>

namespace QO
{
LogMessageModel::LogMessageModel()
    : state (UiStateTrees::logMessage)
{
    UiState::writeDefaults (state, UiState::logMessageKeys());
}

LogMessageModel::~LogMessageModel()
{
    state = {};
    listeners.clear();
    currentMessage.reset();
    messages.clear();
}

void LogMessageModel::updateCurrentMessage()
{
    const auto previous = currentMessage;
    if (messages.empty())
        currentMessage.reset();
    else
    {
        std::sort (messages.begin(), messages.end(),
                   [] (const auto& a, const auto& b) { return a->priority < b->priority; });
        currentMessage = messages.front();
    }

    if (currentMessage == previous)
        return;

    // A listener may leave (or be deleted) while it is told: walk a copy, and skip any that left.
    const auto toTell = listeners;
    for (auto* listener : toTell)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->currentLogMessageChanged();
}

void LogMessageModel::removeMessage (std::shared_ptr<LogMessage>& handle)
{
    // An empty handle matches no posted message, so a second removal through the same handle
    // erases nothing.
    const auto it = std::find (messages.begin(), messages.end(), handle);
    if (it != messages.end())
        messages.erase (it);
    handle.reset();
    updateCurrentMessage();
}

void LogMessageModel::addListener (Listener* listener)
{
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void LogMessageModel::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}
}   // namespace QO
