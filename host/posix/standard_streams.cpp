/*
 * Gives access to the process's standard streams through their fixed descriptors.
 * `reserve_standard_descriptors` has to run before the program opens its own files, or one of them
 * could land on 0, 1 or 2 and receive output meant for a stream.
 */
#include "host/standard_streams.hpp"

#include "host/common/descriptors.hpp"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace t2w::host {

file_writer standard_output()
{
    return file_writer{STDOUT_FILENO, "standard output"};
}

bool standard_output_is_terminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

output_kind standard_output_kind()
{
    return standard_output_is_terminal() ? output_kind::terminal : output_kind::file_or_pipe;
}

std::unique_ptr<byte_writer> standard_output_utf8()
{
    return std::make_unique<file_writer>(STDOUT_FILENO, "standard output");
}

void reserve_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // Opened read-only, so that writing to it fails as writing to
            // the closed descriptor would.
            const int placeholder = ::open("/dev/null", O_RDONLY);
            // `open` takes the lowest free number, so it normally fills `fd` itself; a lower one
            // means an earlier placeholder failed.
            if (placeholder != fd && placeholder >= 0) {
                ::close(placeholder);
            }
        }
    }
}

void write_to_standard_error(std::string_view text)
{
    write_while_taken(STDERR_FILENO, text);
}

}  // namespace t2w::host
