// One run at a time on a file, on a POSIX host.
#pragma once

namespace t2w::host {

// Takes an exclusive lock on the open file `fd` without waiting; it is held
// until the file's last descriptor is closed.  Returns 0, EWOULDBLOCK when
// another process holds a lock on the file, or the errno value of another
// failure.
int lock_without_waiting(int fd);

}  // namespace t2w::host
