// Cleanup of the temporary names when the console ends the run, on a
// Windows host (see host/common/signal_cleanup.hpp for what is armed,
// host/signal_cleanup.hpp for the handler).
//
// Ctrl+C, Ctrl+Break and the closing of the console window reach a console
// program as control events, handled on a thread of their own while the run
// goes on.  The file being written needs no handler: it is open for
// delete-on-close, so Windows removes it whenever the process ends.  What
// the handler removes are the names that exist only while the replacement
// is committed and the backup made (see temporary_name.hpp).  The names and
// their armed state change only under a lock that the handler takes and
// never gives back, so the run cannot start a commit once the process is
// ending, and the handler never removes a name that was just renamed into
// place.  Before the process ends, the handler writes the line the program
// gave it.
#pragma once

#include "host/common/signal_cleanup.hpp"

namespace t2w::host {

// One piece of output the run writes (to standard output or error, or a
// file) while the handler may be running on its own thread.  Once the
// handler has begun, the writing thread stops here for good, so that
// nothing the run prints follows the handler's line: the process is ending.
class output_turn {
public:
    output_turn();
    output_turn(const output_turn&) = delete;
    output_turn& operator=(const output_turn&) = delete;
    ~output_turn();
};

// The handler itself, as Windows calls it on a thread of its own for a
// console event (nonzero: handled; else the next handler, the system's,
// ends the process); a test without a console calls it the same way.
int handle_console_event(unsigned long event);

}  // namespace t2w::host
