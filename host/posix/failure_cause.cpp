#include "host/common/error_causes.hpp"

#include <array>
#include <cerrno>

namespace t2w::host {

std::span<const error_cause> error_causes()
{
    static constexpr std::array<error_cause, 7> causes{{
        {ENOSPC, failure_cause::no_space},
        {EDQUOT, failure_cause::no_space},
        {EFBIG, failure_cause::file_size_limit},
        {EACCES, failure_cause::no_permission},
        {EPERM, failure_cause::no_permission},
        {EROFS, failure_cause::read_only_media},
        // Opening a FIFO to write without blocking, while nothing reads it.
        {ENXIO, failure_cause::no_reader},
    }};
    return causes;
}

}  // namespace t2w::host
