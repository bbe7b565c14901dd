// How a command line reads on this host.
#pragma once

#include "this_host.hpp"

#include <string_view>

namespace t2w::host {

// Windows programs take switches that begin with '/': every operator types
// "/?" for the help, and a word such as "/y" is meant as an option, never
// as a file.  On POSIX such a word is a path, an operand like any other.
//
// An interrupt reaches a Windows program as a console control event
// (Ctrl+C, Ctrl+Break), which ends it with STATUS_CONTROL_C_EXIT; a POSIX
// program gets a signal.  And the operator writes an environment variable
// as the host's shell does: %NAME% in cmd, $NAME in sh.
// Each host's values: this_host.hpp in its body's folder.

}  // namespace t2w::host
