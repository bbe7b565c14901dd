#include "host/common/error_causes.hpp"

#include <array>

#include <windows.h>

namespace t2w::host {

std::span<const error_cause> error_causes()
{
    static constexpr std::array<error_cause, 7> causes{{
        {ERROR_DISK_FULL, failure_cause::no_space},
        {ERROR_HANDLE_DISK_FULL, failure_cause::no_space},
        {ERROR_FILE_TOO_LARGE, failure_cause::file_size_limit},
        {ERROR_WRITE_PROTECT, failure_cause::read_only_media},
        {ERROR_ACCESS_DENIED, failure_cause::access_denied},
        {ERROR_FILE_NOT_FOUND, failure_cause::not_found},
        {ERROR_PATH_NOT_FOUND, failure_cause::not_found},
    }};
    return causes;
}

}  // namespace t2w::host
