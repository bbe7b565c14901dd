/*
 * Makes, renames and removes hidden files in an open folder, keeping the stored name in step with
 * the slot the signal handlers read. `make` arms the slot before it stores the name; a successful
 * `rename_to` gives both up through `release`, and the destructor removes a file that still has a
 * name. Renaming and removing hold the handled signals off, so no handler runs between the change
 * on disk and the disarming.
 */
#include "host/posix/replacement.hpp"

#include "failure.hpp"
#include "host/common/host_failures.hpp"
#include "host/common/signal_cleanup.hpp"
#include "host/common/temporary_names.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string_view>

#include <cstdio>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {
namespace {

// A new hidden name of `kind` beside `beside`, one path component.
std::string hidden_name_for(hidden_kind kind, const std::string& beside)
{
    std::array<unsigned char, hidden_letter_count> noise{};
    // GRND_NONBLOCK makes the call fail early in boot instead of waiting; a failed or short read
    // goes on to the clock.
    if (::getrandom(noise.data(), noise.size(), GRND_NONBLOCK) ==
        static_cast<ssize_t>(noise.size())) {
        return hidden_name(kind, std::string_view{beside}, hidden_letters(noise), max_cleanup_name);
    }
    // Without the kernel's randomness; O_EXCL settles the rest.
    static std::uint64_t count = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The counter enters at bit 48, so two calls at the same clock reading still differ: the first
    // flips bit 48, the second bit 49.
    const auto seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32U) ^
                      static_cast<std::uint64_t>(now.tv_sec) ^ (++count << 48U);
    return hidden_name(kind, std::string_view{beside}, mixed_letters(seed), max_cleanup_name);
}

}  // namespace

int rename_without_replacing(int folder, const std::string& from, const std::string& to)
{
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EEXIST and real failures end here; only a rename that is not supported goes on to the link.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system has no such rename: a link fails where the name is
    // taken, as the rename would.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
        ::unlinkat(folder, from.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
        return errno;
    }
    // Nor links: the name is looked up first.  The runs' locks keep any
    // other run from naming a backup meanwhile.
    struct stat status {};
    // Not following links makes a dangling symbolic link count as a taken name too.
    if (::fstatat(folder, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

temporary_name::~temporary_name()
{
    remove();
}

int temporary_name::make(hidden_kind kind, const std::string& beside,
                         const std::function<int(const std::string& name)>& make)
{
    return make_unused_name<signal_block>(
        EEXIST, [](int error) { return error == EEXIST; },
        [&] { return hidden_name_for(kind, beside); }, make,
        [this](std::string name) {
            // `name_` is still empty here, so the destructor would not remove the file; it has to
            // go before the throw.
            if (!slot_.arm(folder_, name)) {
                ::unlinkat(folder_, name.c_str(), 0);
                throw no_room_to_arm(name, "signal handlers");
            }
            name_ = std::move(name);
        });
}

int temporary_name::rename_to(const std::string& target, bool replace)
{
    const signal_block blocked;
    const int error =
        replace ? (::renameat(folder_, name_.c_str(), folder_, target.c_str()) == 0 ? 0 : errno)
                : rename_without_replacing(folder_, name_, target);
    // After a failed rename the name and the slot stay, and the file is still removed later.
    if (error == 0) {
        release();
    }
    return error;
}

void temporary_name::release() noexcept
{
    // The empty name is what turns the destructor's `remove` into a no-op.
    name_.clear();
    slot_.disarm();
}

int temporary_name::remove() noexcept
{
    if (name_.empty()) {
        return 0;
    }
    const signal_block blocked;
    const int error = ::unlinkat(folder_, name_.c_str(), 0) == 0 ? 0 : errno;
    slot_.disarm();
    // A file that is already gone counts as removed. After any other error the name stays for the
    // caller to report, and the destructor tries once more.
    if (error == 0 || error == ENOENT) {
        name_.clear();
        return 0;
    }
    return error;
}

}  // namespace t2w::host
