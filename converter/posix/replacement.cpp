#include "replacement.hpp"

#include "backup.hpp"
#include "input_file.hpp"
#include "lock.hpp"
#include "signal_cleanup.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {
namespace {

// How often the opening starts again when the target's name moved on to
// another file meanwhile (a run that just finished renamed its file there).
constexpr int max_openings = 8;

bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name in the folder still leads to the open file.
bool still_named(const target_handle& target)
{
    struct stat by_name {};
    struct stat open_file {};
    return ::fstatat(target.place.folder.get(), target.place.name.c_str(), &by_name,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(target.file.get(), &open_file) == 0 && same_inode(by_name, open_file);
}

// Refusals of a lock that say the file system has none (a network share
// without a lock service, some FUSE file systems): the run goes on without
// one.
bool locks_unsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL;
}

// Locks the open target; returns 0, EWOULDBLOCK when another process holds
// it, or the errno value of another refusal.  A file system without locks
// is no refusal: `problem` then says why there is no lock.
int take_lock(int fd, std::string& problem)
{
    const int error = lock_without_waiting(fd);
    if (error != 0 && error != EWOULDBLOCK && locks_unsupported(error)) {
        problem = error_text(error);
        return 0;
    }
    return error;
}

opened_target refusal(std::string reason, exit_code code = exit_code::cannot_create)
{
    opened_target refused;
    refused.reason = std::move(reason);
    refused.code = code;
    return refused;
}

std::string owner_text(uid_t owner, gid_t group)
{
    return std::to_string(owner) + ":" + std::to_string(group);
}

}  // namespace

opened_target replacement_file::open(const std::string& name)
{
    for (int opening = 0; opening < max_openings; ++opening) {
        target_handle target;
        if (const int error = locate_file(name, target.place); error != 0) {
            return refusal(error_text(error));
        }
        // Opening without O_CREAT first tells an old file from one this run
        // makes, which a backup needs to know.
        constexpr int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
        bool created = false;
        target.file =
            unique_fd{::openat(target.place.folder.get(), target.place.name.c_str(), flags)};
        if (!target.file && errno == ENOENT) {
            target.file = unique_fd{::openat(target.place.folder.get(), target.place.name.c_str(),
                                             flags | O_CREAT | O_EXCL, 0666)};
            created = static_cast<bool>(target.file);
            if (!target.file && errno == EEXIST) {
                continue;  // made meanwhile: look again
            }
        }
        if (!target.file) {
            if (errno == ELOOP) {
                continue;  // made a symbolic link since it was looked up
            }
            return refusal(error_text(errno));
        }
        if (auto problem = regular_file_problem(target.file.get()); !problem.empty()) {
            return refusal(std::move(problem));
        }
        std::string lock_problem;
        if (const int error = take_lock(target.file.get(), lock_problem); error != 0) {
            return error == EWOULDBLOCK ? refusal("in use by another process", exit_code::busy)
                                        : refusal(error_text(error));
        }
        if (still_named(target)) {
            opened_target opened;
            opened.handle = std::move(target);
            opened.created = created;
            opened.lock_problem = std::move(lock_problem);
            return opened;
        }
    }
    return refusal("in use by another process", exit_code::busy);
}

replacement_file::replacement_file(target_handle target, std::string name,
                                   replacement_options options)
    : target_{std::move(target)}, name_{std::move(name)}, options_{std::move(options)}
{
    struct stat status {};
    if (::fstat(target_.file.get(), &status) != 0) {
        throw failure{exit_code::cannot_create, name_, error_text(errno)};
    }
    owner_ = status.st_uid;
    group_ = status.st_gid;
    mode_ = status.st_mode & 07777;
    const auto& folder_shown = target_.place.folder_shown;
    temporary_.emplace(directory_fd(), target_.place.name,
                       folder_shown.empty() ? std::string{"."} : folder_shown, name_);
    // The hidden files of earlier runs, this run's own left out.  A folder
    // that cannot be listed hides them; that is no reason to stop.
    if (std::vector<std::string> names; list_folder(target_.place, names) == 0) {
        for (const auto& left : t2w::left_by_earlier_runs(target_.place.name, names)) {
            if (left != temporary_->name()) {
                left_behind_.push_back(shown_in_folder(target_.place, left));
            }
        }
    }
    writer_.emplace(temporary_->descriptor(), name_, target_buffer_size);
    writer_->start_write_back_every(write_back_step);
}

void replacement_file::write(std::span<const byte> bytes)
{
    writer_->write(bytes);
}

std::span<byte> replacement_file::reserve(std::size_t size)
{
    return writer_->reserve(size);
}

void replacement_file::commit_reserved(std::size_t size)
{
    writer_->commit_reserved(size);
}

std::string replacement_file::target_path() const
{
    return shown_in_folder(target_.place, target_.place.name);
}

void replacement_file::flush()
{
    writer_->flush();
}

