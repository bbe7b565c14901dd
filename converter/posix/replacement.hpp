// The safe replacement of `Users`, on a POSIX host.
//
// The records go to a temporary file in the same directory as the file the
// name `Users` leads to (through any symbolic links), which `commit` syncs
// and renames over it.  Until then the target is untouched; a replacement
// that is not committed removes its temporary file, also when the run is
// ended by one of the signals that `install_signal_handlers` handles.
#pragma once

#include "console.hpp"
#include "descriptors.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace t2w::host {

// The temporary file's writes are larger than other files': on a
// journalling file system each write costs a fixed amount on top of its
// bytes (the inode's times are updated under the journal), which 64 KiB
// pieces make a third of the system time of a run.
inline constexpr std::size_t target_buffer_size = std::size_t{256} * 1024;

// How much of the temporary file is written before the kernel is asked to
// start writing it to disk.
inline constexpr std::uint64_t write_back_step = std::uint64_t{8} * 1024 * 1024;

// The opened target, or why it could not be opened.
struct opened_target {
    unique_fd handle;
    std::string reason;
    // The open made the file: there were no old contents to keep.
    bool created = false;
};

struct replacement_options {
    // The target was created by this run's open (`opened_target::created`).
    bool target_created = false;
    // Keep the replaced contents as "<target>~" (see backup.hpp).
    bool keep_backup = false;
};

// The name of a temporary file that is removed, also by the signal handlers,
// until it is renamed into place.
class temporary_name {
public:
    temporary_name() = default;
    temporary_name(const temporary_name&) = delete;
    temporary_name& operator=(const temporary_name&) = delete;
    ~temporary_name();

    // Creates a file from a mkstemp pattern and arms its removal.  Throws
    // `failure` with `exit_code::cannot_create`, naming `name`.
    unique_fd create(std::string pattern, const std::string& name);
    // Renames the file to `path`; from then on it is no longer removed.
    // Throws `failure` with `exit_code::io_error`, naming `name`.
    void rename_to(const std::string& path, const std::string& name);

private:
    std::string path_;
};

class replacement_file : public byte_writer {
public:
    // Opens `name` for writing, creating it empty (mode 0666 less the umask)
    // when absent and never truncating it, and says whether it created it.
    static opened_target open(const std::string& name);

    // Starts the replacement of the file that `target` (from `open`) has
    // open; the new file gets its permission bits and, where allowed, its
    // owner.  Throws `failure` with `exit_code::cannot_create`.
    replacement_file(unique_fd target, std::string name, replacement_options options = {});
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file() override = default;

    void write(std::span<const byte> bytes) override;
    std::span<byte> reserve(std::size_t size) override;
    void commit_reserved(std::size_t size) override;
    void flush() override;
    // Makes the written bytes the target's contents, durably.
    void commit();

    // The file the name leads to, which is the one replaced.
    [[nodiscard]] const std::string& target_path() const { return final_path_; }
    // Where `commit` kept the replaced contents; empty when it kept none.
    [[nodiscard]] const std::string& backup_path() const { return backup_path_; }

private:
    unique_fd target_;
    std::string name_;
    std::string final_path_;
    std::string directory_;
    temporary_name temporary_path_;
    unique_fd temporary_;
    std::optional<fd_writer> writer_;
    replacement_options options_;
    std::string backup_path_;
};

}  // namespace t2w::host
