#include "host/summary_file.hpp"

#include "failure.hpp"
#include "host/common/descriptors.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace t2w::host {

summary_file summary_file::open(const std::string& path)
{
    if (path == "-") {
        return summary_file{unique_file{}, path};
    }
    unique_file fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666)};
    if (!fd) {
        throw failure{exit_code::cannot_create, path, error_text(errno), errno};
    }
    return summary_file{std::move(fd), path};
}

native_file summary_file::native() const
{
    return file_ ? file_.get() : STDERR_FILENO;
}

}  // namespace t2w::host
