// The converter program: command line, opening, the run, the replacement
// of the target, and the report of a failure.
#pragma once

#include <span>

namespace t2w {

// Runs the converter in the current directory and returns the exit code.
int run_converter(std::span<char* const> arguments);

}  // namespace t2w
