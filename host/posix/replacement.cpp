#include "host/posix/replacement.hpp"

#include "failure.hpp"
#include "host/posix/account_names.hpp"
#include "host/posix/background_writer.hpp"
#include "host/posix/backup.hpp"
#include "host/posix/extended_attributes.hpp"
#include "host/posix/lock.hpp"
#include "host/posix/signal_cleanup.hpp"
#include "host/posix/temporary_file.hpp"
#include "safe_text.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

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
bool still_named(const target_body& target)
{
    struct stat by_name {};
    struct stat open_file {};
    return ::fstatat(target.place.folder.get(), target.place.name.c_str(), &by_name,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(target.file.get(), &open_file) == 0 && same_inode(by_name, open_file);
}

opened<std::unique_ptr<held_target>> cannot_open(failure problem)
{
    return {nullptr, std::move(problem)};
}

opened<std::unique_ptr<held_target>> cannot_open(const std::string& name, int error)
{
    return cannot_open(failure{exit_code::cannot_create, name, error_text(error), error});
}

opened<std::unique_ptr<held_target>> in_use(const std::string& name)
{
    return cannot_open(failure{exit_code::busy, name, std::string{in_use_reason}, EWOULDBLOCK});
}

class posix_replacement final : public started_replacement {
public:
    posix_replacement(std::unique_ptr<target_body> target, std::string name,
                      replacement_options options);

    byte_writer& writer() override { return *writer_; }
    void commit() override;
    void discard() override;
    // Gives the new file the target's owner, where allowed, and permission
    // bits.  Returns the note when the owner could not be kept.
    std::string take_owner_and_mode();
    // The name the backup gets; none when no backup is kept.
    [[nodiscard]] std::optional<backup_name> backup_name_to_use() const;
    // Whether the folder takes `name` as a file name.
    [[nodiscard]] bool name_fits(const std::string& name) const;
    // Settles a simple backup's suffix that would give a name the folder
    // cannot hold, before anything is written: one from -S becomes "~";
    // one from the environment is refused.
    void check_simple_suffix();
    // Sorts the hidden files found beside the target into those an earlier
    // run left (killed, or keeping the old target) and drops those of a run
    // that is still going.
    void note_hidden_files(const std::vector<std::string>& names);
    // Renames the new file over the target, and the held old one to its
    // backup name.  Returns the errno value of a failure to name the
    // backup, once the target is replaced, or 0.
    int swap_in(backup_hold* hold, backup_name* backup);
    [[nodiscard]] int directory_fd() const { return target_.place.folder.get(); }

    std::unique_ptr<target_body> held_;
    target_body& target_;
    std::string name_;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    std::optional<temporary_file> temporary_;
    // The temporary file's open file description, held (and with it the
    // file's locks) until the run ends: the new target is locked before it
    // takes the name, so that no other run starts on it until this one has
    // named its backup and synced the folder.
    unique_file new_file_;
    std::optional<background_writer> writer_;
    replacement_options options_;
};

}  // namespace

