// Signal-time cleanup of the temporary file, on a POSIX host.
//
// A run ended by a signal must not leave a temporary file behind: it holds
// every user's password digests.  The handler may only make
// async-signal-safe calls, so the one name it removes lives in a static
// buffer beside the descriptor of its folder, armed by a flag; all of them
// change only while the handled signals are blocked.
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace t2w::host {

// The longest name the handler can hold: one path component.
inline constexpr std::size_t max_cleanup_name = NAME_MAX;

// The line the handler writes to standard error before a run ends because
// its standard output went away.
inline constexpr std::string_view closed_output_line =
    "tolvar2wendrith: standard output was closed; Users is left as it was\n";

// Holds the handled signals off for its lifetime.
class signal_block {
public:
    signal_block();
    signal_block(const signal_block&) = delete;
    signal_block& operator=(const signal_block&) = delete;
    ~signal_block();

private:
    sigset_t previous_{};
};

// Names the file the handler removes: `name` (at most `max_cleanup_name`
// bytes) in the open folder `folder`.  Call with a `signal_block` held.
void arm_cleanup(int folder, std::string_view name);
// The handler removes nothing from now on.  Call with a `signal_block` held.
void disarm_cleanup();

// Arms the handlers of every signal whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU, SIGVTALRM, SIGPROF), which remove the armed file and then end
// the process by the same signal; a signal the caller ignores stays
// ignored.  An exceeded file-size limit becomes a write error instead of a
// signal.
void install_signal_handlers();

}  // namespace t2w::host
