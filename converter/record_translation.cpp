/*
 * Fills one target record from one source record, either over a fresh copy of the template or over
 * bytes that already hold it.
 */
#include "record_translation.hpp"

#include <cstring>

namespace t2w {

void translate_record(source::record_view source, std::int32_t record_number,
                      target::record_span target)
{
    // Comes first, since it overwrites every field.
    std::memcpy(target.data(), target::record_template.data(), target.size());
    translate_over_template(source, record_number, target);
}

void translate_over_template(source::record_view source, std::int32_t record_number,
                             target::record_span target)
{
    translate_over_template(source, source.size(), record_number, target);
}

}  // namespace t2w
