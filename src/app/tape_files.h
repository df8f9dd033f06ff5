// Which file format a file is read in and a name is written in.
#pragma once

#include "tape/image_file.h"
#include "tape/read_result.h"
#include "tape/tape.h"

// A name whose last character is s or S (tape.cas, TAPES) is a CAS file; any other is a hex dump.
bool is_cas_name(const char* name);

// Reads the named file: as CAS when its name says so or when its first bytes are a CAS
// file's, else as a hex dump.
READ_RESULT read_tape(TAPE_IMAGE& image, const char* name);

// The writer for the format the name says.
IMAGE_WRITER tape_writer(const char* name);
