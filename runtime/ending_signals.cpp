/*
 * Carries a signal out of the handler, where hardly any call is allowed, into the Qt event loop: a
 * byte sent through a socket pair wakes a notifier, and the callback runs from there as ordinary
 * code. The pair is process-wide because a handler gets no object pointer; the object that opened
 * it owns it and closes it.
 */
#include "runtime/ending_signals.h"

#include <QSocketNotifier>
#include <utility>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

// The pipe's two ends: the handler writes to [0], the notifier reads [1].
int g_pipe[2] = {-1, -1};
constexpr int Watched[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void SignalArrived(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds news enough.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

} // namespace
#endif

EndingSignals::EndingSignals(std::function<void()> ended, QObject* parent)
    : QObject(parent), m_ended(std::move(ended)) {
#ifndef _WIN32
    // With the pair already open, or when none can be made, m_notifier stays null, which tells the
    // destructor that this object owns nothing to undo.
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    // Non-blocking on both ends: the handler must not hang on a full buffer, and the draining loop
    // in Arrived must end once the buffer is empty.
    for (const int end : g_pipe)
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(static_cast<qintptr>(g_pipe[1]), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndingSignals::Arrived);
    struct sigaction action {};
    action.sa_handler = SignalArrived;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Watched)
        ::sigaction(number, &action, nullptr);
#endif
}

#ifndef _WIN32
namespace {

void DefaultActions() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : Watched)
        ::sigaction(number, &action, nullptr);
}

} // namespace
#endif

EndingSignals::~EndingSignals() {
#ifndef _WIN32
    if (m_notifier == nullptr)
        return;
    // The handler goes first, so that no signal writes to a closed descriptor.
    DefaultActions();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

void EndingSignals::Arrived() {
#ifndef _WIN32
    char bytes[16];
    while (::read(g_pipe[1], bytes, sizeof bytes) > 0) {
    }
#endif
    if (m_called)
        return;
    // Set before the callback, which may run the event loop again.
    m_called = true;
#ifndef _WIN32
    // A second signal, while the program ends, ends it at once.
    DefaultActions();
#endif
    if (m_ended)
        m_ended();
}
