// Signal-time cleanup of the temporary files, on a POSIX host: what the
// host layer arms (see host/signal_cleanup.hpp for the handlers).
//
// A run ended by a signal must not leave a temporary file behind: it holds
// every user's password digests.  Nor may it leave the hidden second name
// of the old file that a backup is made from.  The handler may only make
// async-signal-safe calls, so each name it removes lives in a static buffer
// beside the descriptor of its folder, armed by a flag; all of them change
// only while the handled signals are blocked.
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace t2w::host {

// The longest name the handler can hold: one path component.
inline constexpr std::size_t max_cleanup_name = NAME_MAX;
// How many names can be armed at once: the new file's and the backup's.
inline constexpr std::size_t cleanup_slots = 2;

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

// Names a file the handler removes: `name` (at most `max_cleanup_name`
// bytes) in the open folder `folder`.  Returns the slot that
// `disarm_cleanup` takes, or -1 when every slot is taken.  Call with a
// `signal_block` held.
int arm_cleanup(int folder, std::string_view name);
// The handler no longer removes the file armed in `slot` (none for -1).
// Call with a `signal_block` held.
void disarm_cleanup(int slot);
// The target has been replaced: the handler says so from now on.  Call
// with a `signal_block` held.
void note_replaced();

}  // namespace t2w::host
