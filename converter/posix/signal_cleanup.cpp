#include "signal_cleanup.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace t2w::host {
namespace {

std::array<char, max_cleanup_path + 1> pending_path{};
volatile std::sig_atomic_t armed = 0;

constexpr std::array cleanup_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : cleanup_signals) {
        sigaddset(&set, s);
    }
    return set;
}

extern "C" void remove_temporary_and_die(int signal_number)
{
    if (armed != 0) {
        ::unlink(pending_path.data());
    }
    // The handler was installed with SA_RESETHAND; the re-raised signal is
    // delivered on return, with the default action.
    ::raise(signal_number);
}

}  // namespace

signal_block::signal_block()
{
    const sigset_t set = handled_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

signal_block::~signal_block()
{
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void arm_cleanup(std::string_view path)
{
    const auto length = std::min(path.size(), max_cleanup_path);
    std::memcpy(pending_path.data(), path.data(), length);
    pending_path[length] = '\0';
    armed = 1;
}

void disarm_cleanup()
{
    armed = 0;
}

void install_signal_handlers()
{
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    action.sa_mask = handled_set();
    for (const int s : cleanup_signals) {
        struct sigaction previous {};
        ::sigaction(s, nullptr, &previous);
        // A signal the caller chose to ignore stays ignored (nohup).
        if (previous.sa_handler != SIG_IGN) {
            ::sigaction(s, &action, nullptr);
        }
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace t2w::host
