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
    constexpr std::array<std::pair<int, failure_cause>, 7> causes{{
        {ENOSPC, failure_cause::no_space},
        {EDQUOT, failure_cause::no_space},
        {EFBIG, failure_cause::file_size_limit},
        {EACCES, failure_cause::no_permission},
        {EPERM, failure_cause::no_permission},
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
