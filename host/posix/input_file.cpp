/*
 * Opens input files and standard input, and reads them by offset or as a stream. A named file must
 * prove regular before its descriptor is handed back, while standard input may also be a pipe or a
 * terminal. That difference decides later whether the size is known and whether a fetch honours
 * its offset. Failures carry the errno value and its words.
 */
#include "host/input_file.hpp"

#include "failure.hpp"
#include "host/common/descriptors.hpp"
#include "host/common/host_failures.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {

std::optional<failure> not_regular_file(int file, exit_code code, const std::string& name)
{
    struct stat status {};
    // A folder passes fstat, so EISDIR is put in by hand to give it the system's own wording;
    // other kinds, such as a FIFO or a device, fall to the check below.
    const int error = ::fstat(file, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error != 0) {
        return failure{code, name, error_text(error), error};
    }
    if (!S_ISREG(status.st_mode)) {
        return not_regular(code, name);
    }
    return std::nullopt;
}

opened<unique_file> input_file::open_on_disk(const std::string& name, const std::string& object)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its kind could
    // be checked.
    unique_file fd{::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (!fd) {
        return {{}, failure{exit_code::no_input, object, error_text(errno), errno}};
    }
    if (auto problem = not_regular_file(fd.get(), exit_code::no_input, object)) {
        return {{}, std::move(problem)};
    }
    // Reads block as usual once the file is known to be a regular one.
    if (::fcntl(fd.get(), F_SETFL, 0) != 0) {
        return {{}, failure{exit_code::no_input, object, error_text(errno), errno}};
    }
    return {std::move(fd), std::nullopt};
}

std::unique_ptr<input_file> input_file::standard_input(const std::string& name)
{
    // A duplicate, so that closing the file leaves descriptor 0 alone.
    unique_file fd{::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)};
    if (!fd) {
        throw failure{exit_code::no_input, name, error_text(errno), errno};
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        throw failure{exit_code::no_input, name, error_text(errno), errno};
    }
    if (S_ISDIR(status.st_mode)) {
        throw failure{exit_code::no_input, name, error_text(EISDIR), EISDIR};
    }
    return std::make_unique<input_file>(std::move(fd), name, !S_ISREG(status.st_mode));
}

std::uint64_t input_file::size()
{
    // A pipe has no length to report, so 0 here does not mean that the input is empty.
    if (streamed()) {
        return 0;
    }
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0) {
        throw failure{exit_code::io_error, name(), error_text(errno), errno};
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::size_t input_file::fetch(std::uint64_t offset, std::span<byte> out)
{
    for (;;) {
        // A stream is read where it stands; a file at the offset, so that a
        // jump costs no seek.
        const auto got =
            streamed() ? ::read(file_.get(), out.data(), out.size())
                       : ::pread(file_.get(), out.data(), out.size(), static_cast<off_t>(offset));
        // May be fewer bytes than `out` holds; 0 is the end of the input, or an empty `out`.
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw failure{exit_code::io_error, name(), error_text(errno), errno};
        }
    }
}

}  // namespace t2w::host
