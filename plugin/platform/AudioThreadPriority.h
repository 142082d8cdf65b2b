#pragma once
// Real-time scheduling for the audio device thread under the standalone window. There the instrument owns its audio
// device, and the framework runs the device's thread at the system's normal priority: on a busy machine, other work
// on the same cores delays it past the end of the device's buffer, and a sound server whose stream ran dry may stay
// silent for seconds before it asks for data again. The audio thread notes itself; the message thread then asks the
// system to schedule it in real time, where the system allows that, together with the sound server's client thread
// that the device waits for.
#include <atomic>

class AudioThreadPriority
{
public:
    /** What the last `promoteNotedThread` did. */
    enum class Outcome
    {
        nothingNoted,   // no new audio thread since the last call (the calling thread itself counts as none)
        promoted,       // the noted thread now runs with real-time scheduling
        refused,        // the system does not allow real-time scheduling here (it keeps its normal priority)
        gone            // the noted thread ended before it could be promoted
    };

    /** The real-time priority asked for: under the sound servers' own threads (one asks for 5, others for more), above
        every thread of normal priority. */
    static constexpr int realtimePriority = 4;

    /** Audio thread: notes the calling thread the first time it calls. Allocates nothing and takes no lock; later
        calls on the same thread only read a thread-local value. */
    void noteCurrentThread() noexcept;

    /** Message thread: gives the thread noted since the last call real-time scheduling (round robin at
        `realtimePriority`, or at the highest priority the process's limit allows when that is lower), and the same
        to the sound server client threads that still run at normal priority. A refusal is kept: the same thread is
        not asked for again. The calling thread is never promoted, even when it played blocks itself. */
    Outcome promoteNotedThread();

    /** The name the PulseAudio client library gives its event thread. Through the sound server's ALSA device, the
        device thread's writes wait for that thread to hear from the server, so a delay there is a delay of the
        device's; the library leaves it at normal priority. */
    static constexpr const char* soundServerThreadName = "threaded-ml";

private:
    static void promoteSoundServerThreads (int priority);

    std::atomic<int> pendingId { 0 };   // the system id of the thread noted last, 0 once the message thread took it
};
