// The backup of the file a run replaces, on a POSIX host.
//
// As GNU's --backup does it: just before the new file is renamed over the
// old one, the old one gets a second name, "<file>~", in the same directory.
// A hard link costs no copy and cannot lose the old bytes: the rename only
// takes the first name away from them.  Where hard links are refused, a
// synced copy takes its place.
#pragma once

#include "posix/directory.hpp"

#include <string>

namespace t2w::host {

// Gives the file at `place` the name "<name>~" in the same folder, replacing
// a file of that name atomically, and syncs the folder, so that the backup
// is on disk before the file is replaced.  Throws `failure` naming `name` +
// "~": `exit_code::cannot_create` when the backup cannot be made,
// `exit_code::io_error` when copying or syncing fails.
void keep_as_backup(const place_in_folder& place, const std::string& name);

}  // namespace t2w::host
