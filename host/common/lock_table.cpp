#include "host/common/lock_table.hpp"

#include <algorithm>

namespace t2w::host {
namespace {

std::vector<lock_entry> locks_on_file(const std::string& text, const locked_file& file,
                                      std::string_view prefix = {})
{
    return locks_on(text, file.major, file.minor, file.inode, prefix);
}

// Whether some fdinfo `lock:` line of process `pid` shows an OFD lock on
// the file.
bool holds_ofd_lock(const std::string& pid, const locked_file& file, const table_reader& read)
{
    const std::string folder = "/proc/" + pid + "/fdinfo";
    for (const auto& fd : read.names_in(folder)) {
        std::string path = folder;
        path.append("/").append(fd);
        for (const auto& entry : locks_on_file(read.contents_of(path), file, "lock:")) {
            if (entry.kind == lock_kind::ofd) {
                return true;
            }
        }
    }
    return false;
}

// The process's name, as its comm file gives it, without the line end.
std::string name_of(std::int64_t pid, const table_reader& read)
{
    auto name = read.contents_of("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

// Adds process `pid` holding a lock of `kind`, once, unless it is `self`.
void add(std::vector<lock_holder>& holders, std::int64_t pid, lock_kind kind, std::int64_t self,
         const table_reader& read)
{
    if (pid == self) {
        return;
    }
    const bool known = std::any_of(holders.begin(), holders.end(), [&](const lock_holder& h) {
        return h.pid == pid && h.kind == kind;
    });
    if (!known) {
        holders.push_back({pid, name_of(pid, read), kind});
    }
}

std::vector<lock_holder> look_up_holders(const locked_file& file, std::int64_t self,
                                         const table_reader& read)
{
    std::vector<lock_holder> holders;
    try {
        bool ofd_seen = false;
        for (const auto& entry : locks_on_file(read.contents_of("/proc/locks"), file)) {
            if (entry.kind == lock_kind::ofd || entry.pid < 0) {
                ofd_seen = true;
            } else {
                add(holders, entry.pid, entry.kind, self, read);
            }
        }
        // An OFD lock names no process: each that has the file open with
        // the lock on its description is a holder.
        if (ofd_seen) {
            for (const auto& name : read.names_in("/proc")) {
                if (const auto pid = process_number(name);
                    pid && holds_ofd_lock(name, file, read)) {
                    add(holders, *pid, lock_kind::ofd, self, read);
                }
            }
        }
    } catch (...) {
        // Memory ran out, or a stream failed: the host's own words stand.
        holders.clear();
    }
    return holders;
}

}  // namespace

std::vector<lock_holder> holders_in_tables(const locked_file& file, std::int64_t self,
                                           const table_reader& read)
{
    // The kernel gives /proc/locks a page at a time, each from its list as it
    // stands then: while other processes take and drop locks, a line can
    // slip between two pages.  The file is held by someone, so a look that
    // finds no one is made again, a few times.
    std::vector<lock_holder> holders;
    for (int look = 0; look < 4 && holders.empty(); ++look) {
        holders = look_up_holders(file, self, read);
    }
    return holders;
}

}  // namespace t2w::host
