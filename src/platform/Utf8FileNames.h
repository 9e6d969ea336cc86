#pragma once
// File names on this system are UTF-8 bytes, and the Firebird client library converts a
// database path from the character set of the process's locale before it reaches the
// server. A program that never sets its locale runs in "C" (plain ASCII), where every
// path with "ñ" or "€" in it is refused ("Cannot transliterate character between
// character sets"); so is one started with LANG=C. Each program calls this once at start,
// after anything else that sets the locale (QApplication does).

namespace v5::platform {

// Makes the process's character type (LC_CTYPE) UTF-8 when it is not already; false when
// no UTF-8 locale is available.
bool useUtf8FileNames();

}  // namespace v5::platform
