#include "host/command_line.hpp"

#include "host/common/shell_conventions.hpp"

namespace t2w::host {

const bool slash_switches = windows_shell.slash_switches;
const bool console_events = windows_shell.console_events;
const std::string_view version_control_variable = windows_shell.version_control_variable;
const shell_commands operator_commands = windows_shell.commands;

}  // namespace t2w::host
