#include "host/lock_holder.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace t2w::host {
namespace {

// The text of the /proc file `path`; empty when it cannot be read.
std::string contents_of(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    std::array<char, 16384> piece{};
    for (;;) {
        const auto got = ::read(fd, piece.data(), piece.size());
        if (got <= 0) {
            break;
        }
        text.append(piece.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// The names in the folder `path`; none when it cannot be read.
std::vector<std::string> names_in(const std::string& path)
{
    std::vector<std::string> names;
    DIR* const folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        return names;
    }
    while (const auto* entry = ::readdir(folder)) {
        const std::string_view name{entry->d_name};
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(folder);
    return names;
}

// The locks on the file `status` is of, in the table `text`.
std::vector<lock_entry> locks_on_file(const std::string& text, const struct stat& status,
                                      std::string_view prefix = {})
{
    return locks_on(text, ::major(status.st_dev), ::minor(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino), prefix);
}

// Whether some fdinfo `lock:` line of process `pid` shows an OFD lock on
// the file.
bool holds_ofd_lock(const std::string& pid, const struct stat& status)
{
    const std::string folder = "/proc/" + pid + "/fdinfo";
    for (const auto& fd : names_in(folder)) {
        std::string path = folder;
        path.append("/").append(fd);
        for (const auto& entry : locks_on_file(contents_of(path), status, "lock:")) {
            if (entry.kind == lock_kind::ofd) {
                return true;
            }
        }
    }
    return false;
}

// The process's name, as its comm file gives it, without the line end.
std::string name_of(std::int64_t pid)
{
    auto name = contents_of("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

void add(std::vector<lock_holder>& holders, std::int64_t pid, lock_kind kind)
{
    if (pid == ::getpid()) {
        return;
    }
    const bool known = std::any_of(holders.begin(), holders.end(), [&](const lock_holder& h) {
        return h.pid == pid && h.kind == kind;
    });
    if (!known) {
        holders.push_back({pid, name_of(pid), kind});
    }
}

std::vector<lock_holder> look_up_holders(const std::string& path)
{
    std::vector<lock_holder> holders;
    try {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            return holders;
        }
        bool ofd_seen = false;
        for (const auto& entry : locks_on_file(contents_of("/proc/locks"), status)) {
            if (entry.kind == lock_kind::ofd || entry.pid < 0) {
                ofd_seen = true;
            } else {
                add(holders, entry.pid, entry.kind);
            }
        }
        // An OFD lock names no process: each that has the file open with
        // the lock on its description is a holder.
        if (ofd_seen) {
            for (const auto& name : names_in("/proc")) {
                if (const auto pid = process_number(name); pid && holds_ofd_lock(name, status)) {
                    add(holders, *pid, lock_kind::ofd);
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

std::vector<lock_holder> lock_holders(const std::string& path)
{
    // The kernel gives /proc/locks a page at a time, each from its list as it
    // stands then: while other processes take and drop locks, a line can
    // slip between two pages.  The file is held by someone, so a look that
    // finds no one is made again, a few times.
    std::vector<lock_holder> holders;
    for (int look = 0; look < 4 && holders.empty(); ++look) {
        holders = look_up_holders(path);
    }
    return holders;
}

}  // namespace t2w::host
