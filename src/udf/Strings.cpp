// String functions on single Windows-1252 bytes. Positions: Left/Right/Mid
// count from 1 as SQL SUBSTRING does; SubStr and the word functions count
// from 0 and answer -1 for "not found".
#include "Common.h"
#include "FreeUDFLib.h"

using namespace udf;

namespace {

// Entry points shared by a CSTRING(254) and a CSTRING(1024) declaration use
// the larger buffer; the engine copies up to the NUL into the declared size.
char* longResult() {
    static thread_local char out[kLongText + 1];
    return out;
}

char* shortResult() {
    static thread_local char out[kShortText + 1];
    return out;
}

struct Span {
    const char* begin;
    std::size_t length;
};

Span trimmed(const char* s, std::size_t len, bool left, bool right) {
    std::size_t b = 0, e = len;
    while (left && b < e && isBlank(static_cast<unsigned char>(s[b]))) ++b;
    while (right && e > b && isBlank(static_cast<unsigned char>(s[e - 1]))) --e;
    return Span{s + b, e - b};
}

char* trim(const char* in, bool left, bool right) {
    const char* s = text(in);
    const Span t = trimmed(s, boundedLength(s, kLongText), left, right);
    return put(longResult(), kLongText + 1, t.begin, t.length);
}

// Words are runs of non-blank bytes.
struct Word {
    std::size_t begin = 0;
    std::size_t end = 0;
    long index = -1;
};

// Moves past the next word from i; false when only blanks are left.
bool nextWord(const char* s, std::size_t len, std::size_t& i, std::size_t& begin) {
    while (i < len && isBlank(static_cast<unsigned char>(s[i]))) ++i;
    if (i == len) return false;
    begin = i;
    while (i < len && !isBlank(static_cast<unsigned char>(s[i]))) ++i;
    return true;
}

// The word containing `position`, or the first one after it.
Word wordAt(const char* s, std::size_t len, std::int64_t position) {
    Word w;
    if (position < 0) position = 0;
    long index = -1;
    std::size_t i = 0;
    std::size_t begin = 0;
    while (nextWord(s, len, i, begin)) {
        ++index;
        if (static_cast<std::int64_t>(i) > position) {
            w.begin = begin;
            w.end = i;
            w.index = index;
            return w;
        }
    }
    return w;
}

char* pad(const char* in, const char* padding, const ISC_LONG* length, bool left) {
    const char* s = text(in);
    const char* p = text(padding);
    std::size_t padLen = boundedLength(p, kShortText);
    if (padLen == 0) {
        p = " ";
        padLen = 1;
    }
    const std::size_t len = boundedLength(s, kShortText);
    std::int64_t target = integer(length);
    if (target > static_cast<std::int64_t>(kShortText)) target = kShortText;
    char* out = shortResult();
    if (target <= static_cast<std::int64_t>(len)) return put(out, kShortText + 1, s, len);
    const std::size_t total = static_cast<std::size_t>(target);
    const std::size_t fill = total - len;
    for (std::size_t i = 0; i < total; ++i) {
        if (left)
            out[i] = i < fill ? p[i % padLen] : s[i - fill];
        else
            out[i] = i < len ? s[i] : p[(i - len) % padLen];
    }
    out[total] = '\0';
    return out;
}

}  // namespace

