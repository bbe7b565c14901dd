#include "host/posix/replacement.hpp"

#include "failure.hpp"
#include "host/common/block_writer.hpp"
#include "host/common/copy_all.hpp"
#include "host/common/folder_names.hpp"
#include "host/common/host_failures.hpp"
#include "host/common/signal_cleanup.hpp"
#include "host/posix/account_names.hpp"
#include "safe_text.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace t2w::host {
namespace {

// One run at a time on a file: a run holds two kinds of lock on each file
// it works on, a flock lock and a whole-file record lock of its open file
// description (F_OFD_SETLK).  Both belong to the open file description,
// not to the process, so they hold until its last descriptor is closed,
// whatever else the process opens.  A board may take either kind:
// flock(2), or fcntl(2) and lockf(3) record locks, which conflict with the
// second.
//
// The outcome of taking both locks on an open file.
struct lock_outcome {
    // 0, EWOULDBLOCK when another process holds a lock of either kind on
    // the file, or the errno value of another refusal.
    int error = 0;
    // The kinds the file system refused as unsupported, with why ("flock:
    // No locks available"); the run goes on without them.  Empty when both
    // are held.
    std::string unsupported;
    // Whether neither kind could be taken.
    bool none = false;
};

// Refusals of a lock that say the file system has none (a network share
// without a lock service, some FUSE file systems, a kernel without open
// file description locks): the run goes on without it.
bool locks_unsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL ||
           error == ENOSYS;
}

// Makes `call` (which returns 0, or -1 with errno set) again while a
// signal interrupts it.  Returns the errno value, or 0.
template <class Call> int uninterrupted(Call call)
{
    while (call() != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int take_flock(int fd, int operation)
{
    return uninterrupted([&] { return ::flock(fd, operation | LOCK_NB); });
}

// A lock of the whole file, however it grows, held by the open file
// description.
int take_record_lock(int fd, short type)
{
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    const int error = uninterrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &whole); });
    // Both say that another process holds a conflicting lock.
    return error == EACCES || error == EAGAIN ? EWOULDBLOCK : error;
}

// Takes an exclusive lock of both kinds on the open file `fd` without
// waiting.  The record lock needs `fd` open for writing.
lock_outcome lock_without_waiting(int fd)
{
    lock_outcome outcome;
    int refused = 0;
    const auto take = [&](int error, const char* kind) {
        if (error == 0 || outcome.error != 0) {
            return;
        }
        if (error != EWOULDBLOCK && locks_unsupported(error)) {
            outcome.unsupported += (outcome.unsupported.empty() ? "" : "; ");
            outcome.unsupported.append(kind).append(": ").append(error_text(error));
            ++refused;
            return;
        }
        outcome.error = error;
    };
    take(take_flock(fd, LOCK_EX), "flock");
    if (outcome.error == 0) {
        take(take_record_lock(fd, F_WRLCK), "record lock");
    }
    outcome.none = refused == 2;
    return outcome;
}

// Whether another open file description (another run's, or a board's) holds
// a lock of either kind on the file `fd` has open for reading.
bool locked_elsewhere(int fd)
{
    if (take_flock(fd, LOCK_SH) == EWOULDBLOCK) {
        return true;
    }
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
}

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

// Whether the unnamed file on `fd` can later be given a name through
// /proc, which needs no privilege (linkat with AT_EMPTY_PATH does).
bool can_be_named(int fd)
{
    struct stat through_proc {};
    struct stat direct {};
    const auto proc_path = "/proc/self/fd/" + std::to_string(fd);
    return ::stat(proc_path.c_str(), &through_proc) == 0 && ::fstat(fd, &direct) == 0 &&
           through_proc.st_ino == direct.st_ino && through_proc.st_dev == direct.st_dev;
}

// Errors of link() that say this file system or its policy gives no hard
// link here (a file system without them, a foreign owner's file under
// protected_hardlinks, too many links), where a copy can still succeed.
bool links_refused(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV;
}

constexpr refusal_errors refusal_error{ENAMETOOLONG, ENAMETOOLONG, EISDIR, EEXIST, EWOULDBLOCK};

