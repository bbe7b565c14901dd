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

#include <optional>
#include <string>

#include <sys/types.h>

namespace t2w::host {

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
    replacement_file(target_handle target, std::string name);
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file() override = default;

    void write(std::span<const byte> bytes) override;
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
};

}  // namespace t2w::host
