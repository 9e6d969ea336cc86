#pragma once
// Firebird files here store Windows-1252 bytes (character set NONE); the program works in
// UTF-8. Every text crossing that boundary goes through these two functions.

#include <string>
#include <string_view>

namespace v5::db {

// Strict: a character that Windows-1252 cannot hold throws DbError, never becomes "?".
std::string utf8ToWin1252(std::string_view utf8);
// Every byte has a meaning; the five bytes Windows-1252 leaves undefined map to the
// matching C1 control characters, so that any stored text reads back and round-trips.
std::string win1252ToUtf8(std::string_view bytes);

}  // namespace v5::db
