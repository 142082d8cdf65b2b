// The sound server through libpulse's asynchronous interface on its threaded main loop (the server's native
// protocol, which PipeWire's server speaks too). The device's own thread writes each block: under the main loop's
// lock it waits until the stream has room for the block, then hands it over. No wait here depends on the server
// alone: connecting and opening a stream give up after a second (or soon after they are told to), and a write that
// waits for room looks at its stop flag whenever the device wakes it.
//
// A stopped server takes connections only until the queue its socket keeps is full (a handful: every client's
// connection counts, ours and other programs'), then the system turns every later one away at once, as it does on
// the socket a killed server left behind. The library reports both as a refused connection, like a socket that is
// not there at all; the connection remembers the socket of the last server it reached, and a refusal while that
// socket is still there is reported as such.
#include "plugin/standalone/SoundServerOutput.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace SoundServer
{
namespace
{
/** How long connecting and opening a stream may take together. */
constexpr pa_usec_t openTimeout = 1000 * PA_USEC_PER_MSEC;

/** How often a bounded wait on the main loop looks at its deadline and its flag to give up. */
constexpr pa_usec_t waitSlice = 50 * PA_USEC_PER_MSEC;

/** A context on a threaded main loop, connected (or failed) when `connect` returns. */
class Client
{
public:
    ~Client()
    {
        if (loop != nullptr)
            pa_threaded_mainloop_stop (loop);
        if (context != nullptr)
        {
            pa_context_disconnect (context);
            pa_context_unref (context);
        }
        if (loop != nullptr)
            pa_threaded_mainloop_free (loop);
    }

    bool connect (const juce::String& name, juce::String& error, const std::atomic<bool>& giveUp, pa_usec_t deadline)
    {
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr)
            return fail (error, "no main loop");
        context = pa_context_new (pa_threaded_mainloop_get_api (loop), name.toRawUTF8());
        if (context == nullptr)
            return fail (error, "no context");
        pa_context_set_state_callback (context, signal, loop);
        // Never start a server: where none runs, the other device types play.
        if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
            || pa_threaded_mainloop_start (loop) < 0)
        {
            // Every address refused at once (nothing listens there, or its queue is full) already fails here.
            refused = pa_context_errno (context) == PA_ERR_CONNECTIONREFUSED;
            return fail (error, pa_strerror (pa_context_errno (context)));
        }
        pa_threaded_mainloop_lock (loop);
        auto state = pa_context_get_state (context);
        const bool settled = waitUntil (
            [&]
            {
                state = pa_context_get_state (context);
                return state == PA_CONTEXT_READY || ! PA_CONTEXT_IS_GOOD (state);
            },
            giveUp, deadline);
        silent = ! settled && ! giveUp.load();
        ready = state == PA_CONTEXT_READY;
        // The server that took the connection (the library names the address it is connected or connecting to).
        if (ready || silent)
            if (const char* server = pa_context_get_server (context))
                reached = server;
        pa_threaded_mainloop_unlock (loop);
        if (! settled)
            return fail (error, giveUp.load() ? "given up" : "no answer within a second");
        if (state != PA_CONTEXT_READY)
        {
            refused = pa_context_errno (context) == PA_ERR_CONNECTIONREFUSED;
            return fail (error, pa_strerror (pa_context_errno (context)));
        }
        return true;
    }

    /** Under the main loop's lock: waits until `done` answers true, `giveUp` is true or `deadline` (of the
        monotonic clock) passes. Answers whether `done` did. */
    template <typename Done>
    bool waitUntil (Done&& done, const std::atomic<bool>& giveUp, pa_usec_t deadline)
    {
        // A tick on the loop wakes the wait at least once a slice while the server says nothing.
        auto* tick = pa_context_rttime_new (context, pa_rtclock_now() + waitSlice, ticked, this);
        bool result = false;
        for (;;)
        {
            if (done())
            {
                result = true;
                break;
            }
            if (tick == nullptr || giveUp.load() || pa_rtclock_now() >= deadline)
                break;
            pa_threaded_mainloop_wait (loop);
        }
        if (tick != nullptr)
        {
            auto* api = pa_threaded_mainloop_get_api (loop);
            api->time_free (tick);
        }
        return result;
    }

    static void signal (pa_context*, void* loop) { pa_threaded_mainloop_signal ((pa_threaded_mainloop*) loop, 0); }

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool ready = false;     // the connect reached a server that answered
    bool silent = false;    // the connect reached a server that said nothing before the deadline
    bool refused = false;   // the connect found no address that took it
    std::string reached;    // the address of the server that took the connection, if one did

private:
    static void ticked (pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self)
    {
        auto& client = *(Client*) self;
        pa_context_rttime_restart (client.context, event, pa_rtclock_now() + waitSlice);
        pa_threaded_mainloop_signal (client.loop, 0);
    }

    static bool fail (juce::String& error, const juce::String& why)
    {
        error = "The sound server does not answer (" + why + ")";
        return false;
    }
};

