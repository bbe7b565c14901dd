#include "host/posix/temporary_file.hpp"

#include "failure.hpp"
#include "host/common/host_failures.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {
namespace {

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

}  // namespace

temporary_file::temporary_file(int folder, const std::string& target,
                               const std::string& folder_shown)
    : folder_{folder}, name_{folder}
{
    const auto cannot_create = [&](int error) {
        return cannot_make_temporary(folder_shown, error_text(error), error);
    };
    fd_ = unique_file{::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)};
    if (fd_ && can_be_named(fd_.get())) {
        return;
    }
    // EISDIR and EOPNOTSUPP: the kernel or the file system has no unnamed
    // files.  Any other refusal (no room, no permission) would refuse a
    // named file as well.
    if (!fd_ && errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) {
        throw cannot_create(errno);
    }
    fd_ = unique_file{};
    const int error = name_.make(hidden_kind::new_file, target, [this](const std::string& name) {
        fd_ = unique_file{::openat(folder_, name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        return fd_ ? 0 : errno;
    });
    if (error != 0) {
        throw cannot_create(error);
    }
}

int temporary_file::remove() noexcept
{
    return name_.remove();
}

int temporary_file::give_name(const std::string& target)
{
    const auto proc_path = "/proc/self/fd/" + std::to_string(fd_.get());
    return name_.make(hidden_kind::new_file, target, [this, &proc_path](const std::string& name) {
        return ::linkat(AT_FDCWD, proc_path.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    });
}

void temporary_file::rename_over(const std::string& target, const std::string& shown)
{
    if (name_.name().empty()) {
        if (const int error = give_name(target); error != 0) {
            throw failure{exit_code::io_error, shown, error_text(error), error};
        }
    }
    fd_.close(shown);
    if (const int error = name_.rename_to(target); error != 0) {
        throw failure{exit_code::io_error, shown, error_text(error), error};
    }
}

}  // namespace t2w::host
