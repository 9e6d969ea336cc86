// Formatted person names and regular-expression checks.
#include "Common.h"
#include "FreeUDFLib.h"

#include <regex.h>

using namespace udf;

namespace {

constexpr std::size_t kNameText = 256;

bool isPlaceholder(unsigned char c) {
    switch (toUpper(c)) {
        case 'F':
        case 'M':
        case 'I':
        case 'L':
        case 'S': return true;
        default: return false;
    }
}

// Every '%' starts %F %M %I %L %S or %%, and at least one name part is used.
bool validFormat(const char* format) {
    const std::size_t len = boundedLength(format, kNameText);
    bool anyPart = false;
    for (std::size_t i = 0; i < len; ++i) {
        if (format[i] != '%') continue;
        if (++i == len) return false;
        const unsigned char c = static_cast<unsigned char>(format[i]);
        if (isPlaceholder(c))
            anyPart = true;
        else if (c != '%')
            return false;
    }
    return anyPart;
}

// A name part without its surrounding blanks (CHAR columns arrive padded).
struct Part {
    const char* begin;
    std::size_t length;
};

Part part(const char* s) {
    s = text(s);
    std::size_t len = boundedLength(s, kNameText);
    std::size_t b = 0;
    while (b < len && isBlank(static_cast<unsigned char>(s[b]))) ++b;
    while (len > b && isBlank(static_cast<unsigned char>(s[len - 1]))) --len;
    return Part{s + b, len - b};
}

class Regex {
public:
    explicit Regex(const char* pattern) : ok_(regcomp(&re_, text(pattern), REG_EXTENDED) == 0) {}
    ~Regex() {
        if (ok_) regfree(&re_);
    }
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool ok() const { return ok_; }

    bool matchesWhole(const char* s) const {
        regmatch_t m;
        // POSIX matching is leftmost-longest, so a whole match shows as [0, len).
        return regexec(&re_, s, 1, &m, 0) == 0 && m.rm_so == 0 && static_cast<std::size_t>(m.rm_eo) == std::strlen(s);
    }

private:
    regex_t re_;
    bool ok_;
};

}  // namespace

extern "C" {

// Fills %F (first name), %M (middle name), %I (middle initial; the middle
// name's first letter when empty), %L (last name), %S (suffix) and %% into
// the format. Missing parts leave no doubled blanks and no dangling commas.
// An invalid format gives "".
char* GenerateFormattedName(const char* format, const char* first, const char* middle, const char* initial,
                            const char* last, const char* suffix) {
    static thread_local char out[kNameText + 1];
    out[0] = '\0';
    const char* f = text(format);
    if (!validFormat(f)) return out;
    Part initialPart = part(initial);
    const Part middlePart = part(middle);
    if (initialPart.length == 0 && middlePart.length > 0) initialPart = Part{middlePart.begin, 1};

    char raw[4 * kNameText];
    std::size_t n = 0;
    auto append = [&](const char* p, std::size_t k) {
        if (k > sizeof raw - 1 - n) k = sizeof raw - 1 - n;
        std::memcpy(raw + n, p, k);
        n += k;
    };
    const std::size_t len = boundedLength(f, kNameText);
    for (std::size_t i = 0; i < len; ++i) {
        if (f[i] != '%') {
            append(f + i, 1);
            continue;
        }
        Part p{"%", 1};
        switch (toUpper(static_cast<unsigned char>(f[++i]))) {
            case 'F': p = part(first); break;
            case 'M': p = middlePart; break;
            case 'I': p = initialPart; break;
            case 'L': p = part(last); break;
            case 'S': p = part(suffix); break;
            default: break;
        }
        append(p.begin, p.length);
    }

    // Tidy up: one blank between words, no blank before a comma, no comma
    // at either end, no empty ", ," from a missing part.
    std::size_t m = 0;
    for (std::size_t i = 0; i < n && m < kNameText; ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (isBlank(c)) {
            if (m > 0 && out[m - 1] != ' ') out[m++] = ' ';
            continue;
        }
        if (c == ',') {
            while (m > 0 && out[m - 1] == ' ') --m;
            if (m == 0 || out[m - 1] == ',') continue;
        }
        out[m++] = static_cast<char>(c);
    }
    while (m > 0 && (out[m - 1] == ' ' || out[m - 1] == ',')) --m;
    out[m] = '\0';
    return out;
}

ISC_LONG ValidateNameFormat(const char* format) {
    return validFormat(text(format)) ? 1 : 0;
}

// 1 when the pattern is a valid POSIX extended regular expression.
ISC_LONG ValidateRegularExpression(const char* pattern) {
    return Regex(pattern).ok() ? 1 : 0;
}

// 1 when the whole text matches the POSIX extended pattern, 0 when it does
// not, -1 when the pattern is invalid.
ISC_LONG ValidateStringInRE(const char* in, const char* pattern) {
    const Regex re(pattern);
    if (!re.ok()) return -1;
    return re.matchesWhole(text(in)) ? 1 : 0;
}

}  // extern "C"
