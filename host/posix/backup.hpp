// The backup of the file a run replaces, on a POSIX host: the old file held
// under a hidden second name (see `hold_old` in
// host/common/replacement_parts.hpp), made as temporary_name.hpp makes
// every such name and locked as the target is (see lock.hpp).
#pragma once

#include "backup_names.hpp"
#include "host/posix/directory.hpp"
#include "host/posix/temporary_name.hpp"

#include <string>

namespace t2w::host {

class backup_hold {
public:
    // Gives the file at `place` a hidden second name beside it, armed for
    // removal.  Throws `failure` naming `shown` (the backup as shown):
    // `exit_code::cannot_create` when it cannot be made,
    // `exit_code::io_error` when copying or syncing fails.
    backup_hold(const place_in_folder& place, const std::string& shown);
    backup_hold(const backup_hold&) = delete;
    backup_hold& operator=(const backup_hold&) = delete;
    // Removes the hidden name unless it was given to the backup or kept.
    ~backup_hold() = default;

    // Renames the held file to `name` in the folder, replacing a file of
    // that name only when `replace`.  Call with a `signal_block` held.
    // Returns the errno value of a failure (EEXIST for a name not to be
    // replaced that is taken), or 0.
    int rename_to(const std::string& name, bool replace);
    // The held file stays, no longer armed, since it may be the only name
    // of the old file left: under a name that says so where it can be given
    // one (see kept_backup_name), else its hidden one.  Call with a
    // `signal_block` held.
    void keep();
    // The hidden name in the folder.
    [[nodiscard]] const std::string& name() const { return kept_; }

private:
    void copy(const std::string& shown);

    const place_in_folder& place_;
    int folder_;
    temporary_name hold_;
    // The hidden name, also once it is no longer armed.
    std::string kept_;
    // A copy stays open, locked, until the run ends, so that another run
    // sees that it is not left behind (a link is the target's own file,
    // which the run holds locked).
    unique_file copy_held_;
};

}  // namespace t2w::host
