// The replacement of `Users` on a POSIX host: what its body, its parts
// (temporary_name.cpp, extended_attributes.cpp) and same_file share.
//
// The target's folder (for a symbolic link, the folder of the file the
// link leads to) is opened once (see directory.hpp).  The records go to a
// temporary file there, which `commit` syncs and renames over the target.
// The target stays locked from its opening to the rename.
#pragma once

#include "backup_names.hpp"
#include "host/common/replacement_parts.hpp"
#include "host/common/temporary_names.hpp"
#include "host/posix/directory.hpp"
#include "host/replacement.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace t2w::host {

// The temporary file's writes are larger than other files': on a
// journalling file system each write costs a fixed amount on top of its
// bytes (the inode's times are updated under the journal), which 64 KiB
// pieces make a third of the system time of a run.  The run builds its
// records in blocks of about half this size, which are written in place in
// writes of exactly half of it (see host/common/block_writer.hpp); the writer's
// own buffer takes only what is not a block, and a run has none.
inline constexpr std::size_t target_buffer_size = std::size_t{512} * 1024;

// How much of the temporary file is written before the kernel is asked to
// start writing it to disk.
inline constexpr std::uint64_t write_back_step = std::uint64_t{8} * 1024 * 1024;

// The opened and locked target and its place.
class target_body final : public held_target {
public:
    using held_target::opened_as;
    unique_file file;
    place_in_folder place;
};

// Temporary names beside a file, on a POSIX host, made as
// host/common/temporary_names.hpp says.  The letters come from getrandom,
// or the clock and the process where the kernel has no randomness yet.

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
    cleanup_slot slot_;
};

// What the system knows about a file beyond its bytes, owner and mode: the
// extended attributes, among them the access control list and a security
// label, carried from an old file over to the new one that replaces it,
// as an editor that writes a file anew keeps them.

// Copies onto the file open on `to` the extended attributes of the file
// open on `from` that a run may set: the `user.` ones, the access control
// list (`system.posix_acl_access`), the `security.` labels and, as root,
// the `trusted.` ones.  Call once the new file has its owner and mode: an
// access control list set after the mode is the old file's exactly.
// Returns, for each one that could not be copied, the words of a warning
// about `shown` (the target as the operator named it) without the name in
// front, worded for a trial (what a real run would lose) when `trial`;
// none where the file system keeps no extended attributes.
std::vector<std::string> copy_extended_attributes(int from, int to, const std::string& shown,
                                                  bool trial);

}  // namespace t2w::host
