// Opening, streaming and closing a named file around a reader or a writer of either format.
#pragma once

#include <cstdio>
#include <memory>

#include "tape/byte_sink.h"
#include "tape/byte_source.h"
#include "tape/read_result.h"
#include "tape/tape.h"

using ImageReader = ReadResult (*)(TapeImage& image, ByteSource& source);
using ImageWriter = void (*)(const TapeImage& image, ByteSink& sink);

// A named input, open and streamed through a buffer of its own.
struct InputFile {
    std::FILE* file = nullptr;
    std::unique_ptr<ByteSource> source;
};

// 0, or the errno of the failure to open.
int open_input(InputFile& input, const char* file_name);
void close_input(InputFile& input);

// Reads what the file holds into a fresh image. The result's error is the errno that stopped
// the reading early (a file that cannot be opened reads as an empty file).
ReadResult read_image_file(TapeImage& image, const char* file_name, ImageReader reader);

// Writes the image to an open file and flushes it. Returns 0 or the errno of the first failure.
int write_image_stream(const TapeImage& image, std::FILE* file, ImageWriter writer);

// Creates or replaces the file in place. Returns 0 or the errno of the first failure.
int write_image_file(const TapeImage& image, const char* file_name, ImageWriter writer);

// The same for the two formats, by name.
ReadResult read_cas(TapeImage& image, const char* file_name);
ReadResult read_hex(TapeImage& image, const char* file_name);
int write_cas(const TapeImage& image, const char* file_name);
int write_hex(const TapeImage& image, const char* file_name);
