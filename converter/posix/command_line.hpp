// How a command line reads on a POSIX host.
#pragma once

namespace t2w::host {

// A word beginning with '/' is a path here, so it is an operand like any
// other; only '-' starts an option.
inline constexpr bool slash_switches = false;

}  // namespace t2w::host
