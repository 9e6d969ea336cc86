// Firebird statements: parameters bound into an input message shaped by the values, rows
// decoded from the output message, blobs written and read whole.
#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cstring>

#include "db/CodePage.h"
#include "db/FirebirdInternal.h"

using namespace Firebird;

namespace v5::db {

namespace fb {

namespace {

// Every statement is prepared in SQL dialect 1.
constexpr unsigned kDialect = 1;

// Dates are modified Julian days; times count units of 1/10000 second, e.g. 13:05:07 with fraction
// 25 gives ((13*60+5)*60+7)*10000+25 = 471070025.
ISC_TIMESTAMP encodeTimestamp(const Timestamp& t) {
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(t.modifiedJulianDay());
    ts.timestamp_time = static_cast<ISC_TIME>(((t.hour * 60 + t.minute) * 60 + t.second) * 10000 + t.fraction);
    return ts;
}

// Inverse of encodeTimestamp: 471070025 splits into fraction 25 and 47107 seconds, that is 7
// seconds, 5 minutes and 13 hours.
Timestamp decodeTimestamp(ISC_DATE date, ISC_TIME time) {
    Timestamp t = Timestamp::fromModifiedJulianDay(date);
    t.fraction = static_cast<int>(time % 10000);
    unsigned secs = time / 10000;
    t.second = static_cast<int>(secs % 60);
    t.minute = static_cast<int>((secs / 60) % 60);
    t.hour = static_cast<int>(secs / 3600);
    return t;
}

}  // namespace

namespace {

// A parameter slot of the input message, chosen from the declared type and the bound value.
struct Slot {
    unsigned type = SQL_NULL;
    unsigned length = 0;
    int scale = 0;
    int subType = 0;
    unsigned charSet = 0;
    // Slots compare equal only when all five fields match; any difference makes fillInput rebuild
    // the input message.
    bool operator==(const Slot&) const = default;
};

// Maps a declared parameter type to one slot per type family: unscaled integers widen to 64-bit,
// scaled integers and all floating types become doubles, CHAR and VARCHAR become VARCHAR of the
// declared length and character set, dates and times become timestamps, blobs keep their subtype,
// and anything else becomes a 64-byte VARCHAR for the server to convert. The nullable bit is
// masked off here and set again in buildInputMeta.
Slot canonicalSlot(IMessageMetadata* meta, unsigned i, ThrowStatusWrapper* st) {
    Slot s;
    unsigned type = meta->getType(st, i) & ~1u;
    int scale = meta->getScale(st, i);
    switch (type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            if (scale == 0) {
                s.type = SQL_INT64;
                s.length = 8;
            } else {
                s.type = SQL_DOUBLE;
                s.length = 8;
            }
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            s.type = SQL_DOUBLE;
            s.length = 8;
            break;
        case SQL_TEXT:
        case SQL_VARYING:
            s.type = SQL_VARYING;
            s.length = meta->getLength(st, i);
            s.charSet = meta->getCharSet(st, i);
            break;
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
            s.type = SQL_TIMESTAMP;
            s.length = sizeof(ISC_TIMESTAMP);
            break;
        case SQL_BLOB:
            s.type = SQL_BLOB;
            s.length = sizeof(ISC_QUAD);
            s.subType = meta->getSubType(st, i);
            break;
        case SQL_BOOLEAN:
            s.type = SQL_BOOLEAN;
            s.length = 1;
            break;
        default:
            s.type = SQL_VARYING;
            s.length = 64;
            break;
    }
    return s;
}

// Doubles from 64 until n is covered, capped at 32765: 100 gives 128, 64 gives 64, and 40000
// reaches 32768, clipped to 32765. Rounding up lets a slot serve somewhat longer later values.
unsigned roundedLength(std::size_t n) {
    unsigned len = 64;
    while (len < n && len < 32765) len *= 2;
    return std::min(len, 32765u);
}

}  // namespace

class FbStatement : public Statement {
public:
    // Prepares against the transaction's handle, so the transaction must be active; the SQL text
    // goes to the server in Windows-1252. declared_ holds the canonical slot of each parameter,
    // slots_ starts as a copy of it, and every parameter starts null.
    FbStatement(std::shared_ptr<TxState> tx, std::shared_ptr<AttachmentState> att, std::string_view sql)
        : tx_(std::move(tx)), att_(std::move(att)) {
        if (!tx_->tra) throw DbError("the transaction is not active");
        std::string text = utf8ToWin1252(sql);
        guarded([&] {
            Status st;
            stmt_ = att_->att->prepare(&st, tx_->tra, static_cast<unsigned>(text.size()), text.data(), kDialect,
                                       IStatement::PREPARE_PREFETCH_METADATA);
            kind_ = stmt_->getType(&st);
            declaredIn_ = stmt_->getInputMetadata(&st);
            unsigned n = declaredIn_->getCount(&st);
            declared_.resize(n);
            for (unsigned i = 0; i < n; ++i) declared_[i] = canonicalSlot(declaredIn_, i, &st);
            slots_ = declared_;
            params_.assign(n, Value{});
            setupOutput(&st);
            return 0;
        });
    }

