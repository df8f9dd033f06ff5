// Which file format a name stands for, and reading and writing by name.
#pragma once

#include "tape/image_file.h"
#include "tape/tape.h"

// A name whose last character is s or S (tape.cas, TAPES) is a CAS file; any other is a hex dump.
bool is_cas_name(const char* name);

// Reads the named file in the format its name says. Returns 0 or the errno that cut it short.
int read_tape(CAS_FILE& image, const char* name);

// The writer for the format the name says.
IMAGE_WRITER tape_writer(const char* name);
