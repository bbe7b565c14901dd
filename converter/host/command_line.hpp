// How a command line reads on this host.
#pragma once

namespace t2w::host {

// Windows programs take switches that begin with '/': every operator types
// "/?" for the help, and a word such as "/y" is meant as an option, never
// as a file.  On POSIX such a word is a path, an operand like any other.
#if defined(_WIN32)
inline constexpr bool slash_switches = true;
#else
inline constexpr bool slash_switches = false;
#endif

}  // namespace t2w::host
