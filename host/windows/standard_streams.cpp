/*
 * Gives the program its output on Windows: a console is written as UTF-16 characters, while a file
 * or pipe gets a file_writer or, for standard error, the text as it is. The console writer and the
 * standard error writer hold an output_turn around their writes, so the line the console handler
 * prints cannot land in the middle of theirs.
 */
#include "host/standard_streams.hpp"

#include "host/common/signal_cleanup.hpp"
#include "host/windows/descriptors.hpp"

#include "failure.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace t2w::host {

namespace {

// Writes UTF-8 text to a console as its characters.
class utf8_console_writer final : public buffered_writer {
public:
    utf8_console_writer(void* console, std::string name)
        : buffered_writer{io_buffer_size}, console_{console}, name_{std::move(name)}
    {
    }

private:
    void write_out(std::span<const byte> bytes) override
    {
        // A character split between two chunks waits in held_: when one chunk ends in E2 82, those
        // bytes stay back until the next chunk's AC completes the euro sign.
        std::vector<byte> text = std::exchange(held_, {});
        text.insert(text.end(), bytes.begin(), bytes.end());
        const auto whole = whole_utf8_prefix(text);
        held_.assign(text.begin() + static_cast<std::ptrdiff_t>(whole), text.end());
        if (whole == 0) {
            return;
        }
        // A chunk is at most a buffer and a cut-off sequence, far below an
        // int's reach.
        const auto* utf8 = reinterpret_cast<const char*>(text.data());
        // Without a buffer the call only counts UTF-16 units; the second call fills a string of
        // that size.
        const int size =
            ::MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(whole), wide.data(), size);
        std::wstring_view rest{wide};
        const output_turn turn;
        while (!rest.empty()) {
            // A console takes a limited amount per call.
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
            DWORD written = 0;
            if (::WriteConsoleW(console_, rest.data(), chunk, &written, nullptr) == 0) {
                throw system_failure(exit_code::io_error, name_);
            }
            // A call that succeeds yet writes nothing would keep this loop going forever, so it
            // counts as a write fault.
            if (written == 0) {
                throw system_failure(exit_code::io_error, name_, ERROR_WRITE_FAULT);
            }
            // The console may take less than it was offered, so its own count moves the text on;
            // 20000 units go as 8192, 8192 and 3616 when each call takes all.
            rest.remove_prefix(written);
        }
    }

    void* console_;
    std::string name_;
    // The start of a UTF-8 sequence that the last chunk cut off.
    std::vector<byte> held_;
};

}  // namespace

file_writer standard_output()
{
    return file_writer{::GetStdHandle(STD_OUTPUT_HANDLE), "standard output"};
}

bool standard_output_is_terminal()
{
    // Only a console handle has a mode, so the call fails for a file or pipe; the mode itself is
    // not used.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

output_kind standard_output_kind()
{
    return standard_output_is_terminal() ? output_kind::code_page_console
                                         : output_kind::file_or_pipe;
}

std::unique_ptr<byte_writer> standard_output_utf8()
{
    void* const out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (standard_output_is_terminal()) {
        return std::make_unique<utf8_console_writer>(out, "standard output");
    }
    return std::make_unique<file_writer>(out, "standard output");
}

void reserve_standard_descriptors()
{
    // Text still buffered goes out under the old mode first; binary mode then keeps the C runtime
    // from turning a line feed into CR LF.
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

void write_to_standard_error(std::string_view text)
{
    const output_turn turn;
    void* const handle = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode) != 0) {
        // A report is a line or the usage text, far below a DWORD's reach.
        const auto wide = wide_name(std::string{text});
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    write_while_taken(handle, text);
}

}  // namespace t2w::host
