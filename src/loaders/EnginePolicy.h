#pragma once
// What differs between the two exchange engines as far as every loader is concerned: the
// difference rule, the ACTUALIZARSN mark, how a written row is found again and how writes
// are grouped. Loader modules add their own rows (see masters/ and sales/).

#include <cstddef>
#include <string>
#include <string_view>

#include "db/Database.h"

namespace v5::loaders {

// When a difference between an exchange value T and an ERP value S of one column puts the
// exchange row into edit mode, by the exchange column's type. Binary blobs never count.
struct DifferenceRule {
    enum class Floats { Always, SourceNotNull };
    enum class Strings { Exact, IgnoringBlanks };
    enum class Others { Always, Never };

    Floats floats = Floats::Always;
    Strings strings = Strings::Exact;
    Others others = Others::Always;

    // Firebird: a float unless S is null (a price of 0 priced later counts), strings without
    // their blanks, every other type always.
    static constexpr DifferenceRule firebird() {
        return {Floats::SourceNotNull, Strings::IgnoringBlanks, Others::Always};
    }
    // SQLite: every difference.
    static constexpr DifferenceRule every() { return {}; }

    bool counts(db::Value::Type targetType, const db::Value& target, const db::Value& source) const;
};

// Equal as stored values: a null equals only a null, numbers compare as numbers whatever
// their kind, timestamps to the millisecond (what SQLite keeps), a text and a number by
// their text.
bool sameValue(const db::Value& a, const db::Value& b);

// The text with every blank (space) removed.
std::string withoutBlanks(std::string_view text);

struct EnginePolicy {
    db::Engine engine;
    bool hasActualizarSN;            // Firebird tables carry the mark, SQLite tables do not
    DifferenceRule difference;       // the engine's rule when a table has none of its own
    bool lookupWithoutBlanks;        // second search of a code without its blanks, where a loader asks
    const char* locator;             // column that finds the row read again: inside the loader's transaction
    std::size_t rowsPerBatch;        // rows written per round trip (1: at once)
    const char* notNullWithDefault;  // query: the NOT NULL columns with a default of table "?"
    const char* columnDefaults;      // query: each column of table "?" and the text of its default

    static const EnginePolicy& firebird();
    static const EnginePolicy& sqlite();
    static const EnginePolicy& of(db::Engine engine);
};

}  // namespace v5::loaders
