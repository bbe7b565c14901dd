// Signal-time cleanup of the temporary names: what the host layer arms, the
// same on every host (see host/signal_cleanup.hpp for the handlers, and
// each host's signal_cleanup.cpp for how its handler finds the names).
//
// A run ended by a signal or a console event must not leave a temporary
// file behind: it holds every user's password digests.  Nor may it leave
// the hidden second name of the old file that a backup is made from.  The
// names and their armed state change only while the handlers are held off.
#pragma once

#include "host/signal_cleanup.hpp"
#include "this_host.hpp"

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace t2w::host {

// How many names can be armed at once: the new file's and the backup's.
inline constexpr std::size_t cleanup_slots = 2;

// Holds the handlers off for its lifetime.  Not reentrant.
class signal_block {
public:
    signal_block();
    signal_block(const signal_block&) = delete;
    signal_block& operator=(const signal_block&) = delete;
    ~signal_block();

private:
    // What holding off replaced, to be put back; empty where the host keeps
    // nothing (a lock on Windows).
    [[maybe_unused]] held_off_state previous_{};
};

// One piece of output the run writes (to standard output or error, or a
// file) while a handler may be running on a thread of its own, as Windows
// runs it.  Once the handler has begun, the writing thread stops here for
// good, so that nothing the run prints follows the handler's line: the
// process is ending.  Nothing to wait for where a signal's handler runs in
// place of the run (POSIX).
class output_turn {
public:
    output_turn();
    output_turn(const output_turn&) = delete;
    output_turn& operator=(const output_turn&) = delete;
    ~output_turn();
};

// On Windows, the handler itself, as Windows calls it on a thread of its
// own for a console event (nonzero: handled; else the next handler, the
// system's, ends the process); a test without a console calls it the same
// way.
int handle_console_event(unsigned long event);

// The line a handler writes as it ends the run: once the target is
// replaced, that it was; before, that the run was interrupted or (on
// POSIX, by SIGPIPE) lost its standard output, and that the open created
// the target once the run has said so.  Safe in a signal handler.
constexpr std::string_view ending_line(const signal_lines& lines, bool replaced, bool created,
                                       bool output_closed) noexcept
{
    if (replaced) {
        return lines.after_replacement;
    }
    if (output_closed) {
        return created ? lines.output_closed_created : lines.output_closed;
    }
    return created ? lines.interrupted_created : lines.interrupted;
}

// The summary's opening a handler writes, by the same rule as its line.
constexpr std::string_view summary_opening(const signal_summary& summary, bool replaced,
                                           bool created) noexcept
{
    if (replaced) {
        return summary.after_replacement;
    }
    return created ? summary.before_replacement_created : summary.before_replacement;
}

// Room for a status in decimal.
using decimal_digits = std::array<char, 10>;
// `value` in decimal, built at the end of `digits` without the heap, so
// that a handler can write the status the process ends with.
constexpr std::string_view in_decimal(std::uint32_t value, decimal_digits& digits) noexcept
{
    std::size_t at = digits.size();
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && at != 0);
    return {digits.data() + at, digits.size() - at};
}

// Writes what a handler writes as it ends the run: its line with
// `to_error`, then, where there is a summary file, the summary's opening,
// the `status` the process ends with and the summary's end with
// `to_summary`.  Safe in a signal handler where the two writes are.
template <class ToError, class ToSummary>
void write_ending(const signal_lines& lines, const signal_summary& summary, bool replaced,
                  bool created, bool output_closed, std::uint32_t status, ToError to_error,
                  ToSummary to_summary) noexcept
{
    if (const auto line = ending_line(lines, replaced, created, output_closed); !line.empty()) {
        to_error(line);
    }
    if (summary.file != no_file) {
        decimal_digits digits{};
        to_summary(summary_opening(summary, replaced, created));
        to_summary(in_decimal(status, digits));
        to_summary(summary.end);
    }
}

// What the handlers read, the same on every host: which slots hold a name
// that is armed (each host keeps the names its own way), whether the target
// is replaced, and whether the run has said that its open created it; the
// program's lines, set once before the handlers are installed, and the
// summary.  Changed only with the handlers held off.
struct handler_state {
    std::array<volatile std::sig_atomic_t, cleanup_slots> armed{};
    volatile std::sig_atomic_t replaced = 0;
    volatile std::sig_atomic_t created = 0;
    signal_lines lines{};
    signal_summary summary{};
};
extern handler_state handlers_see;

// The first slot no name is armed in, or -1 when every one is.
int free_cleanup_slot();
// Keeps `name` in `folder` where this host's handler finds the name armed
// in `slot` (each host's signal_cleanup.cpp).  Called with a
// `signal_block` held, before the slot is marked armed.
void keep_cleanup_name(std::size_t slot, cleanup_folder folder, cleanup_name name);

// Names a file the handler removes: `name` in `folder` (see this_host.hpp).
// Returns the slot that `disarm_cleanup` takes, or -1 when every slot is
// taken.  Call with a `signal_block` held.
int arm_cleanup(cleanup_folder folder, cleanup_name name);
// The handler no longer removes the file armed in `slot` (none for -1).
// Call with a `signal_block` held.
void disarm_cleanup(int slot);
// The target has been replaced: the handler says so from now on.  Call
// with a `signal_block` held.
void note_replaced();

}  // namespace t2w::host
