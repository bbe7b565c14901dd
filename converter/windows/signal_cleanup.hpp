// Cleanup of the run's named files when the console ends the run, on a
// Windows host.
//
// Ctrl+C, Ctrl+Break and the closing of the console window reach a console
// program as control events, handled on a thread of their own while the run
// goes on.  The file being written needs no handler: it is open for
// delete-on-close, so Windows removes it whenever the process ends.  What
// the handler removes are the names that exist only while the replacement
// is committed (see replacement.hpp): the new file's second name and the
// old file's hidden one, from which its backup is named.  The names and
// their armed state change only under a lock that the handler takes and
// never gives back, so the run cannot start a commit once the process is
// ending, and the handler never removes a name that was just renamed into
// place.  Before the process ends, the handler writes the line the program
// gave it.
#pragma once

#include <string_view>

namespace t2w::host {

// The lines the handler writes to standard error, each with its line end.
// They are the program's own text, and must live as long as the process.
struct signal_lines {
    // An event that ends the run before the target is replaced.
    std::string_view interrupted;
    // Unused on Windows, which has no SIGPIPE: a write to a closed pipe
    // fails and is reported.
    std::string_view output_closed;
    // Any event once the target has been replaced.
    std::string_view after_replacement;
};

// The files the handler can remove at once.
enum class cleanup_slot : unsigned char { new_file, backup_hold };

// Holds the console handler off for its lifetime.  Not reentrant.
class signal_block {
public:
    signal_block();
    signal_block(const signal_block&) = delete;
    signal_block& operator=(const signal_block&) = delete;
    ~signal_block();
};

// Names the file the handler removes in `slot`.  Call with a
// `signal_block` held.
void arm_cleanup(cleanup_slot slot, std::wstring_view path);
// The handler removes nothing in `slot` from now on.  Call with a
// `signal_block` held.
void disarm_cleanup(cleanup_slot slot);
// The target has been replaced: the handler says so from now on.  Call
// with a `signal_block` held.
void note_replaced();

// Installs the handler of Ctrl+C, Ctrl+Break, console close, logoff and
// shutdown, which writes its line, removes the armed files and lets the
// process end as those events end it.
void install_signal_handlers(const signal_lines& lines);

}  // namespace t2w::host
