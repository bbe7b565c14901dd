// Plain handles and buffered writing to them, on a Windows host.
//
// The same promises as the POSIX layer: every call is checked, and a failure
// throws `failure` with the name the user knows the object by and the
// system's own message.  <windows.h> stays out of the headers, so a handle is
// held as the pointer it is.
#pragma once

#include "buffered_io.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace t2w::host {

// The text of the system's message for a Win32 error code, in the ANSI code
// page, without the line break the message table ends it with.
std::string error_text(unsigned long error);
// The same for the calling thread's last error.
std::string last_error_text();

// A name from the command line (ANSI code page, as Windows hands it to
// `main`) in the UTF-16 that the wide calls take.
std::wstring wide_name(const std::string& name);
// The other way: a name Windows gave back, in the ANSI code page.
std::string narrow_name(const std::wstring& name);

class unique_handle {
public:
    unique_handle() = default;
    // Takes either of the values Windows uses for "no handle".
    explicit unique_handle(void* handle);
    unique_handle(unique_handle&& other) noexcept : handle_{other.release()} {}
    unique_handle& operator=(unique_handle&& other) noexcept;
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle();

    [[nodiscard]] void* get() const { return handle_; }
    [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }
    void* release() { return std::exchange(handle_, nullptr); }
    // Closes the handle; a failed close throws `failure` with
    // `exit_code::io_error`, naming `name`.
    void close(const std::string& name);

private:
    void* handle_ = nullptr;
};

// Writes to a handle through a buffer filled to the byte (see
// buffered_writer).
// With `utf8_console`, the handle is a console and the bytes are UTF-8
// text, which goes out as its characters through WriteConsoleW.
class handle_writer final : public buffered_writer {
public:
    handle_writer(void* handle, std::string name, std::size_t capacity = io_buffer_size,
                  bool utf8_console = false);

private:
    void write_out(std::span<const byte> bytes) override;
    void write_to_console(std::span<const byte> bytes);

    void* handle_;
    std::string name_;
    bool utf8_console_;
    // The start of a UTF-8 sequence that the last chunk cut off.
    std::vector<byte> held_;
};

// Standard output as a buffered writer, and whether it is a console (where
// each message is pushed out at once).  The bytes reach it as they are: the
// console layer already puts in every carriage return, and a console shows
// them as characters of its output code page, as the boards' own consoles
// showed their names.
handle_writer standard_output();
bool standard_output_is_terminal();
// A console, or a file or pipe.
output_kind standard_output_kind();
// Standard output for UTF-8 text (users-dump's rows): on a console the
// text goes out as its characters, whatever the console's code page; to a
// file or pipe, the bytes as they are.
handle_writer standard_output_utf8();

// Puts the C library's standard streams in binary mode, so that nothing
// written through them gains a carriage return.  Closed standard handles
// need no placeholder here: a handle opened later never takes their place,
// so writing to a missing standard output keeps failing.
void reserve_standard_descriptors();

}  // namespace t2w::host
