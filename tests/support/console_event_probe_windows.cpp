// Raises Ctrl+C in-process, as Windows would, in a program whose other
// thread prints the converter's kind of lines without pause: the test
// reads what the two wrote to one file, and nothing may follow the
// handler's line.  Calling the handler on a thread of its own stands in
// for the console, which a program run under Wine from a test may not have.
#include "host/common/signal_cleanup.hpp"
#include "host/signal_cleanup.hpp"
#include "host/standard_streams.hpp"

#include <string>

#include <windows.h>

namespace {

DWORD WINAPI print_lines(void* /*unused*/)
{
    auto out = t2w::host::standard_output();
    for (unsigned n = 1;; ++n) {
        const auto line = "Converting user = Caller " + std::to_string(n) + "\r\r\n";
        out.write({reinterpret_cast<const t2w::byte*>(line.data()), line.size()});
        out.flush();
    }
}

DWORD WINAPI raise_ctrl_c(void* /*unused*/)
{
    t2w::host::handle_console_event(CTRL_C_EVENT);
    return 0;
}

}  // namespace

int main()
{
    void* const file = ::CreateFileW(L"probe.out", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 2;
    }
    ::SetStdHandle(STD_OUTPUT_HANDLE, file);
    ::SetStdHandle(STD_ERROR_HANDLE, file);
    static constexpr t2w::host::signal_lines lines{
        .interrupted = "probe: interrupted; Users is left as it was\n",
        .output_closed = {},
        .after_replacement = "probe: interrupted; Users was already replaced\n",
    };
    t2w::host::install_signal_handlers(lines);
    void* const printer = ::CreateThread(nullptr, 0, print_lines, nullptr, 0, nullptr);
    ::Sleep(100);
    void* const handler = ::CreateThread(nullptr, 0, raise_ctrl_c, nullptr, 0, nullptr);
    ::WaitForSingleObject(handler, INFINITE);
    // The printer has had time to go on, were it still printing.
    ::Sleep(300);
    ::CloseHandle(printer);
    // As the system's own handler ends a process on Ctrl+C.
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}