opened<std::unique_ptr<held_target>> open_target(const std::string& name)
{
    for (int opening = 0; opening < max_openings; ++opening) {
        auto held = std::make_unique<target_body>();
        auto& target = *held;
        std::optional<failure> refused;
        if (const int error = locate_file(name, target.place, refused); error != 0) {
            return cannot_open(std::move(refused).value_or(
                failure{exit_code::cannot_create, name, error_text(error), error}));
        }
        // Opening without O_CREAT first tells an old file from one this run
        // makes, which a backup needs to know.
        constexpr int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
        bool created = false;
        target.file =
            unique_file{::openat(target.place.folder.get(), target.place.name.c_str(), flags)};
        if (!target.file && errno == ENOENT) {
            target.file = unique_file{::openat(target.place.folder.get(), target.place.name.c_str(),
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
            return cannot_open(name, errno);
        }
        if (auto problem = not_regular_file(target.file.get(), exit_code::cannot_create, name)) {
            return cannot_open(std::move(*problem));
        }
        auto lock = lock_without_waiting(target.file.get());
        if (lock.error != 0) {
            return lock.error == EWOULDBLOCK ? in_use(name) : cannot_open(name, lock.error);
        }
        if (still_named(target)) {
            target.created = created;
            target.lock_problem = lock.unsupported;
            target.no_lock = lock.none;
            return {std::move(held), std::nullopt, created};
        }
    }
    return in_use(name);
}

void remove_created_target(held_target& target)
{
    if (auto& body = static_cast<target_body&>(target); still_named(body)) {
        ::unlinkat(body.place.folder.get(), body.place.name.c_str(), 0);
    }
}

std::unique_ptr<started_replacement> start_replacement(std::unique_ptr<held_target> target,
                                                       const std::string& name,
                                                       const replacement_options& options)
{
    return std::make_unique<posix_replacement>(
        std::unique_ptr<target_body>{static_cast<target_body*>(target.release())}, name, options);
}

namespace {

posix_replacement::posix_replacement(std::unique_ptr<target_body> target, std::string name,
                                     replacement_options options)
    : held_{std::move(target)}, target_{*held_}, name_{std::move(name)}, options_{
                                                                             std::move(options)}
{
    target_path = shown_in_folder(target_.place, target_.place.name);
    struct stat status {};
    if (::fstat(target_.file.get(), &status) != 0) {
        throw failure{exit_code::cannot_create, name_, error_text(errno), errno};
    }
    owner_ = status.st_uid;
    group_ = status.st_gid;
    mode_ = status.st_mode & 07777;
    check_simple_suffix();
    const auto& folder_shown = target_.place.folder_shown;
    temporary_.emplace(directory_fd(), target_.place.name,
                       folder_shown.empty() ? std::string{"."} : folder_shown);
    // A file system that takes no lock was warned of with the target's.
    if (const auto lock = lock_without_waiting(temporary_->descriptor()); lock.error != 0) {
        throw failure{exit_code::cannot_create, name_,
                      "its new file cannot be locked: " + error_text(lock.error), lock.error};
    }
    new_file_ = unique_file{::fcntl(temporary_->descriptor(), F_DUPFD_CLOEXEC, 0)};
    if (!new_file_) {
        throw failure{exit_code::cannot_create, name_, error_text(errno), errno};
    }
    // The hidden files of earlier runs.  A folder that cannot be listed
    // hides them; that is no reason to stop.
    if (std::vector<std::string> names; list_folder(target_.place, names) == 0) {
        note_hidden_files(names);
    }
    writer_.emplace(temporary_->descriptor(), name_, target_buffer_size);
    writer_->start_write_back_every(write_back_step);
}

bool posix_replacement::name_fits(const std::string& name) const
{
    const long most = ::fpathconf(directory_fd(), _PC_NAME_MAX);
    return name.size() <= (most > 0 ? static_cast<std::size_t>(most) : std::size_t{NAME_MAX});
}

void posix_replacement::check_simple_suffix()
{
    if (options_.backup == backup_control::none || target_.created ||
        name_fits(target_.place.name + options_.backup_suffix)) {
        return;
    }
    if (options_.suffix_from_environment) {
        throw failure{exit_code::usage, "SIMPLE_BACKUP_SUFFIX",
                      "too long: " + name_ + " with it is a name longer than its folder takes",
                      ENAMETOOLONG};
    }
    options_.backup_suffix = "~";
}

void posix_replacement::note_hidden_files(const std::vector<std::string>& names)
{
    struct stat target_status {};
    const bool target_known = ::fstat(target_.file.get(), &target_status) == 0;
    for (const auto& left : t2w::left_by_earlier_runs(target_.place.name, names)) {
        if (left == temporary_->name()) {
            continue;  // this run's own
        }
        // A run that is still going holds a lock on its hidden files; a
        // second name of this run's own target is locked by this run.
        const unique_file file{::openat(directory_fd(), left.c_str(),
                                        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK)};
        struct stat status {};
        if (file && ::fstat(file.get(), &status) == 0 &&
            !(target_known && same_inode(status, target_status)) && locked_elsewhere(file.get())) {
            continue;
        }
        (is_kept_backup(target_.place.name, left) ? kept_by_earlier_runs : left_by_earlier_runs)
            .push_back(shown_in_folder(target_.place, left));
    }
}

std::string posix_replacement::take_owner_and_mode()
{
    const int fd = temporary_->descriptor();
    const auto cannot_create = [this](int error) {
        return failure{exit_code::cannot_create, name_, error_text(error), error};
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

std::optional<backup_name> posix_replacement::backup_name_to_use() const
{
    if (options_.backup == backup_control::none || target_.created) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    if (const int error = list_folder(target_.place, names); error != 0) {
        // A folder that can be searched but not read: a simple backup can
        // still be looked up by its name; a numbered one cannot be counted.
        if (options_.backup != backup_control::simple) {
            throw failure{exit_code::cannot_create, name_,
                          "cannot list its folder to number the backup: " + error_text(error),
                          error};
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
    // A numbered name the folder cannot hold gives way to the simple one,
    // as in GNU cp; checked now, since the backup is named only after the
    // replacement.
    if (chosen && chosen->numbered && !name_fits(chosen->name)) {
        chosen = choose_backup_name(backup_control::simple, target_.place.name,
                                    options_.backup_suffix, names);
    }
    if (chosen && !name_fits(chosen->name)) {
        throw failure{exit_code::cannot_create, name_,
                      "its backup's name would be longer than its folder takes", ENAMETOOLONG};
    }
    // A folder in the way would refuse the backup's name only after the
    // replacement: it stops the run now.
    struct stat status {};
    if (chosen && chosen->replaces_existing &&
        ::fstatat(directory_fd(), chosen->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode)) {
        throw failure{exit_code::cannot_create, shown_in_folder(target_.place, chosen->name),
                      error_text(EISDIR), EISDIR};
    }
    return chosen;
}

int posix_replacement::swap_in(backup_hold* hold, backup_name* backup)
{
    // Blocked from the rename to the naming of the backup: a signal meanwhile
    // is handled once both names are in place, and never finds the old file
    // under its hidden name only.
    const signal_block blocked;
    temporary_->rename_over(target_.place.name, name_);
    note_replaced();
    if (hold == nullptr || backup == nullptr) {
        return 0;
    }
    const int error = hold->name_backup(*backup);
    backup_path = error == 0 ? shown_in_folder(target_.place, backup->name) : std::string{};
    return error;
}

void posix_replacement::commit()
{
    writer_->flush();
    auto note = take_owner_and_mode();
    // After the mode: a list set now is the old one as it stands, and bits
    // left by one that could not be set grant no more than the old file's.
    auto attributes = copy_extended_attributes(target_.file.get(), temporary_->descriptor(), name_);
    if (::fsync(temporary_->descriptor()) != 0) {
        throw failure{exit_code::io_error, name_, error_text(errno), errno};
    }

    // The new file is whole and synced, and the old target is still in
    // place under its name.  A backup holds the old file under a hidden
    // second name, synced, before the rename takes the first one from it;
    // the backup's own name, which may be an earlier backup's, is taken
    // only once the new file is in place.
    auto backup = backup_name_to_use();
    if (options_.dry_run) {
        if (backup) {
            backup_path = shown_in_folder(target_.place, backup->name);
            backup_replaced_another = backup->replaces_existing;
        }
        ownership_note = std::move(note);
        attribute_notes = std::move(attributes);
        return;
    }
    std::optional<backup_hold> hold;
    if (backup) {
        const auto shown = shown_in_folder(target_.place, backup->name);
        hold.emplace(target_.place, shown);
        if (const int error = sync_folder(target_.place); error != 0) {
            throw failure{exit_code::io_error, name_,
                          "the folder could not be synced before the replacement: " +
                              error_text(error),
                          error};
        }
        backup_path = shown;
        backup_replaced_another = backup->replaces_existing;
    }
    const int unnamed_backup = swap_in(hold ? &*hold : nullptr, backup ? &*backup : nullptr);

    ownership_note = std::move(note);
    attribute_notes = std::move(attributes);
    // The renames are durable only once the folder is synced.
    if (const int error = sync_folder(target_.place); error != 0) {
        throw failure{exit_code::io_error, name_,
                      "replaced, but the folder could not be synced: " + error_text(error), error};
    }
    if (unnamed_backup != 0) {
        throw failure{exit_code::cannot_create, shown_in_folder(target_.place, backup->name),
                      "replaced " + name_ + ", but its backup could not be given this name: " +
                          error_text(unnamed_backup) + "; the old " + name_ + " is kept as " +
                          shown_as_typed(shown_in_folder(target_.place, hold->name())),
                      unnamed_backup};
    }
    // Nothing was written through these descriptors; they held the old
    // target and the new one open and locked (and created the old one) from
    // the start of the run.  A failed close of either loses nothing.
    ::close(target_.file.release());
    ::close(new_file_.release());
}

void posix_replacement::discard()
{
    if (!temporary_) {
        return;
    }
    // A trial leaves no Users where there was none.
    if (options_.dry_run && target_.created && still_named(target_)) {
        ::unlinkat(directory_fd(), target_.place.name.c_str(), 0);
    }
    const int error = temporary_->remove();
    if (error == 0) {
        return;
    }
    throw failure{exit_code::io_error, shown_in_folder(target_.place, temporary_->name()),
                  "the temporary file could not be removed: " + error_text(error), error};
}

}  // namespace
}  // namespace t2w::host
