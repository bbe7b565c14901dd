#include "host/posix/lock.hpp"

#include "host/common/descriptors.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace t2w::host {
namespace {

// Refusals of a lock that say the file system has none (a network share
// without a lock service, some FUSE file systems, a kernel without open
// file description locks): the run goes on without it.
bool locks_unsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL ||
           error == ENOSYS;
}

int take_flock(int fd, int operation)
{
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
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
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            // Both say that another process holds a conflicting lock.
            return errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
        }
    }
}

}  // namespace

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

}  // namespace t2w::host
