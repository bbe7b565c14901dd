// The privilege class table and the flag rules.
//
// A Tolvar user is ranked by a signed 16-bit privilege class; a Wendrith
// user by an access level with two time limits and a quota.  The mapping is
// a fixed table with a default row, and three source bit sets become the
// target's flag bytes through a list of bit rules.
#pragma once

#include "byte_order.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace t2w {

struct class_values {
    std::int32_t access_level;
    std::int32_t first_time_limit;   // minutes
    std::int32_t second_time_limit;  // minutes
    std::int32_t quota;
};

struct class_row {
    std::int16_t privilege_class;
    class_values values;
};

// The rows are not monotonic on purpose (class 5 outranks 6 in limits and
// quota; class 7 has 5500); they are the mapping the boards expect.
inline constexpr std::array<class_row, 11> class_table{{
    {-2, {5, 15, 5, 1}},
    {0, {10, 30, 30, 200}},
    {1, {20, 30, 30, 400}},
    {2, {30, 60, 60, 5000}},
    {3, {40, 90, 90, 5000}},
    {4, {50, 90, 90, 5000}},
    {5, {60, 1440, 1440, 30000}},
    {6, {70, 60, 60, 5000}},
    {7, {80, 90, 90, 5500}},
    {8, {90, 120, 120, 5000}},
    {10, {100, 1440, 1440, 30000}},
}};

// Every class without a row, 9 among them, is treated as an ordinary user.
inline constexpr class_values default_class_values{10, 30, 30, 200};

constexpr bool class_keys_unique()
{
    for (std::size_t i = 0; i < class_table.size(); ++i) {
        for (std::size_t j = i + 1; j < class_table.size(); ++j) {
            if (class_table[i].privilege_class == class_table[j].privilege_class) {
                return false;
            }
        }
    }
    return true;
}
static_assert(class_keys_unique());

// The table spread out over the span of its classes, so that a class is
// looked up by index instead of by search.
inline constexpr std::int16_t lowest_listed_class =
    std::min_element(class_table.begin(), class_table.end(), [](const auto& a, const auto& b) {
        return a.privilege_class < b.privilege_class;
    }) -> privilege_class;
inline constexpr std::int16_t highest_listed_class =
    std::max_element(class_table.begin(), class_table.end(), [](const auto& a, const auto& b) {
        return a.privilege_class < b.privilege_class;
    }) -> privilege_class;

inline constexpr auto class_lookup = [] {
    std::array<class_values, highest_listed_class - lowest_listed_class + 1> lookup{};
    lookup.fill(default_class_values);
    for (const auto& row : class_table) {
        lookup[static_cast<std::size_t>(row.privilege_class - lowest_listed_class)] = row.values;
    }
    return lookup;
}();

constexpr class_values values_for_class(std::int16_t privilege_class)
{
    // Classes below the lowest wrap round to large indices.
    const auto index = static_cast<std::size_t>(static_cast<std::uint32_t>(
        static_cast<std::int32_t>(privilege_class) - lowest_listed_class));
    return index < class_lookup.size() ? class_lookup[index] : default_class_values;
}

// A rule matches when the source byte, masked, equals `expected`; it then
// ORs `bits` into up to two target bytes (an entry with no bits is unused).
struct flag_bits {
    std::size_t target_offset;
    byte bits;
};

struct flag_rule {
    std::size_t source_offset;
    byte mask;
    byte expected;
    std::array<flag_bits, 2> sets;
};

// The mode byte rules exclude each other: the first match wins, so a mode
// byte with both low bits set is a mode-1 user.  One of the three always
// matches, which is why bit 2 of byte 642 is set in every record.
inline constexpr std::array<flag_rule, 3> mode_rules{{
    {source::mode_byte.offset, 0x01, 0x01, {{{target::flags_642.offset, 0x07}, {}}}},
    {source::mode_byte.offset,
     0x03,
     0x02,
     {{{target::flags_642.offset, 0x06}, {target::flags_645.offset, 0x80}}}},
    {source::mode_byte.offset, 0x03, 0x00, {{{target::flags_642.offset, 0x04}, {}}}},
}};

