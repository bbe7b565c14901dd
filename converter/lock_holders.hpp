// Who holds Users when a run finds it locked: the lines of the kernel's
// table of locks read, and the words that name the holders.
//
// The host reads the table (on Linux /proc/locks, and the `lock:` lines of
// /proc/PID/fdinfo/FD for a lock that belongs to an open file description
// rather than a process) and the processes' names; the library reads the
// lines and says what they mean.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace t2w {

enum class lock_kind {
    flock,  // flock(2)
    posix,  // fcntl(2) F_SETLK and lockf(3): a process's record lock
    ofd,    // fcntl(2) F_OFD_SETLK: held by an open file description
    other,  // a kind the table names otherwise (LEASE, DELEG, ...)
    open,   // Windows: the process has the file open, and shares it with none
};

// One line of the table: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF".
// The device's numbers are hexadecimal there, the inode decimal.  An OFD
// lock has the process -1: its holder is whoever has the description open.
struct lock_entry {
    lock_kind kind = lock_kind::other;
    std::int64_t pid = -1;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint64_t inode = 0;
};

// The entry of one line of /proc/locks, or of an fdinfo `lock:` line with
// that prefix taken off; nothing for a line in another form, or for one
// that shows a process waiting for the lock ("1: -> FLOCK ..."), which
// holds nothing.
std::optional<lock_entry> parse_lock_line(std::string_view line);

// The entries of `table` (whole lines: /proc/locks, or an fdinfo file
// whose lock lines start with `prefix`) on the file of device
// `major`:`minor` and inode `inode`, in the table's order.
std::vector<lock_entry> locks_on(std::string_view table, std::uint32_t major, std::uint32_t minor,
                                 std::uint64_t inode, std::string_view prefix = {});

// The process number an entry of /proc is named by; nothing for an entry
// of any other name.
std::optional<std::int64_t> process_number(std::string_view name);

// A process found holding the file, with its name as the system gives it
// (any bytes; empty when it could not be read).
struct lock_holder {
    std::int64_t pid = 0;
    std::string name;
    lock_kind kind = lock_kind::other;
};

// The reason of a failure to lock Users, naming its holders: "in use by
// process 1234 (bbsd), which holds a flock lock on it", each further holder
// after ", and" ("..., which has it open" on Windows).  Names are escaped for the terminal.  Empty
// for no holder: the host's own words then stand.
std::string in_use_by(const std::vector<lock_holder>& holders);

}  // namespace t2w
