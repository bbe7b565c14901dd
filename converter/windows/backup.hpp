// The backup of the file a run replaces, on a Windows host.
//
// As on POSIX: just before the new file is put in place, the old one gets a
// second name, "<file>~", in the same folder.  A hard link costs no copy
// and cannot lose the old bytes: the replace only takes the first name
// away from them.  On a volume without hard links (FAT) a flushed copy
// takes its place.
#pragma once

#include "windows/directory.hpp"

#include <string>

namespace t2w::host {

// Gives the file at `place` the name "<name>~" in the same folder,
// replacing a file of that name, by way of a temporary name beside it, so
// that an existing backup is only ever replaced whole.  Throws `failure`
// naming `name` + "~": `exit_code::cannot_create` when the backup cannot be
// made, `exit_code::io_error` when copying or flushing fails.
void keep_as_backup(const place_in_folder& place, const std::string& name);

}  // namespace t2w::host
