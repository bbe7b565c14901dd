#include "host/command_line.hpp"

namespace t2w::host {

const bool slash_switches = false;
const bool console_events = false;
const std::string_view version_control_variable = "$VERSION_CONTROL";
const shell_commands operator_commands{.move = "mv",
                                       .copy = "cp -p",
                                       .remove = "rm",
                                       .make_folders = "mkdir -p",
                                       .file_rights = "chmod, chown",
                                       .size_limit =
                                           "raise the file size limit (ulimit -f) or free "
                                           "space on its file system",
                                       .unset_before = "unset ",
                                       .unset_after = ""};

}  // namespace t2w::host
