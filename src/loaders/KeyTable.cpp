/*
 * Hashes and compares single key values for KeyTable so that a number matches by its value,
 * whatever type stores it. kindOf sorts each value into a comparison kind. keyValueHash seeds the
 * payload's hash with that kind, and sameKeyValue checks the kinds before the payloads. Callers
 * fold the hashes of several values together with addKeyHash and confirm any hash match with
 * sameKeyValue.
 */
#include "loaders/KeyTable.h"

#include <cstring>
#include <functional>

namespace v5::loaders {

using db::Value;

namespace {

// What a key value is for comparing: a whole double is an integer.
enum class KeyKind { Null, Whole, Fraction, Text, Timestamp, Blob };

// A round trip through long long keeps 3.0 unchanged, so it is whole; 3.5 becomes 3, so it is not.
bool whole(double d) {
    return d == static_cast<double>(static_cast<long long>(d));
}

KeyKind kindOf(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return KeyKind::Null;
        case Value::Type::Integer: return KeyKind::Whole;
        // A double such as 7.0 counts as Whole, so it hashes and compares as the integer 7.
        case Value::Type::Double: return whole(v.asDouble()) ? KeyKind::Whole : KeyKind::Fraction;
        case Value::Type::Text: return KeyKind::Text;
        case Value::Type::Timestamp: return KeyKind::Timestamp;
        case Value::Type::Blob: return KeyKind::Blob;
    }
    return KeyKind::Null;
}

// Integers pass as they are and whole doubles go through long long, so 7 and 7.0 both give the
// payload 7.
std::uint64_t wholeOf(const Value& v) {
    return v.type() == Value::Type::Integer ? static_cast<std::uint64_t>(v.asInt())
                                            : static_cast<std::uint64_t>(static_cast<long long>(v.asDouble()));
}

std::uint64_t bitsOf(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof d);
    return bits;
}

// Kind + 1 seeds the hash, so equal payloads of different kinds hash apart: a Null with payload 0
// and the Whole 0 differ.
std::uint64_t tagged(KeyKind kind, std::uint64_t payload) {
    return addKeyHash(static_cast<std::uint64_t>(kind) + 1, payload);
}

}  // namespace

std::uint64_t keyTextHash(std::string_view text) {
    return tagged(KeyKind::Text, std::hash<std::string_view>{}(text));
}

std::uint64_t keyValueHash(const Value& v) {
    const KeyKind kind = kindOf(v);
    switch (kind) {
        case KeyKind::Null: return tagged(kind, 0);
        case KeyKind::Whole: return tagged(kind, wholeOf(v));
        case KeyKind::Fraction: return tagged(kind, bitsOf(v.asDouble()));
        case KeyKind::Text: return keyTextHash(v.textRef());
        case KeyKind::Timestamp: {
            const db::Timestamp t = v.asTimestamp();
            std::uint64_t h = static_cast<std::uint64_t>(t.modifiedJulianDay());
            // Seconds of the day are folded in after the day number, so 10:30:05 gives 37805; the
            // fraction is folded in last.
            h = addKeyHash(h, static_cast<std::uint64_t>((t.hour * 60 + t.minute) * 60 + t.second));
            return tagged(kind, addKeyHash(h, static_cast<std::uint64_t>(t.fraction)));
        }
        case KeyKind::Blob: {
            const auto& b = v.asBytes();
            return tagged(kind, std::hash<std::string_view>{}(
                                    std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
        }
    }
    return 0;
}

bool sameKeyValue(const Value& a, const Value& b) {
    const KeyKind kind = kindOf(a);
    // Values of different kinds never match, so 7 and the text "7" are different keys.
    if (kind != kindOf(b)) return false;
    switch (kind) {
        case KeyKind::Null: return true;
        case KeyKind::Whole: return wholeOf(a) == wholeOf(b);
        // Fractions compare by the same bits they hash by, so a hash match and a comparison match
        // agree.
        case KeyKind::Fraction: return bitsOf(a.asDouble()) == bitsOf(b.asDouble());
        case KeyKind::Text: return a.textRef() == b.textRef();
        case KeyKind::Timestamp: return a.asTimestamp() == b.asTimestamp();
        case KeyKind::Blob: return a.asBytes() == b.asBytes();
    }
    return false;
}

}  // namespace v5::loaders
