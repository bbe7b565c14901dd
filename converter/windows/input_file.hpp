// A file read through a buffer, on a Windows host: `user.bbs` for the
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

// A readable file on disk.  Reads go through a 64 KiB buffer, each at its
// own offset (the `pread` of Windows: `ReadFile` with an OVERLAPPED offset),
// so reading record by record makes no system call per record.
class input_file final : public buffered_source {
public:
    // Opens `name` for reading.  Anything but a file on disk fails: a
    // directory cannot be opened this way, and a device (CON, NUL, COM1) or
    // a pipe is refused before anything is read from it.  Others may go on
    // reading and writing the file, as on POSIX, where nothing locks it.
    // Failures of the open file name it as `shown_name`, when given (an
    // escaped name).
    static opened_input open(const std::string& name, const std::string& shown_name = {});
    // The same, with a failure (`exit_code::no_input`) for a file that cannot
    // be opened.
    static std::unique_ptr<input_file> open_or_throw(const std::string& name,
                                                     const std::string& shown_name = {});

    // Standard input, read as the bytes it holds (no text-mode translation):
    // a file on disk as any other; a pipe or console as a stream, read once
    // from its start to its end.
    static std::unique_ptr<input_file> standard_input(const std::string& name);

    input_file(unique_handle handle, std::string name, bool streamed = false);

    [[nodiscard]] std::uint64_t size() override;

    [[nodiscard]] void* handle() const { return handle_.get(); }

private:
    std::size_t fetch(std::uint64_t offset, std::span<byte> out) override;

    unique_handle handle_;
};

// Why the object `handle` has open is not a file on disk, or nothing.
std::string regular_file_problem(void* handle);

}  // namespace t2w::host
