#include "app/safe_text.h"

#include <cstdint>
#include <cstring>

namespace {

void put_escape(std::string& out, uint8_t byte) {
    static const char DIGITS[] = "0123456789abcdef";
    switch (byte) {
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            out += "\\x";
            out += DIGITS[byte >> 4];
            out += DIGITS[byte & 15];
    }
}

bool continues(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 character that starts at text (lead byte 0xC2 or above), or 0.
// Overlong forms, surrogates and values past U+10FFFF are not valid.
size_t utf8_length(const uint8_t* text, size_t left) {
    const uint8_t lead = text[0];
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!continues(text[i])) return 0;
    }
    return length;
}

}  // namespace

std::string safe_text(const char* text, size_t length) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        const uint8_t byte = bytes[i];
        if (byte < 0x20 || byte == 0x7F) {
            put_escape(out, byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const size_t n = utf8_length(bytes + i, length - i);
        if (n == 0) {
            // Not part of a character: a lone C1 byte is a control to some terminals.
            if (byte <= 0x9F) {
                put_escape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
        } else if (byte == 0xC2 && bytes[i + 1] <= 0x9F) {
            // U+0080 to U+009F: the same controls, to a terminal that decodes UTF-8 first.
            put_escape(out, byte);
            put_escape(out, bytes[i + 1]);
            i += 2;
        } else {
            out.append(text + i, n);
            i += n;
        }
    }
    return out;
}

std::string safe_text(const char* text) {
    return safe_text(text, std::strlen(text));
}

std::string safe_text(const std::string& text) {
    return safe_text(text.data(), text.size());
}
