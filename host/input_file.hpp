// A file read through a buffer: `user.bbs` for the converter, either kind of
// user file for users-dump.
#pragma once

#include "buffered_io.hpp"
#include "host/file_handle.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace t2w::host {

// A readable file on disk.  Reads go through a 64 KiB buffer, each at its
// own offset (`pread`, or `ReadFile` with an OVERLAPPED offset), so reading
// record by record makes no system call per record.
class input_file final : public buffered_source {
public:
    // Opens `name` for reading.  Anything but a file on disk fails, with
    // `exit_code::no_input`: a FIFO, device or pipe is refused without
    // blocking on it or reading from it.  Others may go on reading and
    // writing the file.  Failures name it as `shown_name`, when given (an
    // escaped name).
    static opened<std::unique_ptr<input_file>> open(const std::string& name,
                                                    const std::string& shown_name = {});

    // Standard input, read as the bytes it holds: a file on disk as any
    // other; a pipe, terminal or socket as a stream, read once from its
    // start to its end.
    static std::unique_ptr<input_file> standard_input(const std::string& name);

    input_file(unique_file file, std::string name, bool streamed = false);

    [[nodiscard]] std::uint64_t size() override;

    [[nodiscard]] native_file native() const { return file_.get(); }

private:
    // The host's open of `name` for `open`, failures naming `object`.
    static opened<unique_file> open_on_disk(const std::string& name, const std::string& object);
    std::size_t fetch(std::uint64_t offset, std::span<byte> out) override;

    unique_file file_;
};

}  // namespace t2w::host
