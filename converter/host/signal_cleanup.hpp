// Cleanup of named temporary files when a signal (POSIX) or a console event
// (Windows) ends the run.
//
// A run ended that way must not leave a temporary file behind: it holds
// every user's password digests.  The host layer arms and disarms the names
// itself; the program only installs the handlers.
#pragma once

#include <string_view>

namespace t2w::host {

// Installs the handlers: on POSIX of every signal whose default action ends
// the process (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF; one the caller ignores stays
// ignored, and an exceeded file-size limit becomes a write error), on
// Windows of Ctrl+C, Ctrl+Break, console close, logoff and shutdown.  They
// remove the armed files and then end the process as the event would.
// `closed_output_line` is written to standard error when the run ends
// because its standard output went away (SIGPIPE); it must live as long as
// the process, as a literal does.
void install_signal_handlers(std::string_view closed_output_line);

}  // namespace t2w::host
