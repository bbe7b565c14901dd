#include "host/posix/backup.hpp"

#include "failure.hpp"
#include "host/common/descriptors.hpp"
#include "host/common/signal_cleanup.hpp"
#include "host/posix/lock.hpp"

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

void copy_bytes(int from, int to, const std::string& from_shown, const std::string& to_shown)
{
    file_writer out{to, to_shown};
    std::array<char, io_buffer_size> chunk{};
    for (;;) {
        const auto got = ::read(from, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw failure{exit_code::io_error, from_shown, error_text(errno), errno};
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
    : place_{place}, folder_{place.folder.get()}, hold_{folder_}
{
    // ".<file>~.XXXXXXXX": the held old file, told from the new file's
    // ".<file>.XXXXXXXX".
    const int error =
        hold_.make(hidden_kind::held_old, place_.name, [this](const std::string& name) {
            return ::linkat(folder_, place_.name.c_str(), folder_, name.c_str(), 0) == 0 ? 0
                                                                                         : errno;
        });
    if (error != 0) {
        if (!links_refused(error)) {
            throw failure{exit_code::cannot_create, shown, error_text(error), error};
        }
        // A copy that fails part-way has its name already: the temporary
        // name removes it, as no destructor runs for an object whose
        // constructor throws.
        copy(shown);
    }
    kept_ = hold_.name();
}

void backup_hold::copy(const std::string& shown)
{
    unique_file from{
        ::openat(folder_, place_.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)};
    if (!from) {
        throw failure{exit_code::cannot_create, shown, error_text(errno), errno};
    }
    struct stat status {};
    if (::fstat(from.get(), &status) != 0) {
        throw failure{exit_code::cannot_create, shown, error_text(errno), errno};
    }
    unique_file to;
    const int error =
        hold_.make(hidden_kind::held_old, place_.name, [this, &to](const std::string& name) {
            to = unique_file{::openat(folder_, name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
            return to ? 0 : errno;
        });
    if (error != 0) {
        throw failure{exit_code::cannot_create, shown, error_text(error), error};
    }
    // The backup is the old file as it was: its bytes, its permission bits
    // and, where allowed, its owner.  The copy runs with the signals
    // handled, so an interrupted one is removed.
    if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
        ::fchown(to.get(), status.st_uid, status.st_gid) != 0 && errno != EPERM) {
        throw failure{exit_code::cannot_create, shown, error_text(errno), errno};
    }
    if (::fchmod(to.get(), status.st_mode & 07777) != 0) {
        throw failure{exit_code::cannot_create, shown, error_text(errno), errno};
    }
    // Where the file system takes no lock, the next run cannot tell; that
    // costs nothing here.
    [[maybe_unused]] const auto locked = lock_without_waiting(to.get());
    copy_bytes(from.get(), to.get(), place_.name, shown);
    if (::fsync(to.get()) != 0) {
        throw failure{exit_code::io_error, shown, error_text(errno), errno};
    }
    copy_held_ = unique_file{::fcntl(to.get(), F_DUPFD_CLOEXEC, 0)};
    to.close(shown);
}

int backup_hold::rename_to(const std::string& name, bool replace)
{
    const int error = hold_.rename_to(name, replace);
    if (error == 0) {
        // When the old backup already was another name of this same file,
        // rename leaves both names in place; the hidden one goes.
        ::unlinkat(folder_, kept_.c_str(), 0);
    }
    return error;
}

void backup_hold::keep()
{
    hold_.release();
    if (auto kept = kept_backup_name(std::string_view{place_.name}, std::string_view{kept_},
                                     max_cleanup_name);
        rename_without_replacing(folder_, kept_, kept) == 0) {
        kept_ = std::move(kept);
    }
}

}  // namespace t2w::host
