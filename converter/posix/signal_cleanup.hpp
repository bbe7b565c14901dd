// Signal-time cleanup of the temporary file, on a POSIX host.
//
// A run ended by a signal must not leave its half-written temporary file
// behind.  The handler may only make async-signal-safe calls, so the one
// path it removes lives in a static buffer, armed by a flag; both change only
// while the handled signals are blocked.
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace t2w::host {

// The longest path the handler can hold.
inline constexpr std::size_t max_cleanup_path = PATH_MAX;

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

// Names the file the handler removes; `path` is at most `max_cleanup_path`
// bytes.  Call with a `signal_block` held.
void arm_cleanup(std::string_view path);
// The handler removes nothing from now on.  Call with a `signal_block` held.
void disarm_cleanup();

// Arms the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE, which remove the
// armed file and then end the process by the same signal; a signal the
// caller ignores stays ignored.  An exceeded file-size limit becomes a write
// error instead of a signal.
void install_signal_handlers();

}  // namespace t2w::host
