// Small helpers shared by the unit tests.
#pragma once

#include "source_record.hpp"
#include "target_record.hpp"
#include "tolvar_fixture.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace t2w::testing {

// The run's source buffer for one record: its first 240 bytes, the rest
// zero.
inline std::array<byte, source::buffer_size> source_buffer(const fixture::bytes& record)
{
    std::array<byte, source::buffer_size> buffer{};
    std::copy_n(record.begin(), std::min(record.size(), buffer.size()), buffer.begin());
    return buffer;
}

// Names parameterised cases by their `label` member.
struct by_label {
    template <class Info> std::string operator()(const Info& case_info) const
    {
        return std::string{case_info.param.label};
    }
};

inline std::vector<byte> to_bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The line after a refused command line, which names the host's way of
// asking for the help ("/?" on Windows).
inline std::string try_help(std::string_view program)
{
#ifdef _WIN32
    return "Try '" + std::string{program} + " /?'.\n";
#else
    return "Try '" + std::string{program} + " --help'.\n";
#endif
}

}  // namespace t2w::testing