    // The cursor is closed before the statement is freed; a failing free only releases the handle.
    ~FbStatement() override {
        closeCursor();
        if (inMeta_) inMeta_->release();
        if (outMeta_) outMeta_->release();
        if (declaredIn_) declaredIn_->release();
        if (stmt_) {
            try {
                Status st;
                stmt_->free(&st);
            } catch (const FbException&) {
                stmt_->release();
            }
        }
    }

    std::size_t paramCount() const override { return params_.size(); }

    void bind(std::size_t index, const Value& value) override {
        if (index >= params_.size())
            throw DbError("parameter " + std::to_string(index) + " out of range (the statement takes " +
                          std::to_string(params_.size()) + ")");
        params_[index] = value;
    }

    void clearBindings() override { std::fill(params_.begin(), params_.end(), Value{}); }

    std::uint64_t execute() override { return executeImpl(true); }
    void run() override { executeImpl(false); }

    // Any open cursor is closed first. A SELECT opens a new cursor and counts nothing; a statement
    // with output columns, such as EXECUTE PROCEDURE with outputs, runs with an output buffer and
    // its single row is decoded now and held for next(); any other runs plainly. Affected rows are
    // asked for only when countRows is set, so run() skips that call.
    std::uint64_t executeImpl(bool countRows) {
        closeCursor();
        if (!tx_->tra) throw DbError("the transaction is not active");
        return guarded([&]() -> std::uint64_t {
            Status st;
            fillInput(&st);
            // With no parameters there is no input metadata or buffer, so null is passed for both.
            IMessageMetadata* in = params_.empty() ? nullptr : inMeta_;
            void* inBuf = params_.empty() ? nullptr : inBuf_.data();
            if (kind_ == isc_info_sql_stmt_select || kind_ == isc_info_sql_stmt_select_for_upd) {
                cursor_ = stmt_->openCursor(&st, tx_->tra, in, inBuf, outMeta_, 0);
                return 0;
            }
            if (outMeta_ && !columns_.empty()) {
                stmt_->execute(&st, tx_->tra, in, inBuf, outMeta_, outBuf_.data());
                decodeRow(&st);
                pendingRow_ = true;
            } else {
                stmt_->execute(&st, tx_->tra, in, inBuf, nullptr, nullptr);
            }
            return countRows ? stmt_->getAffectedRecords(&st) : 0;
        });
    }

    // A row held by executeImpl is handed out first; after that the cursor is fetched, and at its
    // end it is closed so later calls answer false.
    bool next() override {
        if (pendingRow_) {
            pendingRow_ = false;
            return true;
        }
        if (!cursor_) return false;
        return guarded([&] {
            Status st;
            if (cursor_->fetchNext(&st, outBuf_.data()) == IStatus::RESULT_OK) {
                decodeRow(&st);
                return true;
            }
            closeCursor();
            return false;
        });
    }

    // Drops a held row as well as the cursor.
    void close() override {
        pendingRow_ = false;
        closeCursor();
    }

    std::size_t columnCount() const override { return columns_.size(); }
    const std::string& columnName(std::size_t i) const override { return columns_.at(i); }
    const Value& value(std::size_t i) const override { return row_.at(i); }
    Value takeValue(std::size_t i) override { return std::move(row_.at(i)); }

