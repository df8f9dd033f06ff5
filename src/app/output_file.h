// Writing the output image so that a failure never leaves a damaged or half-written file:
// the bytes go to a temporary file in the same folder, which is renamed over the name only
// once every write and the close have succeeded.
#pragma once

#include "tape/image_file.h"
#include "tape/tape.h"

// Returns 0, or the errno of the first failure; then the temporary file is gone and any
// existing file of that name is as it was.
int write_output_file(const TAPE_IMAGE& image, const char* name, IMAGE_WRITER writer);
