// One run at a time on a file, on a POSIX host.
//
// A run holds two kinds of lock on each file it works on: a flock lock and
// a whole-file record lock of its open file description (F_OFD_SETLK).
// Both belong to the open file description, not to the process, so they
// hold until its last descriptor is closed, whatever else the process
// opens.  A board may take either kind: flock(2), or fcntl(2) and lockf(3)
// record locks, which conflict with the second.
#pragma once

#include <string>

namespace t2w::host {

// The outcome of taking both locks on an open file.
struct lock_outcome {
    // 0, EWOULDBLOCK when another process holds a lock of either kind on
    // the file, or the errno value of another refusal.
    int error = 0;
    // The kinds the file system refused as unsupported, with why ("flock:
    // No locks available"); the run goes on without them.  Empty when both
    // are held.
    std::string unsupported;
    // Whether neither kind could be taken.
    bool none = false;
};

// Takes an exclusive lock of both kinds on the open file `fd` without
// waiting.  The record lock needs `fd` open for writing.
lock_outcome lock_without_waiting(int fd);

// Whether another open file description (another run's, or a board's) holds
// a lock of either kind on the file `fd` has open for reading.
bool locked_elsewhere(int fd);

}  // namespace t2w::host
