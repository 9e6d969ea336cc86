/*
 * Upper-cases UTF-8 text one code point at a time. Single bytes and valid two-byte sequences are
 * decoded, mapped by upperOf and encoded again, and every other byte passes through unchanged.
 * equalsIgnoreCase therefore compares both sides after the same mapping.
 */
#include "session/TextCase.h"

namespace v5::session {

namespace {

char32_t upperOf(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    // Latin-1 lower-case letters sit 0x20 above their capitals, as in ASCII.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)  // à..þ except ÷
        return c - 0x20;
    switch (c) {
        case 0xFF: return 0x178;   // ÿ
        case 0x161: return 0x160;  // š
        case 0x17E: return 0x17D;  // ž
        case 0x153: return 0x152;  // œ
        default: return c;
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string upperCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(upperOf(b0));
            ++i;
            continue;
        }
        // Only two-byte sequences hold letters we map; longer ones are copied whole.
        if ((b0 & 0xE0) == 0xC0 && i + 1 < text.size()) {
            auto b1 = static_cast<unsigned char>(text[i + 1]);
            if ((b1 & 0xC0) == 0x80) {
                // For example, C3 A9 decodes to 0xE9, maps to 0xC9 and is written back as C3 89.
                char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | (b1 & 0x3F);
                // A value below 0x80 is an overlong form; its bytes fall through and are copied
                // one by one.
                if (c >= 0x80) {
                    appendUtf8(out, upperOf(c));
                    i += 2;
                    continue;
                }
            }
        }
        out += static_cast<char>(b0);
        ++i;
    }
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return upperCase(a) == upperCase(b);
}

}  // namespace v5::session