extern "C" {

// Byte 1..255; anything else gives an empty string.
char* Character(const ISC_LONG* code) {
    static thread_local char out[2];
    const std::int64_t c = integer(code);
    out[0] = (c >= 1 && c <= 255) ? static_cast<char>(c) : '\0';
    out[1] = '\0';
    return out;
}

char* CRLF(void) {
    static thread_local char out[3];
    out[0] = '\r';
    out[1] = '\n';
    out[2] = '\0';
    return out;
}

// The 0-based index-th word.
char* FindNthWord(const char* in, const ISC_LONG* index) {
    const char* s = text(in);
    const std::size_t len = boundedLength(s, kExpressionText);
    const std::int64_t wanted = integer(index);
    char* out = shortResult();
    out[0] = '\0';
    if (wanted < 0) return out;
    std::int64_t seen = -1;
    std::size_t i = 0;
    std::size_t begin = 0;
    while (nextWord(s, len, i, begin)) {
        if (++seen == wanted) return put(out, kShortText + 1, s + begin, i - begin);
    }
    return out;
}

// The word at 0-based byte `position` (or the next one after blanks).
char* FindWord(const char* in, const ISC_LONG* position) {
    const char* s = text(in);
    const Word w = wordAt(s, boundedLength(s, kExpressionText), integer(position));
    return put(shortResult(), kShortText + 1, s + w.begin, w.end - w.begin);
}

// The 0-based number of the word FindWord returns; -1 when there is none.
ISC_LONG FindWordIndex(const char* in, const ISC_LONG* position) {
    const char* s = text(in);
    return wordAt(s, boundedLength(s, kExpressionText), integer(position)).index;
}

// American Soundex: a letter and three digits ("Robert" -> R163). Accented
// letters count as their base letter; no letter at all gives "".
char* GenerateSndxIndex(const char* in) {
    static thread_local char out[6];
    //                          ABCDEFGHIJKLMNOPQRSTUVWXYZ
    static const char codes[] = "01230120022455012623010202";
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text(in));
    std::size_t n = 0;
    char last = 0;
    for (std::size_t i = 0; s[i] && i < kShortText + 2 && n < 4; ++i) {
        const char letter = baseLetter(s[i]);
        if (!letter) continue;
        const char code = codes[letter - 'A'];
        if (n == 0) {
            out[n++] = letter;
            last = code;
            continue;
        }
        if (letter == 'H' || letter == 'W') continue;  // they do not separate equal codes
        if (code != '0' && code != last) out[n++] = code;
        last = code;
    }
    if (n > 0)
        while (n < 4) out[n++] = '0';
    out[n] = '\0';
    return out;
}

char* Left(const char* in, const ISC_LONG* count) {
    const char* s = text(in);
    const std::int64_t n = integer(count);
    const std::size_t len = boundedLength(s, kLongText);
    return put(longResult(), kLongText + 1, s, n <= 0 ? 0 : (static_cast<std::uint64_t>(n) < len ? n : len));
}

// From 0-based `start` (leading blanks skipped), as many whole words as fit
// in `width` bytes; a word longer than the width is cut. A line feed ends the
// line early. Callers continue from start + what they consumed.
char* LineWrap(const char* in, const ISC_LONG* start, const ISC_LONG* width) {
    const char* s = text(in);
    const std::size_t len = boundedLength(s, kLongText);
    std::int64_t w = integer(width);
    if (w > static_cast<std::int64_t>(kShortText)) w = kShortText;
    char* out = shortResult();
    out[0] = '\0';
    std::int64_t p = integer(start);
    if (w <= 0 || p >= static_cast<std::int64_t>(len)) return out;
    std::size_t from = p < 0 ? 0 : static_cast<std::size_t>(p);
    while (from < len && isBlank(static_cast<unsigned char>(s[from]))) ++from;
    const std::size_t limit = static_cast<std::size_t>(w);
    std::size_t end = from;
    while (end < len && end - from < limit && s[end] != '\n') ++end;
    if (end < len && end - from == limit && s[end] != '\n' && !isBlank(static_cast<unsigned char>(s[end]))) {
        // The line would cut a word: end it at the last blank, if any.
        std::size_t cut = end;
        while (cut > from && !isBlank(static_cast<unsigned char>(s[cut - 1]))) --cut;
        if (cut > from) end = cut;
    }
    const Span t = trimmed(s + from, end - from, false, true);
    return put(out, kShortText + 1, t.begin, t.length);
}

// Blanks are spaces, tabs, carriage returns and line feeds.
char* lrTrim(const char* in) {
    return trim(in, true, true);
}

char* lTrim(const char* in) {
    return trim(in, true, false);
}

