/*
 * Opens the summary's file, emptying one that exists, and picks the descriptor to write to, which
 * is standard error while no file is held.
 */
#include "host/summary_file.hpp"

#include "failure.hpp"
#include "host/common/descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace t2w::host {

unique_file summary_file::create(const std::string& path)
{
    unique_file fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666)};
    if (!fd) {
        throw system_failure(exit_code::cannot_create, path);
    }
    return fd;
}

native_file summary_file::native() const
{
    return file_ ? file_.get() : STDERR_FILENO;
}

}  // namespace t2w::host
