#pragma once
// Posting to the log-message model the way its owners do: a message of a priority and kind pushed onto the list,
// then the current one chosen again.
#include "ui/LogMessageModel.h"

#include <memory>

namespace qotest
{
inline std::shared_ptr<QO::LogMessageModel::LogMessage> postLogMessage (QO::LogMessageModel& model, uint8_t priority,
                                                                       const char* text, uint8_t kind = 0)
{
    auto message = std::make_shared<QO::LogMessageModel::LogMessage>();
    message->priority = priority;
    message->kind = kind;
    message->text = text;
    model.messages.push_back (message);
    model.updateCurrentMessage();
    return message;
}
}   // namespace qotest
