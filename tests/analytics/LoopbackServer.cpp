/*
 * Runs a scripted HTTP server on a background thread and, separately, holds a port that refuses
 * connections. The constructor binds the listener and starts the thread. run() then takes one
 * connection at a time, has readRequest() gather a complete request, picks the reply and stores
 * the request under the mutex, and finally answers and closes. Test threads look in through
 * requests(), connectionCount() and waitForRequests(), which share that mutex and the condition
 * variable with the server thread.
 */
#include "tests/analytics/LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qotest
{
namespace
{
constexpr int ioDeadlineMs = 10000;

bool writeAll (juce::StreamingSocket& socket, const std::string& text)
{
    return socket.write (text.data(), (int) text.size()) == (int) text.size();
}
}   // namespace

LoopbackServer::LoopbackServer (std::deque<Reply> s, Reply after, int portNumber)
    : juce::Thread ("LoopbackServer")
    , script (std::move (s))
    , thereafter (after)
{
    listening = listener.createListener (portNumber, "127.0.0.1");
    // Without a bound port no thread runs, so a test checks isListening() before it counts on
    // replies.
    if (listening)
        startThread();
}

LoopbackServer::~LoopbackServer()
{
    // A stalled reply is let go and the exit flag set before the join, so run() can leave its
    // loops. The join has to come before the members are destroyed, since run() uses them.
    releaseStalls();
    signalThreadShouldExit();
    listener.close();
    stopThread (ioDeadlineMs);
}

juce::String LoopbackServer::endpoint (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port()) + path;
}

bool LoopbackServer::waitForRequests (size_t n, int deadlineMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // The predicate is tested before the first wait, so requests that arrived earlier count and n
    // = 0 returns true at once. It also absorbs wake-ups that releaseStalls() causes.
    return changed.wait_for (lock, std::chrono::milliseconds (deadlineMs), [&] { return received.size() >= n; });
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return received;
}

size_t LoopbackServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock (mutex);
    // Counts accepted connections, including those whose request never became complete, so it can
    // exceed requests().size().
    return connections;
}

void LoopbackServer::releaseStalls()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        // The flag is never reset: stall replies that come up later also end at once.
        stallsReleased = true;
    }
    changed.notify_all();
}

RefusingPort::RefusingPort()
{
    fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;   // a free one
    socklen_t length = sizeof (address);
    // getsockname() overwrites the address with the port the system chose for the 0 above. On
    // failure number stays 0.
    if (fd < 0 || ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ADD_FAILURE() << "no port to hold on 127.0.0.1";
        release();
        return;
    }
    number = ntohs (address.sin_port);
}

RefusingPort::~RefusingPort()
{
    release();
}

juce::String RefusingPort::endpoint (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (number) + path;
}

void RefusingPort::release()
{
    if (fd >= 0)
        ::close (fd);
    // Makes a second release() do nothing, as when the destructor follows an explicit call. The
    // number is kept, so port() and endpoint() still name the port for the next listener.
    fd = -1;
}

bool LoopbackServer::readRequest (juce::StreamingSocket& socket, Request& request)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ioDeadlineMs;
    std::string data;
    size_t headerEnd = std::string::npos;
    size_t contentLength = 0;
    bool continueSent = false;

    for (;;)
    {
        // The whole buffer is searched after each read, so a blank line split across two reads is
        // still found. For "POST / HTTP/1.1", "Content-Length: 3" and body "abc", the match is at
        // 34, the body starts at 38 and the request is complete at 41 bytes.
        if (headerEnd == std::string::npos && (headerEnd = data.find ("\r\n\r\n")) != std::string::npos)
        {
            const auto lines = juce::StringArray::fromLines (juce::String (data.substr (0, headerEnd)));
            request.requestLine = lines[0];
            for (int i = 1; i < lines.size(); ++i)
                request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                     lines[i].fromFirstOccurrenceOf (":", false, false).trim());
            contentLength = (size_t) request.headers.getValue ("Content-Length", "0").getLargeIntValue();
            headerEnd += 4;
        }
        if (headerEnd != std::string::npos)
        {
            // A client that sends this header may hold its body back until the interim reply
            // arrives. The flag keeps the reply from being repeated on each pass.
            if (! continueSent && request.headers["Expect"].equalsIgnoreCase ("100-continue"))
                continueSent = writeAll (socket, "HTTP/1.1 100 Continue\r\n\r\n");
            if (data.size() >= headerEnd + contentLength)
            {
                request.body = data.substr (headerEnd, contentLength);
                return true;
            }
        }
        if (threadShouldExit() || juce::Time::getMillisecondCounter() > deadline)
            return false;
        // The short wait lets the loop look at the exit flag and the deadline about every 20 ms.
        if (socket.waitUntilReady (true, 20) != 1)
            continue;
        char buffer[4096];
        const int n = socket.read (buffer, (int) sizeof (buffer), false);
        if (n <= 0)
            return false;
        data.append (buffer, (size_t) n);
    }
}

void LoopbackServer::run()
{
    while (! threadShouldExit())
    {
        if (listener.waitUntilReady (true, 20) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection == nullptr)
            continue;

        Request request;
        Reply reply;
        {
            std::lock_guard<std::mutex> lock (mutex);
            ++connections;
        }
        // An incomplete request uses up no script entry and is not recorded.
        if (! readRequest (*connection, request))
            continue;
        {
            std::lock_guard<std::mutex> lock (mutex);
            // With the script { serverError } and thereafter ok, the first complete request gets
            // 500 and the following ones 200.
            reply = script.empty() ? thereafter : script.front();
            if (! script.empty())
                script.pop_front();
            received.push_back (std::move (request));
        }
        changed.notify_all();

        switch (reply)
        {
            case Reply::ok:
                writeAll (*connection, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            case Reply::serverError:
                writeAll (*connection,
                          "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            case Reply::closeWithoutReply: break;
            case Reply::stall:
            {
                std::unique_lock<std::mutex> lock (mutex);
                // The wait gives up the mutex, so tests can still query the server. It is timed
                // because setting the thread's exit flag does not notify this condition variable.
                // No other connection is accepted meanwhile.
                while (! stallsReleased && ! threadShouldExit())
                    changed.wait_for (lock, std::chrono::milliseconds (20));
                break;
            }
        }
        connection->close();
    }
}
}   // namespace qotest