class posix_replacement final : public started_replacement {
public:
    posix_replacement(std::unique_ptr<target_body> target, std::string name,
                      const replacement_options& options);

private:
    void make_new_file() override;
    byte_writer& new_file_writer() override { return *writer_; }
    kept_notes finish_new_file() override;
    int list_folder(std::vector<std::string>& names) override;
    bool exists(const std::string& name) override;
    bool is_folder(const std::string& name) override;
    name_fit fit_of(const std::string& name) override;
    earlier_file look_at(const std::string& name) override;
    [[nodiscard]] bool held_old_means_busy() const override { return false; }
    [[nodiscard]] std::string shown(const std::string& name) const override
    {
        return joined_path(target_.place.folder_shown, name);
    }
    [[nodiscard]] std::string error_words(int error) const override { return error_text(error); }
    [[nodiscard]] int error_of(refusal kind) const override
    {
        return refusal_error[static_cast<std::size_t>(kind)];
    }
    void hold_old(const backup_name& backup) override;
    int sync_folder() override;
    void name_new_file() override {}
    void put_in_place() override;
    int rename_held(const std::string& name, bool replace) override;
    std::string keep_held() override;
    void finished() override;
    [[nodiscard]] std::optional<new_file_room> room_of_new_file() const override;
    int remove_made(bool remove_target, std::string& left) override;

    void copy_old(const std::string& shown);
    [[nodiscard]] int directory_fd() const { return target_.place.folder.get(); }

    std::unique_ptr<target_body> held_;
    target_body& target_;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    // A trial: the notes say what a real run would do.
    bool trial_ = false;
    // The new file.  Where the file system allows, it is created without a
    // name (O_TMPFILE): a run killed outright, or a power cut, then leaves
    // nothing visible, and nobody can open it by name while it is written.
    // It gets a hidden name only once it is whole and synced, for the
    // moment before the rename.  Elsewhere it is a hidden named file from
    // the start.  Either way it is created with mode 0600.  Its name is
    // declared before the file, so that the file is closed before its name
    // is removed; it is empty while unnamed, and once renamed.
    temporary_name new_name_;
    unique_file new_fd_;
    // The new file's open file description, held (and with it the file's
    // locks) until the run ends: the new target is locked before it takes
    // the name, so that no other run starts on it until this one has named
    // its backup and synced the folder.
    unique_file new_file_;
    std::unique_ptr<byte_writer> writer_;
    // The old file held under its hidden name for the backup
    // (".<file>~.XXXXXXXX", told from the new file's ".<file>.XXXXXXXX"),
    // and that name also once it is no longer armed.
    temporary_name old_name_;
    std::string old_kept_;
    // A copy stays open, locked, until the run ends, so that another run
    // sees that it is not left behind (a link is the target's own file,
    // which the run holds locked).
    unique_file old_copy_;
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
      trial_{options.dry_run}, new_name_{directory_fd()}, old_name_{directory_fd()}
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
    const auto cannot_create = [this](int error) {
        return cannot_make_temporary(target_.place.folder_shown, error_text(error), error);
    };
    new_fd_ = unique_file{::openat(directory_fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)};
    if (!new_fd_ || !can_be_named(new_fd_.get())) {
        // EISDIR and EOPNOTSUPP: the kernel or the file system has no
        // unnamed files.  Any other refusal (no room, no permission) would
        // refuse a named file as well.
        if (!new_fd_ && errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) {
            throw cannot_create(errno);
        }
        new_fd_ = unique_file{};
        const int error = new_name_.make(
            hidden_kind::new_file, target_.place.name, [this](const std::string& name) {
                new_fd_ = unique_file{::openat(directory_fd(), name.c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                               0600)};
                return new_fd_ ? 0 : errno;
            });
        if (error != 0) {
            throw cannot_create(error);
        }
    }
    // A file system that takes no lock was warned of with the target's.
    if (const auto lock = lock_without_waiting(new_fd_.get()); lock.error != 0) {
        throw failure{exit_code::cannot_create, shown_name(),
                      "its new file cannot be locked: " + error_text(lock.error), lock.error};
    }
    new_file_ = unique_file{::fcntl(new_fd_.get(), F_DUPFD_CLOEXEC, 0)};
    if (!new_file_) {
        throw failure{exit_code::cannot_create, shown_name(), error_text(errno), errno};
    }
    writer_ = make_target_writer(new_fd_.get(), shown_name(), target_buffer_size, write_back_step);
}

void posix_replacement::put_in_place()
{
    const auto io_error = [this](int error) {
        return failure{exit_code::io_error, shown_name(), error_text(error), error};
    };
    if (new_name_.name().empty()) {
        const auto proc_path = "/proc/self/fd/" + std::to_string(new_fd_.get());
        if (const int error = new_name_.make(hidden_kind::new_file, target_.place.name,
                                             [this, &proc_path](const std::string& name) {
                                                 return ::linkat(AT_FDCWD, proc_path.c_str(),
                                                                 directory_fd(), name.c_str(),
                                                                 AT_SYMLINK_FOLLOW) == 0
                                                            ? 0
                                                            : errno;
                                             });
            error != 0) {
            throw io_error(error);
        }
    }
    new_fd_.close(shown_name());
    // Still this run's to remove where the rename fails.
    if (const int error = new_name_.rename_to(target_.place.name); error != 0) {
        throw io_error(error);
    }
}

