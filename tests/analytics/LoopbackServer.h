#pragma once
// A small HTTP server on 127.0.0.1 for the sender's tests. It answers requests one at a time by a script
// (200, 500, close without a reply, or stall until released) and records each request before answering, so a
// test that saw a send return knows the server already holds it. Waits have deadlines only as a safety net.
#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qotest
{
/** A port on 127.0.0.1 held by a socket that is bound but does not listen: connections to it are refused, and
    no other process (CTest runs the tests in parallel processes) can take it until release() or destruction. */
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort (const RefusingPort&) = delete;
    RefusingPort& operator= (const RefusingPort&) = delete;

    int port() const noexcept { return number; }

    /** "http://127.0.0.1:<port><path>". */
    juce::String endpoint (const juce::String& path = {}) const;

    /** Lets the port go, for a server of the test to listen on it next. */
    void release();

private:
    int fd = -1;
    int number = 0;
};

class LoopbackServer : private juce::Thread
{
public:
    enum class Reply
    {
        ok,            // 200
        serverError,   // 500
        closeWithoutReply,
        stall   // reads the request, then answers nothing until released or destroyed
    };

    struct Request
    {
        juce::String requestLine;   // "POST /path?query HTTP/1.1"
        juce::StringPairArray headers;
        std::string body;
    };

    /** Listens on the given port (0: a free one) and answers by the script, then with `thereafter`. */
    explicit LoopbackServer (std::deque<Reply> script = {}, Reply thereafter = Reply::ok, int port = 0);
    ~LoopbackServer() override;

    bool isListening() const noexcept { return listening; }
    int port() const noexcept { return listener.getBoundPort(); }

    /** "http://127.0.0.1:<port><path>". */
    juce::String endpoint (const juce::String& path = "/mp/collect") const;

    /** Waits until at least n requests have arrived; false when the safety deadline passed first. */
    bool waitForRequests (size_t n, int deadlineMs = 10000) const;

    std::vector<Request> requests() const;
    size_t connectionCount() const;

    /** Lets every stalled request end (its connection is closed without a reply). */
    void releaseStalls();

private:
    void run() override;
    bool readRequest (juce::StreamingSocket& socket, Request& request);

    juce::StreamingSocket listener;
    bool listening = false;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Reply> script;
    const Reply thereafter;
    std::vector<Request> received;
    size_t connections = 0;
    bool stallsReleased = false;
};
}   // namespace qotest
