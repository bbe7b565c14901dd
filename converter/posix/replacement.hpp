// The safe replacement of `Users`, on a POSIX host.
//
// The target's folder (for a symbolic link, the folder of the file the
// link leads to) is opened once, and everything after that is done
// relative to it.  The records go to a temporary file there (see
// temporary_file.hpp), which `commit` syncs and renames over the target.
// Until then the target is untouched; a replacement that is not committed
// removes its temporary file, also when the run is ended by one of the
// signals that `install_signal_handlers` handles.  The target stays locked
// from its opening to the rename, so that two runs never meet.
#pragma once

#include "console.hpp"
#include "descriptors.hpp"
#include "directory.hpp"
#include "failure.hpp"
#include "temporary_file.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace t2w::host {

// The temporary file's writes are larger than other files': on a
// journalling file system each write costs a fixed amount on top of its
// bytes (the inode's times are updated under the journal), which 64 KiB
// pieces make a third of the system time of a run.
inline constexpr std::size_t target_buffer_size = std::size_t{256} * 1024;

// How much of the temporary file is written before the kernel is asked to
// start writing it to disk.
inline constexpr std::uint64_t write_back_step = std::uint64_t{8} * 1024 * 1024;

// The opened and locked target and its place.
struct target_handle {
    unique_fd file;
    place_in_folder place;

    [[nodiscard]] explicit operator bool() const { return static_cast<bool>(file); }
};

// The opened target, or why it could not be opened.
struct opened_target {
    target_handle handle;
    std::string reason;
    // What a target that could not be opened ends the run with: 73, or 75
    // when another run holds it.
    exit_code code = exit_code::cannot_create;
    // The open made the file: there were no old contents to keep.
    bool created = false;
};

struct replacement_options {
    // The target was created by this run's open (`opened_target::created`).
    bool target_created = false;
    // Keep the replaced contents as "<target>~" beside it (see backup.hpp).
    bool keep_backup = false;
};

class replacement_file : public byte_writer {
public:
    // Opens `name` for writing, creating it empty (mode 0666 less the umask)
    // when absent and never truncating it, and locks it.
    static opened_target open(const std::string& name);

    // Starts the replacement of the file that `target` (from `open`) has
    // open; the new file gets its permission bits and, where allowed, its
    // owner when it is committed.  Throws `failure` with
    // `exit_code::cannot_create`.
    replacement_file(target_handle target, std::string name, replacement_options options = {});
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file() override = default;

    void write(std::span<const byte> bytes) override;
    void write_block(std::span<const byte> bytes) override;
    [[nodiscard]] std::size_t block_size() const override { return writer_->block_size(); }
    std::span<byte> reserve(std::size_t size) override;
    void commit_reserved(std::size_t size) override;
    void flush() override;
    // Makes the written bytes the target's contents, durably.  A failure
    // once the target has been replaced says so in its reason.
    void commit();
    // Gives up a replacement that will not be committed: removes the
    // temporary file now.  Returns the failure to report when it cannot be
    // removed, naming the file left behind.
    [[nodiscard]] std::optional<failure> discard();

    // The open folder that holds the target, and the target's name in it,
    // for work beside the target.
    [[nodiscard]] int directory_fd() const { return target_.place.folder.get(); }
    [[nodiscard]] const std::string& name_in_directory() const { return target_.place.name; }

    // Once the target has been replaced: when its owner could not be kept,
    // what to warn of; empty otherwise.
    [[nodiscard]] const std::string& ownership_note() const { return ownership_note_; }

    // The file the name leads to, which is the one replaced, as shown from
    // the current directory.
    [[nodiscard]] std::string target_path() const;
    // Where `commit` kept the replaced contents; empty when it kept none.
    [[nodiscard]] const std::string& backup_path() const { return backup_path_; }

private:
    // Gives the new file the target's owner, where allowed, and permission
    // bits.  Returns the note when the owner could not be kept.
    std::string take_owner_and_mode();

    target_handle target_;
    std::string name_;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    std::optional<temporary_file> temporary_;
    std::optional<fd_writer> writer_;
    std::string ownership_note_;
    replacement_options options_;
    std::string backup_path_;
};

}  // namespace t2w::host
