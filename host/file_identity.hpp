// Whether two open files are one.
#pragma once

#include "host/input_file.hpp"
#include "host/replacement.hpp"

namespace t2w::host {

// Whether the target is the source itself, reached through a symbolic or a
// hard link: the same file on the same device or volume.  Replacing it
// would destroy the only copy of the users.
bool same_file(const input_file& source, const held_target& target);

}  // namespace t2w::host
