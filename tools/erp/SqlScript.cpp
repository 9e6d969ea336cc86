/*
 * Splits SQL script text into statements and runs them one by one. splitSqlScript scans the text
 * once and copies quoted strings and comments whole, so a terminator inside them does not end a
 * statement. Each finished piece goes to a closure that applies SET TERM, drops settings and
 * comment-only pieces, and keeps the rest. runSqlScript then executes each kept statement in its
 * own transaction and commits it.
 */
#include "SqlScript.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace v5::erp {
namespace {

// The casts to unsigned char keep bytes above 0x7F from reaching the <cctype> functions as
// negative values, which they do not accept.
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Text without leading comments, to recognise the statement's first words.
std::string head(const std::string& statement) {
    // Skips blanks, block comments and line comments in any mix until the first other byte.
    std::size_t i = 0;
    while (i < statement.size()) {
        if (std::isspace(static_cast<unsigned char>(statement[i]))) {
            ++i;
        } else if (statement.compare(i, 2, "/*") == 0) {
            std::size_t end = statement.find("*/", i + 2);
            // An unclosed block comment consumes the rest of the text.
            i = end == std::string::npos ? statement.size() : end + 2;
        } else if (statement.compare(i, 2, "--") == 0) {
            std::size_t end = statement.find('\n', i);
            i = end == std::string::npos ? statement.size() : end + 1;
        } else {
            break;
        }
    }
    // Only 40 bytes are kept, upper-cased; that covers the prefixes the callers compare.
    return upper(statement.substr(i, 40));
}

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

std::vector<std::string> splitSqlScript(std::string_view script) {
    std::vector<std::string> out;
    std::string term = ";";
    std::string current;
    std::size_t i = 0;
    auto finish = [&] {
        std::string statement = trim(current);
        current.clear();
        if (statement.empty()) return;
        std::string h = head(statement);
        if (startsWith(h, "SET TERM")) {
            // The new terminator is whatever follows the first TERM, trimmed. "SET TERM ^" ended
            // by ";" sets "^", and "SET TERM ;" ended by "^" sets ";" again. The SET TERM
            // statement itself is ended by the terminator it replaces.
            std::size_t k = upper(statement).find("TERM") + 4;
            term = trim(std::string_view(statement).substr(k));
            if (term.empty()) throw std::runtime_error("SET TERM without a terminator");
            return;
        }
        if (startsWith(h, "SET SQL DIALECT") || startsWith(h, "SET AUTODDL")) return;
        if (h.find_first_not_of(" \t\r\n") == std::string::npos) return;  // comments only
        out.push_back(std::move(statement));
    };
    while (i < script.size()) {
        char c = script[i];
        if (c == '\'' || c == '"') {
            std::size_t end = i + 1;
            while (end < script.size()) {
                if (script[end] == c) {
                    // A doubled quote inside a string or a quoted identifier stands for one quote
                    // and does not close it, so 'it''s' is copied as one piece.
                    if (end + 1 < script.size() && script[end + 1] == c) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            if (end >= script.size()) throw std::runtime_error("unterminated string in the script");
            current.append(script.substr(i, end - i + 1));
            i = end + 1;
        } else if (script.compare(i, 2, "/*") == 0) {
            std::size_t end = script.find("*/", i + 2);
            if (end == std::string_view::npos) throw std::runtime_error("unterminated comment in the script");
            current.append(script.substr(i, end + 2 - i));
            i = end + 2;
        } else if (script.compare(i, 2, "--") == 0) {
            std::size_t end = script.find('\n', i);
            if (end == std::string_view::npos) end = script.size();
            // The newline after a line comment is left to the plain-text branch, so it stays in
            // the statement and the comment cannot swallow the next line.
            current.append(script.substr(i, end - i));
            i = end;
        } else if (script.compare(i, term.size(), term) == 0) {
            finish();
            i += term.size();
        } else {
            current.push_back(c);
            ++i;
        }
    }
    // A last statement without a terminator is still kept.
    finish();
    return out;
}

void runSqlScript(db::Connection& conn, std::string_view script) {
    for (const auto& statement : splitSqlScript(script)) {
        // Each statement already commits on its own, so COMMIT lines are skipped. The comparison
        // is exact, so a COMMIT followed by other words is executed.
        if (head(statement) == "COMMIT" || head(statement) == "COMMIT WORK") continue;
        try {
            auto tx = conn.begin();
            tx->execute(statement);
            tx->commit();
        } catch (const db::DbError& e) {
            // Only the first 400 bytes of the statement are appended to the server's message.
            throw db::DbError(std::string(e.what()) + "\nin the statement:\n" + statement.substr(0, 400), e.code(),
                              e.sqlCode());
        }
    }
}

void runSqlFile(db::Connection& conn, const std::string& path) {
    // Binary mode passes the bytes through unchanged, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    runSqlScript(conn, text.str());
}

}  // namespace v5::erp
