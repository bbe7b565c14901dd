// Plain descriptors and buffered writing to them, on a POSIX host.
//
// Every call is checked; a failure throws `failure` with the name the user
// knows the object by.
#pragma once

#include "buffered_io.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace t2w::host {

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

// Writes to a descriptor through a buffer filled to the byte (see
// buffered_writer).
class fd_writer final : public buffered_writer {
public:
    fd_writer(int fd, std::string name, std::size_t capacity = io_buffer_size);

    // From now on, after each further `step` bytes written (counted from
    // offset 0 of a regular file), asks the kernel to start writing them
    // out, so that a final fsync has little left to wait for.  Only a hint:
    // nothing where the host has no such call.
    void start_write_back_every(std::uint64_t step) { write_back_step_ = step; }

private:
    void write_out(std::span<const byte> bytes) override;

    int fd_;
    std::string name_;
    std::uint64_t written_ = 0;
    std::uint64_t write_back_step_ = 0;
    std::uint64_t write_back_from_ = 0;
};

// Standard output as a buffered writer, and whether it is a terminal (where
// each message is pushed out at once).
fd_writer standard_output();
bool standard_output_is_terminal();
// A terminal, or a file or pipe.
output_kind standard_output_kind();
// Standard output for UTF-8 text: the bytes as they are, which a terminal
// decodes itself.
fd_writer standard_output_utf8();

// Gives descriptors 0 to 2 a placeholder when they are closed, so that no
// file opened later takes their place; writes to a closed standard output
// then still fail.
void reserve_standard_descriptors();

}  // namespace t2w::host
