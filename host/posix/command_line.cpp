#include "host/command_line.hpp"

namespace t2w::host {

const bool slash_switches = false;
const bool console_events = false;
const std::string_view version_control_variable = "$VERSION_CONTROL";
const file_commands operator_commands{.move = "mv", .copy = "cp -p", .remove = "rm"};

}  // namespace t2w::host
