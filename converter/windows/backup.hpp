// The backup of the file a run replaces, on a Windows host.
//
// As on POSIX: the old file is held under a hidden second name beside it
// before the new file takes its place, and the hidden name becomes the
// backup's only once the new file is in place, so that a run that fails
// before then leaves the target and every earlier backup as they were.  A
// hard link costs no copy and cannot lose the old bytes: the replace only
// takes the first name away from them.  On a volume without hard links
// (FAT) a flushed copy takes its place.
#pragma once

#include <string>

namespace t2w::host {

class temporary_name;

// Gives the file at `path` (a full path) a hidden second name beside it in
// `hold`, armed for removal.  Throws `failure` naming `shown` (the backup
// as shown): `exit_code::cannot_create` when it cannot be made,
// `exit_code::io_error` when copying or flushing fails.
void hold_for_backup(temporary_name& hold, const std::wstring& path, const std::string& shown);

}  // namespace t2w::host
