#include "platform/Utf8FileNames.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace v5::platform {

namespace {

bool utf8Now() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

bool useUtf8FileNames() {
    if (utf8Now()) return true;
    // The environment's own choice first, when it is UTF-8; else the one every glibc has.
    if (std::setlocale(LC_CTYPE, "") && utf8Now()) return true;
    return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && utf8Now();
}

}  // namespace v5::platform
