#include "temporary_file.hpp"

#include "backup_names.hpp"
#include "failure.hpp"
#include "signal_cleanup.hpp"

#include <array>
#include <cerrno>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {
namespace {

// Enough tries that only a folder full of such names, or an attacker who
// guesses, makes the run fail.
constexpr int max_tries = 100;
constexpr std::size_t random_letters = 8;

}  // namespace

std::string hidden_name(std::string_view prefix)
{
    static constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, random_letters> noise{};
    if (::getrandom(noise.data(), noise.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(noise.size())) {
        // Without the kernel's randomness, the clock and the process still
        // make a name that is unlikely to be taken; O_EXCL settles the rest.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        auto mix = static_cast<unsigned long long>(now.tv_nsec) ^
                   (static_cast<unsigned long long>(::getpid()) << 32U) ^
                   static_cast<unsigned long long>(now.tv_sec);
        for (auto& n : noise) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            n = static_cast<unsigned char>(mix >> 56U);
        }
    }
    std::string name{prefix.substr(0, max_cleanup_name - random_letters)};
    for (const auto n : noise) {
        name += letters[n % letters.size()];
    }
    return name;
}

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
                               const std::string& folder_shown, const std::string& target_shown)
    : folder_{folder}
{
    const auto cannot_create = [&](int error) {
        return failure{exit_code::cannot_create, folder_shown,
                       "cannot create a temporary file in this folder: " + error_text(error) +
                           "; " + target_shown + " is left as it was"};
    };
    fd_ = unique_fd{::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)};
    if (fd_ && can_be_named(fd_.get())) {
        return;
    }
    // EISDIR and EOPNOTSUPP: the kernel or the file system has no unnamed
    // files.  Any other refusal (no room, no permission) would refuse a
    // named file as well.
    if (!fd_ && errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) {
        throw cannot_create(errno);
    }
    fd_ = unique_fd{};
    for (int tries = 0; tries < max_tries; ++tries) {
        auto name = hidden_name(temporary_prefix(target));
        // With the signals held, the file never exists unarmed.
        const signal_block blocked;
        fd_ = unique_fd{::openat(folder_, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (fd_) {
            name_ = std::move(name);
            arm_cleanup(cleanup_slot::new_file, folder_, name_);
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throw cannot_create(errno);
}

temporary_file::~temporary_file()
{
    remove();
}

int temporary_file::remove() noexcept
{
    if (name_.empty()) {
        return 0;
    }
    const signal_block blocked;
    const int error = ::unlinkat(folder_, name_.c_str(), 0) == 0 ? 0 : errno;
    disarm_cleanup(cleanup_slot::new_file);
    if (error == 0 || error == ENOENT) {
        name_.clear();
        return 0;
    }
    return error;
}

int temporary_file::give_name(const std::string& target)
{
    const auto proc_path = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int tries = 0; tries < max_tries; ++tries) {
        auto name = hidden_name(temporary_prefix(target));
        const signal_block blocked;
        if (::linkat(AT_FDCWD, proc_path.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name_ = std::move(name);
            arm_cleanup(cleanup_slot::new_file, folder_, name_);
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

void temporary_file::rename_over(const std::string& target, const std::string& shown)
{
    if (name_.empty()) {
        if (const int error = give_name(target); error != 0) {
            throw failure{exit_code::io_error, shown, error_text(error)};
        }
    }
    fd_.close(shown);
    const signal_block blocked;
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) {
        throw failure{exit_code::io_error, shown, error_text(errno)};
    }
    name_.clear();
    disarm_cleanup(cleanup_slot::new_file);
}

}  // namespace t2w::host
