#pragma once
// Blanks trimmed off text, for every layer (header only, standard C++ only). Three kinds,
// kept apart because their callers rely on the difference: fixed-length text read from a
// database loses only its trailing spaces (the padding); typed values lose spaces and tabs
// at both ends; declarations read back from the system tables lose line ends too.

#include <string>
#include <string_view>

namespace v5::util {

// Without the trailing spaces that pad fixed-length (CHAR) text; leading ones are data.
inline std::string trimmedTrailingSpaces(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Without spaces and tabs at either end. A view into s.
inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Without spaces, tabs, carriage returns and line feeds at either end. A view into s.
inline std::string_view trimmedWhitespace(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace v5::util
