// The directory a run works in.
#pragma once

#include <string>

namespace t2w::host {

// Makes `directory` the current directory, as -C does for make, tar and
// git.  Throws `failure` with `exit_code::no_input`, naming the directory,
// when it cannot be entered.
void change_directory(const std::string& directory);

// The current directory's full path, as the operator would look for it;
// empty when the system cannot tell it.
std::string current_directory();

// What `name`, a symbolic link in the current directory that leads to
// nothing (its target, or a folder on the way, does not exist), names as
// its target; empty for anything else, and always on Windows.
std::string dangling_link_target(const std::string& name);

}  // namespace t2w::host