    // Reports the type decodeRow produces: a VARCHAR in character set 1 comes back as bytes, a
    // blob of subtype 1 as text, and booleans as integers.
    Value::Type columnType(std::size_t i) const override {
        const OutCol& c = outCols_.at(i);
        switch (c.type) {
            case SQL_INT64:
            case SQL_BOOLEAN: return Value::Type::Integer;
            case SQL_DOUBLE: return Value::Type::Double;
            case SQL_VARYING: return c.charSet == 1 ? Value::Type::Blob : Value::Type::Text;
            case SQL_TIMESTAMP:
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME: return Value::Type::Timestamp;
            case SQL_BLOB: return c.subType == 1 ? Value::Type::Text : Value::Type::Blob;
            default: return Value::Type::Null;
        }
    }

private:
    // Rewrites the server's output layout into what decodeRow reads: unscaled integers as 64-bit,
    // scaled integers as doubles with scale 0 so the server applies the scale (a NUMERIC(9,2)
    // stored as 1234 arrives as 12.34), floats as doubles, CHAR as VARCHAR so every text column
    // has a length prefix; other types are kept. Column names are the alias when non-empty, else
    // the field name, converted to UTF-8. With no output columns outMeta_ stays null.
    void setupOutput(ThrowStatusWrapper* st) {
        IMessageMetadata* out = stmt_->getOutputMetadata(st);
        unsigned n = out->getCount(st);
        if (n == 0) {
            out->release();
            return;
        }
        IMetadataBuilder* b = out->getBuilder(st);
        for (unsigned i = 0; i < n; ++i) {
            const char* alias = out->getAlias(st, i);
            columns_.push_back(win1252ToUtf8(alias && *alias ? alias : out->getField(st, i)));
            unsigned type = out->getType(st, i) & ~1u;
            int scale = out->getScale(st, i);
            switch (type) {
                case SQL_SHORT:
                case SQL_LONG:
                case SQL_INT64:
                    b->setType(st, i, scale == 0 ? SQL_INT64 : SQL_DOUBLE);
                    b->setLength(st, i, 8);
                    b->setScale(st, i, 0);
                    break;
                case SQL_FLOAT:
                case SQL_D_FLOAT:
                    b->setType(st, i, SQL_DOUBLE);
                    b->setLength(st, i, 8);
                    break;
                case SQL_TEXT: b->setType(st, i, SQL_VARYING); break;
                default: break;
            }
        }
        outMeta_ = b->getMetadata(st);
        b->release();
        out->release();
        // The buffer is sized once; each fetch overwrites it and decodeRow reads it at the offsets
        // recorded below.
        outBuf_.assign(outMeta_->getMessageLength(st), 0);
        row_.assign(n, Value{});
        for (unsigned i = 0; i < n; ++i) {
            outCols_.push_back({outMeta_->getType(st, i) & ~1u, outMeta_->getOffset(st, i),
                                outMeta_->getNullOffset(st, i), outMeta_->getSubType(st, i),
                                outMeta_->getCharSet(st, i)});
        }
    }

    // The slot a value needs: the declared one where it fits, else one shaped like the value,
    // so that the server does the conversion and reports its own errors.
    Slot slotFor(std::size_t i, const Value& v, const std::string& converted) const {
        const Slot& d = declared_[i];
        Slot s = d;
        switch (v.type()) {
            // A null keeps whatever slot is in place, so binding null never forces a rebuild.
            case Value::Type::Null: return slots_[i];
            case Value::Type::Integer:
                // Integers fit a 64-bit or boolean slot; into anything else they go as a 64-bit
                // integer and the server converts.
                if (d.type == SQL_INT64 || d.type == SQL_BOOLEAN) return d;
                return Slot{SQL_INT64, 8, 0, 0, 0};
            case Value::Type::Double:
                if (d.type == SQL_DOUBLE) return d;
                return Slot{SQL_DOUBLE, 8, 0, 0, 0};
            case Value::Type::Timestamp: return Slot{SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP), 0, 0, 0};
            case Value::Type::Text:
            case Value::Type::Blob:
                if (d.type == SQL_BLOB) return d;
                // Text fits the declared VARCHAR if its converted bytes are no longer. Otherwise a
                // rounded VARCHAR keeping the declared character set is made, unless the current
                // slot is already a VARCHAR that long with that character set: a VARCHAR(10)
                // parameter given 25 bytes gets a 64-byte slot, and a later 40-byte value reuses
                // it without a rebuild.
                if (d.type == SQL_VARYING && converted.size() <= d.length) return d;
                s = Slot{SQL_VARYING, roundedLength(converted.size()), 0, 0, d.type == SQL_VARYING ? d.charSet : 0u};
                if (slots_[i].type == SQL_VARYING && slots_[i].length >= converted.size() &&
                    slots_[i].charSet == s.charSet)
                    return slots_[i];
                return s;
        }
        return s;
    }

