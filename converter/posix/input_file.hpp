// A file read through a buffer, on a POSIX host: `user.bbs` for the
// converter, either kind of user file for users-dump.
#pragma once

#include "buffered_io.hpp"
#include "descriptors.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace t2w::host {

class input_file;

// An opened file, or why it could not be opened.
struct opened_input {
    std::unique_ptr<input_file> file;
    std::string reason;
};

// A readable regular file.  Reads go through a 64 KiB buffer with `pread`,
// so reading record by record makes no system call per record.
class input_file final : public buffered_source {
public:
    // Opens `name` for reading.  Anything but a readable regular file fails;
    // a FIFO or device is refused without blocking on it.  Failures of the
    // open file name it as `shown_name`, when given (an escaped name).
    static opened_input open(const std::string& name, const std::string& shown_name = {});
    // The same, with a failure (`exit_code::no_input`) for a file that cannot
    // be opened.
    static std::unique_ptr<input_file> open_or_throw(const std::string& name,
                                                     const std::string& shown_name = {});

    // Standard input: a regular file as any other; a pipe, terminal or
    // socket as a stream, read once from its start to its end.
    static std::unique_ptr<input_file> standard_input(const std::string& name);

    input_file(unique_fd fd, std::string name, bool streamed = false);

    [[nodiscard]] std::uint64_t size() override;

    [[nodiscard]] int descriptor() const { return fd_.get(); }

private:
    std::size_t fetch(std::uint64_t offset, std::span<byte> out) override;

    unique_fd fd_;
};

// Why the file open on `fd` is not a regular file, or nothing.
std::string regular_file_problem(int fd);

}  // namespace t2w::host
