// The name of a user or group as messages show it, from the host's
// database through a call that fills an entry in the caller's buffer
// (getpwuid_r or getgrgid_r on POSIX).
#pragma once

#include "safe_text.hpp"

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace t2w::host {

// The entry of `id` in the user or group database (through `lookup`), its
// `name` escaped for a terminal, or its number where the system has none.
// The buffer grows for a group with many members.
template <class Entry, class Id, class Lookup>
std::string name_or_number(Id id, Lookup lookup, char* Entry::*name)
{
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int error = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < std::size_t{1024} * 1024) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error != 0 || found == nullptr || found->*name == nullptr || *(found->*name) == 0) {
            return std::to_string(id);
        }
        return shown_as_typed(found->*name);
    }
}

}  // namespace t2w::host
