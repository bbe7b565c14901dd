#include "host/command_line.hpp"

namespace t2w::host {

const bool slash_switches = true;
const bool console_events = true;
const std::string_view version_control_variable = "%VERSION_CONTROL%";
const file_commands operator_commands{.move = "move", .copy = "copy", .remove = "del"};

}  // namespace t2w::host
