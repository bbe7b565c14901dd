// Cleanup of the temporary file when the console ends the run, on a Windows
// host.
//
// Ctrl+C, Ctrl+Break and the closing of the console window reach a console
// program as control events, handled on a thread of their own while the run
// goes on.  The file being written needs no handler: it is open for
// delete-on-close, so Windows removes it whenever the process ends.  What
// the handler removes is the one name that exists only while the
// replacement is committed (see replacement.hpp).  The name and its armed
// state change only under a lock that the handler takes and never gives
// back, so the run cannot start a commit once the process is ending, and the
// handler never removes a name that was just renamed into place.
#pragma once

#include <string_view>

namespace t2w::host {

// Holds the console handler off for its lifetime.
class signal_block {
public:
    signal_block();
    signal_block(const signal_block&) = delete;
    signal_block& operator=(const signal_block&) = delete;
    ~signal_block();
};

// Names the file the handler removes.  Call with a `signal_block` held.
void arm_cleanup(std::wstring_view path);
// The handler removes nothing from now on.  Call with a `signal_block` held.
void disarm_cleanup();

// Installs the handler of Ctrl+C, Ctrl+Break, console close, logoff and
// shutdown, which removes the armed file and lets the process end as those
// events end it.
void install_signal_handlers();

}  // namespace t2w::host
