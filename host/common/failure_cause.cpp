/*
 * Finds a failure's usual cause: the busy exit code decides first, then the first row matching its
 * system error.
 */
#include "host/failure_cause.hpp"

#include "host/common/error_causes.hpp"

namespace t2w::host {

failure_cause cause_of(const failure& f)
{
    if (f.code() == exit_code::busy) {
        return failure_cause::in_use;
    }
    for (const auto& [error, cause] : error_causes()) {
        if (f.system_error() == error) {
            return cause;
        }
    }
    return failure_cause::none;
}

}  // namespace t2w::host
