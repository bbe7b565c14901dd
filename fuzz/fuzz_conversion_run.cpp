// Arbitrary user.bbs contents through the same run the program uses, over
// in-memory streams: it either fails cleanly with a data error or writes
// exactly one record per whole source record, and inspects each.
#include "conversion_run.hpp"
#include "failure.hpp"
#include "fuzz_check.hpp"
#include "run_summary.hpp"
#include "test_streams.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace t2w;
    testing::memory_source source{std::vector<byte>(data, data + size)};
    testing::memory_writer target;
    testing::memory_writer console_out;
    text_console console{console_out};

    const bool has_length = size >= 162 && data[161] != 0;
    try {
        // The records are inspected too, as a verbose run does.
        finding_log noted;
        const auto report = convert_users(source, target, console, &noted);
        T2W_FUZZ_CHECK(has_length);
        const auto length = std::size_t{data[161]} * 20;
        const auto expected = size / length;
        T2W_FUZZ_CHECK(static_cast<std::size_t>(report.users) == expected);
        T2W_FUZZ_CHECK(report.trailing_bytes == size % length);
        T2W_FUZZ_CHECK(target.contents.size() == expected * 1266);
    } catch (const failure& f) {
        T2W_FUZZ_CHECK(!has_length);
        T2W_FUZZ_CHECK(f.code() == exit_code::data_error);
        T2W_FUZZ_CHECK(target.contents.empty());
    }
    return 0;
}
