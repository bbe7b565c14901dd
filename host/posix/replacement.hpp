// The replacement of `Users` on a POSIX host: what its body and same_file
// share.
//
// The target's folder (for a symbolic link, the folder of the file the
// link leads to) is opened once, and everything after that is done
// relative to it.  The records go to a temporary file there, which
// `commit` syncs and renames over the target.
// The target stays locked from its opening to the rename.
#pragma once

#include "host/common/replacement_parts.hpp"
#include "host/posix/directory.hpp"
#include "host/replacement.hpp"

#include <cstddef>
#include <cstdint>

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

}  // namespace t2w::host
