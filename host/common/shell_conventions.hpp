// How a command line reads, and what the operator types, in the shell of
// each host: the data each host's command_line.cpp gives as its own (see
// host/command_line.hpp for what each part means).
#pragma once

#include "failure_words.hpp"

#include <string_view>

namespace t2w::host {

struct shell_conventions {
    bool slash_switches;
    bool console_events;
    std::string_view version_control_variable;
    shell_commands commands;
};

inline constexpr shell_conventions posix_shell{
    .slash_switches = false,
    .console_events = false,
    .version_control_variable = "$VERSION_CONTROL",
    .commands = {.move = "mv",
                 .copy = "cp -p",
                 .remove = "rm",
                 .make_folders = "mkdir -p",
                 .file_rights = "chmod, chown",
                 .size_limit = "raise the file size limit (ulimit -f) or free "
                               "space on its file system",
                 .unset_before = "unset ",
                 .unset_after = ""}};

// cmd's mkdir makes the folders above too; "set NAME=" unsets NAME.  A
// file too large for its volume is one FAT32 cannot hold (4 GiB less a
// byte): Windows has no per-process limit on a file's size to raise.
inline constexpr shell_conventions windows_shell{
    .slash_switches = true,
    .console_events = true,
    .version_control_variable = "%VERSION_CONTROL%",
    .commands = {.move = "move",
                 .copy = "copy",
                 .remove = "del",
                 .make_folders = "mkdir",
                 .file_rights = "icacls",
                 .size_limit = "convert on a volume that holds files of "
                               "that size (NTFS; FAT32 holds at most 4 GiB)",
                 .unset_before = "set ",
                 .unset_after = "="}};

}  // namespace t2w::host
