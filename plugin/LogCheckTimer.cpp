/*
 * Compares the engine's build state with the held message pointer on each tick, so the first tick
 * that sees a build pushes the message and later ticks of that build add no second one.
 */
#include "plugin/LogCheckTimer.h"

#include "ui/Localisation.h"

LogCheckTimer::LogCheckTimer (Owner& o)
    : owner (o)
{
}

LogCheckTimer::~LogCheckTimer()
{
    // The timer must stop before this object's members go, or a tick could reach them during
    // destruction.
    stopTimer();
}

void LogCheckTimer::timerCallback()
{
    if (! owner.hasEngine())
        return;

    const bool building = owner.isEngineBuilding();
    auto& model = owner.getLogMessageModel();
    if (building && loadingMessage == nullptr)
    {
        auto message = std::make_shared<QO::LogMessageModel::LogMessage>();
        message->priority = loadingMessagePriority;
        message->kind = 0;
        message->text = QO::getLocalisedText (QO::processorLogMessageLoading);
        model.messages.push_back (message);
        model.updateCurrentMessage();
        // Held here as well as in the model, so that removal can name this very message.
        loadingMessage = std::move (message);
    }
    else if (! building && loadingMessage != nullptr)
    {
        model.removeMessage (loadingMessage);
    }
}
