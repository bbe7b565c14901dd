// The temporary file that becomes the new target, on a POSIX host.
//
// Where the file system allows, it is created without a name (O_TMPFILE):
// a run killed outright, or a power cut, then leaves nothing visible, and
// nobody can open it by name while it is written.  It gets a hidden name
// only once it is whole and synced, for the moment before the rename.
// Elsewhere it is a hidden named file from the start.  Either way it is
// created with mode 0600, and a named one (see temporary_name.hpp) is
// removed by the signal handlers until it is renamed.
#pragma once

#include "host/common/descriptors.hpp"
#include "host/posix/temporary_name.hpp"

#include <string>

namespace t2w::host {

class temporary_file {
public:
    // Creates the file in the open folder `folder`, beside the file called
    // `target` there.  Throws `failure` with `exit_code::cannot_create`,
    // naming the folder as `folder_shown`.
    temporary_file(int folder, const std::string& target, const std::string& folder_shown);
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    // Removes a named file that was not renamed.
    ~temporary_file() = default;

    [[nodiscard]] int descriptor() const { return fd_.get(); }

    // Closes the file, named, and renames it over `target` in the folder.
    // Throws `failure` with `exit_code::io_error`, naming `shown`; the file
    // is then still this object's to remove.
    void rename_over(const std::string& target, const std::string& shown);

    // Removes the file now, when it has a name.  Returns the errno value of
    // a failed removal (the file is then left behind under `name()`), or 0.
    int remove() noexcept;
    // The file's name in the folder; empty while it has none.
    [[nodiscard]] const std::string& name() const { return name_.name(); }

private:
    // Gives the unnamed file a hidden name.  Returns an errno value, or 0.
    int give_name(const std::string& target);

    int folder_;
    // Declared before the file, so that the file is closed before its name
    // is removed.
    temporary_name name_;  // empty while unnamed, and once renamed
    unique_file fd_;
};

}  // namespace t2w::host
