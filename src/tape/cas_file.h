// CAS chunk files: "FUJI" (description), "baud", then one "data" chunk per record.
#pragma once

#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/read_result.h"
#include "tape/tape.h"

// Fills name, baud and the records (gap, length, data, rate) of a fresh image.
READ_RESULT read_cas(TAPE_IMAGE& image, BYTE_SOURCE& source);

// Whether the first bytes of a file are a CAS file's: "FUJI" and a header with a zero byte in
// its length or aux, which no hex dump's description line holds.
bool looks_like_cas(const uint8_t* head, size_t size);

// The longest gap a data chunk holds, in ms; the writer writes a longer one as this.
constexpr uint32_t MAX_CAS_GAP = 0xFFFF;

// Cuts every gap longer than a CAS file holds to MAX_CAS_GAP, so that the image says what the
// file will; returns how many were cut.
uint32_t fit_gaps_to_cas(TAPE_IMAGE& image);

void write_cas(const TAPE_IMAGE& image, BYTE_SINK& sink);
