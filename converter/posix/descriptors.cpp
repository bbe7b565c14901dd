/*
 * Owns descriptors and drains buffered output into them. Bytes gathered by the base class leave
 * through write_out, which counts them to time the write-back hints; errors there or in an
 * explicit close are thrown as a failure, while the destructor drops them.
 * reserve_standard_descriptors must run before other files are opened.
 */
#include "descriptors.hpp"

#include "failure.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace t2w::host {

std::string error_text(int error)
{
    return std::strerror(error);
}

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

unique_fd::~unique_fd()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void unique_fd::close(const std::string& name)
{
    // Linux releases the descriptor even when close fails, so it is never
    // retried.
    if (::close(release()) != 0) {
        throw failure{exit_code::io_error, name, error_text(errno)};
    }
}

fd_writer::fd_writer(int fd, std::string name, std::size_t capacity)
    : buffered_writer{capacity}, fd_{fd}, name_{std::move(name)}
{
}

void fd_writer::write_out(std::span<const byte> bytes)
{
    while (!bytes.empty()) {
        const auto written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw failure{exit_code::io_error, name_, error_text(errno)};
        }
        // A zero return for a non-empty request sets no errno, so EIO stands in; retrying could
        // loop forever.
        if (written == 0) {
            throw failure{exit_code::io_error, name_, error_text(EIO)};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        written_ += static_cast<std::uint64_t>(written);
    }
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    // With a step of 100 and writes of 60 bytes, the hint goes out at 120 for bytes 0 to 119, and
    // the next count starts from 120.
    if (write_back_step_ != 0 && written_ - write_back_from_ >= write_back_step_) {
        // A failure here changes nothing: the final fsync reports any.
        (void)::sync_file_range(fd_, static_cast<off_t>(write_back_from_),
                                static_cast<off_t>(written_ - write_back_from_),
                                SYNC_FILE_RANGE_WRITE);
        write_back_from_ = written_;
    }
#endif
}

fd_writer standard_output()
{
    return fd_writer{STDOUT_FILENO, "standard output"};
}

bool standard_output_is_terminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

output_kind standard_output_kind()
{
    return standard_output_is_terminal() ? output_kind::terminal : output_kind::file_or_pipe;
}

fd_writer standard_output_utf8()
{
    return standard_output();
}

void reserve_standard_descriptors()
{
    // Ascending order matters: open returns the lowest free number, so with 0 and 1 closed, 0 is
    // filled first, then 1.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // Opened read-only, so that writing to it fails as writing to
            // the closed descriptor would.
            const int placeholder = ::open("/dev/null", O_RDONLY);
            if (placeholder != fd && placeholder >= 0) {
                ::close(placeholder);
            }
        }
    }
}

}  // namespace t2w::host
