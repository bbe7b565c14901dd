// Plain descriptors and buffered writing to them, on a POSIX host.
//
// Every call is checked; a failure throws `failure` with the name the user
// knows the object by.
#pragma once

#include "console.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace t2w::host {

inline constexpr std::size_t io_buffer_size = std::size_t{64} * 1024;

// The text of the system's message for an errno value.
std::string error_text(int error);

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_{fd} {}
    unique_fd(unique_fd&& other) noexcept : fd_{other.release()} {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd();

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor; a failed close (a late write error on some file
    // systems) throws `failure` with `exit_code::io_error`, naming `name`.
    void close(const std::string& name);

private:
    int fd_ = -1;
};

// Writes to a descriptor through a buffer.
class fd_writer : public byte_writer {
public:
    fd_writer(int fd, std::string name);

    void write(std::span<const byte> bytes) override;
    void flush() override;

private:
    void write_all(std::span<const byte> bytes);

    int fd_;
    std::string name_;
    std::vector<byte> buffer_;
    std::size_t used_ = 0;
};

// Standard output as a buffered writer, and whether it is a terminal (where
// each message is pushed out at once).
fd_writer standard_output();
bool standard_output_is_terminal();

// Gives descriptors 0 to 2 a placeholder when they are closed, so that no
// file opened later takes their place; writes to a closed standard output
// then still fail.
void reserve_standard_descriptors();

}  // namespace t2w::host
