#include "backup.hpp"

#include "backup_names.hpp"
#include "descriptors.hpp"
#include "failure.hpp"
#include "signal_cleanup.hpp"
#include "temporary_file.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {
namespace {

// Errors of link() that say this file system or its policy gives no hard
// link here (a file system without them, a foreign owner's file under
// protected_hardlinks, too many links), where a copy can still succeed.
bool links_refused(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV;
}

constexpr int max_name_attempts = 100;

void copy_bytes(int from, int to, const std::string& from_shown, const std::string& to_shown)
{
    fd_writer out{to, to_shown};
    std::array<char, io_buffer_size> chunk{};
    for (;;) {
        const auto got = ::read(from, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw failure{exit_code::io_error, from_shown, error_text(errno)};
        }
        if (got == 0) {
            out.flush();
            return;
        }
        out.write({reinterpret_cast<const byte*>(chunk.data()), static_cast<std::size_t>(got)});
    }
}

}  // namespace

backup_hold::backup_hold(const place_in_folder& place, const std::string& shown)
    : place_{place}, folder_{place.folder.get()}
{
    try {
        link_or_copy(shown);
    } catch (...) {
        // A copy that failed part-way has its name already; no destructor
        // runs for an object whose constructor throws.
        remove();
        throw;
    }
}

backup_hold::~backup_hold()
{
    remove();
}

void backup_hold::remove() noexcept
{
    if (held_) {
        const signal_block blocked;
        ::unlinkat(folder_, name_.c_str(), 0);
        disarm_cleanup(cleanup_slot::backup_hold);
        held_ = false;
    }
}

void backup_hold::link_or_copy(const std::string& shown)
{
    const auto prefix = backup_hold_prefix(place_.name);
    int error = EEXIST;
    for (int i = 0; i < max_name_attempts && error == EEXIST; ++i) {
        auto name = hidden_name(prefix);
        // With the signals held, the name never exists unarmed.
        const signal_block blocked;
        if (::linkat(folder_, place_.name.c_str(), folder_, name.c_str(), 0) == 0) {
            name_ = std::move(name);
            held_ = true;
            arm_cleanup(cleanup_slot::backup_hold, folder_, name_);
            return;
        }
        error = errno;
    }
    if (!links_refused(error)) {
        throw failure{exit_code::cannot_create, shown, error_text(error)};
    }
    copy(shown);
}

void backup_hold::copy(const std::string& shown)
{
    unique_fd from{
        ::openat(folder_, place_.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)};
    if (!from) {
        throw failure{exit_code::cannot_create, shown, error_text(errno)};
    }
    struct stat status {};
    if (::fstat(from.get(), &status) != 0) {
        throw failure{exit_code::cannot_create, shown, error_text(errno)};
    }
    const auto prefix = backup_hold_prefix(place_.name);
    unique_fd to;
    int error = EEXIST;
    for (int i = 0; i < max_name_attempts && !to && error == EEXIST; ++i) {
        auto name = hidden_name(prefix);
        const signal_block blocked;
        to = unique_fd{::openat(folder_, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (to) {
            name_ = std::move(name);
            held_ = true;
            arm_cleanup(cleanup_slot::backup_hold, folder_, name_);
        } else {
            error = errno;
        }
    }
    if (!to) {
        throw failure{exit_code::cannot_create, shown, error_text(error)};
    }
    // The backup is the old file as it was: its bytes, its permission bits
    // and, where allowed, its owner.  The copy runs with the signals
    // handled, so an interrupted one is removed.
    if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
        ::fchown(to.get(), status.st_uid, status.st_gid) != 0 && errno != EPERM) {
        throw failure{exit_code::cannot_create, shown, error_text(errno)};
    }
    if (::fchmod(to.get(), status.st_mode & 07777) != 0) {
        throw failure{exit_code::cannot_create, shown, error_text(errno)};
    }
    copy_bytes(from.get(), to.get(), place_.name, shown);
    if (::fsync(to.get()) != 0) {
        throw failure{exit_code::io_error, shown, error_text(errno)};
    }
    to.close(shown);
}

int backup_hold::name_backup(const std::string& backup)
{
    if (::renameat(folder_, name_.c_str(), folder_, backup.c_str()) != 0) {
        const int error = errno;
        held_ = false;
        disarm_cleanup(cleanup_slot::backup_hold);
        return error;
    }
    // When the old backup already was another name of this same file,
    // rename leaves both names in place; the hidden one goes.
    ::unlinkat(folder_, name_.c_str(), 0);
    held_ = false;
    disarm_cleanup(cleanup_slot::backup_hold);
    return 0;
}

}  // namespace t2w::host
