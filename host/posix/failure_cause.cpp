#include "host/failure_cause.hpp"

#include "host/posix/descriptors.hpp"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

namespace t2w::host {

failure_cause cause_of(const failure& f)
{
    if (f.code() == exit_code::busy) {
        return failure_cause::in_use;
    }
    constexpr std::array<std::pair<int, failure_cause>, 10> causes{{
        {ENOSPC, failure_cause::no_space},
        {EDQUOT, failure_cause::no_space},
        {EFBIG, failure_cause::file_size_limit},
        {EACCES, failure_cause::no_permission},
        // Not the permission bits: an attribute that not even root passes.
        {EPERM, failure_cause::not_permitted},
        {EIO, failure_cause::io_error},
        {EISDIR, failure_cause::target_is_folder},
        {ENOENT, failure_cause::not_found},
        {EROFS, failure_cause::read_only_media},
        // Opening a FIFO to write without blocking, while nothing reads it.
        {ENXIO, failure_cause::no_reader},
    }};
    for (const auto& [error, cause] : causes) {
        if (f.system_error() == error) {
            return cause;
        }
    }
    return failure_cause::none;
}

}  // namespace t2w::host
