// Which usual cause lies behind a failure, from the system's error that its
// reason quotes, so that its report can end with the remedy.
#pragma once

#include "failure.hpp"
#include "failure_words.hpp"

namespace t2w::host {

// The cause of `f`: `failure_cause::in_use` for `exit_code::busy`, else the
// cause whose system message the reason holds, or `failure_cause::none`.
failure_cause cause_of(const failure& f);

}  // namespace t2w::host
