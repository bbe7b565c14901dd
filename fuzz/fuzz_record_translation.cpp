// Arbitrary bytes as one source record, with an arbitrary record number: the
// target record keeps every property that holds for every user.
#include "fuzz_check.hpp"
#include "record_translation.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace t2w;
    std::int32_t number = 0;
    if (size >= sizeof number) {
        std::memcpy(&number, data, sizeof number);
        data += sizeof number;
        size -= sizeof number;
    }
    // Zero-filled past the record's end, as the run does.
    std::array<byte, source::buffer_size> source_buffer{};
    std::copy_n(data, std::min(size, source_buffer.size()), source_buffer.begin());

    target::record_buffer first{};
    target::record_buffer second{};
    std::fill(second.begin(), second.end(), byte{0x5A});
    translate_record(source_buffer, number, first);
    translate_record(source_buffer, number, second);
    T2W_FUZZ_CHECK(first == second);

    // Built over the record of other bytes (the complement: every text full
    // where this one ends), as the run builds records, it comes out the same.
    std::array<byte, source::buffer_size> other{};
    std::transform(source_buffer.begin(), source_buffer.end(), other.begin(),
                   [](byte b) { return static_cast<byte>(~b); });
    target::record_buffer third = target::record_template;
    translate_over_template(other, number ^ 1, third);
    translate_over_template(source_buffer, number, third);
    T2W_FUZZ_CHECK(third == first);

    // Read where it lies in a file, other bytes after it: a record as short
    // as a board's shortest (180 bytes) or 200 bytes, whose numbers at 202
    // and 206 lie past its end, comes out as the same record followed by
    // zeros.
    for (const std::size_t length : {source::shortest_record, std::size_t{200}}) {
        std::array<byte, source::buffer_size> padded{};
        std::array<byte, source::buffer_size> lying = other;
        std::copy_n(source_buffer.begin(), length, padded.begin());
        std::copy_n(source_buffer.begin(), length, lying.begin());
        target::record_buffer expected = target::record_template;
        target::record_buffer got = target::record_template;
        translate_over_template(padded, number, expected);
        translate_over_template(lying, length, number, got);
        T2W_FUZZ_CHECK(got == expected);
    }

    const auto& r = first;
    const auto le32 = [&r](std::size_t at) {
        return static_cast<std::uint32_t>(r[at]) | (static_cast<std::uint32_t>(r[at + 1]) << 8) |
               (static_cast<std::uint32_t>(r[at + 2]) << 16) |
               (static_cast<std::uint32_t>(r[at + 3]) << 24);
    };
    T2W_FUZZ_CHECK(r.size() == 1266);
    T2W_FUZZ_CHECK(
        std::all_of(r.begin() + 924, r.begin() + 1180, [](byte b) { return b == 0xFF; }));
    T2W_FUZZ_CHECK(r[643] == 0);
    T2W_FUZZ_CHECK(std::all_of(r.begin() + 1188, r.end(), [](byte b) { return b == 0; }));
    T2W_FUZZ_CHECK((r[642] & 0x04) != 0);
    T2W_FUZZ_CHECK(r[650] == 0x18 && r[651] == 0 && r[652] == 0x50 && r[653] == 0);
    T2W_FUZZ_CHECK(le32(531) == static_cast<std::uint32_t>(number));
    T2W_FUZZ_CHECK(le32(566) == le32(626));
    T2W_FUZZ_CHECK(le32(614) == le32(618));
    return 0;
}
