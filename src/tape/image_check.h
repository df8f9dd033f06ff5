// What every image holds, whatever bytes a reader was given: the checks the tests and the fuzz
// targets run on every image they make.
#pragma once

#include <cstdint>

#include "tape/tape.h"

// The first broken rule, or what == nullptr when the image keeps them all.
struct ImageFault {
    const char* what;
    uint64_t index;  // the record, the count or the data size the rule is broken at
};

enum ImageState : uint8_t {
    IMAGE_ANY,      // classified or not
    IMAGE_AS_READ,  // as a reader left it: readers never classify
};

// At most MAX_RECORDS records, a name with a NUL, every record at most MAX_RECORD_DATA bytes
// with data exactly when it has a length, and data_size the sum of the lengths, at most
// MAX_IMAGE_DATA; an image as read has no record classified.
ImageFault image_fault(const TapeImage& image, ImageState state = IMAGE_ANY);
