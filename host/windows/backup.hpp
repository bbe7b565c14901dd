// The backup of the file a run replaces, on a Windows host: the old file
// held under a hidden second name (see `hold_old` in
// host/common/replacement_parts.hpp), made as temporary_name.hpp makes
// every such name; on a volume without hard links (FAT), a flushed copy.
#pragma once

#include "backup_names.hpp"
#include "host/windows/descriptors.hpp"
#include "host/windows/directory.hpp"
#include "host/windows/temporary_name.hpp"

#include <string>

namespace t2w::host {

class backup_hold {
public:
    // Gives the file at `place`, which `target` holds open, a hidden second
    // name beside it, armed for removal.  A copy reads the old file, which
    // the target's handle (open for writing, not shared for it) would
    // refuse: it is closed first.  Throws `failure` naming `shown` (the
    // backup as shown): `exit_code::cannot_create` when it cannot be made,
    // `exit_code::io_error` when copying or flushing fails.
    backup_hold(const place_in_folder& place, const std::string& shown, unique_file& target);
    backup_hold(const backup_hold&) = delete;
    backup_hold& operator=(const backup_hold&) = delete;
    // Removes the hidden name unless it was given to the backup or kept.
    ~backup_hold() = default;

    // Renames the held file to `name` in the folder, replacing a file of
    // that name only when `replace`.  Call with a `signal_block` held.
    // Returns the Win32 error of a failure (ERROR_ALREADY_EXISTS for a name
    // not to be replaced that is taken, when the file stays this object's),
    // or 0.
    unsigned long rename_to(const std::string& name, bool replace);
    // The held file stays, no longer armed, since it may be the only name
    // of the old file left: under a name that says so where it can be given
    // one (see kept_backup_name), else its hidden one.  Call with a
    // `signal_block` held.
    void keep();
    // Removes the hidden name now, also from a read-only file.  Returns the
    // Win32 error of a failure (the name is then left behind), or 0.
    unsigned long remove();
    // The hidden name in the folder, also once it is no longer armed.
    [[nodiscard]] const std::wstring& name() const { return kept_; }
    // Whether the hidden name is still this object's to remove.
    [[nodiscard]] bool held() const { return !hold_.path().empty(); }

private:
    const place_in_folder& place_;
    temporary_name hold_;
    std::wstring kept_;
    // A copy, open and not shared for writing until the run ends, so that
    // another run sees that it is not left behind.  A second name of the
    // target is held so by the target's own handle.
    unique_file held_open_;
};

}  // namespace t2w::host
