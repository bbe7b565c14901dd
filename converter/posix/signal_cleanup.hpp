// Signal-time cleanup of the run's hidden files, on a POSIX host.
//
// A run ended by a signal must not leave a temporary file behind: it holds
// every user's password digests.  Nor may it leave the hidden second name
// of the old file that a backup is made from.  The handler may only make
// async-signal-safe calls, so the names it removes live in static buffers
// beside the descriptor of their folder, each armed by a flag; all of them
// change only while the handled signals are blocked.  Before the process
// ends by the signal, the handler writes the line the program gave it.
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace t2w::host {

// The longest name the handler can hold: one path component.
inline constexpr std::size_t max_cleanup_name = NAME_MAX;

// The lines the handler writes to standard error, each with its line end.
// They are the program's own text, and must live as long as the process.
struct signal_lines {
    // A signal that ends the run before the target is replaced.
    std::string_view interrupted;
    // SIGPIPE before then: standard output went away.
    std::string_view output_closed;
    // Any signal once the target has been replaced.
    std::string_view after_replacement;
};

// The files the handler can remove at once: the new file while it has a
// name, and the old file's hidden second name while a backup is made.
enum class cleanup_slot : unsigned char { new_file, backup_hold };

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

// Names the file the handler removes in `slot`: `name` (at most
// `max_cleanup_name` bytes) in the open folder `folder`.  Call with a
// `signal_block` held.
void arm_cleanup(cleanup_slot slot, int folder, std::string_view name);
// The handler removes nothing in `slot` from now on.  Call with a
// `signal_block` held.
void disarm_cleanup(cleanup_slot slot);
// The target has been replaced: the handler says so from now on.  Call
// with a `signal_block` held.
void note_replaced();

// Arms the handlers of every signal whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU, SIGVTALRM, SIGPROF), which write their line, remove the armed
// files and then end the process by the same signal; a signal the caller
// ignores stays ignored.  An exceeded file-size limit becomes a write error
// instead of a signal.
void install_signal_handlers(const signal_lines& lines);

}  // namespace t2w::host
