#pragma once
// The error that the sequence model and its importers throw for input they refuse
// (a zero tempo, a zero-length measure, an unreadable note name, ...).
#include <stdexcept>
#include <string>

namespace QO
{

class SequenceError : public std::runtime_error
{
public:
    explicit SequenceError (const std::string& message)
        : std::runtime_error (message)
    {
    }
};

}   // namespace QO
