/*
 * Packs each row as a varint count of its values followed by one tagged value per column, built in
 * scratch_ and then copied whole into the current chunk; rows_ keeps where each encoding starts,
 * and decode walks the same bytes back into Values. Chunks are only added, so a row's pointer
 * stays valid until clear(), and replace() only redirects it. HeldRows and PackedSource show
 * either kind of rows to a merge as one SourceRows.
 */
#include "loaders/PackedRows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace v5::loaders {

using db::Value;

namespace {

// A chunk holds at least this many bytes; a row larger than that gets a chunk of its own size.
constexpr std::size_t kChunk = 1 << 20;

// Seven bits a byte, lowest first, with the high bit set on every byte but the last: 300 is
// written as 0xAC 0x02, anything below 128 as one byte.
void putVarint(std::vector<unsigned char>& out, std::uint64_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<unsigned char>(n | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<unsigned char>(n));
}

std::uint64_t getVarint(PackedRows::Encoded& p) {
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return n;
    }
}

// Small negative numbers become small unsigned ones, keeping their varints short: 0, -1, 1, -2 map
// to 0, 1, 2, 3.
std::uint64_t zigzag(std::int64_t n) {
    return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}
std::int64_t unzigzag(std::uint64_t n) {
    return static_cast<std::int64_t>(n >> 1) ^ -static_cast<std::int64_t>(n & 1);
}

void putBytes(std::vector<unsigned char>& out, const void* data, std::size_t size) {
    putVarint(out, size);
    const auto* b = static_cast<const unsigned char*>(data);
    out.insert(out.end(), b, b + size);
}

// The type tag tells getValue how the rest is read: a double is its eight bytes as they lie in
// memory, a timestamp seven zigzag varints, a text or blob its length and then its bytes.
void putValue(std::vector<unsigned char>& out, const Value& v) {
    out.push_back(static_cast<unsigned char>(v.type()));
    switch (v.type()) {
        case Value::Type::Null: break;
        case Value::Type::Integer: putVarint(out, zigzag(v.asInt())); break;
        case Value::Type::Double: {
            const double d = v.asDouble();
            unsigned char b[sizeof d];
            std::memcpy(b, &d, sizeof d);
            out.insert(out.end(), b, b + sizeof d);
            break;
        }
        case Value::Type::Text: putBytes(out, v.textRef().data(), v.textRef().size()); break;
        case Value::Type::Timestamp: {
            const db::Timestamp t = v.asTimestamp();
            for (int part : {t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction})
                putVarint(out, zigzag(part));
            break;
        }
        case Value::Type::Blob: putBytes(out, v.asBytes().data(), v.asBytes().size()); break;
    }
}

void getValue(PackedRows::Encoded& p, Value& out) {
    const auto type = static_cast<Value::Type>(*p++);
    switch (type) {
        case Value::Type::Null: out = Value{}; break;
        case Value::Type::Integer: out = Value(static_cast<long long>(unzigzag(getVarint(p)))); break;
        case Value::Type::Double: {
            double d;
            std::memcpy(&d, p, sizeof d);
            p += sizeof d;
            out = Value(d);
            break;
        }
        case Value::Type::Text: {
            const std::size_t size = getVarint(p);
            out.setText(std::string_view(reinterpret_cast<const char*>(p), size));
            p += size;
            break;
        }
        case Value::Type::Timestamp: {
            int part[7];
            for (int& x : part) x = static_cast<int>(unzigzag(getVarint(p)));
            out = Value(db::Timestamp{part[0], part[1], part[2], part[3], part[4], part[5], part[6]});
            break;
        }
        case Value::Type::Blob: {
            const std::size_t size = getVarint(p);
            out = Value(db::Bytes(p, p + size));
            p += size;
            break;
        }
    }
}

}  // namespace

