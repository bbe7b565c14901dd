/*
 * Builds the shared handling of open files on the host's single calls: `unique_file` closes what
 * it owns once, and the write loops carry on after partial writes.
 */
#include "host/file_handle.hpp"

#include "host/common/descriptors.hpp"
#include "host/common/signal_cleanup.hpp"

#include <utility>

namespace t2w::host {

failure system_failure(exit_code code, const std::string& object, error_number error)
{
    return failure{code, object, error_text(error), static_cast<int>(error)};
}

void write_while_taken(native_file file, std::string_view text) noexcept
{
    while (!text.empty()) {
        const auto written = write_some(file, text);
        if (written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

unique_file& unique_file::operator=(unique_file&& other) noexcept
{
    // Without this test, assigning a file to itself would close it.
    if (this != &other) {
        if (file_ != no_file) {
            close_file(file_);
        }
        file_ = other.release();
    }
    return *this;
}

unique_file::~unique_file()
{
    if (file_ != no_file) {
        close_file(file_);
    }
}

void unique_file::close(const std::string& name)
{
    // Ownership is given up before the close, so the destructor does not close the file again when
    // this throws. The failure reads the thread's last error, so no other call may come between.
    if (!close_file(release())) {
        throw system_failure(exit_code::io_error, name);
    }
}

file_writer::file_writer(native_file file, std::string name, std::size_t capacity)
    : buffered_writer{capacity, page_size}, file_{file}, name_{std::move(name)}
{
}

void file_writer::write_out(std::span<const byte> bytes)
{
    const output_turn turn;
    while (!bytes.empty()) {
        const auto written = write_once(file_, bytes, name_);
        // An interrupted write returns 0 and leaves `bytes` as it was, so the loop tries again; a
        // real failure throws out of it.
        bytes = bytes.subspan(written);
        note_written(written);
    }
}

}  // namespace t2w::host
