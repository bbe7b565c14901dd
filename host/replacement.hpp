// The safe replacement of `Users`.
//
// The records go to a temporary file in the folder of the file that the
// name leads to (through any symbolic link), which `commit` syncs and puts
// in place of the target.  Until then the target is untouched; a
// replacement that is not committed removes its temporary file, also when
// the run is ended by a signal or a console event (see signal_cleanup.hpp).
// The target is held from its opening to the commit (locked on POSIX, where
// the file system takes locks, by its share mode and a byte-range lock on
// Windows), and the new target from before it takes the name until the
// backup is named, so that two runs never meet.  How each host
// does it is told in its body.
#pragma once

#include "backup_names.hpp"
#include "buffered_io.hpp"
#include "host/file_handle.hpp"

#include <memory>
#include <string>
#include <vector>

namespace t2w::host {

// The opened and held target.
class target_handle {
public:
    class body;  // the host's

    target_handle();
    explicit target_handle(std::unique_ptr<body> held);
    target_handle(target_handle&& other) noexcept;
    target_handle& operator=(target_handle&& other) noexcept;
    target_handle(const target_handle&) = delete;
    target_handle& operator=(const target_handle&) = delete;
    ~target_handle();

    [[nodiscard]] explicit operator bool() const { return body_ != nullptr; }
    [[nodiscard]] body& held() const { return *body_; }

private:
    std::unique_ptr<body> body_;
};

struct replacement_options {
    // The target was created by this run's open (`opened::created`).
    bool target_created = false;
    // Which backup of the replaced contents to keep beside it (see
    // backup_names.hpp).
    backup_control backup = backup_control::none;
    std::string backup_suffix = "~";
    // The suffix came from SIMPLE_BACKUP_SUFFIX, not from -S: one too long
    // for a name in the folder is refused (`exit_code::usage`) before
    // anything is written, where one from -S gives way to "~".
    bool suffix_from_environment = false;
    // A trial (--dry-run): `commit` does everything up to the rename (the
    // flush, the permission bits and owner, the sync, the backup's name)
    // and renames nothing; `discard` then removes the temporary file, and
    // the target too when this run's open created it.
    bool dry_run = false;
};

// Removes the target that the open of `target` created, empty, when a
// trial (--dry-run) ends before its replacement could start: the folder is
// then as it was.  Nothing is said of a name that cannot be removed.
void remove_created_target(target_handle& target);

class replacement_file {
public:
    // Opens `name` for writing, creating it empty (on POSIX with mode 0666
    // less the umask) when absent and never truncating it, and holds it.
    // A failure names `name`, with `exit_code::cannot_create`, or
    // `exit_code::busy` when another process holds it.  A file system that
    // takes no lock is no failure: `lock_problem` then says why there is
    // none, and the run goes on.
    static opened<target_handle> open(const std::string& name);

    // Starts the replacement of the file that `target` (from `open`) has
    // open; on POSIX the new file gets its permission bits and, where
    // allowed, its owner when it is committed.  Throws `failure` with
    // `exit_code::cannot_create`.
    replacement_file(target_handle target, std::string name, replacement_options options = {});
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file();

    // Where the records go.
    [[nodiscard]] byte_writer& writer();
    // Makes the written bytes the target's contents, durably.  The old
    // contents asked to be kept are held under a hidden name until the new
    // ones are in place, and only then given the backup's name.  A failure
    // once the target has been replaced says so in its reason, and where
    // the old contents are kept when the backup could not be named.
    void commit();
    // Gives up a replacement that will not be committed: removes the
    // temporary file now.  Throws `failure` (`exit_code::io_error`) naming
    // the file left behind when it cannot be removed.
    void discard();

    // Once the target has been replaced: when its owner could not be kept,
    // what to warn of; empty otherwise (always on Windows).
    [[nodiscard]] const std::string& ownership_note() const;
    // The file the name leads to, which is the one replaced, as shown from
    // the current directory.
    [[nodiscard]] std::string target_path() const;
    // Where `commit` kept the replaced contents (in a trial, would have
    // kept them); empty when it kept none.
    [[nodiscard]] const std::string& backup_path() const;
    // Whether that backup took the place of an earlier one of its name.
    [[nodiscard]] bool backup_replaced_another() const;
    // The hidden files of earlier runs found beside the target when the
    // replacement started, as shown from the current directory: those left
    // by a run that was killed, and those in which a run whose backup could
    // not be named kept the old target.  A run that is still going holds
    // locks on its own, which are in neither.
    [[nodiscard]] const std::vector<std::string>& left_by_earlier_runs() const;
    [[nodiscard]] const std::vector<std::string>& kept_by_earlier_runs() const;

    class body;  // the host's

private:
    std::unique_ptr<body> body_;
};

}  // namespace t2w::host
