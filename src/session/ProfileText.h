#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace v5::session {

// The text of a Windows-style settings file ([section] lines, key=value lines), read and
// changed as the Windows profile functions do: section and key names compare without
// regard to case; the first section and the first key of a name count; values lose
// surrounding blanks and one pair of enclosing quotes. A value that reading would change
// so is written between double quotes, so that every value reads back as it was written
// (and other readers of the format, which strip the same quotes, read it so too). A change
// touches only the line of its key, or inserts one line after the last key of the section,
// or appends a new section at the end; every other byte stays as it was (comments, blank
// lines, unknown keys, line ends, a byte-order mark).
class ProfileText {
public:
    ProfileText() = default;
    static ProfileText parse(std::string_view text);

    std::string str() const;

    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    std::string getString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // The default when the key is missing or its value is not a whole decimal integer
    // that fits an int ("12abc", "", "0x10").
    int getInt(std::string_view section, std::string_view key, int defaultValue) const;
    // Any integer other than 0 is true; the default as for getInt.
    bool getBool(std::string_view section, std::string_view key, bool defaultValue) const;
    bool hasSection(std::string_view section) const;
    // The names of the sections, in the file's order (a repeated name as often as it comes).
    std::vector<std::string> sections() const;

    // Throws std::invalid_argument for a name or value the file cannot hold so that it reads
    // back the same (line breaks; "]" in a section, "=" in a key, blanks around a name).
    void set(std::string_view section, std::string_view key, std::string_view value);
    void setInt(std::string_view section, std::string_view key, int value);
    // Removes every section of that name with its lines, up to the next section.
    void removeSection(std::string_view section);

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\n", "\r\n" or "" for a last line without one
    };

    std::optional<std::size_t> findSection(std::string_view section) const;
    std::size_t sectionEnd(std::size_t header) const;
    std::string newline() const;

    std::string bom_;
    std::vector<Line> lines_;
};

// The text written after "=" for a value: the value itself, or the value between double
// quotes when reading would otherwise lose its surrounding blanks or quotes.
std::string profileValueText(std::string_view value);

// The whole value as a decimal int, or nothing.
std::optional<int> parseProfileInt(std::string_view value);

}  // namespace v5::session
