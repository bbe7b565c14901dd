#include "host/common/error_causes.hpp"

#include <array>
#include <cerrno>

namespace t2w::host {

std::span<const error_cause> error_causes()
{
    static constexpr std::array<error_cause, 10> causes{{
        {ENOSPC, failure_cause::no_space},
        {EDQUOT, failure_cause::no_space},
        {EFBIG, failure_cause::file_size_limit},
        {EACCES, failure_cause::no_permission},
        // Not the permission bits: an attribute that not even root passes.
        {EPERM, failure_cause::not_permitted},
        {EROFS, failure_cause::read_only_media},
        // Opening a FIFO to write without blocking, while nothing reads it.
        {ENXIO, failure_cause::no_reader},
        {EIO, failure_cause::io_error},
        {EISDIR, failure_cause::target_is_folder},
        {ENOENT, failure_cause::not_found},
    }};
    return causes;
}

}  // namespace t2w::host
