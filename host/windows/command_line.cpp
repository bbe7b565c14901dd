#include "host/command_line.hpp"

namespace t2w::host {

const bool slash_switches = true;
const bool console_events = true;
const std::string_view version_control_variable = "%VERSION_CONTROL%";

}  // namespace t2w::host
