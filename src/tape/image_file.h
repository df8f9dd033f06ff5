// Opening, streaming and closing a named file around a reader or a writer of either format.
#pragma once

#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/tape.h"

using IMAGE_READER = void (*)(CAS_FILE& image, BYTE_SOURCE& source);
using IMAGE_WRITER = void (*)(const CAS_FILE& image, BYTE_SINK& sink);

// Reads what the file holds into an initialised image. Returns 0, or the errno that stopped
// the reading early (a file that cannot be opened reads as an empty file).
int read_image_file(CAS_FILE& image, const char* file_name, IMAGE_READER reader);

// Writes the image to an open file and flushes it. Returns 0 or the errno of the first failure.
int write_image_stream(const CAS_FILE& image, std::FILE* file, IMAGE_WRITER writer);

// Creates or replaces the file in place. Returns 0 or the errno of the first failure.
int write_image_file(const CAS_FILE& image, const char* file_name, IMAGE_WRITER writer);
