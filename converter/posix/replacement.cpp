#include "replacement.hpp"

#include "backup.hpp"
#include "failure.hpp"
#include "input_file.hpp"
#include "signal_cleanup.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {
namespace {

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

temporary_name::~temporary_name()
{
    if (!path_.empty()) {
        const signal_block blocked;
        ::unlink(path_.c_str());
        disarm_cleanup();
    }
}

unique_fd temporary_name::create(std::string pattern, const std::string& name)
{
    if (pattern.size() > max_cleanup_path) {
        throw failure{exit_code::cannot_create, name, error_text(ENAMETOOLONG)};
    }
    // With the signals held, the file never exists unarmed.
    const signal_block blocked;
    unique_fd fd{::mkostemp(pattern.data(), O_CLOEXEC)};
    if (!fd) {
        throw failure{exit_code::cannot_create, name, error_text(errno)};
    }
    path_ = std::move(pattern);
    arm_cleanup(path_);
    return fd;
}

void temporary_name::rename_to(const std::string& path, const std::string& name)
{
    const signal_block blocked;
    if (::rename(path_.c_str(), path.c_str()) != 0) {
        throw failure{exit_code::io_error, name, error_text(errno)};
    }
    path_.clear();
    disarm_cleanup();
}

opened_target replacement_file::open(const std::string& name)
{
    // Opening without O_CREAT first tells an old file from one this run
    // makes, which a backup needs to know.  Between the two calls the file
    // can appear or go, so the pair is retried until one of them decides.
    constexpr int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    unique_fd fd;
    bool created = false;
    for (;;) {
        fd = unique_fd{::open(name.c_str(), flags)};
        if (fd || errno != ENOENT) {
            break;
        }
        fd = unique_fd{::open(name.c_str(), flags | O_CREAT | O_EXCL, 0666)};
        if (fd || errno != EEXIST) {
            created = static_cast<bool>(fd);
            break;
        }
        // O_EXCL never follows a symbolic link; one that leads nowhere
        // gets its file made as plain O_CREAT makes it.
        struct stat status {};
        if (::lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            fd = unique_fd{::open(name.c_str(), flags | O_CREAT, 0666)};
            created = static_cast<bool>(fd);
            break;
        }
    }
    if (!fd) {
        return {unique_fd{}, error_text(errno)};
    }
    auto problem = regular_file_problem(fd.get());
    if (!problem.empty()) {
        return {unique_fd{}, std::move(problem)};
    }
    return {std::move(fd), {}, created};
}

replacement_file::replacement_file(unique_fd target, std::string name, replacement_options options)
    : target_{std::move(target)}, name_{std::move(name)}, options_{options}
{
    const auto cannot_create = [this](int error) {
        return failure{exit_code::cannot_create, name_, error_text(error)};
    };

    std::array<char, PATH_MAX + 1> resolved{};
    if (::realpath(name_.c_str(), resolved.data()) == nullptr) {
        throw cannot_create(errno);
    }
    final_path_ = resolved.data();
    directory_ = directory_of(final_path_);

    struct stat status {};
    if (::fstat(target_.get(), &status) != 0) {
        throw cannot_create(errno);
    }

    temporary_ =
        temporary_path_.create(directory_ + "/." + base_name_of(final_path_) + ".XXXXXX", name_);

    // The owner can only be kept by a privileged process; anyone else makes
    // the file their own, as any program that rewrites a file does.
    if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
        ::fchown(temporary_.get(), status.st_uid, status.st_gid) != 0 && errno != EPERM) {
        throw cannot_create(errno);
    }
    if (::fchmod(temporary_.get(), status.st_mode & 07777) != 0) {
        throw cannot_create(errno);
    }
    writer_.emplace(temporary_.get(), name_, target_buffer_size);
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

void replacement_file::flush()
{
    writer_->flush();
}

void replacement_file::commit()
{
    const auto io_failure = [this](int error) {
        return failure{exit_code::io_error, name_, error_text(error)};
    };

    writer_->flush();
    if (::fsync(temporary_.get()) != 0) {
        throw io_failure(errno);
    }
    temporary_.close(name_);
    // --backup: the old contents get their second name before the rename
    // takes the first one from them.
    if (options_.keep_backup && !options_.target_created) {
        backup_path_ = keep_as_backup(final_path_, name_);
    }
    temporary_path_.rename_to(final_path_, name_);
    // The rename is durable only once the directory is synced; some file
    // systems cannot sync a directory and say EINVAL.
    unique_fd directory{::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!directory) {
        throw io_failure(errno);
    }
    if (::fsync(directory.get()) != 0 && errno != EINVAL) {
        throw io_failure(errno);
    }
    directory.close(name_);
    // Nothing was written through this descriptor; it only held the target
    // open (and created it) from the start of the run.  A failed close of it
    // loses nothing.
    ::close(target_.release());
}

}  // namespace t2w::host
