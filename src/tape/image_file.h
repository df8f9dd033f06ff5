// Opening, streaming and closing a named file around a reader or a writer of either format.
#pragma once

#include <cstdio>
#include <memory>

#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/read_result.h"
#include "tape/tape.h"

using IMAGE_READER = READ_RESULT (*)(TAPE_IMAGE& image, BYTE_SOURCE& source);
using IMAGE_WRITER = void (*)(const TAPE_IMAGE& image, BYTE_SINK& sink);

// A named input, open and streamed through a buffer of its own.
struct INPUT_FILE {
    std::FILE* file = nullptr;
    std::unique_ptr<BYTE_SOURCE> source;
};

// 0, or the errno of the failure to open.
int open_input(INPUT_FILE& input, const char* file_name);
void close_input(INPUT_FILE& input);

// Reads what the file holds into a fresh image. The result's error is the errno that stopped
// the reading early (a file that cannot be opened reads as an empty file).
READ_RESULT read_image_file(TAPE_IMAGE& image, const char* file_name, IMAGE_READER reader);

// Writes the image to an open file and flushes it. Returns 0 or the errno of the first failure.
int write_image_stream(const TAPE_IMAGE& image, std::FILE* file, IMAGE_WRITER writer);

// Creates or replaces the file in place. Returns 0 or the errno of the first failure.
int write_image_file(const TAPE_IMAGE& image, const char* file_name, IMAGE_WRITER writer);

// The same for the two formats, by name.
READ_RESULT read_cas(TAPE_IMAGE& image, const char* file_name);
READ_RESULT read_hex(TAPE_IMAGE& image, const char* file_name);
int write_cas(const TAPE_IMAGE& image, const char* file_name);
int write_hex(const TAPE_IMAGE& image, const char* file_name);
