/*
 * Keeps a static table of files for a signal handler to unlink before the process dies. The code
 * that makes or removes such a file holds a signal_block while it does so and arms or disarms the
 * slot, so the handler finds the table and the folder in step. On a signal the handler picks one
 * line to print, removes what is armed and raises the signal again.
 */
#include "signal_cleanup.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace t2w::host {
namespace {

struct pending_file {
    std::array<char, max_cleanup_name + 1> name{};
    volatile std::sig_atomic_t folder = -1;
    volatile std::sig_atomic_t armed = 0;
};

// One entry per cleanup_slot value, which slot_of uses as the index; another enumerator needs a
// larger count.
constexpr std::size_t slot_count = 2;
std::array<pending_file, slot_count> pending{};
volatile std::sig_atomic_t replaced = 0;
signal_lines lines_said{};

constexpr std::array cleanup_signals{SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGUSR1,
                                     SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : cleanup_signals) {
        sigaddset(&set, s);
    }
    return set;
}

pending_file& slot_of(cleanup_slot slot)
{
    return pending[static_cast<std::size_t>(slot)];
}

extern "C" void remove_temporary_and_die(int signal_number)
{
    // Only write(2) and unlinkat(2): nothing else is safe here.
    const std::string_view line = replaced != 0              ? lines_said.after_replacement
                                  : signal_number == SIGPIPE ? lines_said.output_closed
                                                             : lines_said.interrupted;
    if (!line.empty()) {
        [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, line.data(), line.size());
    }
    for (auto& file : pending) {
        if (file.armed != 0) {
            ::unlinkat(file.folder, file.name.data(), 0);
        }
    }
    // The handler was installed with SA_RESETHAND; the re-raised signal is
    // delivered on return, with the default action.
    ::raise(signal_number);
}

}  // namespace

signal_block::signal_block()
{
    const sigset_t set = handled_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

// Puts back the saved mask instead of unblocking, so the end of a nested block leaves the signals
// held for the outer one.
signal_block::~signal_block()
{
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void arm_cleanup(cleanup_slot slot, int folder, std::string_view name)
{
    auto& file = slot_of(slot);
    // A longer name is cut to fit, and the handler would then try to unlink the shortened name.
    const auto length = std::min(name.size(), max_cleanup_name);
    std::memcpy(file.name.data(), name.data(), length);
    file.name[length] = '\0';
    file.folder = folder;
    file.armed = 1;
}

void disarm_cleanup(cleanup_slot slot)
{
    slot_of(slot).armed = 0;
}

void note_replaced()
{
    replaced = 1;
}

void install_signal_handlers(const signal_lines& lines)
{
    // Stored before the first sigaction call, because a handler may run as soon as it is
    // installed.
    lines_said = lines;
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    // Holds the other handled signals off while the handler runs, so a second one cannot interrupt
    // the cleanup.
    action.sa_mask = handled_set();
    for (const int s : cleanup_signals) {
        struct sigaction previous {};
        ::sigaction(s, nullptr, &previous);
        // A signal the caller chose to ignore stays ignored (nohup).
        if (previous.sa_handler != SIG_IGN) {
            ::sigaction(s, &action, nullptr);
        }
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace t2w::host
