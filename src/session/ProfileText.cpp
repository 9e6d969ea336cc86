/*
 * Holds a settings file as a list of lines, each split into its text and its line end, plus any
 * leading utf8Bom, so str() rebuilds the input byte for byte. Lines are classified on demand:
 * sectionOf for headers, keyOf for key lines, isComment for ';' or '#' lines. Nothing is cached,
 * so each lookup scans lines_ from the top through findSection and sectionEnd. set checks the
 * names and the value, then rewrites the first matching key, inserts after the section's last key,
 * or appends a new section.
 */
#include "session/ProfileText.h"

#include "session/TextCase.h"
#include "util/Text.h"

#include <charconv>
#include <stdexcept>

namespace v5::session {

namespace {

using util::trimmed;

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

// Any line that starts with '[' after trimming is a header. The name runs to the first ']', or to
// the end when there is none, and is then trimmed: "[ Conexion ] ;x" gives "Conexion" and "[Abc"
// gives "Abc".
std::optional<std::string_view> sectionOf(std::string_view line) {
    auto t = trimmed(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    auto name = t.substr(1);
    if (auto close = name.find(']'); close != std::string_view::npos) name = name.substr(0, close);
    return trimmed(name);
}

bool isComment(std::string_view t) {
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

// The key of a key line and the position just after its "=".
std::optional<std::pair<std::string_view, std::size_t>> keyOf(std::string_view line) {
    auto t = trimmed(line);
    if (t.empty() || t.front() == '[' || isComment(t)) return std::nullopt;
    // The '=' is searched in the untrimmed line so the returned position indexes the line itself.
    // The first '=' splits, so "a=b=c" has key "a" and value "b=c".
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto key = trimmed(line.substr(0, eq));
    // A line such as "=x" has no key, so get ignores it and set never matches it.
    if (key.empty()) return std::nullopt;
    return std::pair{key, eq + 1};
}

// At least two characters are required so a lone quote is not taken as a pair, and both ends must
// be the same quote, so "'x\"" is not enclosed.
bool enclosedInQuotes(std::string_view v) {
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

std::string valueOf(std::string_view line, std::size_t valueStart) {
    auto v = trimmed(line.substr(valueStart));
    // Trimming happens first and only one pair is stripped, so a value text of ' "a b" ' reads as
    // a b.
    if (enclosedInQuotes(v)) v = v.substr(1, v.size() - 2);
    return std::string(v);
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Lookup trims names, so a name with a line break, a forbidden character, or blanks at either end
// would not read back, and is refused.
void checkName(std::string_view what, std::string_view name, std::string_view forbidden) {
    if (name.empty() || hasLineBreak(name) || name.find_first_of(forbidden) != std::string_view::npos ||
        trimmed(name) != name)
        throw std::invalid_argument("settings file: invalid " + std::string(what) + " name \"" + std::string(name) +
                                    "\"");
}

}  // namespace

std::string profileValueText(std::string_view value) {
    // For example, " x" is written as "\" x\"", and "'a'" is written inside double quotes so that
    // valueOf strips back to 'a'.
    if (trimmed(value) != value || enclosedInQuotes(value)) return "\"" + std::string(value) + "\"";
    return std::string(value);
}

std::optional<int> parseProfileInt(std::string_view value) {
    auto v = trimmed(value);
    // from_chars rejects '+', so it is removed here; "+" alone leaves an empty string and gives
    // nothing.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    int result = 0;
    auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), result, 10);
    // The whole text must be consumed, so "12abc" gives nothing, and a value out of int range also
    // gives nothing.
    if (error != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return result;
}

ProfileText ProfileText::parse(std::string_view text) {
    ProfileText p;
    // The mark is kept apart so lines_ holds only text, and str() writes the mark back first.
    if (text.starts_with(utf8Bom)) {
        p.bom_ = utf8Bom;
        text.remove_prefix(utf8Bom.size());
    }
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl);
        // A last line without '\n' keeps an empty end, so "a\r\nb" gives ("a", "\r\n") and ("b",
        // "").
        std::string end = nl == std::string_view::npos ? "" : "\n";
        if (!end.empty() && line.ends_with('\r')) {
            line.remove_suffix(1);
            end = "\r\n";
        }
        p.lines_.push_back({std::string(line), end});
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return p;
}

std::string ProfileText::str() const {
    std::string s = bom_;
    for (const auto& l : lines_) s += l.text + l.end;
    return s;
}

std::string ProfileText::newline() const {
    // New lines follow the file's own convention; a new file is ours, so Linux line ends.
    for (const auto& l : lines_)
        if (!l.end.empty()) return l.end;
    return "\n";
}

// Returns the first header that matches regardless of case; later sections with the same name are
// never found here.
std::optional<std::size_t> ProfileText::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (auto name = sectionOf(lines_[i].text); name && equalsIgnoreCase(*name, section)) return i;
    return std::nullopt;
}

// The index just past the section's last line, which is the next header or lines_.size(). Comments
// and blank lines before the next header belong to this section.
std::size_t ProfileText::sectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && !sectionOf(lines_[i].text)) ++i;
    return i;
}

