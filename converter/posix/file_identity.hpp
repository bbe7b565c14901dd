// Whether two open files are one, on a POSIX host.
#pragma once

#include "input_file.hpp"
#include "replacement.hpp"

namespace t2w::host {

// Whether the target is the source itself, reached through a symbolic or a
// hard link: the same file on the same device.  Replacing it would destroy
// the only copy of the users.
bool same_file(const input_file& source, const target_handle& target);

}  // namespace t2w::host
