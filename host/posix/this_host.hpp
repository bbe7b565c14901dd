// What the host interface spells in POSIX's own way (see
// host/command_line.hpp and host/file_handle.hpp).
#pragma once

#include <string_view>

namespace t2w::host {

// A file is a descriptor.
using native_file = int;
inline constexpr native_file no_file = -1;

// Options begin with '-' only; an interrupt is a signal; the shell writes
// a variable as $NAME.
inline constexpr bool slash_switches = false;
inline constexpr bool console_events = false;
inline constexpr std::string_view version_control_variable = "$VERSION_CONTROL";

}  // namespace t2w::host
