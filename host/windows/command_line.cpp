#include "host/command_line.hpp"

namespace t2w::host {

const bool slash_switches = true;
const bool console_events = true;
const std::string_view version_control_variable = "%VERSION_CONTROL%";
// cmd's mkdir makes the folders above too; "set NAME=" unsets NAME.  A
// file too large for its volume is one FAT32 cannot hold (4 GiB less a
// byte): Windows has no per-process limit on a file's size to raise.
const shell_commands operator_commands{.move = "move",
                                       .copy = "copy",
                                       .remove = "del",
                                       .make_folders = "mkdir",
                                       .file_rights = "icacls",
                                       .size_limit = "convert on a volume that holds files of "
                                                     "that size (NTFS; FAT32 holds at most 4 GiB)",
                                       .unset_before = "set ",
                                       .unset_after = "="};

}  // namespace t2w::host