// These apply independently.  Bit 1 of byte 138 is not listed: it would only
// set bit 2 of byte 642, which the mode rules already set in every record.
inline constexpr std::array<flag_rule, 5> bit_rules{{
    {source::flags_135.offset, 0x01, 0x00, {{{target::flags_642.offset, 0x20}, {}}}},
    {source::flags_135.offset, 0x02, 0x00, {{{target::flags_644.offset, 0x80}, {}}}},
    {source::flags_135.offset, 0x10, 0x10, {{{target::flags_645.offset, 0x01}, {}}}},
    {source::flags_138.offset, 0x08, 0x00, {{{target::flags_646.offset, 0x01}, {}}}},
    {source::flags_138.offset, 0x10, 0x00, {{{target::flags_642.offset, 0x08}, {}}}},
}};

constexpr bool rules_fit(std::span<const flag_rule> rules)
{
    for (const auto& rule : rules) {
        if (rule.source_offset >= source::buffer_size || (rule.expected & ~rule.mask) != 0) {
            return false;
        }
        for (const auto& set : rule.sets) {
            if (set.target_offset >= target::record_size) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rules_fit(mode_rules) && rules_fit(bit_rules));

// The rules folded into one table per source byte they read: for each value
// of that byte, the bits it sets in the flag bytes 642 to 646, byte k of the
// window in bits 8k to 8k+7.  A record then takes three lookups instead of
// eight rule tests.
inline constexpr std::size_t flag_window = target::flags_642.offset;
inline constexpr std::size_t flag_window_size = target::flags_646.end() - flag_window;

struct flag_table {
    std::size_t source_offset;
    std::array<std::uint64_t, 256> bits;
};

constexpr std::uint64_t window_bits(const flag_rule& rule)
{
    std::uint64_t bits = 0;
    for (const auto& set : rule.sets) {
        if (set.bits != 0) {
            bits |= std::uint64_t{set.bits} << (8 * (set.target_offset - flag_window));
        }
    }
    return bits;
}

constexpr flag_table flag_table_for(std::size_t source_offset)
{
    flag_table table{source_offset, {}};
    for (unsigned value = 0; value < table.bits.size(); ++value) {
        for (const auto& rule : mode_rules) {
            if (rule.source_offset == source_offset && (value & rule.mask) == rule.expected) {
                table.bits[value] |= window_bits(rule);
                break;
            }
        }
        for (const auto& rule : bit_rules) {
            if (rule.source_offset == source_offset && (value & rule.mask) == rule.expected) {
                table.bits[value] |= window_bits(rule);
            }
        }
    }
    return table;
}

inline constexpr std::array flag_tables{flag_table_for(source::mode_byte.offset),
                                        flag_table_for(source::flags_135.offset),
                                        flag_table_for(source::flags_138.offset)};

// Each rule reads a byte that has a table, the mode rules (first match
// wins) all read the same one, and every bit lands in the window.
constexpr bool flag_tables_cover_the_rules()
{
    const auto has_table = [](std::size_t offset) {
        return std::any_of(flag_tables.begin(), flag_tables.end(),
                           [offset](const auto& t) { return t.source_offset == offset; });
    };
    const auto in_window = [](const flag_rule& rule) {
        return std::all_of(rule.sets.begin(), rule.sets.end(), [](const flag_bits& set) {
            return set.bits == 0 || (set.target_offset >= flag_window &&
                                     set.target_offset < flag_window + flag_window_size);
        });
    };
    return std::all_of(
               mode_rules.begin(), mode_rules.end(),
               [](const flag_rule& r) { return r.source_offset == mode_rules[0].source_offset; }) &&
           std::all_of(
               mode_rules.begin(), mode_rules.end(),
               [&](const flag_rule& r) { return has_table(r.source_offset) && in_window(r); }) &&
           std::all_of(bit_rules.begin(), bit_rules.end(), [&](const flag_rule& r) {
               return has_table(r.source_offset) && in_window(r);
           });
}
static_assert(flag_tables_cover_the_rules());
static_assert(flag_window_size <= sizeof(std::uint64_t));

// The window's bytes are zero in the template, so storing the rules' bits
// over them, bytes without flags (643) included, gives the template's bytes
// where no rule matches.
constexpr bool flag_window_clear_in_template()
{
    for (std::size_t k = 0; k < flag_window_size; ++k) {
        if (target::record_template[flag_window + k] != 0) {
            return false;
        }
    }
    return true;
}
static_assert(flag_window_clear_in_template());

// Sets the access level (566 and 626), both time limits, the quota (614 and
// 618) and the flag bytes 642 to 646 (643 to zero).
void fill_class_and_flags(source::record_view source, target::record_span target);

}  // namespace t2w
