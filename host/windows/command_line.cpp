#include "host/command_line.hpp"

namespace t2w::host {

const bool slash_switches = true;
const bool console_events = true;
const std::string_view version_control_variable = "%VERSION_CONTROL%";
// cmd's mkdir makes the folders above too; "set NAME=" unsets NAME.
const shell_commands operator_commands{.move = "move",
                                       .copy = "copy",
                                       .remove = "del",
                                       .make_folders = "mkdir",
                                       .file_rights = "icacls",
                                       .unset_before = "set ",
                                       .unset_after = "="};

}  // namespace t2w::host
