#include "host/posix/replacement.hpp"

#include "failure.hpp"
#include "host/common/block_writer.hpp"
#include "host/common/signal_cleanup.hpp"
#include "host/posix/account_names.hpp"
#include "host/posix/backup.hpp"
#include "host/posix/extended_attributes.hpp"
#include "host/posix/lock.hpp"
#include "host/posix/temporary_file.hpp"
#include "safe_text.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

opened<std::unique_ptr<held_target>> cannot_open(const std::string& name, int error)
{
    return not_opened(failure{exit_code::cannot_create, name, error_text(error), error});
}

class posix_replacement final : public started_replacement {
public:
    posix_replacement(std::unique_ptr<target_body> target, std::string name,
                      const replacement_options& options);

private:
    void make_new_file() override;
    byte_writer& new_file_writer() override { return *writer_; }
    kept_notes finish_new_file() override;
    int list_folder(std::vector<std::string>& names) override
    {
        return host::list_folder(target_.place, names);
    }
    bool exists(const std::string& name) override;
    bool is_folder(const std::string& name) override;
    name_fit fit_of(const std::string& name) override;
    earlier_file look_at(const std::string& name) override;
    [[nodiscard]] bool held_old_means_busy() const override { return false; }
    [[nodiscard]] std::string shown(const std::string& name) const override
    {
        return shown_in_folder(target_.place, name);
    }
    [[nodiscard]] std::string error_words(int error) const override { return error_text(error); }
    [[nodiscard]] int error_of(refusal kind) const override;
    void hold_old(const backup_name& backup) override;
    int sync_folder() override { return host::sync_folder(target_.place); }
    void name_new_file() override {}
    void put_in_place() override { temporary_->rename_over(target_.place.name, shown_name()); }
    int rename_held(const std::string& name, bool replace) override
    {
        return hold_->rename_to(name, replace);
    }
    std::string keep_held() override;
    void finished() override;
    [[nodiscard]] std::optional<new_file_room> room_of_new_file() const override;
    int remove_made(bool remove_target, std::string& left) override;

    [[nodiscard]] int directory_fd() const { return target_.place.folder.get(); }

    std::unique_ptr<target_body> held_;
    target_body& target_;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    // A trial: the notes say what a real run would do.
    bool trial_ = false;
    std::optional<temporary_file> temporary_;
    // The temporary file's open file description, held (and with it the
    // file's locks) until the run ends: the new target is locked before it
    // takes the name, so that no other run starts on it until this one has
    // named its backup and synced the folder.
    unique_file new_file_;
    std::unique_ptr<byte_writer> writer_;
    std::optional<backup_hold> hold_;
};

}  // namespace