std::string replacement_file::take_owner_and_mode()
{
    const int fd = temporary_->descriptor();
    const auto cannot_create = [this](int error) {
        return failure{exit_code::cannot_create, name_, error_text(error)};
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        throw cannot_create(errno);
    }
    std::string note;
    // The owner can only be given away by a privileged process; anyone else
    // makes the file their own, as any program that rewrites a file does,
    // and keeps at least the group where they belong to it.
    if ((status.st_uid != owner_ || status.st_gid != group_) && ::fchown(fd, owner_, group_) != 0) {
        if (errno != EPERM) {
            throw cannot_create(errno);
        }
        [[maybe_unused]] const int group_kept = ::fchown(fd, static_cast<uid_t>(-1), group_);
        if (::fstat(fd, &status) != 0) {
            throw cannot_create(errno);
        }
        note = "the owner " + owner_text(owner_, group_) + " could not be kept; it is now " +
               owner_text(status.st_uid, status.st_gid);
    }
    // Only now, with every record written, may the file be readable by
    // others, as the target was.
    if (::fchmod(fd, mode_) != 0) {
        throw cannot_create(errno);
    }
    return note;
}

std::optional<backup_name> replacement_file::backup_name_to_use()
{
    if (options_.backup == backup_control::none || options_.target_created) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    if (const int error = list_folder(target_.place, names); error != 0) {
        // A folder that can be searched but not read: a simple backup can
        // still be looked up by its name; a numbered one cannot be counted.
        if (options_.backup != backup_control::simple) {
            throw failure{exit_code::cannot_create, name_,
                          "cannot list its folder to number the backup: " + error_text(error) +
                              "; " + name_ + " is left as it was"};
        }
        names.clear();
        struct stat status {};
        const auto simple = target_.place.name + options_.backup_suffix;
        if (::fstatat(directory_fd(), simple.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            names.push_back(simple);
        }
    }
    auto chosen =
        choose_backup_name(options_.backup, target_.place.name, options_.backup_suffix, names);
    // A folder in the way would refuse the backup's name only after the
    // replacement: it stops the run now.
    struct stat status {};
    if (chosen && chosen->replaces_existing &&
        ::fstatat(directory_fd(), chosen->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode)) {
        throw failure{exit_code::cannot_create, shown_in_folder(target_.place, chosen->name),
                      error_text(EISDIR) + "; " + name_ + " is left as it was"};
    }
    return chosen;
}

std::optional<failure> replacement_file::swap_in(backup_hold* hold, const std::string& backup)
{
    // Blocked from the rename to the naming of the backup: a signal meanwhile
    // is handled once both names are in place, and never finds the old file
    // under its hidden name only.
    const signal_block blocked;
    temporary_->rename_over(target_.place.name, name_);
    note_replaced();
    if (hold == nullptr) {
        return std::nullopt;
    }
    if (const int error = hold->name_backup(backup); error != 0) {
        backup_path_.clear();
        return failure{exit_code::cannot_create, shown_in_folder(target_.place, backup),
                       "replaced " + name_ + ", but its backup could not be given this name: " +
                           error_text(error) + "; the old " + name_ + " is kept as " +
                           shown_in_folder(target_.place, hold->name())};
    }
    return std::nullopt;
}

void replacement_file::commit()
{
    writer_->flush();
    auto note = take_owner_and_mode();
    if (::fsync(temporary_->descriptor()) != 0) {
        throw failure{exit_code::io_error, name_, error_text(errno)};
    }

    // The new file is whole and synced, and the old target is still in
    // place under its name.  A backup holds the old file under a hidden
    // second name, synced, before the rename takes the first one from it;
    // the backup's own name, which may be an earlier backup's, is taken
    // only once the new file is in place.
    const auto backup = backup_name_to_use();
    std::optional<backup_hold> hold;
    if (backup) {
        const auto shown = shown_in_folder(target_.place, backup->name);
        hold.emplace(target_.place, shown);
        if (const auto problem = sync_folder(target_.place); !problem.empty()) {
            throw failure{exit_code::io_error, name_,
                          "the folder could not be synced before the replacement: " + problem +
                              "; " + name_ + " is left as it was"};
        }
        backup_path_ = shown;
        backup_replaced_another_ = backup->replaces_existing;
    }
    auto unnamed_backup = swap_in(hold ? &*hold : nullptr, backup ? backup->name : std::string{});

    ownership_note_ = std::move(note);
    // The renames are durable only once the folder is synced.
    if (const auto problem = sync_folder(target_.place); !problem.empty()) {
        throw failure{exit_code::io_error, name_,
                      "replaced, but the folder could not be synced: " + problem};
    }
    if (unnamed_backup) {
        throw std::move(*unnamed_backup);
    }
    // Nothing was written through this descriptor; it held the target open
    // and locked (and created it) from the start of the run.  A failed close
    // of it loses nothing.
    ::close(target_.file.release());
}

std::optional<failure> replacement_file::discard()
{
    if (!temporary_) {
        return std::nullopt;
    }
    const int error = temporary_->remove();
    if (error == 0) {
        return std::nullopt;
    }
    return failure{exit_code::io_error, shown_in_folder(target_.place, temporary_->name()),
                   "the temporary file could not be removed: " + error_text(error)};
}

}  // namespace t2w::host
