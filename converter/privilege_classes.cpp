#include "privilege_classes.hpp"

namespace t2w {
namespace {

bool matches(const flag_rule& rule, source::record_view source)
{
    return (source[rule.source_offset] & rule.mask) == rule.expected;
}

void apply(const flag_rule& rule, target::record_span target)
{
    for (const auto& set : rule.sets) {
        target[set.target_offset] |= set.bits;
    }
}

}  // namespace

void fill_class_and_flags(source::record_view source, target::record_span target)
{
    const auto values =
        values_for_class(load_le16_signed(bytes_of<source::privilege_class>(source)));
    store_le32_signed(bytes_of<target::access_level>(target), values.access_level);
    store_le32_signed(bytes_of<target::access_level_copy>(target), values.access_level);
    store_le32_signed(bytes_of<target::first_time_limit>(target), values.first_time_limit);
    store_le32_signed(bytes_of<target::second_time_limit>(target), values.second_time_limit);
    store_le32_signed(bytes_of<target::quota>(target), values.quota);
    store_le32_signed(bytes_of<target::quota_copy>(target), values.quota);

    for (const auto& rule : mode_rules) {
        if (matches(rule, source)) {
            apply(rule, target);
            break;
        }
    }
    for (const auto& rule : bit_rules) {
        if (matches(rule, source)) {
            apply(rule, target);
        }
    }
}

}  // namespace t2w
