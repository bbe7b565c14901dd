// An open file of the host, and buffered writing to it.
//
// The one thing the hosts name differently is the file itself: a
// descriptor on POSIX, a HANDLE on Windows (held as the pointer it is, so
// that <windows.h> stays out of the headers).  Every call is checked; a
// failure throws `failure` with the name the user knows the object by and
// the system's own message.
#pragma once

#include "buffered_io.hpp"
#include "failure.hpp"
#include "this_host.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace t2w::host {

// native_file and no_file: this_host.hpp in the body's folder.

// Owns an open file and closes it.
class unique_file {
public:
    unique_file() = default;
    // Takes either of the values the host uses for "no file".
    explicit unique_file(native_file file);
    unique_file(unique_file&& other) noexcept : file_{other.release()} {}
    unique_file& operator=(unique_file&& other) noexcept;
    unique_file(const unique_file&) = delete;
    unique_file& operator=(const unique_file&) = delete;
    ~unique_file();

    [[nodiscard]] native_file get() const { return file_; }
    [[nodiscard]] explicit operator bool() const { return file_ != no_file; }
    native_file release() { return std::exchange(file_, no_file); }
    // Closes the file; a failed close (a late write error on some file
    // systems) throws `failure` with `exit_code::io_error`, naming `name`.
    void close(const std::string& name);

private:
    native_file file_ = no_file;
};

// Writes to an open file through a buffer filled to the byte, in whole
// pages but for the last write (see buffered_writer).
class file_writer final : public buffered_writer {
public:
    file_writer(native_file file, std::string name, std::size_t capacity = io_buffer_size);

    // From now on, after each further `step` bytes written (counted from
    // offset 0 of a regular file), asks the system to start writing them
    // out, so that a final sync has little left to wait for.  Only a hint:
    // nothing where the host has no such call.
    void start_write_back_every(std::uint64_t step) { write_back_step_ = step; }

    // Writes `pieces` whole and in order, with nothing in the buffer: on
    // POSIX in one gathered write of up to `most_pieces` (as many as the
    // system takes them in), on Windows one after the other.
    static constexpr std::size_t most_pieces = 8;
    void write_pieces(std::span<const std::span<const byte>> pieces);

private:
    void write_out(std::span<const byte> bytes) override;
    // One writev on POSIX; on Windows, whose WriteFile takes one piece, the
    // two writes of whole pages.
    void write_out_gathered(std::span<const byte> head, std::span<const byte> body) override;
    // Counts `bytes` more written and asks for the write-back then due
    // (POSIX).
    void note_written(std::uint64_t bytes);

    native_file file_;
    std::string name_;
    // What the write-back hint counts; unused where the host has no such
    // call (Windows).
    [[maybe_unused]] std::uint64_t written_ = 0;
    std::uint64_t write_back_step_ = 0;
    [[maybe_unused]] std::uint64_t write_back_from_ = 0;
};

// What an open gives back that must not throw yet (the source and the
// target are both opened before either result is looked at): the file, or
// the failure to report, which names the file.
template <class File> struct opened {
    File file;
    std::optional<failure> problem;
    // The open made the file: there were no old contents to keep.
    bool created = false;

    // The file; throws the failure when the open failed.
    File take()
    {
        if (problem) {
            throw *problem;
        }
        return std::move(file);
    }
};

}  // namespace t2w::host
