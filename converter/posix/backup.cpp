#include "posix/backup.hpp"

#include "failure.hpp"
#include "posix/descriptors.hpp"
#include "posix/signal_cleanup.hpp"
#include "posix/temporary_name.hpp"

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

class backup_maker {
public:
    backup_maker(const place_in_folder& place, const std::string& name)
        : place_{place}, folder_{place.folder.get()}, old_name_{name}, name_{name + "~"},
          backup_{place.name + "~"}, temporary_{folder_}
    {
    }

    void make()
    {
        // With the signals held, no stray name survives an interrupted run:
        // a signal that comes meanwhile ends the run once the backup is in
        // place, and then removes only the new file's temporary.
        const signal_block blocked;
        const int error = temporary_.make(backup_, [this](const std::string& name) {
            return ::linkat(folder_, place_.name.c_str(), folder_, name.c_str(), 0) == 0 ? 0
                                                                                         : errno;
        });
        if (error != 0) {
            if (!links_refused(error)) {
                throw failure{exit_code::cannot_create, name_, error_text(error)};
            }
            copy_temporary();
        }
        const auto made = temporary_.name();
        if (const int rename_error = temporary_.rename_to(backup_); rename_error != 0) {
            throw failure{exit_code::cannot_create, name_, error_text(rename_error)};
        }
        // When the old backup already was another name of this same file,
        // rename leaves both names in place; the temporary one goes.
        ::unlinkat(folder_, made.c_str(), 0);
        if (const int sync_error = sync_folder(place_); sync_error != 0) {
            throw failure{exit_code::io_error, name_, error_text(sync_error)};
        }
    }

private:
    void copy_temporary()
    {
        unique_fd from{
            ::openat(folder_, place_.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)};
        if (!from) {
            throw failure{exit_code::cannot_create, name_, error_text(errno)};
        }
        struct stat status {};
        if (::fstat(from.get(), &status) != 0) {
            throw failure{exit_code::cannot_create, name_, error_text(errno)};
        }
        unique_fd to;
        const int error = temporary_.make(backup_, [this, &to](const std::string& name) {
            to = unique_fd{
                ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
            return to ? 0 : errno;
        });
        if (error != 0) {
            throw failure{exit_code::cannot_create, name_, error_text(error)};
        }
        // A failure from here on leaves the temporary name to be removed.
        // The backup is the old file as it was: its bytes, its permission
        // bits and, where allowed, its owner.
        if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
            ::fchown(to.get(), status.st_uid, status.st_gid) != 0 && errno != EPERM) {
            throw failure{exit_code::cannot_create, name_, error_text(errno)};
        }
        if (::fchmod(to.get(), status.st_mode & 07777) != 0) {
            throw failure{exit_code::cannot_create, name_, error_text(errno)};
        }
        copy_bytes(from.get(), to.get());
        if (::fsync(to.get()) != 0) {
            throw failure{exit_code::io_error, name_, error_text(errno)};
        }
        to.close(name_);
    }

    void copy_bytes(int from, int to) const
    {
        fd_writer out{to, name_};
        std::array<char, io_buffer_size> chunk{};
        for (;;) {
            const auto got = ::read(from, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw failure{exit_code::io_error, old_name_, error_text(errno)};
            }
            if (got == 0) {
                out.flush();
                return;
            }
            out.write({reinterpret_cast<const byte*>(chunk.data()), static_cast<std::size_t>(got)});
        }
    }

    const place_in_folder& place_;
    int folder_;
    const std::string& old_name_;
    std::string name_;
    std::string backup_;
    temporary_name temporary_;
};

}  // namespace

void keep_as_backup(const place_in_folder& place, const std::string& name)
{
    backup_maker{place, name}.make();
}

}  // namespace t2w::host
