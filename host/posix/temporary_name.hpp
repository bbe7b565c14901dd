// Temporary names beside a file, on a POSIX host, made as
// host/common/temporary_names.hpp says.  The letters come from getrandom,
// or the clock and the process where the kernel has no randomness yet.
#pragma once

#include "backup_names.hpp"

#include <functional>
#include <string>

namespace t2w::host {

// Renames `from` to `to` in the open folder `folder` only where no file has
// that name (renameat2's RENAME_NOREPLACE; where the file system has no
// such rename, a hard link and the removal of the old name).  Returns the
// errno value (EEXIST for a name that is taken), or 0.
int rename_without_replacing(int folder, const std::string& from, const std::string& to);

// A file name in an open folder that is removed, also by the signal
// handlers, until it is renamed into place.
class temporary_name {
public:
    explicit temporary_name(int folder) : folder_{folder} {}
    temporary_name(const temporary_name&) = delete;
    temporary_name& operator=(const temporary_name&) = delete;
    ~temporary_name();

    // Makes a file under an unused hidden name of `kind` beside the file
    // `beside` with `make`, which returns 0 or the errno value (EEXIST for a
    // name that is taken), and arms its removal.  Returns the errno value,
    // or 0.  Throws `failure` (`exit_code::internal_error`) when the
    // handlers have no room for one more name; the file is then removed.
    int make(hidden_kind kind, const std::string& beside,
             const std::function<int(const std::string& name)>& make);
    // Renames the file to `target` in the folder, over a file of that name
    // only when `replace`; from then on it is no longer removed.  Returns
    // the errno value (EEXIST for a name not to be replaced that is taken),
    // or 0.
    int rename_to(const std::string& target, bool replace = true);
    // The file keeps its name, no longer removed: it may be the only name
    // of an old file left.  Call with a `signal_block` held.
    void release() noexcept;
    // Removes the file now.  Returns the errno value of a failed removal
    // (the file is then left behind under `name()`), or 0.
    int remove() noexcept;

    // The file's name in the folder; empty while there is none.
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    int folder_;
    std::string name_;
    int slot_ = -1;
};

}  // namespace t2w::host
