// The converter's line for a Users that another process holds.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace t2w::testing {

// What a conversion holds on the Users it converts into.
inline const std::string conversion_locks =
    "a flock lock and an open file description lock (fcntl F_OFD_SETLK)";

// The name the system gives the running process `pid` (its
// /proc/PID/comm; under an emulator, the emulator's); empty on Windows.
inline std::string process_name([[maybe_unused]] int pid)
{
#ifdef _WIN32
    return {};
#else
    std::ifstream comm{"/proc/" + std::to_string(pid) + "/comm"};
    std::string name{std::istreambuf_iterator<char>{comm}, std::istreambuf_iterator<char>{}};
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
#endif
}

// The line of a run that finds Users held by process `pid`, named `name`,
// with `held` ("a flock lock").  On Windows, where Wine's Restart Manager
// lists no process, the words for a holder the host cannot tell.
inline std::string in_use_line([[maybe_unused]] int pid, [[maybe_unused]] const std::string& name,
                               [[maybe_unused]] const std::string& held)
{
    const std::string closing = "; Users is left as it was; stop the board (or let the other "
                                "conversion end), then run again\n";
#ifdef _WIN32
    return "tolvar2wendrith: Users: in use by another process (another conversion, or the "
           "board)" +
           closing;
#else
    return "tolvar2wendrith: Users: in use by process " + std::to_string(pid) + " (" + name +
           "), which holds " + held + " on it" + closing;
#endif
}

}  // namespace t2w::testing