opened<std::unique_ptr<held_target>> open_target(const std::string& name)
{
    for (int opening = 0; opening < max_openings; ++opening) {
        auto held = std::make_unique<target_body>();
        auto& target = *held;
        std::optional<failure> refused;
        if (const int error = locate_file(name, target.place, refused); error != 0) {
            return not_opened(std::move(refused).value_or(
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
            return not_opened(std::move(*problem));
        }
        auto lock = lock_without_waiting(target.file.get());
        if (lock.error != 0) {
            return lock.error == EWOULDBLOCK ? in_use(name, EWOULDBLOCK)
                                             : cannot_open(name, lock.error);
        }
        if (still_named(target)) {
            target.opened_as(created, std::move(lock.unsupported), lock.none);
            return {std::move(held), std::nullopt, created};
        }
    }
    return in_use(name, EWOULDBLOCK);
}

void remove_created_target(held_target& target)
{
    if (auto& body = static_cast<target_body&>(target); still_named(body)) {
        ::unlinkat(body.place.folder.get(), body.place.name.c_str(), 0);
    }
}

std::unique_ptr<started_replacement> make_replacement(std::unique_ptr<held_target> target,
                                                      const std::string& name,
                                                      const replacement_options& options)
{
    return std::make_unique<posix_replacement>(
        std::unique_ptr<target_body>{static_cast<target_body*>(target.release())}, name, options);
}

namespace {

posix_replacement::posix_replacement(std::unique_ptr<target_body> target, std::string name,
                                     const replacement_options& options)
    : started_replacement{std::move(name), options}, held_{std::move(target)}, target_{*held_},
      trial_{options.dry_run}
{
    place_target(target_.place.name, target_.created());
    struct stat status {};
    if (::fstat(target_.file.get(), &status) != 0) {
        throw failure{exit_code::cannot_create, shown_name(), error_text(errno), errno};
    }
    owner_ = status.st_uid;
    group_ = status.st_gid;
    mode_ = status.st_mode & 07777;
}

void posix_replacement::make_new_file()
{
    const auto& folder_shown = target_.place.folder_shown;
    temporary_.emplace(directory_fd(), target_.place.name,
                       folder_shown.empty() ? std::string{"."} : folder_shown);
    // A file system that takes no lock was warned of with the target's.
    if (const auto lock = lock_without_waiting(temporary_->descriptor()); lock.error != 0) {
        throw failure{exit_code::cannot_create, shown_name(),
                      "its new file cannot be locked: " + error_text(lock.error), lock.error};
    }
    new_file_ = unique_file{::fcntl(temporary_->descriptor(), F_DUPFD_CLOEXEC, 0)};
    if (!new_file_) {
        throw failure{exit_code::cannot_create, shown_name(), error_text(errno), errno};
    }
    writer_ = make_target_writer(temporary_->descriptor(), shown_name(), target_buffer_size,
                                 write_back_step);
}

bool posix_replacement::exists(const std::string& name)
{
    struct stat status {};
    return ::fstatat(directory_fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool posix_replacement::is_folder(const std::string& name)
{
    struct stat status {};
    return ::fstatat(directory_fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

name_fit posix_replacement::fit_of(const std::string& name)
{
    const long most = ::fpathconf(directory_fd(), _PC_NAME_MAX);
    return name.size() <= (most > 0 ? static_cast<std::size_t>(most) : std::size_t{NAME_MAX})
               ? name_fit::fits
               : name_fit::too_long;
}

int posix_replacement::error_of(refusal kind) const
{
    switch (kind) {
    case refusal::name_too_long:
    case refusal::name_not_allowed:
        return ENAMETOOLONG;
    case refusal::folder_in_the_way:
        return EISDIR;
    case refusal::name_taken:
        return EEXIST;
    case refusal::in_use:
        return EWOULDBLOCK;
    }
    return 0;
}

earlier_file posix_replacement::look_at(const std::string& name)
{
    if (temporary_ && name == temporary_->name()) {
        return earlier_file::in_use;  // this run's own
    }
    // A run that is still going holds a lock on its hidden files; a second
    // name of this run's own target is locked by this run.
    struct stat target_status {};
    const bool target_known = ::fstat(target_.file.get(), &target_status) == 0;
    const unique_file file{::openat(directory_fd(), name.c_str(),
                                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK)};
    struct stat status {};
    if (file && ::fstat(file.get(), &status) == 0 &&
        !(target_known && same_inode(status, target_status)) && locked_elsewhere(file.get())) {
        return earlier_file::in_use;
    }
    return earlier_file::left;
}

kept_notes posix_replacement::finish_new_file()
{
    writer_->flush();
    const int fd = temporary_->descriptor();
    const auto cannot_create = [this](int error) {
        return failure{exit_code::cannot_create, shown_name(), error_text(error), error};
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        throw cannot_create(errno);
    }
    kept_notes notes;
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
        notes.owner_was = owner_text(owner_, group_);
        notes.owner_now = owner_text(status.st_uid, status.st_gid);
    }
    // Only now, with every record written, may the file be readable by
    // others, as the target was.
    if (::fchmod(fd, mode_) != 0) {
        throw cannot_create(errno);
    }
    // After the mode: a list set now is the old one as it stands, and bits
    // left by one that could not be set grant no more than the old file's.
    notes.attributes = copy_extended_attributes(target_.file.get(), fd, shown_name(), trial_);
    if (::fsync(fd) != 0) {
        throw failure{exit_code::io_error, shown_name(), error_text(errno), errno};
    }
    return notes;
}

void posix_replacement::hold_old(const backup_name& backup)
{
    hold_.emplace(target_.place, shown(backup.name));
}

std::string posix_replacement::keep_held()
{
    hold_->keep();
    return hold_->name();
}

std::optional<new_file_room> posix_replacement::room_of_new_file() const
{
    struct stat status {};
    struct statvfs room {};
    if (!new_file_ || ::fstat(new_file_.get(), &status) != 0 ||
        ::fstatvfs(new_file_.get(), &room) != 0) {
        return std::nullopt;
    }
    // Root may write into the blocks the file system keeps back.
    const auto blocks = ::geteuid() == 0 ? room.f_bfree : room.f_bavail;
    return new_file_room{.holds = static_cast<std::uint64_t>(status.st_size),
                         .free_for_it = static_cast<std::uint64_t>(blocks) * room.f_frsize +
                                        static_cast<std::uint64_t>(status.st_blocks) * 512};
}

void posix_replacement::finished()
{
    // Nothing was written through these descriptors; they held the old
    // target and the new one open and locked (and created the old one) from
    // the start of the run.  A failed close of either loses nothing.
    ::close(target_.file.release());
    ::close(new_file_.release());
}

int posix_replacement::remove_made(bool remove_target, std::string& left)
{
    if (!temporary_) {
        return 0;
    }
    if (remove_target && still_named(target_)) {
        ::unlinkat(directory_fd(), target_.place.name.c_str(), 0);
    }
    const int error = temporary_->remove();
    if (error != 0) {
        left = temporary_->name();
    }
    return error;
}

}  // namespace
}  // namespace t2w::host
