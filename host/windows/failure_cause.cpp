#include "host/failure_cause.hpp"

#include "host/windows/descriptors.hpp"

#include <array>
#include <string>
#include <utility>

#include <windows.h>

namespace t2w::host {

failure_cause cause_of(const failure& f)
{
    if (f.code() == exit_code::busy) {
        return failure_cause::in_use;
    }
    constexpr std::array<std::pair<unsigned long, failure_cause>, 7> causes{{
        {ERROR_DISK_FULL, failure_cause::no_space},
        {ERROR_HANDLE_DISK_FULL, failure_cause::no_space},
        {ERROR_FILE_TOO_LARGE, failure_cause::file_size_limit},
        {ERROR_WRITE_PROTECT, failure_cause::read_only_media},
        {ERROR_ACCESS_DENIED, failure_cause::access_denied},
        {ERROR_FILE_NOT_FOUND, failure_cause::not_found},
        {ERROR_PATH_NOT_FOUND, failure_cause::not_found},
    }};
    for (const auto& [error, cause] : causes) {
        if (f.system_error() == static_cast<int>(error)) {
            return cause;
        }
    }
    return failure_cause::none;
}

}  // namespace t2w::host
