// Signal-time cleanup of the temporary files, on a POSIX host: what the
// host layer arms (see host/signal_cleanup.hpp for the handlers).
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

}  // namespace t2w::host
