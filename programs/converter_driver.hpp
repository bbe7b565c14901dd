// The converter program: the command line, the opening of both files, the
// run and the replacement of the target.
#pragma once

#include <span>

namespace t2w {

// Runs the converter in the current directory and returns the exit code.
int run_converter(std::span<char* const> arguments);

}  // namespace t2w