class PulseStream final : public Stream
{
public:
    ~PulseStream() override
    {
        if (stream != nullptr)
        {
            pa_threaded_mainloop_lock (client.loop);
            pa_stream_disconnect (stream);
            pa_stream_unref (stream);
            pa_threaded_mainloop_unlock (client.loop);
        }
    }

    bool open (const juce::String& name, double rate, int channels, int blockFrames, juce::String& error,
               Connection::Presence& met, const std::atomic<bool>& giveUp)
    {
        const auto deadline = pa_rtclock_now() + openTimeout;
        if (! client.connect (name, error, giveUp, deadline))
            return false;
        met = Connection::Presence::answers;
        frameBytes = (size_t) channels * sizeof (float);
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, (uint32_t) rate, (uint8_t) channels };
        // Two blocks in the server's buffer, and play resumes as soon as one block is there again after it ran dry.
        pa_buffer_attr attr {};
        attr.maxlength = (uint32_t) -1;
        attr.tlength = (uint32_t) (2 * blockFrames * frameBytes);
        attr.prebuf = (uint32_t) (blockFrames * frameBytes);
        attr.minreq = (uint32_t) (blockFrames * frameBytes);
        attr.fragsize = (uint32_t) -1;
        pa_threaded_mainloop_lock (client.loop);
        stream = pa_stream_new (client.context, name.toRawUTF8(), &spec, nullptr);
        bool ready = false, settled = false;
        if (stream != nullptr)
        {
            pa_stream_set_state_callback (stream, signalStream, client.loop);
            pa_stream_set_write_callback (stream, signalWritable, client.loop);
            pa_stream_set_underflow_callback (stream, countUnderflow, this);
            const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                                    | PA_STREAM_INTERPOLATE_TIMING);
            if (pa_stream_connect_playback (stream, nullptr, &attr, flags, nullptr, nullptr) == 0)
            {
                auto state = pa_stream_get_state (stream);
                settled = client.waitUntil (
                    [&]
                    {
                        state = pa_stream_get_state (stream);
                        return state == PA_STREAM_READY || ! PA_STREAM_IS_GOOD (state);
                    },
                    giveUp, deadline);
                ready = state == PA_STREAM_READY;
                // A server that stops between the connection and the stream says nothing about the stream either.
                if (! settled && ! giveUp.load())
                    met = Connection::Presence::silent;
            }
            if (ready)
                if (const auto* given = pa_stream_get_buffer_attr (stream))
                    latency = (int) (given->tlength / frameBytes);
        }
        if (! ready)
            error = juce::String ("The sound server refused the stream (")
                + (settled || stream == nullptr ? juce::String (pa_strerror (pa_context_errno (client.context)))
                                                : juce::String ("no answer within a second"))
                + ")";
        pa_threaded_mainloop_unlock (client.loop);
        return ready;
    }

    bool write (const float* interleaved, int frames, const std::atomic<bool>& stop) override
    {
        auto* bytes = (const char*) interleaved;
        size_t left = (size_t) frames * frameBytes;
        bool good = true;
        pa_threaded_mainloop_lock (client.loop);
        while (left > 0)
        {
            if (pa_stream_get_state (stream) != PA_STREAM_READY
                || pa_context_get_state (client.context) != PA_CONTEXT_READY)
            {
                good = false;
                break;
            }
            const size_t room = pa_stream_writable_size (stream);
            if (room == (size_t) -1)
            {
                good = false;
                break;
            }
            if (room == 0)
            {
                // The write, state and context callbacks wake it, and so does `wake` (under this lock, so a stop
                // set before it is seen here).
                if (stop.load (std::memory_order_relaxed))
                {
                    good = false;
                    break;
                }
                pa_threaded_mainloop_wait (client.loop);
                continue;
            }
            // Straight into the server's shared memory where it offers that, instead of a copy the library makes.
            void* target = nullptr;
            size_t now = std::min (room, left);
            if (pa_stream_begin_write (stream, &target, &now) < 0 || target == nullptr)
            {
                good = false;
                break;
            }
            now = std::min (now, left);
            std::memcpy (target, bytes, now);
            if (pa_stream_write (stream, target, now, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            {
                good = false;
                break;
            }
            bytes += now;
            left -= now;
        }
        pa_threaded_mainloop_unlock (client.loop);
        return good;
    }

    void wake() override
    {
        pa_threaded_mainloop_lock (client.loop);
        pa_threaded_mainloop_signal (client.loop, 0);
        pa_threaded_mainloop_unlock (client.loop);
    }

    int underruns() const override { return underflows.load (std::memory_order_relaxed); }
    int latencyFrames() const override { return latency; }

    const Client& connection() const { return client; }

private:
    static void signalStream (pa_stream*, void* loop) { pa_threaded_mainloop_signal ((pa_threaded_mainloop*) loop, 0); }
    static void signalWritable (pa_stream*, size_t, void* loop)
    {
        pa_threaded_mainloop_signal ((pa_threaded_mainloop*) loop, 0);
    }
    static void countUnderflow (pa_stream*, void* self)
    {
        ((PulseStream*) self)->underflows.fetch_add (1, std::memory_order_relaxed);
    }

    Client client;
    pa_stream* stream = nullptr;
    size_t frameBytes = 8;
    int latency = 0;
    std::atomic<int> underflows { 0 };
};

/** The file of a local socket address as the library names it ("unix:/path" or "/path"), else empty. */
std::string socketFileOf (std::string address)
{
    if (address.rfind ("unix:", 0) == 0)
        address.erase (0, 5);
    return address.rfind ('/', 0) == 0 ? address : std::string();
}

bool isSocketFile (const std::string& path)
{
    struct stat status;
    return ! path.empty() && ::stat (path.c_str(), &status) == 0 && S_ISSOCK (status.st_mode);
}

class PulseConnection final : public Connection
{
public:
    Presence find() override
    {
        // Nothing listening (or a refusal) fails at once; a stopped server takes the connection and says nothing.
        Client client;
        juce::String error;
        const std::atomic<bool> never { false };
        client.connect ("QOBeta", error, never, pa_rtclock_now() + openTimeout);
        return whom (client);
    }

    std::unique_ptr<Stream> openStream (const juce::String& clientName, double sampleRate, int channels,
                                        int blockFrames, juce::String& error, Presence& met,
                                        const std::atomic<bool>& giveUp) override
    {
        auto stream = std::make_unique<PulseStream>();
        const bool opened = stream->open (clientName, sampleRate, channels, blockFrames, error, met, giveUp);
        // A server that answered the connection: the stream's stage said whether it then answered about the stream.
        const auto connected = whom (stream->connection());
        if (connected != Presence::answers)
            met = connected;
        if (! opened)
            return nullptr;
        return stream;
    }

private:
    /** Whom a connect found, noting the socket of a server that took it. */
    Presence whom (const Client& client)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto file = socketFileOf (client.reached); ! file.empty())
            lastSocket = file;
        if (client.ready)
            return Presence::answers;
        if (client.silent)
            return Presence::silent;
        return client.refused && isSocketFile (lastSocket) ? Presence::refused : Presence::none;
    }

    std::mutex mutex;
    std::string lastSocket;   // the socket of the last server a connect reached
};
}   // namespace

std::shared_ptr<Connection> makeConnection()
{
    return std::make_shared<PulseConnection>();
}
}   // namespace SoundServer