// `count` bytes from 1-based `start`; a start before 1 counts from 1.
char* Mid(const char* in, const ISC_LONG* start, const ISC_LONG* count) {
    const char* s = text(in);
    const std::size_t len = boundedLength(s, kLongText);
    std::int64_t from = integer(start) - 1;
    if (from < 0) from = 0;
    const std::int64_t n = integer(count);
    char* out = longResult();
    if (n <= 0 || from >= static_cast<std::int64_t>(len)) return put(out, kLongText + 1, "", 0);
    const std::size_t available = len - static_cast<std::size_t>(from);
    return put(out, kLongText + 1, s + from, static_cast<std::uint64_t>(n) < available ? n : available);
}

// Left-pads to `length` bytes with repetitions of `pad` (a blank if empty).
// Longer text is returned whole; lengths stop at 254.
char* PadLeft(const char* in, const char* padding, const ISC_LONG* length) {
    return pad(in, padding, length, true);
}

char* PadRight(const char* in, const char* padding, const ISC_LONG* length) {
    return pad(in, padding, length, false);
}

// First letter of every word upper case, the rest lower case. Words are runs
// of letters and digits, so "o'neil-smith" becomes "O'Neil-Smith".
char* ProperCase(const char* in) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text(in));
    char* out = longResult();
    bool inWord = false;
    std::size_t i = 0;
    for (; s[i] && i < kLongText; ++i) {
        const unsigned char c = s[i];
        out[i] = static_cast<char>(inWord ? toLower(c) : toUpper(c));
        inWord = isWordChar(c);
    }
    out[i] = '\0';
    return out;
}

char* Right(const char* in, const ISC_LONG* count) {
    const char* s = text(in);
    const std::size_t len = boundedLength(s, kLongText);
    const std::int64_t n = integer(count);
    const std::size_t take = n <= 0 ? 0 : (static_cast<std::uint64_t>(n) < len ? n : len);
    return put(longResult(), kLongText + 1, s + len - take, take);
}

char* rTrim(const char* in) {
    return trim(in, false, true);
}

ISC_LONG StringLength(const char* in) {
    return static_cast<ISC_LONG>(boundedLength(in, kExpressionText));
}

// Removes every byte of `remove` from the text.
char* StripString(const char* in, const char* remove) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text(in));
    const unsigned char* r = reinterpret_cast<const unsigned char*>(text(remove));
    bool drop[256] = {};
    for (std::size_t i = 0; r[i] && i < kLongText; ++i) drop[r[i]] = true;
    char* out = longResult();
    std::size_t n = 0;
    for (std::size_t i = 0; s[i] && i < kLongText; ++i)
        if (!drop[s[i]]) out[n++] = static_cast<char>(s[i]);
    out[n] = '\0';
    return out;
}

// Replaces every occurrence of `from` (left to right, not overlapping). The
// result stops at 1024 bytes.
char* StrReplace(const char* in, const char* from, const char* to) {
    const char* s = text(in);
    const char* f = text(from);
    const char* t = text(to);
    const std::size_t len = boundedLength(s, kLongText);
    const std::size_t fLen = boundedLength(f, kLongText);
    const std::size_t tLen = boundedLength(t, kLongText);
    char* out = longResult();
    std::size_t n = 0;
    auto append = [&](const char* p, std::size_t k) {
        if (k > kLongText - n) k = kLongText - n;
        std::memcpy(out + n, p, k);
        n += k;
    };
    std::size_t i = 0;
    while (i < len && n < kLongText) {
        if (fLen && fLen <= len - i && std::memcmp(s + i, f, fLen) == 0) {
            append(t, tLen);
            i += fLen;
        } else {
            append(s + i, 1);
            ++i;
        }
    }
    out[n] = '\0';
    return out;
}

// 0-based position of the first `find` in the text; -1 if absent or empty.
ISC_LONG SubStr(const char* in, const char* find) {
    const char* s = text(in);
    const char* f = text(find);
    const std::size_t len = boundedLength(s, kLongText);
    const std::size_t fLen = boundedLength(f, kLongText);
    if (fLen == 0 || fLen > len) return -1;
    for (std::size_t i = 0; i + fLen <= len; ++i)
        if (std::memcmp(s + i, f, fLen) == 0) return static_cast<ISC_LONG>(i);
    return -1;
}

}  // extern "C"
