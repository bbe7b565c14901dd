// Which usual cause lies behind a failure, from the code of the system's
// error it carries, so that its report can end with the remedy.
#pragma once

#include "failure.hpp"
#include "failure_words.hpp"

namespace t2w::host {

// The cause of `f`: `failure_cause::in_use` for `exit_code::busy`, else the
// cause of the system error it carries, or `failure_cause::none`.
failure_cause cause_of(const failure& f);

}  // namespace t2w::host
