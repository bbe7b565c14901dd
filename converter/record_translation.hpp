// One source record in, one target record out.
#pragma once

#include "password_digest.hpp"
#include "privilege_classes.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <cstdint>

namespace t2w {

// Builds the whole target record for the source record at 1-based position
// `record_number`: every byte is written, those no field covers with zero.
void translate_record(source::record_view source, std::int32_t record_number,
                      target::record_span target);

// The same into a record that already holds `target::record_template`, or
// any record that these two functions built: only the fields that differ
// from user to user are written, each one whole, so the template's bytes
// are not copied again for every record.
void translate_over_template(source::record_view source, std::int32_t record_number,
                             target::record_span target);

// The same for a record of `record_length` bytes, at least
// `source::shortest_record`, at the start of `source`, whatever bytes follow
// it there: the record is read where it lies in a file's bytes, and the
// fields past its end come out as from zeros.  Inline, so that the run's
// loop makes the three calls itself, with no call of its own between.
inline void translate_over_template(source::record_view source, std::size_t record_length,
                                    std::int32_t record_number, target::record_span target)
{
    // The three fillings write disjoint fields, so their order is free.
    // Only the direct fields reach past the shortest record.
    target::fill_direct_fields(source, record_length, record_number, target);
    fill_class_and_flags(source, target);
    fill_password_digests(source, target);
}

}  // namespace t2w
