// One source record in, one target record out.
#pragma once

#include "source_record.hpp"
#include "target_record.hpp"

#include <cstdint>

namespace t2w {

// Builds the whole target record for the source record at 1-based position
// `record_number`: every byte is written, those no field covers with zero.
void translate_record(source::record_view source, std::int32_t record_number,
                      target::record_span target);

}  // namespace t2w
