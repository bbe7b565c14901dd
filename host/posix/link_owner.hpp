// Whose symbolic links a run follows to the file it replaces.
//
// A run replaces the file a link leads to, so the link directs where the
// records go.  It is followed only where its owner could have put the
// file there anyway: the user running the converter, or the owner of the
// folder the link stands in.  A link planted by anyone else (a second user
// with write access to the board's folder) is refused, in every folder, as
// the kernel refuses such links in sticky world-writable ones.
#pragma once

#include "failure.hpp"
#include "host/posix/directory.hpp"

#include <optional>
#include <string>

namespace t2w::host {

// Whether the symbolic link `place.name` in `place.folder` may be followed.
// Returns the failure (`exit_code::cannot_create`) that refuses it, naming
// the link, its owner and the way out, or nothing when it may; a link that
// cannot be looked at is left to the lookup that follows it.
std::optional<failure> refused_link(const place_in_folder& place);

}  // namespace t2w::host
