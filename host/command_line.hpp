// How a command line reads on this host.
#pragma once

#include "failure_words.hpp"

#include <string_view>

namespace t2w::host {

// Whether a word that begins with '/' is a switch.  Windows programs take
// such switches: every operator types "/?" for the help, and a word such as
// "/y" is meant as an option, never as a file.  On POSIX such a word is a
// path, an operand like any other.
extern const bool slash_switches;

// Whether an interrupt reaches the program as a console control event
// (Ctrl+C, Ctrl+Break), which ends it with STATUS_CONTROL_C_EXIT, as on
// Windows; else it is a signal.
extern const bool console_events;

// VERSION_CONTROL as the operator writes it in the host's shell: %NAME% in
// cmd, $NAME in sh.
extern const std::string_view version_control_variable;

// The commands the operator types in the host's shell, as the remedies
// spell them: to move, copy (keeping the file's times and mode) and remove
// a file, make a folder, change a file's rights and unset a variable.
extern const shell_commands operator_commands;

}  // namespace t2w::host
