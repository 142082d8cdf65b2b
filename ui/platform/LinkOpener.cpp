#include "ui/platform/LinkOpener.h"

#include "ui/platform/SearchPath.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace QO
{
namespace
{
std::mutex programMutex;
juce::File programOverride;

bool hasOnlyVisibleCharacters (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c <= ' ' || c == 0x7f || juce::CharacterFunctions::isWhitespace (c))
            return false;
    }
    return true;
}

bool isWebAddress (const juce::String& link)
{
    for (const char* scheme : { "http://", "https://" })
        if (link.startsWithIgnoreCase (scheme))
        {
            const auto rest = link.substring ((int) std::char_traits<char>::length (scheme));
            const auto host = rest.upToFirstOccurrenceOf ("/", false, false)
                                  .upToFirstOccurrenceOf ("?", false, false)
                                  .upToFirstOccurrenceOf ("#", false, false);
            return host.isNotEmpty();
        }
    return false;
}

// The handler's path: the override, else the first "xdg-open" on the search path.
std::string handlerPath()
{
    {
        std::lock_guard<std::mutex> lock (programMutex);
        if (programOverride != juce::File())
            return isExecutableFile (programOverride) ? programOverride.getFullPathName().toStdString() : std::string();
    }
    const auto found = findOnSearchPath ("xdg-open");
    return found == juce::File() ? std::string() : found.getFullPathName().toStdString();
}

// Starts the program in a grandchild: the child that forks it leaves at once and is reaped here, so the
// handler is never a child of this process and nothing is left to reap later. Between fork and exec only
// async-signal-safe calls are made.
bool startDetached (const std::string& program, const std::string& argument)
{
    char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        const pid_t grandchild = fork();
        if (grandchild == 0)
        {
            execv (argv[0], argv);
            _exit (127);
        }
        _exit (grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return errno == ECHILD;   // a host that reaps every child took it
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
}   // namespace

bool isOpenableLink (const juce::String& link)
{
    if (link.isEmpty() || ! hasOnlyVisibleCharacters (link))
        return false;
    if (isWebAddress (link))
        return true;
    if (link.startsWithIgnoreCase ("file://"))
    {
        const juce::URL url (link);
        return url.isLocalFile() && url.getLocalFile().existsAsFile();
    }
    return false;
}

bool openLink (const juce::String& link)
{
    if (! isOpenableLink (link))
        return false;
    const auto program = handlerPath();
    return ! program.empty() && startDetached (program, link.toStdString());
}

namespace LinkOpener
{
void setProgramForTesting (const juce::File& program)
{
    std::lock_guard<std::mutex> lock (programMutex);
    programOverride = program;
}
}   // namespace LinkOpener
}   // namespace QO
