// The replacement of `Users` on a Windows host: what its body and
// same_file share.
//
// The records go to a temporary file in the folder of the file the name
// `Users` leads to (through any symbolic link), opened for delete-on-close:
// however the run ends before the commit, Windows removes it, the way an
// unnamed O_TMPFILE file vanishes on Linux.  `commit` flushes it to disk,
// gives it a second name by a hard link, lets the first one go and puts the
// second in place of the target: with `ReplaceFileW`, which keeps the old
// file's attributes and security, or with `MoveFileExW` for a `Users` that
// this run created.  Only that second name needs the console handler.  On a
// volume without hard links (FAT) the records are copied to it instead.
//
// The target stays open, shared for reading and deleting but not for
// writing, from the start of the run to the commit, so a second run in the
// same folder fails to open it with a sharing violation (exit 75) instead
// of interleaving with this one: the share mode does what a lock on the
// descriptor does on POSIX.  It is closed just before the backup and the
// rename, which the replace of an open file could otherwise refuse.
#pragma once

#include "host/common/replacement_parts.hpp"
#include "host/replacement.hpp"
#include "host/windows/descriptors.hpp"

namespace t2w::host {

// The opened target.
class target_body final : public held_target {
public:
    unique_file file;
};

}  // namespace t2w::host
