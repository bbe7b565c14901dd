// The search for a locked file's holders in the kernel's tables of locks
// (Linux): /proc/locks, and for a lock that belongs to an open file
// description, which names no process, the `lock:` lines of each process's
// /proc/PID/fdinfo files.  The host reads the files; the search is the same
// wherever they can be read.
#pragma once

#include "lock_holders.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace t2w::host {

// The file whose holders are searched for, as the tables name it.
struct locked_file {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint64_t inode = 0;
};

// What the search reads from the host: the text of a file, and the names
// in a folder (neither "." nor ".."); each empty when it cannot be read.
struct table_reader {
    std::function<std::string(const std::string& path)> contents_of;
    std::function<std::vector<std::string>(const std::string& path)> names_in;
};

// The processes holding `file`, each once per kind of lock, the process
// `self` left out; empty on any failure to read what it would tell from.
std::vector<lock_holder> holders_in_tables(const locked_file& file, std::int64_t self,
                                           const table_reader& read);

}  // namespace t2w::host
