#pragma once
// Once a second on the message thread: shows the loading message in the editor's log line while the engine
// builds a render resource, and removes it at the first tick that sees no build. At most one loading message
// per processor; a build shorter than a tick may go unseen.
#include "ui/LogMessageModel.h"

#include <juce_events/juce_events.h>

#include <memory>

class LogCheckTimer : public juce::Timer
{
public:
    static constexpr int periodMilliseconds = 1000;
    static constexpr uint8_t loadingMessagePriority = 64;

    /** What the timer watches: its owner's log model and whether its engine exists and builds. */
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual QO::LogMessageModel& getLogMessageModel() = 0;
        virtual bool hasEngine() const = 0;
        virtual bool isEngineBuilding() const = 0;
    };

    /** Created stopped. */
    explicit LogCheckTimer (Owner& owner);
    /** Stops; a message still shown stays in the model until the model goes (it shares the message). */
    ~LogCheckTimer() override;

    void timerCallback() override;

    /** The loading message while it is shown, else null. */
    const std::shared_ptr<QO::LogMessageModel::LogMessage>& getLoadingMessage() const noexcept
    {
        return loadingMessage;
    }

private:
    Owner& owner;
    std::shared_ptr<QO::LogMessageModel::LogMessage> loadingMessage;

    JUCE_DECLARE_NON_COPYABLE (LogCheckTimer)
};
