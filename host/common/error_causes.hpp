// The system errors behind the usual causes of a failure, which each host
// spells its own way: its body's failure_cause.cpp gives the table, and
// `cause_of` (host/failure_cause.hpp) reads it the same way on every host.
#pragma once

#include "failure.hpp"

#include <span>

namespace t2w::host {

struct error_cause {
    int error;  // the system's error code
    failure_cause cause;
};

// This host's table.
std::span<const error_cause> error_causes();

}  // namespace t2w::host
