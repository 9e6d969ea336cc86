// Shared helpers for the function library tests. Dates are built and read
// with the Firebird client's own conversions, independent of the library.
#pragma once

#include "FreeUDFLib.h"

#include <cstdio>
#include <ctime>
#include <ostream>
#include <string>

inline ISC_TIMESTAMP ts(int y, int m, int d, int hh = 0, int mi = 0, int ss = 0) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = hh;
    t.tm_min = mi;
    t.tm_sec = ss;
    ISC_TIMESTAMP out{};
    isc_encode_timestamp(&t, &out);
    return out;
}

// "2024-02-29 13:45:10"
inline std::string show(const ISC_TIMESTAMP* v) {
    if (!v) return "(null)";
    std::tm t{};
    isc_decode_timestamp(v, &t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

inline std::string show(const ISC_TIMESTAMP& v) {
    return show(&v);
}

// Results are copied at once, as the engine does.
inline std::string str(const char* s) {
    return s ? std::string(s) : std::string("(null)");
}

inline void PrintTo(const ISC_TIMESTAMP& v, std::ostream* os) {
    *os << show(v);
}
