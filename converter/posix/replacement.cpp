#include "replacement.hpp"

#include "backup.hpp"
#include "input_file.hpp"
#include "lock.hpp"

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
            return {{}, error_text(error)};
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
            return {{}, error_text(errno)};
        }
        if (auto problem = regular_file_problem(target.file.get()); !problem.empty()) {
            return {{}, std::move(problem)};
        }
        if (const int error = lock_without_waiting(target.file.get()); error != 0) {
            if (error == EWOULDBLOCK) {
                return {{}, "another conversion is running", exit_code::busy};
            }
            return {{}, error_text(error)};
        }
        if (still_named(target)) {
            return {std::move(target), {}, exit_code::cannot_create, created};
        }
    }
    return {{}, "another conversion is running", exit_code::busy};
}

replacement_file::replacement_file(target_handle target, std::string name,
                                   replacement_options options)
    : target_{std::move(target)}, name_{std::move(name)}, options_{options}
{
    struct stat status {};
    if (::fstat(target_.file.get(), &status) != 0) {
        throw failure{exit_code::cannot_create, name_, error_text(errno)};
    }
    owner_ = status.st_uid;
    group_ = status.st_gid;
    mode_ = status.st_mode & 07777;
    temporary_.emplace(directory_fd(), target_.place.name, name_);
    writer_.emplace(temporary_->descriptor(), name_, target_buffer_size);
    writer_->start_write_back_every(write_back_step);
}

void replacement_file::write(std::span<const byte> bytes)
{
    writer_->write(bytes);
}

void replacement_file::write_block(std::span<const byte> bytes)
{
    writer_->write_block(bytes);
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

void replacement_file::commit()
{
    writer_->flush();
    auto note = take_owner_and_mode();
    if (::fsync(temporary_->descriptor()) != 0) {
        throw failure{exit_code::io_error, name_, error_text(errno)};
    }

    // Just before the rename: the new file is whole and synced, and the old
    // target is still in place under its name.  --backup gives the old
    // contents their second name now, before the rename takes the first one
    // from them.
    if (options_.keep_backup && !options_.target_created) {
        keep_as_backup(target_.place, name_);
        backup_path_ = shown_in_folder(target_.place, target_.place.name + "~");
    }
    temporary_->rename_over(target_.place.name, name_);

    ownership_note_ = std::move(note);
    // The rename is durable only once the folder is synced.
    if (const auto problem = sync_folder(target_.place); !problem.empty()) {
        throw failure{exit_code::io_error, name_,
                      "replaced, but the folder could not be synced: " + problem};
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
