// The safe replacement of `Users`, made by one call.
//
// `replace_file` opens and holds the target, lets the caller check it, has
// the records written to a temporary file in the folder of the file that
// the name leads to (through any symbolic link), syncs that file and puts
// it in place of the target.  Until then the target is untouched; a
// replacement that is not made removes its temporary file, also when the
// run is ended by a signal or a console event (see signal_cleanup.hpp).
// The target is held from its opening to the rename (locked on POSIX,
// where the file system takes locks, by its share mode and a byte-range
// lock on Windows), and the new target from before it takes the name until
// the backup is named, so that two runs never meet.  The caller's part is
// the steps it is handed, each called once and in its order.  The rules are
// the same on every host (host/common/replacement_parts.hpp); each host's
// body gives only its calls on files and folders.
#pragma once

#include "backup_names.hpp"
#include "buffered_io.hpp"
#include "failure_words.hpp"
#include "host/file_handle.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace t2w::host {

class input_file;

// What the new file holds, and the bytes its file system had free for it
// (those free now, and those it takes).
struct new_file_room {
    std::uint64_t holds = 0;
    std::uint64_t free_for_it = 0;
};

struct replacement_options {
    // Which backup of the replaced contents to keep beside it (see
    // backup_names.hpp).
    backup_control backup = backup_control::none;
    std::string backup_suffix = "~";
    // The suffix came from SIMPLE_BACKUP_SUFFIX, not from -S: one too long
    // for a name in the folder is refused (`exit_code::usage`) before
    // anything is written, where one from -S gives way to "~".
    bool suffix_from_environment = false;
    // A trial (--dry-run): everything up to the rename is done (the flush,
    // the permission bits and owner, the sync, the backup's name), nothing
    // is renamed, and the temporary file is removed, and the target too
    // when this run's open created it.
    bool dry_run = false;
    // Whether a target that this run's open created stays, empty, when the
    // replacement is not made, as a conversion leaves one; where not, it is
    // removed as in a trial, and the folder is as it was.
    bool created_stays = true;
};

// The target, open and held, as the checks before writing see it.  Only
// the host's open of the target says what it found (`opened_as`).
class held_target {
public:
    held_target() = default;
    held_target(const held_target&) = delete;
    held_target& operator=(const held_target&) = delete;
    virtual ~held_target() = default;

    // The open made the file: there were no old contents to keep.
    [[nodiscard]] bool created() const noexcept { return created_; }
    // Why the file system took no lock, or one of the two kinds of lock
    // ("flock: Operation not supported"): the run goes on without it.
    // Empty when it is locked, and always on Windows, whose share mode
    // needs no support.
    [[nodiscard]] const std::string& lock_problem() const noexcept { return lock_problem_; }
    // Whether neither kind of lock could be taken.
    [[nodiscard]] bool no_lock() const noexcept { return no_lock_; }

protected:
    void opened_as(bool created, std::string lock_problem = {}, bool no_lock = false)
    {
        created_ = created;
        lock_problem_ = std::move(lock_problem);
        no_lock_ = no_lock;
    }

private:
    bool created_ = false;
    std::string lock_problem_;
    bool no_lock_ = false;
};

// The caller's steps, which `replace_file` calls in this order, each once;
// a step that throws ends the replacement there.  Any may be left empty but
// the writing of the records.
struct replacement_steps {
    // Once the open of the target has been tried, before its failure (if it
    // failed) is reported.  What throws here (a source that cannot be
    // opened) is what the run ends with; in a trial, a target this open
    // created is removed, and the folder is as it was.
    std::function<void()> opened;
    // With the target open and held, before anything is made beside it:
    // the checks of what is to be written into it.  What throws here ends
    // the run with the target as the open left it.
    std::function<void(const held_target& target)> check;
    // The hidden files of earlier runs found beside the target, as shown
    // from the current directory: those left by a run that was killed, and
    // those in which a run whose backup could not be named kept the old
    // target.  A run that is still going holds locks on its own, which are
    // in neither.  Called only when there are some.
    std::function<void(const std::vector<std::string>& left, const std::vector<std::string>& kept)>
        found_earlier;
    // Writes the records.  What throws here ends the run with the target as
    // it was and the temporary file removed.
    std::function<void(byte_writer& records)> write_records;
    // Once started, before the writing, the target's name in its folder and the names there
    // (none when it cannot be listed), with a way to show one as the
    // operator reaches it from the current directory: for a caller whose
    // records come from a file beside the target.  What throws here ends
    // the run as for the writing.
    std::function<void(const std::string& target, const std::vector<std::string>& names,
                       const std::function<std::string(const std::string&)>& shown)>
        beside;
};

// What became of the replacement.
struct replacement_outcome {
    // What ended a replacement that was not made: a `failure` of the host
    // or whatever a step threw, for the caller to rethrow and report.  Null
    // when it was made (in a trial, when everything but the rename was).
    std::exception_ptr problem;
    // What became of the target when it was not made.
    users_fate fate = users_fate::untouched;
    // A file the replacement made that could not be removed once it was
    // given up (`exit_code::io_error`, naming the file).
    std::optional<failure> left_behind;
    // When the target's owner could not be kept on the new file, what to
    // warn of; empty otherwise (always on Windows).
    std::string ownership_note;
    // What of the target's extended attributes (its access control list, a
    // security label) the new file could not be given, each as a warning;
    // none where all were kept (always on Windows).
    std::vector<std::string> attribute_notes;

    // The open made the target.
    bool created = false;
    // The file the name leads to, which is the one replaced, as the
    // operator reaches it from the current directory (also when records
    // were written and it was not replaced).
    std::string target_path;
    // Where the replaced contents were kept (in a trial, would have been);
    // empty when none were.
    std::string backup_path;
    // Whether that backup took the place of an earlier one of its name.
    bool backup_replaced_another = false;
    // Once records were written and the replacement was not made (a
    // failure, or a trial), what the new file held at the end, and the space
    // its file system had for it; nothing where that cannot be told.
    std::optional<new_file_room> room;
};

// Replaces the file `name` with the records `steps` writes, as above.
// `name` is opened for writing, created empty (on POSIX with mode 0666 less
// the umask) when absent and never truncated, and held; a failure of the
// open names it, with `exit_code::cannot_create`, or `exit_code::busy`
// when another process holds it.  A file system that takes no lock is no
// failure (see `held_target::lock_problem`).  On POSIX the new file gets
// the old one's permission bits and, where allowed, its owner.  The old
// contents asked to be kept are held under a hidden name until the new ones
// are in place, and only then given the backup's name.  A failure once the
// target has been replaced says so in its reason, and where the old
// contents are kept when the backup could not be named.  Every failure is
// in the outcome; only memory running out while it is made escapes.
replacement_outcome replace_file(const std::string& name, const replacement_options& options,
                                 const replacement_steps& steps);

}  // namespace t2w::host
