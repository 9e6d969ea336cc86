/*
 * Converts text between UTF-8 and Windows-1252 with iconv, using one cached converter per thread
 * and direction. Each public function returns ASCII input unchanged. Otherwise it runs iconv over
 * the rest of the input, and where iconv stops it deals with that position by hand and resumes
 * just after it. Toward Windows-1252, only the two-byte encodings of the undefined bytes are
 * written back as raw bytes; anything else throws DbError. Toward UTF-8, every byte iconv refuses
 * is written as the code point of the same number.
 */
#include "db/CodePage.h"

#include <iconv.h>
#include <cerrno>
#include <cstdio>

#include "db/Database.h"

namespace v5::db {

namespace {

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Windows-1252 leaves these undefined; glibc's converter rejects them.
bool isUndefined1252(unsigned char c) {
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw DbError(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts one run; returns false and the offset of the offending input on failure.
    bool run(std::string_view in, std::string& out, std::size_t& badOffset) {
        // Resets the conversion state so that a run left unfinished by an earlier failure cannot
        // affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        std::size_t start = out.size();
        // Three output bytes per input byte plus slack is enough in either direction: a
        // Windows-1252 byte becomes at most three UTF-8 bytes, and UTF-8 text never grows. So
        // iconv should not stop for lack of room, and the unused tail is cut right after the call.
        out.resize(start + in.size() * 3 + 4);
        char* dst = out.data() + start;
        std::size_t dstLeft = out.size() - start;
        std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
        out.resize(out.size() - dstLeft);
        if (r == static_cast<std::size_t>(-1)) {
            // On failure src points at the sequence iconv refused, and everything before it has
            // already been appended to out.
            badOffset = static_cast<std::size_t>(src - in.data());
            return false;
        }
        return true;
    }

private:
    iconv_t cd_;
};

Converter& toWin() {
    // One descriptor per thread and direction, opened on first use and closed at thread exit,
    // because an iconv descriptor carries state between calls.
    thread_local Converter c("WINDOWS-1252", "UTF-8");
    return c;
}

Converter& fromWin() {
    thread_local Converter c("UTF-8", "WINDOWS-1252");
    return c;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when malformed.
std::size_t utf8Sequence(std::string_view s, std::size_t i, unsigned& cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte. For n = 2 the mask is 0x7F >> 2 = 0x1F, five bits,
    // and each continuation byte then adds six bits.
    cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    return n;
}

}  // namespace

std::string utf8ToWin1252(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        std::size_t bad = 0;
        if (toWin().run(utf8, out, bad)) break;
        unsigned cp = 0;
        std::size_t n = utf8Sequence(utf8, bad, cp);
        // U+0081 and friends come back to the undefined bytes they were read from.
        if (n == 2 && cp < 0x100 && isUndefined1252(static_cast<unsigned char>(cp))) {
            out.push_back(static_cast<char>(cp));
            // The text before bad is already in out, so the loop resumes just past the sequence
            // written as a raw byte.
            utf8.remove_prefix(bad + n);
            continue;
        }
        // The position is given 1-based so that it reads as a byte number.
        if (n == 0) throw DbError("the text is not valid UTF-8 (byte " + std::to_string(bad + 1) + ")");
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", cp);
        throw DbError(std::string("the character ") + hex + " '" + std::string(utf8.substr(bad, n)) +
                      "' cannot be stored in Windows-1252 text");
    }
    return out;
}

std::string win1252ToUtf8(std::string_view bytes) {
    if (isAscii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    while (!bytes.empty()) {
        std::size_t bad = 0;
        if (fromWin().run(bytes, out, bad)) break;
        // The byte iconv stopped at becomes the code point of the same number; for example 0x81
        // becomes C2 81, which utf8ToWin1252 turns back into 0x81.
        unsigned char c = static_cast<unsigned char>(bytes[bad]);
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        bytes.remove_prefix(bad + 1);
    }
    return out;
}

}  // namespace v5::db
