/*
 * Gives the command line its POSIX conventions, each constant taken from the one `posix_shell`
 * description in the common shell conventions.
 */
#include "host/command_line.hpp"

#include "host/common/shell_conventions.hpp"

namespace t2w::host {

const bool slash_switches = posix_shell.slash_switches;
const bool console_events = posix_shell.console_events;
const std::string_view version_control_variable = posix_shell.version_control_variable;
const shell_commands operator_commands = posix_shell.commands;

}  // namespace t2w::host