bool ProfileText::hasSection(std::string_view section) const {
    return findSection(section).has_value();
}

std::vector<std::string> ProfileText::sections() const {
    std::vector<std::string> names;
    for (const auto& l : lines_)
        if (auto name = sectionOf(l.text)) names.emplace_back(*name);
    return names;
}

void ProfileText::removeSection(std::string_view section) {
    // Each pass erases the first remaining match with its body and searches again, so every
    // duplicate goes, and no index outlives an erase.
    while (auto header = findSection(section))
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd(*header)));
}

std::optional<std::string> ProfileText::get(std::string_view section, std::string_view key) const {
    auto header = findSection(section);
    if (!header) return std::nullopt;
    // Only the first matching section is searched, and its first matching key wins.
    for (std::size_t i = *header + 1, end = sectionEnd(*header); i < end; ++i)
        if (auto k = keyOf(lines_[i].text); k && equalsIgnoreCase(k->first, key))
            return valueOf(lines_[i].text, k->second);
    return std::nullopt;
}

std::string ProfileText::getString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    auto v = get(section, key);
    return v ? *v : std::string(defaultValue);
}

int ProfileText::getInt(std::string_view section, std::string_view key, int defaultValue) const {
    auto v = get(section, key);
    if (!v) return defaultValue;
    return parseProfileInt(*v).value_or(defaultValue);
}

bool ProfileText::getBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Goes through getInt, so "true" gives the default while "2" or "-1" give true.
    return getInt(section, key, defaultValue ? 1 : 0) != 0;
}

void ProfileText::set(std::string_view section, std::string_view key, std::string_view value) {
    checkName("section", section, "]");
    checkName("key", key, "=");
    // A key beginning with '[' or a comment sign would read back as a header or a comment.
    if (key.front() == '[' || isComment(key))
        throw std::invalid_argument("settings file: invalid key name \"" + std::string(key) + "\"");
    if (hasLineBreak(value))
        throw std::invalid_argument("settings file: the value of " + std::string(key) + " holds a line break");

    const std::string text = profileValueText(value);
    std::string line = std::string(key) + "=" + text;
    auto header = findSection(section);
    if (!header) {
        // For example, "[A]\nx=1" with no final newline becomes "[A]\nx=1\n\n[B]\ny=2\n": the last
        // line gets an end, and a blank separator line is added when the last line is not blank.
        if (!lines_.empty()) {
            if (lines_.back().end.empty()) lines_.back().end = newline();
            if (!trimmed(lines_.back().text).empty()) lines_.push_back({"", newline()});
        }
        std::string nl = newline();
        lines_.push_back({"[" + std::string(section) + "]", nl});
        lines_.push_back({line, nl});
        return;
    }

    std::size_t end = sectionEnd(*header);
    std::size_t insertAfter = *header;
    // insertAfter follows the last key line, so comments or blanks at the end of the section stay
    // after the new key. When the section has no keys, the new key goes right after the header.
    for (std::size_t i = *header + 1; i < end; ++i) {
        auto k = keyOf(lines_[i].text);
        if (!k) continue;
        if (equalsIgnoreCase(k->first, key)) {
            // Keep the line's own spelling of the key and its spacing up to "=".
            lines_[i].text = lines_[i].text.substr(0, k->second) + text;
            return;
        }
        insertAfter = i;
    }
    // Without this, a new key inserted after an unterminated last line would be joined onto that
    // line's text.
    if (lines_[insertAfter].end.empty()) lines_[insertAfter].end = newline();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1, Line{line, newline()});
}

void ProfileText::setInt(std::string_view section, std::string_view key, int value) {
    set(section, key, std::to_string(value));
}

}  // namespace v5::session
