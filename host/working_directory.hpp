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

}  // namespace t2w::host
