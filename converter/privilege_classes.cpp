/*
 * Derives a target record's access level, time limits, quota and flag bytes from one source
 * record, using tables built at compile time.
 */
#include "privilege_classes.hpp"

namespace t2w {

void fill_class_and_flags(source::record_view source, target::record_span target)
{
    // Class 9 has no row, so it gets the default 10, 30, 30, 200.
    const auto values =
        values_for_class(load_le16_signed(bytes_of<source::privilege_class>(source)));
    store_le32_signed(bytes_of<target::access_level>(target), values.access_level);
    store_le32_signed(bytes_of<target::access_level_copy>(target), values.access_level);
    store_le32_signed(bytes_of<target::first_time_limit>(target), values.first_time_limit);
    store_le32_signed(bytes_of<target::second_time_limit>(target), values.second_time_limit);
    store_le32_signed(bytes_of<target::quota>(target), values.quota);
    store_le32_signed(bytes_of<target::quota_copy>(target), values.quota);

    std::uint64_t bits = 0;
    for (const auto& table : flag_tables) {
        // Mode byte 0x02 yields 0x06 for byte 642 and 0x80 for 645, so bits 1, 2 and 31.
        bits |= table.bits[source[table.source_offset]];
    }
    // The window is stored whole, so a record built over an earlier one
    // keeps none of its bits.
    for (std::size_t k = 0; k < flag_window_size; ++k) {
        target[flag_window + k] = static_cast<byte>(bits >> (8 * k));
    }
}

}  // namespace t2w
