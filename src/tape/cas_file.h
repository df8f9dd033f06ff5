// CAS chunk files: "FUJI" (description), "baud", then one "data" chunk per record.
#pragma once

#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/tape.h"

// Fills name, baud, count and each record's gap, length and data of an initialised image.
void read_cas(CAS_FILE& image, BYTE_SOURCE& source);
int read_cas(CAS_FILE& image, const char* file_name);  // 0 or the errno that cut reading short

void write_cas(const CAS_FILE& image, BYTE_SINK& sink);
int write_cas(const CAS_FILE& image, const char* file_name);  // 0 or the errno of the failure
