// Debugging hooks and server environment.
#include "Common.h"
#include "FreeUDFLib.h"

#include <cstdlib>

using namespace udf;

extern "C" {

// The debugger output was a Windows facility; the schema still declares the
// functions, so they accept anything and report success.
ISC_LONG CloseDebuggerOutput(void) {
    return 0;
}

ISC_LONG Debug(const char*) {
    return 0;
}

ISC_LONG SetDebuggerOutput(const char*) {
    return 0;
}

// No password hashing lives here: the declaration is kept for the schema only.
char* IBPassword(const char*) {
    static thread_local char out[1];
    out[0] = '\0';
    return out;
}

// The server's temporary folder ($TMPDIR when absolute, else /tmp), with a
// trailing slash.
char* IBTempPath(void) {
    static thread_local char out[kLongText + 1];
    const char* dir = std::getenv("TMPDIR");
    std::size_t len = dir ? boundedLength(dir, kLongText) : 0;
    if (len == 0 || dir[0] != '/' || len >= kLongText - 1) {
        dir = "/tmp";
        len = 4;
    }
    put(out, sizeof out, dir, len);
    if (out[len - 1] != '/') {
        out[len] = '/';
        out[len + 1] = '\0';
    }
    return out;
}

}  // extern "C"
