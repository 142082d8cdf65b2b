#pragma once
// The status messages shown in the editor's log line. The processor owns the model for its whole life,
// so messages survive the editor; the most important posted message (smallest priority) is current.
// Message thread only.
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QO
{
class LogMessageModel
{
public:
    /** A posted message, identified by its pointer. */
    struct LogMessage
    {
        uint8_t priority = 0;   // smaller is more important
        uint8_t kind = 0;       // 1 is drawn in the alert colour
        juce::String text;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The current message changed; read it with getCurrentMessage(). */
        virtual void currentLogMessageChanged() = 0;
    };

    LogMessageModel();
    ~LogMessageModel();

    /** The posted messages. A producer appends a message made with std::make_shared, keeps the pointer
        as its handle and calls updateCurrentMessage(). */
    std::vector<std::shared_ptr<LogMessage>> messages;

    /** Sorts the messages by priority (equal priorities in no guaranteed order), makes the first current
        and tells the listeners when the current pointer changed. */
    void updateCurrentMessage();

    /** Removes the message the handle points to (nothing when it is not posted), empties the handle and
        chooses the current message again. */
    void removeMessage (std::shared_ptr<LogMessage>& handle);

    /** The message on display, or null. */
    const std::shared_ptr<LogMessage>& getCurrentMessage() const noexcept { return currentMessage; }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The "log_message" tree. */
    juce::ValueTree& getState() noexcept { return state; }

private:
    std::shared_ptr<LogMessage> currentMessage;
    std::vector<Listener*> listeners;
    juce::ValueTree state;

    JUCE_DECLARE_NON_COPYABLE (LogMessageModel)
};
}   // namespace QO