    // Converts each value into its bytes, picks its slot, rebuilds the input metadata and buffer
    // when any slot changed, then writes every value and null flag at the slot offsets. Text is
    // converted to Windows-1252 unless the declared parameter is in character set 1, which takes
    // the bytes unchanged; blob values are copied as raw bytes.
    void fillInput(ThrowStatusWrapper* st) {
        if (params_.empty()) return;
        converted_.resize(params_.size());
        // No input metadata yet means the first execution, which must build it.
        bool changed = !inMeta_;
        for (std::size_t i = 0; i < params_.size(); ++i) {
            const Value& v = params_[i];
            if (v.type() == Value::Type::Text) {
                converted_[i] = declared_[i].charSet == 1 /*OCTETS*/ ? v.asText() : utf8ToWin1252(v.asText());
            } else if (v.type() == Value::Type::Blob) {
                const Bytes& b = v.asBytes();
                converted_[i].assign(b.begin(), b.end());
            } else {
                converted_[i].clear();
            }
            Slot s = slotFor(i, v, converted_[i]);
            if (!(s == slots_[i])) {
                slots_[i] = s;
                changed = true;
            }
        }
        if (changed) buildInputMeta(st);
        for (std::size_t i = 0; i < params_.size(); ++i) {
            const Value& v = params_[i];
            unsigned char* data = inBuf_.data() + inOffsets_[i].first;
            short* nullFlag = reinterpret_cast<short*>(inBuf_.data() + inOffsets_[i].second);
            *nullFlag = v.isNull() ? -1 : 0;
            if (v.isNull()) continue;
            const Slot& s = slots_[i];
            switch (s.type) {
                case SQL_INT64: {
                    std::int64_t x = v.asInt();
                    std::memcpy(data, &x, 8);
                    break;
                }
                case SQL_DOUBLE: {
                    double x = v.asDouble();
                    std::memcpy(data, &x, 8);
                    break;
                }
                case SQL_BOOLEAN: data[0] = v.asInt() != 0 ? 1 : 0; break;
                case SQL_TIMESTAMP: {
                    ISC_TIMESTAMP ts = encodeTimestamp(v.asTimestamp());
                    std::memcpy(data, &ts, sizeof ts);
                    break;
                }
                case SQL_VARYING: {
                    const std::string& text =
                        converted_[i].empty() && v.type() != Value::Type::Text && v.type() != Value::Type::Blob
                            ? (converted_[i] = utf8ToWin1252(v.asText()))
                            : converted_[i];
                    // A 2-byte length prefix followed by the bytes, clipped to the slot's length.
                    auto len = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), s.length));
                    std::memcpy(data, &len, 2);
                    std::memcpy(data + 2, text.data(), len);
                    break;
                }
                // A blob parameter is first written as a new blob in this transaction; only its id
                // goes into the message.
                case SQL_BLOB: {
                    if (v.type() != Value::Type::Text && v.type() != Value::Type::Blob)
                        converted_[i] = utf8ToWin1252(v.asText());
                    ISC_QUAD id = writeBlob(st, converted_[i], s.subType);
                    std::memcpy(data, &id, sizeof id);
                    break;
                }
                default: throw DbError("unsupported parameter type " + std::to_string(s.type));
            }
        }
    }

    // Builds the input message from slots_, every type with the nullable bit set so the null
    // indicators are honoured, then allocates a zeroed buffer and records each slot's data and
    // null-indicator offsets.
    void buildInputMeta(ThrowStatusWrapper* st) {
        if (inMeta_) {
            inMeta_->release();
            inMeta_ = nullptr;
        }
        IMetadataBuilder* b = master()->getMetadataBuilder(st, static_cast<unsigned>(slots_.size()));
        for (unsigned i = 0; i < slots_.size(); ++i) {
            const Slot& s = slots_[i];
            b->setType(st, i, s.type | 1u);
            b->setLength(st, i, s.length);
            b->setScale(st, i, s.scale);
            if (s.type == SQL_BLOB) b->setSubType(st, i, s.subType);
            if (s.type == SQL_VARYING) b->setCharSet(st, i, s.charSet);
        }
        inMeta_ = b->getMetadata(st);
        b->release();
        inBuf_.assign(inMeta_->getMessageLength(st), 0);
        inOffsets_.resize(slots_.size());
        for (unsigned i = 0; i < slots_.size(); ++i)
            inOffsets_[i] = {inMeta_->getOffset(st, i), inMeta_->getNullOffset(st, i)};
    }

    // Writes the data to a new blob with the same source and target subtype, so no conversion
    // applies, in segments of at most 32768 bytes: 70000 bytes go as 32768, 32768 and 4464. A
    // failure releases the blob handle.
    ISC_QUAD writeBlob(ThrowStatusWrapper* st, const std::string& data, int subType) {
        ISC_QUAD id{};
        const unsigned char bpb[] = {isc_bpb_version1,
                                     isc_bpb_source_type,
                                     1,
                                     static_cast<unsigned char>(subType),
                                     isc_bpb_target_type,
                                     1,
                                     static_cast<unsigned char>(subType)};
        IBlob* blob = att_->att->createBlob(st, tx_->tra, &id, sizeof bpb, bpb);
        try {
            const std::size_t chunk = 32768;
            for (std::size_t p = 0; p < data.size(); p += chunk) {
                auto n = static_cast<unsigned>(std::min(chunk, data.size() - p));
                blob->putSegment(st, n, data.data() + p);
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
        return id;
    }

    // Reads a whole blob through a 65535-byte buffer; RESULT_SEGMENT marks a segment larger than
    // the buffer whose rest comes in the next call, so it appends like RESULT_OK, and any other
    // result ends the loop.
    std::string readBlob(ThrowStatusWrapper* st, ISC_QUAD id) {
        std::string out;
        IBlob* blob = att_->att->openBlob(st, tx_->tra, &id, 0, nullptr);
        try {
            char buf[65535];
            for (;;) {
                unsigned len = 0;
                int r = blob->getSegment(st, sizeof buf, buf, &len);
                if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                    out.append(buf, len);
                else
                    break;
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
        return out;
    }

    // Turns the output buffer into row_ at the offsets setupOutput recorded; a non-zero null
    // indicator gives null. Dates decode with time 0 and times with date 0, booleans become 0 or
    // 1, blobs are read whole into UTF-8 text for subtype 1 and bytes otherwise, and a VARCHAR in
    // character set 1 stays bytes.
    void decodeRow(ThrowStatusWrapper* st) {
        const unsigned char* buf = outBuf_.data();
        for (std::size_t i = 0; i < outCols_.size(); ++i) {
            const OutCol& c = outCols_[i];
            if (*reinterpret_cast<const short*>(buf + c.nullOffset) != 0) {
                row_[i] = Value{};
                continue;
            }
            const unsigned char* d = buf + c.offset;
            switch (c.type) {
                case SQL_INT64: {
                    std::int64_t x;
                    std::memcpy(&x, d, 8);
                    row_[i] = Value{static_cast<long long>(x)};
                    break;
                }
                case SQL_DOUBLE: {
                    double x;
                    std::memcpy(&x, d, 8);
                    row_[i] = Value{x};
                    break;
                }
                case SQL_VARYING: {
                    std::uint16_t len;
                    std::memcpy(&len, d, 2);
                    std::string_view raw(reinterpret_cast<const char*>(d + 2), len);
                    if (c.charSet == 1 /*OCTETS*/)
                        row_[i] = Value{Bytes(raw.begin(), raw.end())};
                    else
                        row_[i] = Value{win1252ToUtf8(raw)};
                    break;
                }
                case SQL_TIMESTAMP: {
                    ISC_TIMESTAMP ts;
                    std::memcpy(&ts, d, sizeof ts);
                    row_[i] = Value{decodeTimestamp(ts.timestamp_date, ts.timestamp_time)};
                    break;
                }
                case SQL_TYPE_DATE: {
                    ISC_DATE x;
                    std::memcpy(&x, d, sizeof x);
                    row_[i] = Value{decodeTimestamp(x, 0)};
                    break;
                }
                case SQL_TYPE_TIME: {
                    ISC_TIME x;
                    std::memcpy(&x, d, sizeof x);
                    row_[i] = Value{decodeTimestamp(0, x)};
                    break;
                }
                case SQL_BOOLEAN: row_[i] = Value{d[0] != 0 ? 1 : 0}; break;
                case SQL_BLOB: {
                    ISC_QUAD id;
                    std::memcpy(&id, d, sizeof id);
                    std::string data = readBlob(st, id);
                    if (c.subType == 1)
                        row_[i] = Value{win1252ToUtf8(data)};
                    else
                        row_[i] = Value{Bytes(data.begin(), data.end())};
                    break;
                }
                case SQL_NULL: row_[i] = Value{}; break;
                default: throw DbError("unsupported column type " + std::to_string(c.type) + " in " + columns_[i]);
            }
        }
    }

    // Called before every execution, on reaching the end of the rows, from close() and from the
    // destructor; the pointer is cleared either way.
    void closeCursor() {
        if (!cursor_) return;
        try {
            Status st;
            cursor_->close(&st);
        } catch (const FbException&) {
            cursor_->release();  // the transaction may have ended under it
        }
        cursor_ = nullptr;
    }

    // type is the rewritten output type without the nullable bit; both offsets index outBuf_.
    struct OutCol {
        unsigned type;
        unsigned offset;
        unsigned nullOffset;
        int subType;
        unsigned charSet;
    };

    std::shared_ptr<TxState> tx_;
    std::shared_ptr<AttachmentState> att_;
    IStatement* stmt_ = nullptr;
    unsigned kind_ = 0;
    IMessageMetadata* declaredIn_ = nullptr;
    // declared_ is fixed at prepare time; slots_ follows the bound values and describes inMeta_.
    std::vector<Slot> declared_, slots_;
    std::vector<Value> params_;
    // Per-parameter bytes sent for text and blob values, kept until the next execution.
    std::vector<std::string> converted_;
    IMessageMetadata* inMeta_ = nullptr;
    std::vector<unsigned char> inBuf_;
    std::vector<std::pair<unsigned, unsigned>> inOffsets_;
    IMessageMetadata* outMeta_ = nullptr;
    std::vector<unsigned char> outBuf_;
    std::vector<OutCol> outCols_;
    std::vector<std::string> columns_;
    std::vector<Value> row_;
    IResultSet* cursor_ = nullptr;
    // Set when an execution produced its single row, which next() returns once before any cursor
    // is consulted.
    bool pendingRow_ = false;
};

// Statements from prepare() go to the first attachment; they share TxState, so once the
// transaction ends they refuse to execute.
std::unique_ptr<Statement> FbTransaction::prepare(std::string_view sql) {
    return std::make_unique<FbStatement>(state_, state_->atts.front(), sql);
}

// An attachment takes part only if the very same AttachmentState is in the transaction's list,
// compared by pointer.
std::unique_ptr<Statement> FbTransaction::prepareOn(const std::shared_ptr<AttachmentState>& att, std::string_view sql) {
    if (std::find(state_->atts.begin(), state_->atts.end(), att) == state_->atts.end())
        throw DbError("the connection does not take part in this transaction");
    return std::make_unique<FbStatement>(state_, att, sql);
}

}  // namespace fb

}  // namespace v5::db
