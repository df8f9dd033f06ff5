// What a reader says it did not keep, built for a table's row: everything else as for a
// clean file.
#pragma once

#include <cstdint>
#include <vector>

#include "tape/read_result.h"

// Chunks passed over, by kind, and others beyond the kinds a note tells apart.
READ_RESULT result_skipped(const std::vector<SKIPPED_CHUNKS>& kinds, uint32_t others = 0);

// The input ended inside the record at place: length bytes were due (0 when its header was
// cut), got came; a record of which no byte came is left out.
READ_RESULT result_ended(uint32_t place, uint32_t length, uint32_t got);

// The image was full at the record at place; not_read records were not kept.
READ_RESULT result_limited(IMAGE_LIMIT limit, uint32_t place, uint32_t not_read);

// A hex dump's reading stopped at this line.
READ_RESULT result_stopped_at(uint32_t line);

// The description was this long, more than an image keeps.
READ_RESULT result_long_name(uint32_t length);

// count records were longer than a record holds, the first at place, length long.
READ_RESULT result_cut(uint32_t count, uint32_t place, uint32_t length);
