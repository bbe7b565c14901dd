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
// writing, from the start of the run to its end, so a second run in the
// same folder fails to open it with a sharing violation (exit 75) instead
// of interleaving with this one: the share mode does what a lock on the
// descriptor does on POSIX.  The old file takes its hidden second name and
// is replaced while the handle is open, which its sharing for deleting
// allows; where the system still refuses to replace a file that is open,
// the handle is let go just before the replace, which is tried once more.
// On a volume without hard links it is let go before the old file is
// copied, since the copy reads it.  The new file cannot be held so through
// the replace, which opens it unshared: it is locked as soon as it is in
// place, and a run that opens it before that finds the old file still
// held under its hidden name (see held_old_means_busy) and stops too.
#pragma once

#include "host/common/replacement_parts.hpp"
#include "host/replacement.hpp"
#include "host/windows/descriptors.hpp"

namespace t2w::host {

// The points of a commit, in order, at which a test starts another run
// against this one: with the new file written and flushed, just before the
// old file takes its hidden name, with the old file under that name, with
// the new one under its own (just before the replace), just after the
// replace (before the new file is locked), and with the backup named.
enum class commit_point {
    new_file_written,
    backup_to_link,
    backup_held,
    new_file_named,
    replaced,
    backup_named
};

// Called at each of those points when set: a test runs a second
// conversion there.  Nothing else sets it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
inline void (*at_commit_point)(commit_point) = nullptr;

// The opened target.
class target_body final : public held_target {
public:
    using held_target::opened_as;
    unique_file file;
};

}  // namespace t2w::host
