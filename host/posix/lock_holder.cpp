/*
 * Names the holders of locks on a file by its device and inode numbers. The search itself is done
 * by holders_in_tables, which gets this process's id and two readers, one for file texts and one
 * for folder listings. Both readers answer a failure with less or nothing instead of throwing.
 */
#include "host/lock_holder.hpp"

#include "host/common/lock_table.hpp"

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
        // The text is gathered until read returns 0, as one read need not give all of a /proc
        // file; an error midway keeps what came before it.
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

}  // namespace

std::vector<lock_holder> lock_holders(const std::string& path)
{
    struct stat status {};
    // An empty list can thus also mean that the file could not be looked at.
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    const locked_file file{::major(status.st_dev), ::minor(status.st_dev),
                           static_cast<std::uint64_t>(status.st_ino)};
    return holders_in_tables(file, ::getpid(), {contents_of, names_in});
}

}  // namespace t2w::host
