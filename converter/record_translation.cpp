#include "record_translation.hpp"

#include "password_digest.hpp"
#include "privilege_classes.hpp"

#include <cstring>

namespace t2w {

void translate_record(source::record_view source, std::int32_t record_number,
                      target::record_span target)
{
    std::memcpy(target.data(), target::record_template.data(), target.size());
    translate_over_template(source, record_number, target);
}

void translate_over_template(source::record_view source, std::int32_t record_number,
                             target::record_span target)
{
    translate_over_template(source, source.size(), record_number, target);
}

void translate_over_template(source::record_view source, std::size_t record_length,
                             std::int32_t record_number, target::record_span target)
{
    // The three fillings write disjoint fields, so their order is free.
    // Only the direct fields reach past the shortest record.
    target::fill_direct_fields(source, record_length, record_number, target);
    fill_class_and_flags(source, target);
    fill_password_digests(source, target);
}

}  // namespace t2w
