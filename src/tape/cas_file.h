// CAS chunk files: "FUJI" (description), "baud", then one "data" chunk per record.
#pragma once

#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/read_result.h"
#include "tape/tape.h"

// Fills name, baud and the records (gap, length, data, rate) of a fresh image. From a source
// over a file, the chunks after the description are read with read(2) into storage of the
// image's own, where its records stay; from memory, the records' bytes are copied.
ReadResult read_cas(TapeImage& image, ByteSource& source);

// Bytes asked of read(2) at a time; and what may lie between a file's records in the image's
// storage (chunk headers, chunks that hold no record, records past the limits) before it is
// given back, the records read since moved down over it. Without a size to go by (a pipe),
// the first buffer holds this much more than the bytes the source held.
constexpr size_t CAS_READ_STEP = 64 * 1024;
// The most one buffer of a file's records holds, however long the file: further buffers are
// taken only by a file that grows while it is read, or that cannot say its size.
constexpr size_t CAS_BUFFER_LIMIT = MAX_IMAGE_DATA + 4 * CAS_READ_STEP + 2 * (8 + MAX_RECORD_DATA);

// Whether the first bytes of a file are a CAS file's: "FUJI" and a header with a zero byte in
// its length or aux, which no hex dump's description line holds.
bool looks_like_cas(const uint8_t* head, size_t size);

// The longest gap a data chunk holds, in ms; the writer writes a longer one as this.
constexpr uint32_t MAX_CAS_GAP = 0xFFFF;

// Cuts every gap longer than a CAS file holds to MAX_CAS_GAP, so that the image says what the
// file will; returns how many were cut.
uint32_t fit_gaps_to_cas(TapeImage& image);

void write_cas(const TapeImage& image, ByteSink& sink);