int posix_replacement::list_folder(std::vector<std::string>& names)
{
    const int fd = ::openat(directory_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    DIR* const folder = ::fdopendir(fd);
    if (folder == nullptr) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        names.emplace_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(folder);
    return error;
}

int posix_replacement::sync_folder()
{
    if (target_.place.sync_error != 0) {
        return target_.place.sync_error;
    }
    // Some file systems cannot sync a folder and say EINVAL; that is no
    // failure.
    if (::fsync(directory_fd()) != 0 && errno != EINVAL) {
        return errno;
    }
    return 0;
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

earlier_file posix_replacement::look_at(const std::string& name)
{
    if (name == new_name_.name()) {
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
    const int fd = new_fd_.get();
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
    const auto shown_backup = shown(backup.name);
    const auto& target = target_.place.name;
    const int error = old_name_.make(hidden_kind::held_old, target, [&](const std::string& name) {
        return ::linkat(directory_fd(), target.c_str(), directory_fd(), name.c_str(), 0) == 0
                   ? 0
                   : errno;
    });
    if (error != 0) {
        if (!links_refused(error)) {
            throw failure{exit_code::cannot_create, shown_backup, error_text(error), error};
        }
        // A copy that fails part-way has its hidden name already, armed; it
        // goes when the replacement does.
        copy_old(shown_backup);
    }
    old_kept_ = old_name_.name();
}

void posix_replacement::copy_old(const std::string& shown)
{
    const auto cannot_create = [&shown](int error) {
        return failure{exit_code::cannot_create, shown, error_text(error), error};
    };
    unique_file from{::openat(directory_fd(), target_.place.name.c_str(),
                              O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)};
    struct stat status {};
    if (!from || ::fstat(from.get(), &status) != 0) {
        throw cannot_create(errno);
    }
    unique_file to;
    const int error =
        old_name_.make(hidden_kind::held_old, target_.place.name, [&](const std::string& name) {
            to = unique_file{::openat(directory_fd(), name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
            return to ? 0 : errno;
        });
    if (error != 0) {
        throw cannot_create(error);
    }
    // The backup is the old file as it was: its bytes, its permission bits
    // and, where allowed, its owner.  The copy runs with the signals
    // handled, so an interrupted one is removed.
    if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
        ::fchown(to.get(), status.st_uid, status.st_gid) != 0 && errno != EPERM) {
        throw cannot_create(errno);
    }
    if (::fchmod(to.get(), status.st_mode & 07777) != 0) {
        throw cannot_create(errno);
    }
    // Where the file system takes no lock, the next run cannot tell; that
    // costs nothing here.
    [[maybe_unused]] const auto locked = lock_without_waiting(to.get());
    file_writer out{to.get(), shown};
    copy_all(out, [&](byte* buffer, std::size_t size) {
        for (;;) {
            if (const auto got = ::read(from.get(), buffer, size); got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                throw failure{exit_code::io_error, target_.place.name, error_text(errno), errno};
            }
        }
    });
    if (::fsync(to.get()) != 0) {
        throw failure{exit_code::io_error, shown, error_text(errno), errno};
    }
    old_copy_ = unique_file{::fcntl(to.get(), F_DUPFD_CLOEXEC, 0)};
    to.close(shown);
}

int posix_replacement::rename_held(const std::string& name, bool replace)
{
    const int error = old_name_.rename_to(name, replace);
    if (error == 0) {
        // When the old backup already was another name of this same file,
        // rename leaves both names in place; the hidden one goes.
        ::unlinkat(directory_fd(), old_kept_.c_str(), 0);
    }
    return error;
}

std::string posix_replacement::keep_held()
{
    old_name_.release();
    if (auto kept = kept_backup_name(std::string_view{target_.place.name},
                                     std::string_view{old_kept_}, max_cleanup_name);
        rename_without_replacing(directory_fd(), old_kept_, kept) == 0) {
        old_kept_ = std::move(kept);
    }
    return old_kept_;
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
    if (remove_target) {
        remove_created_target(target_);
    }
    const int error = new_name_.remove();
    if (error != 0) {
        left = new_name_.name();
    }
    return error;
}

}  // namespace
}  // namespace t2w::host
