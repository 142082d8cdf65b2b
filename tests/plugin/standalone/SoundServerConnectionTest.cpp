// The product's connection to the sound server (libpulse) against a server of the test's own, no sound server
// needed: a socket that speaks just enough of the server's native protocol to take a client in (it answers the
// greeting and the client's name, and says nothing about a stream), and that can be stopped (it takes no connection
// and reads nothing: connections queue up on its socket until the system refuses more), killed (its socket file
// stays behind) or quit (the file goes). The client library finds the test's socket through the server address it
// reads from the environment, set in this process only.
#include "plugin/standalone/SoundServerOutput.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pulse/version.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace soundServerConnectionTest
{
namespace
{
using Presence = SoundServer::Connection::Presence;

const char* nameOf (Presence presence)
{
    switch (presence)
    {
        case Presence::none: return "none";
        case Presence::refused: return "refused";
        case Presence::silent: return "silent";
        case Presence::answers: return "answers";
    }
    return "?";
}

/** A folder of this test process's own for its sockets and the client library's files. */
juce::File ownFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("qo-sound-server-" + juce::Uuid().toDashedString());
}

using qotest::ScopedVariable;

sockaddr_un addressOf (const juce::File& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto text = path.getFullPathName();
    EXPECT_LT ((size_t) text.getNumBytesAsUTF8(), sizeof (address.sun_path));
    std::strncpy (address.sun_path, text.toRawUTF8(), sizeof (address.sun_path) - 1);
    return address;
}

/** A sound server of the test's own on a Unix socket. Running, it takes each client in as the server's native
    protocol does (packets of a 20-byte frame and tagged values: it answers the greeting with the protocol's version
    and the client's name with an index) and then says nothing: a stream asked for is never answered. */
class TestServer
{
public:
    enum class State
    {
        running,
        stopped,   // takes no connection and reads nothing, as a stopped process
        killed,    // its socket file stays behind and nobody listens on it
        quit       // its socket file is gone
    };

    TestServer (const juce::File& socketFile, State initial)
        : file (socketFile)
    {
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const auto address = addressOf (file);
        EXPECT_EQ (::bind (listener, (const sockaddr*) &address, sizeof (address)), 0) << std::strerror (errno);
        // A short queue of waiting connections, so that a few clients fill it.
        EXPECT_EQ (::listen (listener, 1), 0) << std::strerror (errno);
        thread = std::thread ([this] { run(); });
        set (initial);
    }

    ~TestServer()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ending = true;
        }
        changed.notify_all();
        thread.join();
        closeAll();
        ::unlink (file.getFullPathName().toRawUTF8());
    }

    /** Returns once the server is in that state: killed or quit, its own thread has closed its sockets (a socket
        stays open while a call of another thread still uses it, as a process's sockets stay open until its last
        thread has ended). */
    void set (State now)
    {
        std::unique_lock<std::mutex> lock (mutex);
        state = now;
        changed.notify_all();
        if (state == State::killed || state == State::quit)
            changed.wait (lock, [this] { return listener < 0; });
    }

    /** While stopped: connects as other programs do until the system refuses a connection at once, and answers how
        many connections it took (they stay open, queued on the socket). */
    int fillQueue()
    {
        int taken = 0;
        for (;;)
        {
            const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const auto address = addressOf (file);
            if (::connect (fd, (const sockaddr*) &address, sizeof (address)) != 0)
            {
                EXPECT_EQ (errno, EAGAIN) << "the queue is full, and the system turns connections away at once";
                ::close (fd);
                return taken;
            }
            others.push_back (fd);
            ++taken;
        }
    }

    /** How many clients it took in so far. */
    int clientsTaken()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return taken;
    }

    /** Continued: waits (bounded) until it has taken in the connections that queued while it was stopped. */
    bool continueAndTakeTheQueue()
    {
        std::unique_lock<std::mutex> lock (mutex);
        const int target = taken + (int) others.size();
        state = State::running;
        changed.notify_all();
        return changed.wait_for (lock, std::chrono::minutes (1), [&] { return taken >= target; });
    }

    TestServer (const TestServer&) = delete;

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! ending)
        {
            if ((state == State::killed || state == State::quit) && listener >= 0)
            {
                closeAll();
                if (state == State::quit)
                    ::unlink (file.getFullPathName().toRawUTF8());
                changed.notify_all();
            }
            if (state != State::running)
            {
                changed.wait (lock);
                continue;
            }
            std::vector<pollfd> fds { { listener, POLLIN, 0 } };
            for (auto& [fd, bytes] : clients)
                fds.push_back ({ fd, POLLIN, 0 });
            lock.unlock();
            ::poll (fds.data(), fds.size(), 10);
            lock.lock();
            if (state != State::running)
                continue;
            for (int client; (client = ::accept (listener, nullptr, nullptr)) >= 0;)
            {
                clients[client];
                ++taken;
                changed.notify_all();
            }
            for (size_t i = 1; i < fds.size(); ++i)
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                    serve (fds[i].fd);
        }
    }

    void serve (int client)
    {
        char buffer[65536];
        const auto got = ::recv (client, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN))
        {
            ::close (client);
            clients.erase (client);
            return;
        }
        if (got < 0)
            return;
        auto& bytes = clients[client];
        bytes.insert (bytes.end(), buffer, buffer + got);
        // Each packet: its length, its channel (all ones for commands), two offset words and flags, then the
        // command, its tag and its values, each value a type letter and big-endian bytes.
        while (bytes.size() >= 20 && bytes.size() >= 20 + word (bytes.data()))
        {
            const auto length = word (bytes.data());
            const auto channel = word (bytes.data() + 4);
            const std::vector<unsigned char> packet (bytes.begin() + 20, bytes.begin() + 20 + (long) length);
            bytes.erase (bytes.begin(), bytes.begin() + 20 + (long) length);
            if (channel != 0xffffffffu || packet.size() < 10 || packet[0] != 'L' || packet[5] != 'L')
                continue;
            const auto command = word (packet.data() + 1), tag = word (packet.data() + 6);
            constexpr uint32_t authorise = 8, setClientName = 9;
            if (command == authorise)
                reply (client, tag, PA_PROTOCOL_VERSION);
            else if (command == setClientName)
                reply (client, tag, 1);   // the client's index
        }
    }

    static uint32_t word (const unsigned char* bytes)
    {
        return (uint32_t) bytes[0] << 24 | (uint32_t) bytes[1] << 16 | (uint32_t) bytes[2] << 8 | bytes[3];
    }

    static void reply (int client, uint32_t tag, uint32_t value)
    {
        constexpr uint32_t replyCommand = 2;
        std::vector<unsigned char> packet;
        const auto put = [&] (uint32_t w)
        {
            for (int shift = 24; shift >= 0; shift -= 8)
                packet.push_back ((unsigned char) (w >> shift));
        };
        for (const uint32_t w : { 15u, 0xffffffffu, 0u, 0u, 0u })
            put (w);
        for (const uint32_t w : { replyCommand, tag, value })
        {
            packet.push_back ('L');
            put (w);
        }
        EXPECT_EQ (::send (client, packet.data(), packet.size(), MSG_NOSIGNAL), (ssize_t) packet.size());
    }

    void closeAll()
    {
        for (auto& [fd, bytes] : clients)
            ::close (fd);
        clients.clear();
        for (const int fd : others)
            ::close (fd);
        others.clear();
        if (listener >= 0)
            ::close (listener);
        listener = -1;
    }

    const juce::File file;
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::running;
    bool ending = false;
    int listener = -1;
    int taken = 0;
    std::map<int, std::vector<unsigned char>> clients;   // each client's bytes not yet read as packets
    std::vector<int> others;                             // connections the test made itself
    std::thread thread;
};

