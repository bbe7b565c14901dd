// How a command line reads on a Windows host.
#pragma once

namespace t2w::host {

// Windows programs take switches that begin with '/': every operator types
// "/?" for the help, and a word such as "/y" is meant as an option, never
// as a file.
inline constexpr bool slash_switches = true;

}  // namespace t2w::host
