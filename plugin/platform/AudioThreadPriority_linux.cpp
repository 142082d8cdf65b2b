#include "plugin/platform/AudioThreadPriority.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace
{
/** Whether `id` names a live thread of this process (signal 0 only checks). */
bool isThreadOfThisProcess (int id) noexcept
{
    return syscall (SYS_tgkill, (long) getpid(), (long) id, 0L) == 0;
}

bool scheduleRoundRobin (int id, int priority) noexcept
{
    sched_param param {};
    param.sched_priority = priority;
    // Threads the audio thread starts, if any, begin at normal priority again.
    return sched_setscheduler (id, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

/** Real-time scheduling for `id` at `priority`, or at the process's limit when that is lower and the system refuses
    the priority itself. Answers the priority given, 0 when refused; `errno` tells why. */
int scheduleInRealTime (int id, int priority) noexcept
{
    if (scheduleRoundRobin (id, priority))
        return priority;
    // Without the privilege, a process may still use real-time priorities up to its limit.
    rlimit limit {};
    if (errno != EPERM || getrlimit (RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur < 1
        || limit.rlim_cur >= (rlim_t) priority)
        return 0;
    if (! scheduleRoundRobin (id, (int) limit.rlim_cur))
        return 0;
    return (int) limit.rlim_cur;
}
}   // namespace

void AudioThreadPriority::noteCurrentThread() noexcept
{
    // A device restart runs the callback on a new thread, whose own copy starts empty; the library may give it the
    // handle of the thread it replaces, so the handle could not tell them apart.
    thread_local const AudioThreadPriority* notedFor = nullptr;
    if (notedFor == this)
        return;
    notedFor = this;
    pendingId.store ((int) syscall (SYS_gettid), std::memory_order_release);
}

AudioThreadPriority::Outcome AudioThreadPriority::promoteNotedThread()
{
    const int id = pendingId.exchange (0, std::memory_order_acquire);
    // Blocks played on the message thread itself (an offline render) leave it at normal priority.
    if (id == 0 || id == (int) syscall (SYS_gettid))
        return Outcome::nothingNoted;
    if (! isThreadOfThisProcess (id))
        return Outcome::gone;
    const int priority = scheduleInRealTime (id, realtimePriority);
    if (priority == 0)
        return errno == ESRCH ? Outcome::gone : Outcome::refused;
    promoteSoundServerThreads (priority);
    return Outcome::promoted;
}

void AudioThreadPriority::promoteSoundServerThreads (int priority)
{
    std::error_code error;
    for (std::filesystem::directory_iterator task ("/proc/self/task", error), end; ! error && task != end;
         task.increment (error))
    {
        std::string name;
        std::getline (std::ifstream (task->path() / "comm"), name);
        if (name != soundServerThreadName)
            continue;
        const int id = std::atoi (task->path().filename().c_str());
        if (id > 0 && (sched_getscheduler (id) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER)
            scheduleRoundRobin (id, priority);
    }
}