/** Looks for the server and opens a stream through `connection`, and says whom each found. */
struct Finding
{
    Presence found, met;
};

Finding askBothWays (SoundServer::Connection& connection)
{
    Finding finding { connection.find(), Presence::answers };
    const std::atomic<bool> never { false };
    juce::String error;
    EXPECT_EQ (connection.openStream ("test", 44100.0, 2, 512, error, finding.met, never), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
    return finding;
}
}   // namespace

TEST (SoundServerConnection, EachServerIsFoundForWhatItIsAndARefusingSocketOfAServerReachedBeforeIsSaidSo)
{
    using State = TestServer::State;
    struct Case
    {
        const char* what;
        std::optional<State> start;   // no socket at all without one
        bool reachedBefore;           // the connection took it in while it ran, before the change
        std::function<void (TestServer&)> change;
        Presence found, metByTheStream;
        // Then it runs again: continued, or started again on the same socket.
        std::function<void (std::optional<TestServer>&, const juce::File&)> back = nullptr;
    };
    const auto continued = [] (std::optional<TestServer>& s, const juce::File&)
    { ASSERT_TRUE (s->continueAndTakeTheQueue()); };
    const auto startedAgain = [] (std::optional<TestServer>& s, const juce::File& path)
    {
        s.reset();
        s.emplace (path, TestServer::State::running);
    };
    const Case cases[] = {
        { "a server that takes the client in and says nothing about its stream", State::running, false, nullptr,
          Presence::answers, Presence::silent },
        { "a stopped server (its socket takes connections, nothing answers)", State::stopped, false, nullptr,
          Presence::silent, Presence::silent },
        { "no socket", std::nullopt, false, nullptr, Presence::none, Presence::none },
        { "a socket nobody listens on, of no server reached before", State::killed, false, nullptr, Presence::none,
          Presence::none },
        { "a server reached before, stopped with a full queue of connections", State::running, true,
          [] (TestServer& s)
          {
              s.set (State::stopped);
              EXPECT_GT (s.fillQueue(), 0);
          },
          Presence::refused, Presence::refused, continued },
        { "a server reached before, killed: its socket stays behind", State::running, true,
          [] (TestServer& s) { s.set (State::killed); }, Presence::refused, Presence::refused, startedAgain },
        { "a server reached before that quit and took its socket away", State::running, true,
          [] (TestServer& s) { s.set (State::quit); }, Presence::none, Presence::none },
    };
    const auto folder = ownFolder();
    ASSERT_TRUE (folder.createDirectory());
    // The client library's own files (its cookie and its runtime folder) in the test's folder, not the user's.
    const ScopedVariable runtime ("PULSE_RUNTIME_PATH", folder.getChildFile ("runtime").getFullPathName());
    const ScopedVariable cookie ("PULSE_COOKIE", folder.getChildFile ("cookie").getFullPathName());
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = folder.getChildFile ("native-" + juce::String (n++));
        std::optional<TestServer> server;
        if (c.start.has_value())
            server.emplace (path, *c.start);
        const ScopedVariable address ("PULSE_SERVER", "unix:" + path.getFullPathName());
        const auto connection = SoundServer::makeConnection();
        if (c.reachedBefore)
        {
            ASSERT_STREQ (nameOf (connection->find()), nameOf (Presence::answers));
        }
        if (c.change != nullptr)
            c.change (*server);

        const auto finding = askBothWays (*connection);
        EXPECT_STREQ (nameOf (finding.found), nameOf (c.found));
        EXPECT_STREQ (nameOf (finding.met), nameOf (c.metByTheStream));
        if (c.start == State::running && c.change == nullptr)
        {
            // Both were taken in by the test's server: what they found was its own.
            EXPECT_EQ (server->clientsTaken(), 2);
        }

        // Continued, or started again on the same socket: the server answers once more.
        if (c.back != nullptr)
        {
            c.back (server, path);
            EXPECT_STREQ (nameOf (connection->find()), nameOf (Presence::answers));
        }
    }
    folder.deleteRecursively();
}
}   // namespace soundServerConnectionTest
