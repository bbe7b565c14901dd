/*
 * Tries flock again after EINTR and hands the errno of other failures straight back.
 */
#include "posix/lock.hpp"

#include <cerrno>

#include <sys/file.h>

namespace t2w::host {

int lock_without_waiting(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

}  // namespace t2w::host
