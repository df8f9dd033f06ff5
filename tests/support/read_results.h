// What a reader says it did not keep, built for a table's row: everything else as for a
// clean file.
#pragma once

#include <cstdint>
#include <vector>

#include "tape/read_result.h"

// Chunks passed over, by kind, and others beyond the kinds a note tells apart.
ReadResult result_skipped(const std::vector<SkippedChunks>& kinds, uint32_t others = 0);

// The input ended inside the record at place: length bytes were due (0 when its header was
// cut), got came; a record of which no byte came is left out.
ReadResult result_ended(uint32_t place, uint32_t length, uint32_t got);

// The image was full at the record at place; not_read records were not kept.
ReadResult result_limited(ImageLimit limit, uint32_t place, uint32_t not_read);

// A hex dump's reading stopped at this line.
ReadResult result_stopped_at(uint32_t line);

// The description was this long, more than an image keeps.
ReadResult result_long_name(uint32_t length);

// count records were longer than a record holds, the first at place, length long.
ReadResult result_cut(uint32_t count, uint32_t place, uint32_t length);
