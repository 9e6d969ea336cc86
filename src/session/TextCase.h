#pragma once

#include <string>
#include <string_view>

namespace v5::session {

// Upper case of UTF-8 text as Windows gives it for the names this program meets: names
// come from ERP databases in the Windows-1252 code page, so the letters of that code page
// are mapped (ASCII, accented Latin-1 letters, š ž œ ÿ); everything else, including bytes
// that are not UTF-8, is kept as it is.
std::string upperCase(std::string_view text);

// Equal after upperCase, as the settings file compares section and key names.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace v5::session