// Only a lone chunk of the standard size is kept and written over from its start; anything else is
// freed. Either way, no Encoded handed out earlier may be read again.
void PackedRows::clear() {
    rows_.clear();
    width_ = SIZE_MAX;
    if (chunks_.size() > 1 || chunkSize_ != kChunk) {
        chunks_.clear();
        chunkSize_ = 0;
    }
    used_ = 0;
}

// A row that does not fit in what is left of the last chunk starts a new one, and that leftover
// stays unused.
unsigned char* PackedRows::room(std::size_t bytes) {
    if (chunks_.empty() || used_ + bytes > chunkSize_) {
        chunkSize_ = std::max(kChunk, bytes);
        // Not zeroed: a chunk's pages become resident only as rows fill them.
        chunks_.emplace_back(new unsigned char[chunkSize_]);
        used_ = 0;
    }
    unsigned char* at = chunks_.back().get() + used_;
    used_ += bytes;
    return at;
}

PackedRows::Encoded PackedRows::encode(const Value* values, std::size_t count) {
    scratch_.clear();
    putVarint(scratch_, count);
    for (std::size_t i = 0; i < count; ++i) putValue(scratch_, values[i]);
    // width_ keeps the smallest count so far, which width() reports as the columns every row has
    // at least.
    width_ = std::min(width_, count);
    unsigned char* at = room(scratch_.size());
    std::memcpy(at, scratch_.data(), scratch_.size());
    return at;
}

void PackedRows::appendFrom(const db::Statement& st, std::size_t first, std::size_t count) {
    scratch_.clear();
    putVarint(scratch_, count);
    for (std::size_t i = 0; i < count; ++i) putValue(scratch_, st.value(first + i));
    width_ = std::min(width_, count);
    unsigned char* at = room(scratch_.size());
    std::memcpy(at, scratch_.data(), scratch_.size());
    rows_.push_back(at);
}

// The old encoding stays where it was, so handing the returned pointer to restore() undoes the
// write.
PackedRows::Encoded PackedRows::replace(std::size_t n, const std::vector<Value>& values) {
    const Encoded previous = rows_[n];
    rows_[n] = encode(values.data(), values.size());
    return previous;
}

// A smaller count decodes only that prefix and leaves a larger out as it is, its later entries
// untouched: a 5-value row with count 2 rewrites only out[0] and out[1]. A count at or above the
// row's values resizes out to exactly them.
void PackedRows::decode(std::size_t n, std::vector<Value>& out, std::size_t count) const {
    Encoded p = rows_[n];
    const std::size_t all = getVarint(p);
    if (count >= all)
        out.resize(count = all);
    else if (out.size() < count)
        out.resize(count);
    for (std::size_t i = 0; i < count; ++i) getValue(p, out[i]);
}

PackedRows PackedRows::query(db::Transaction& tx, std::string_view sql, const std::vector<Value>& params) {
    PackedRows rows;
    rows.appendQuery(tx, sql, params);
    return rows;
}

// Names come from the first query only.
void PackedRows::appendQuery(db::Transaction& tx, std::string_view sql, const std::vector<Value>& params) {
    auto st = tx.prepare(sql);
    st->execute(params);
    const std::size_t columns = st->columnCount();
    if (!names_) {
        auto names = std::make_shared<db::ColumnNames>();
        for (std::size_t i = 0; i < columns; ++i) names->push_back(st->columnName(i));
        names_ = std::move(names);
    }
    while (st->next()) appendFrom(*st, 0, columns);
}

std::size_t HeldRows::width() const {
    std::size_t w = SIZE_MAX;
    for (const auto& r : rows_) w = std::min(w, r.size());
    return rows_.empty() ? 0 : w;
}

std::size_t PackedSource::width() const {
    return rows_.width();
}

// scratch is overwritten by each call, so the row returned lasts only until the next call with the
// same scratch.
const db::Row& PackedSource::row(std::size_t n, db::Row& scratch) const {
    rows_.decode(n, scratch.values);
    if (!scratch.names) scratch.names = rows_.names();
    return scratch;
}

}  // namespace v5::loaders
