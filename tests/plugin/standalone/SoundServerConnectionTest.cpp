// The product's connection to the sound server (libpulse) against sockets of the test's own, no server needed: a
// socket that takes connections and says nothing (what a stopped server's socket does) is a silent server, and a
// socket path where nothing listens is no server. The client library finds the test's socket through the server
// address it reads from the environment, set in this process only.
#include "plugin/standalone/SoundServerOutput.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

/** Sets an environment variable for this process, and puts it back afterwards. */
class ScopedVariable
{
public:
    ScopedVariable (const char* variableName, const juce::String& value)
        : name (variableName)
    {
        if (const char* was = std::getenv (name))
            previous = was;
        setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedVariable()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* const name;
    std::optional<std::string> previous;
};

/** A Unix socket at `path`: listening (connections are taken and queued, and nothing is ever read from them or
    written to them, as by a stopped server), or bound and closed (a server that quit left its socket behind). */
class Socket
{
public:
    Socket (const juce::File& path, bool listening)
        : file (path)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);   // `connectionsTaken` never waits
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto text = path.getFullPathName();
        EXPECT_LT ((size_t) text.getNumBytesAsUTF8(), sizeof (address.sun_path));
        std::strncpy (address.sun_path, text.toRawUTF8(), sizeof (address.sun_path) - 1);
        EXPECT_EQ (::bind (fd, (const sockaddr*) &address, sizeof (address)), 0) << std::strerror (errno);
        if (listening)
        {
            EXPECT_EQ (::listen (fd, 16), 0) << std::strerror (errno);
        }
        else
        {
            ::close (fd);
            fd = -1;
        }
    }
    ~Socket()
    {
        if (fd >= 0)
            ::close (fd);
        ::unlink (file.getFullPathName().toRawUTF8());
    }

    /** How many connections reached the socket so far (each is taken, and closed). */
    int connectionsTaken()
    {
        int taken = 0;
        for (int client; fd >= 0 && (client = ::accept (fd, nullptr, nullptr)) >= 0;)
        {
            ::close (client);
            ++taken;
        }
        return taken;
    }

private:
    const juce::File file;
    int fd = -1;
};
}   // namespace

TEST (SoundServerConnection, AQuietSocketIsASilentServerAndASocketWithNobodyListeningIsNone)
{
    enum Kind
    {
        quiet,
        noSocket,
        nobodyListens
    };
    struct Case
    {
        const char* what;
        Kind kind;
        Presence expected;
    };
    const Case cases[] = {
        { "a socket that takes connections and says nothing", quiet, Presence::silent },
        { "no socket", noSocket, Presence::none },
        { "a socket nobody listens on", nobodyListens, Presence::none },
    };
    const auto folder = ownFolder();
    ASSERT_TRUE (folder.createDirectory());
    // The client library's own files (its cookie and its runtime folder) in the test's folder, not the user's.
    const ScopedVariable runtime ("PULSE_RUNTIME_PATH", folder.getChildFile ("runtime").getFullPathName());
    const ScopedVariable cookie ("PULSE_COOKIE", folder.getChildFile ("cookie").getFullPathName());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = folder.getChildFile ("native-" + juce::String ((int) c.kind));
        std::optional<Socket> socket;
        if (c.kind != noSocket)
            socket.emplace (path, c.kind == quiet);
        const ScopedVariable server ("PULSE_SERVER", "unix:" + path.getFullPathName());
        const auto connection = SoundServer::makeConnection();

        EXPECT_STREQ (nameOf (connection->find()), nameOf (c.expected));

        // Opening a stream meets the same server, and says so.
        const std::atomic<bool> never { false };
        juce::String error;
        auto met = Presence::answers;
        EXPECT_EQ (connection->openStream ("test", 44100.0, 2, 512, error, met, never), nullptr);
        EXPECT_STREQ (nameOf (met), nameOf (c.expected));
        EXPECT_TRUE (error.isNotEmpty());
        if (c.kind == quiet)
        {
            // Both reached the test's socket: the silence was its own.
            EXPECT_EQ (socket->connectionsTaken(), 2);
        }
    }
    folder.deleteRecursively();
}
}   // namespace soundServerConnectionTest
