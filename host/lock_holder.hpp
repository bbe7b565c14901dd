// Which processes hold a file locked, for the failure of a run that finds
// Users in use: on Linux from the kernel's table of locks (/proc/locks,
// and /proc/PID/fdinfo for the holder of a lock that belongs to an open
// file description), on Windows from the Restart Manager.
#pragma once

#include "lock_holders.hpp"

#include <string>
#include <vector>

namespace t2w::host {

// The processes holding `path` (a name in the current folder, or a path),
// each once per kind of lock, this process left out; empty where the host
// cannot tell, and on any failure to read what it would tell from.
std::vector<lock_holder> lock_holders(const std::string& path);

}  // namespace t2w::host
