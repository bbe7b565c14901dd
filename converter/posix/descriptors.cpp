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

fd_writer::fd_writer(int fd, std::string name)
    : fd_{fd}, name_{std::move(name)}, buffer_(io_buffer_size)
{
}

void fd_writer::write(std::span<const byte> bytes)
{
    if (bytes.size() > buffer_.size() - used_) {
        flush();
        if (bytes.size() >= buffer_.size()) {
            write_all(bytes);
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void fd_writer::flush()
{
    // What could not be written is dropped, so a failure is reported once.
    const auto pending = std::exchange(used_, 0);
    write_all({buffer_.data(), pending});
}

void fd_writer::write_all(std::span<const byte> bytes)
{
    while (!bytes.empty()) {
        const auto written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw failure{exit_code::io_error, name_, error_text(errno)};
        }
        if (written == 0) {
            throw failure{exit_code::io_error, name_, error_text(EIO)};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

fd_writer standard_output()
{
    return fd_writer{STDOUT_FILENO, "standard output"};
}

bool standard_output_is_terminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

void reserve_standard_descriptors()
{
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
