// Cleanup of named temporary files when a signal (POSIX) or a console event
// (Windows) ends the run.
//
// A run ended that way must not leave a temporary file behind: it holds
// every user's password digests.  Nor may it leave the hidden second name
// of the old file that a backup is made from.  The host layer arms and
// disarms the names itself; the program gives the handlers their lines.
#pragma once

#include "this_host.hpp"

#include <string_view>

namespace t2w::host {

// The lines the handlers write to standard error, each with its line end.
// They are the program's own text, and must live as long as the process,
// as literals do.
struct signal_lines {
    // A signal or event that ends the run before the target is replaced.
    std::string_view interrupted;
    // SIGPIPE before then: standard output went away.  Unused on Windows,
    // which has no SIGPIPE: a write to a closed pipe fails and is reported.
    std::string_view output_closed;
    // Any signal or event once the target has been replaced.
    std::string_view after_replacement;
    // `interrupted` and `output_closed` once the run has said that its open
    // created the target, which an end before the replacement leaves empty.
    std::string_view interrupted_created;
    std::string_view output_closed_created;
};

// Installs the handlers: on POSIX of every signal whose default action ends
// the process (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF; one the caller ignores stays
// ignored, and an exceeded file-size limit becomes a write error), on
// Windows of Ctrl+C, Ctrl+Break, console close, logoff and shutdown.  They
// write their line of `lines`, remove the armed files and then end the
// process as the event would.
void install_signal_handlers(const signal_lines& lines);

// From now on the handlers say that the target was created: the open made
// it, and nothing removes it when the run ends before the replacement.
void target_created();

// What the handlers write to the run's summary file (--summary) after their
// line: the summary object up to its status, as it stands before the
// target is replaced (once the open has created it, too) or after, then
// the status the process ends with (128 + the
// signal's number; on Windows the system's STATUS_CONTROL_C_EXIT), then
// `end`.  The texts must live as long as the process; `file` no_file
// writes nothing.
struct signal_summary {
    native_file file = no_file;
    std::string_view before_replacement;
    std::string_view before_replacement_created;
    std::string_view after_replacement;
    std::string_view end;
};
// Sets it, or with `file` no_file takes it back (once the run's own
// summary is being written).
void set_signal_summary(const signal_summary& summary);

}  // namespace t2w::host
