// File names and descriptions as they are printed: a terminal must never take a byte of one for
// a line end or the start of an escape sequence, so a stray name cannot fake a line or clear a
// screen. Files keep their bytes; only what is printed is changed.
#pragma once

#include <cstddef>
#include <string>

// The text with each control byte written out: CR, LF and TAB as \r, \n and \t, any other
// byte below 0x20, 0x7F, and a C1 control (0x80 to 0x9F alone, or U+0080 to U+009F written in
// UTF-8) as \xHH. Everything else, valid UTF-8 such as a Polish or Spanish title included,
// stays as it is; a backslash too, so that text without control bytes prints unchanged.
std::string safe_text(const char* text, size_t length);
std::string safe_text(const char* text);
std::string safe_text(const std::string& text);
