/*
 * Implements the Database.h interfaces over the Firebird object API in dialect 1. A connection
 * owns a shared AttachmentState. A transaction holds a TxState listing one attachment, or several
 * joined through the DTC, and each statement keeps both alive through shared pointers. Statements
 * move values between Value and Firebird messages: text passes through CodePage, numbers are
 * widened to 64-bit integers or doubles, and input metadata is rebuilt only when a bound value
 * needs a differently shaped slot. API calls run inside guarded(), which turns FbException into
 * DbError, while destructors release handles instead of throwing.
 */
#include "db/Firebird.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "db/CodePage.h"

using namespace Firebird;

namespace v5::db {

namespace fb {

namespace {

// The dialect for every prepare; makeDpb also attaches with SQL dialect 1, so the two agree.
constexpr unsigned kDialect = 1;

IMaster* master() {
    // A function-local static, fetched once with thread-safe initialisation.
    static IMaster* m = fb_get_master_interface();
    return m;
}

// One status wrapper per call site; FbException carries the errors.
struct Status {
    // Each call site gets a fresh IStatus, and the wrapper throws FbException as soon as a call
    // reports an error. The destructor disposes the status, and operator& lets `&st` hand the
    // wrapper pointer to API calls.
    ThrowStatusWrapper w{master()->getStatus()};
    ~Status() { w.dispose(); }
    ThrowStatusWrapper* operator&() { return &w; }
};

// Uses the same lead-byte rule as CodePage's decoder; here it only decides whether a server
// message needs converting from Windows-1252.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

[[noreturn]] void raise(const FbException& e) {
    char buf[4096];
    master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    const ISC_STATUS* errors = e.getStatus()->getErrors();
    // Keeps the first gds code when the vector starts with one, and otherwise 0; the SQLCODE is
    // derived from the whole vector.
    long code = (errors && errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
    long sqlCode = errors ? isc_sqlcode(errors) : 0;
    // The server sends its own texts in UTF-8; pieces taken from stored data may be 8-bit.
    std::string text = isValidUtf8(buf) ? std::string(buf) : win1252ToUtf8(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The error carries the formatted text without trailing newlines or spaces, together with both
    // codes, so that callers can branch on the codes.
    throw DbError(text, code, sqlCode);
}

// Returns whatever f returns. raise() is noreturn, so the catch branch never falls through without
// a value.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const FbException& e) {
        raise(e);
    }
}

// Accepts at most 31 characters: a letter, then letters, digits, '_' or '$'. Names checked here
// are spliced into SQL text, where parameters cannot stand. For example, "gen_fact" passes while
// "1x" and "a b" do not.
bool plainIdentifier(std::string_view s) {
    if (s.empty() || s.size() > 31 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; });
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The order is version, access mode, isolation (concurrency for snapshot, or read committed with
// its record-version choice), then wait mode.
std::vector<unsigned char> makeTpb(const TxOptions& o) {
    std::vector<unsigned char> tpb{isc_tpb_version3};
    tpb.push_back(o.readOnly ? isc_tpb_read : isc_tpb_write);
    if (o.isolation == TxOptions::Isolation::Snapshot) {
        tpb.push_back(isc_tpb_concurrency);
    } else {
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(o.recordVersion ? isc_tpb_rec_version : isc_tpb_no_rec_version);
    }
    tpb.push_back(o.wait ? isc_tpb_wait : isc_tpb_nowait);
    return tpb;
}

ISC_TIMESTAMP encodeTimestamp(const Timestamp& t) {
    ISC_TIMESTAMP ts;
    // The ISC_DATE day number is taken as a modified Julian day; decodeTimestamp does the reverse.
    ts.timestamp_date = static_cast<ISC_DATE>(t.modifiedJulianDay());
    // ISC_TIME counts ten-thousandths of a second since midnight. For example, 13:05:07 with
    // fraction 25 gives ((13*60+5)*60+7)*10000+25 = 471070025.
    ts.timestamp_time = static_cast<ISC_TIME>(((t.hour * 60 + t.minute) * 60 + t.second) * 10000 + t.fraction);
    return ts;
}

Timestamp decodeTimestamp(ISC_DATE date, ISC_TIME time) {
    Timestamp t = Timestamp::fromModifiedJulianDay(date);
    // The reverse of encodeTimestamp: 471070025 gives fraction 25 and 47107 seconds, that is
    // second 7, minute 785 % 60 = 5 and hour 13.
    t.fraction = static_cast<int>(time % 10000);
    unsigned secs = time / 10000;
    t.second = static_cast<int>(secs % 60);
    t.minute = static_cast<int>((secs / 60) % 60);
    t.hour = static_cast<int>(secs / 3600);
    return t;
}

}  // namespace

// Shared by the connection, its transactions and their statements, so the attachment outlives
// whichever of them goes first. att is null once detached or dropped. procedures caches
// ProcedureInfo for this attachment, keyed by upper-case name.
struct AttachmentState {
    IAttachment* att = nullptr;
    std::map<std::string, std::shared_ptr<const ProcedureInfo>> procedures;

    // Detaches if still attached; if the detach fails, the handle is only released, so destruction
    // never throws.
    ~AttachmentState() {
        if (!att) return;
        try {
            Status st;
            att->detach(&st);
        } catch (const FbException&) {
            att->release();
        }
    }
};

// tra is null whenever the transaction is not active. atts lists the attachments taking part, and
// the first of them receives prepare().
struct TxState {
    ITransaction* tra = nullptr;
    std::vector<std::shared_ptr<AttachmentState>> atts;
    TxOptions options;
};

namespace {

// A parameter slot of the input message, chosen from the declared type and the bound value.
struct Slot {
    unsigned type = SQL_NULL;
    unsigned length = 0;
    int scale = 0;
    int subType = 0;
    unsigned charSet = 0;
    // Compares every field; fillInput uses it to tell whether a parameter's slot changed and the
    // input metadata must be rebuilt.
    bool operator==(const Slot&) const = default;
};

// Reduces the declared parameter type to the few shapes fillInput writes: unscaled integers to
// INT64, scaled ones and all floats to DOUBLE, CHAR/VARCHAR to VARYING with the declared length
// and character set, dates and times to TIMESTAMP, and blobs keeping their subtype. Anything else
// becomes a 64-byte VARYING. The `& ~1u` clears the nullable bit.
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

// Grows from 64 by doubling up to the first size at least n, capped at 32765. For example, n = 100
// gives 128 and n = 5000 gives 8192. Texts of nearby lengths therefore share one slot, and the
// metadata is not rebuilt for each of them.
unsigned roundedLength(std::size_t n) {
    unsigned len = 64;
    while (len < n && len < 32765) len *= 2;
    return std::min(len, 32765u);
}

}  // namespace

class FbTransaction;

class FbStatement : public Statement {
public:
    // The SQL is converted to Windows-1252 before preparing. Preparing needs an active
    // transaction, and the attachment must be one the transaction spans.
    FbStatement(std::shared_ptr<TxState> tx, std::shared_ptr<AttachmentState> att, std::string_view sql)
        : tx_(std::move(tx)), att_(std::move(att)) {
        if (!tx_->tra) throw DbError("the transaction is not active");
        std::string text = utf8ToWin1252(sql);
        guarded([&] {
            Status st;
            // Besides the statement, prepare fetches its metadata, which the calls below read.
            stmt_ = att_->att->prepare(&st, tx_->tra, static_cast<unsigned>(text.size()), text.data(), kDialect,
                                       IStatement::PREPARE_PREFETCH_METADATA);
            kind_ = stmt_->getType(&st);
            declaredIn_ = stmt_->getInputMetadata(&st);
            unsigned n = declaredIn_->getCount(&st);
            declared_.resize(n);
            for (unsigned i = 0; i < n; ++i) declared_[i] = canonicalSlot(declaredIn_, i, &st);
            // Until a value needs otherwise, the live slots equal the declared ones; every
            // parameter starts as null.
            slots_ = declared_;
            params_.assign(n, Value{});
            setupOutput(&st);
            return 0;
        });
    }

    // Closes the cursor before freeing the statement that owns it. If the free fails, the handle
    // is only released.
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

    // Only stores the value; the text conversion and the choice of slot happen at execution, in
    // fillInput.
    void bind(std::size_t index, const Value& value) override {
        if (index >= params_.size())
            throw DbError("parameter " + std::to_string(index) + " out of range (the statement takes " +
                          std::to_string(params_.size()) + ")");
        params_[index] = value;
    }

    void clearBindings() override { std::fill(params_.begin(), params_.end(), Value{}); }

    std::uint64_t execute() override { return executeImpl(true); }
    void run() override { executeImpl(false); }

    // Closes any earlier cursor so that executing again starts afresh. A select opens a cursor and
    // returns 0. A statement with outputs, such as EXECUTE PROCEDURE, delivers its single row at
    // once, which next() then hands out. countRows decides whether the round trip for the
    // affected-row count is paid.
    std::uint64_t executeImpl(bool countRows) {
        closeCursor();
        if (!tx_->tra) throw DbError("the transaction is not active");
        return guarded([&]() -> std::uint64_t {
            Status st;
            fillInput(&st);
            // Without parameters no input message is sent at all.
            IMessageMetadata* in = params_.empty() ? nullptr : inMeta_;
            void* inBuf = params_.empty() ? nullptr : inBuf_.data();
            if (kind_ == isc_info_sql_stmt_select || kind_ == isc_info_sql_stmt_select_for_upd) {
                cursor_ = stmt_->openCursor(&st, tx_->tra, in, inBuf, outMeta_, 0);
                return 0;
            }
            if (outMeta_ && !columns_.empty()) {
                stmt_->execute(&st, tx_->tra, in, inBuf, outMeta_, outBuf_.data());
                decodeRow(&st);
                // Lets the first next() report the row that execute already decoded into row_.
                pendingRow_ = true;
            } else {
                stmt_->execute(&st, tx_->tra, in, inBuf, nullptr, nullptr);
            }
            return countRows ? stmt_->getAffectedRecords(&st) : 0;
        });
    }

    // The pending row comes first, then cursor fetches. At the end the cursor is closed, so every
    // later next() returns false until the statement is executed again.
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

    void close() override {
        pendingRow_ = false;
        closeCursor();
    }

    std::size_t columnCount() const override { return columns_.size(); }
    const std::string& columnName(std::size_t i) const override { return columns_.at(i); }
    const Value& value(std::size_t i) const override { return row_.at(i); }
    // Moves the value out; the row_ slot stays unspecified until decodeRow overwrites it on the
    // next fetch.
    Value takeValue(std::size_t i) override { return std::move(row_.at(i)); }

    Value::Type columnType(std::size_t i) const override {
        const OutCol& c = outCols_.at(i);
        switch (c.type) {
            case SQL_INT64:
            case SQL_BOOLEAN: return Value::Type::Integer;
            case SQL_DOUBLE: return Value::Type::Double;
            // Character set 1 (octets) reads as Blob, and any other varying text reads as Text.
            // CHAR columns also land here, because setupOutput rewrites them to VARYING.
            case SQL_VARYING: return c.charSet == 1 ? Value::Type::Blob : Value::Type::Text;
            case SQL_TIMESTAMP:
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME: return Value::Type::Timestamp;
            case SQL_BLOB: return c.subType == 1 ? Value::Type::Text : Value::Type::Blob;
            default: return Value::Type::Null;
        }
    }

private:
    // Builds the output message once per statement; a statement without output columns leaves
    // outMeta_ null. The builder reshapes integers, scaled numerics and floats into INT64 or
    // DOUBLE and CHAR into VARCHAR, so decodeRow sees few shapes. Column names are the alias, or
    // else the field name, converted from Windows-1252.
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
                    // With scale 0 on a DOUBLE the server delivers the scaled value itself; for
                    // example, a NUMERIC(9,2) holding 12.34 arrives as 12.34, not as 1234.
                    b->setScale(st, i, 0);
                    break;
                case SQL_FLOAT:
                case SQL_D_FLOAT:
                    b->setType(st, i, SQL_DOUBLE);
                    b->setLength(st, i, 8);
                    break;
                // The length is kept, so CHAR values still carry their padding; trimRight removes
                // it where names are read from system tables.
                case SQL_TEXT: b->setType(st, i, SQL_VARYING); break;
                default: break;
            }
        }
        outMeta_ = b->getMetadata(st);
        b->release();
        out->release();
        // The buffer matches the rebuilt message. outCols_ then records each column's final type,
        // offsets, subtype and character set for decodeRow.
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
        // Examples: an integer for an INT64 or BOOLEAN parameter keeps the declared slot, while an
        // integer for a VARCHAR parameter gets an INT64 slot, leaving the conversion to the
        // server. A null keeps the current slot, so it never forces a rebuild.
        const Slot& d = declared_[i];
        Slot s = d;
        switch (v.type()) {
            case Value::Type::Null: return slots_[i];
            case Value::Type::Integer:
                if (d.type == SQL_INT64 || d.type == SQL_BOOLEAN) return d;
                return Slot{SQL_INT64, 8, 0, 0, 0};
            case Value::Type::Double:
                if (d.type == SQL_DOUBLE) return d;
                return Slot{SQL_DOUBLE, 8, 0, 0, 0};
            // A timestamp always travels as a full TIMESTAMP, including for DATE or TIME
            // parameters, and the server narrows it.
            case Value::Type::Timestamp: return Slot{SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP), 0, 0, 0};
            case Value::Type::Text:
            case Value::Type::Blob:
                if (d.type == SQL_BLOB) return d;
                if (d.type == SQL_VARYING && converted.size() <= d.length) return d;
                // Text that overflows a VARCHAR(20), say 300 bytes, gets a 512-byte slot with the
                // declared character set, so the server reports the truncation itself. Text for a
                // non-text parameter gets character set 0.
                s = Slot{SQL_VARYING, roundedLength(converted.size()), 0, 0, d.type == SQL_VARYING ? d.charSet : 0u};
                // Reuses the current slot when it is already large enough and has the same
                // character set, so that a shorter value does not rebuild the metadata.
                if (slots_[i].type == SQL_VARYING && slots_[i].length >= converted.size() &&
                    slots_[i].charSet == s.charSet)
                    return slots_[i];
                return s;
        }
        return s;
    }

    // Works in two passes. The first converts each text and picks its slot, rebuilding the
    // metadata if any slot changed. The second writes the values at the offsets of that metadata,
    // which is why the rebuild must come first.
    void fillInput(ThrowStatusWrapper* st) {
        if (params_.empty()) return;
        converted_.resize(params_.size());
        // True before the first execution, so the input metadata is always built once.
        bool changed = !inMeta_;
        for (std::size_t i = 0; i < params_.size(); ++i) {
            const Value& v = params_[i];
            if (v.type() == Value::Type::Text) {
                // Octets parameters take the UTF-8 bytes unchanged. Any other text is converted to
                // Windows-1252, and a character it cannot hold throws before anything is sent.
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
            // A null flag of -1 marks the parameter null, and its data bytes are left as they are.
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
                    // The text is cut to the slot length and written as a 16-bit length followed
                    // by the bytes.
                    auto len = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), s.length));
                    std::memcpy(data, &len, 2);
                    std::memcpy(data + 2, text.data(), len);
                    break;
                }
                // A blob parameter is written as a new blob in this transaction, and only its id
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

    // Rebuilds the input message from slots_, replaces the buffer with a zeroed one of the new
    // length, and caches each parameter's data and null-flag offsets.
    void buildInputMeta(ThrowStatusWrapper* st) {
        if (inMeta_) {
            inMeta_->release();
            inMeta_ = nullptr;
        }
        IMetadataBuilder* b = master()->getMetadataBuilder(st, static_cast<unsigned>(slots_.size()));
        for (unsigned i = 0; i < slots_.size(); ++i) {
            const Slot& s = slots_[i];
            // The `| 1u` makes every parameter nullable, so that the null flag written by
            // fillInput is honoured.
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

    // The source and target subtypes are equal, so no blob filter applies. The data goes in
    // 32768-byte segments, and empty data gives a blob with no segments.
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

    std::string readBlob(ThrowStatusWrapper* st, ISC_QUAD id) {
        std::string out;
        IBlob* blob = att_->att->openBlob(st, tx_->tra, &id, 0, nullptr);
        try {
            char buf[65535];
            for (;;) {
                unsigned len = 0;
                int r = blob->getSegment(st, sizeof buf, buf, &len);
                // A segment larger than the buffer comes back in pieces, each reported as
                // RESULT_SEGMENT. Any other result ends the loop, and errors throw through the
                // status wrapper.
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

    // Rebuilds row_ from outBuf_ after each fetch, using the types recorded in outCols_.
    void decodeRow(ThrowStatusWrapper* st) {
        const unsigned char* buf = outBuf_.data();
        for (std::size_t i = 0; i < outCols_.size(); ++i) {
            const OutCol& c = outCols_[i];
            // A nonzero null indicator makes the column null whatever its data bytes hold.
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
                    // A date alone becomes a timestamp at midnight of that day.
                    row_[i] = Value{decodeTimestamp(x, 0)};
                    break;
                }
                case SQL_TYPE_TIME: {
                    ISC_TIME x;
                    std::memcpy(&x, d, sizeof x);
                    // A time alone becomes a timestamp on day 0.
                    row_[i] = Value{decodeTimestamp(0, x)};
                    break;
                }
                // A boolean is read as the integer 1 or 0, matching columnType's Integer.
                case SQL_BOOLEAN: row_[i] = Value{d[0] != 0 ? 1 : 0}; break;
                case SQL_BLOB: {
                    ISC_QUAD id;
                    std::memcpy(&id, d, sizeof id);
                    // Blobs are read in full for each row, within the statement's transaction, so
                    // a blob column costs extra round trips per fetch.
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

    struct OutCol {
        unsigned type;
        unsigned offset;
        unsigned nullOffset;
        int subType;
        unsigned charSet;
    };

    // Shared ownership keeps the transaction state and the attachment alive for as long as any
    // statement exists. After a commit or rollback tra is null, and executeImpl refuses to run.
    std::shared_ptr<TxState> tx_;
    std::shared_ptr<AttachmentState> att_;
    IStatement* stmt_ = nullptr;
    // The statement type reported by the server; executeImpl uses it to tell selects, which open a
    // cursor, from other statements.
    unsigned kind_ = 0;
    IMessageMetadata* declaredIn_ = nullptr;
    // declared_ is the shape given by prepare and never changes. slots_ is the shape of the
    // current inMeta_.
    std::vector<Slot> declared_, slots_;
    std::vector<Value> params_;
    // The bytes sent for each parameter on the last execution; blob and text values are written
    // from here.
    std::vector<std::string> converted_;
    IMessageMetadata* inMeta_ = nullptr;
    std::vector<unsigned char> inBuf_;
    // For each parameter, its data offset and its null-flag offset in inBuf_.
    std::vector<std::pair<unsigned, unsigned>> inOffsets_;
    IMessageMetadata* outMeta_ = nullptr;
    std::vector<unsigned char> outBuf_;
    std::vector<OutCol> outCols_;
    std::vector<std::string> columns_;
    std::vector<Value> row_;
    IResultSet* cursor_ = nullptr;
    bool pendingRow_ = false;
};

class FbTransaction : public Transaction {
public:
    // Starts the transaction at once, so a new FbTransaction is active unless start() threw.
    FbTransaction(std::vector<std::shared_ptr<AttachmentState>> atts, const TxOptions& options)
        : state_(std::make_shared<TxState>()) {
        state_->atts = std::move(atts);
        state_->options = options;
        start();
    }

    // A transaction left in limbo, taken over by reconnecting to it.
    FbTransaction(std::shared_ptr<AttachmentState> att, ITransaction* reconnected)
        : state_(std::make_shared<TxState>()) {
        // Takes over a transaction found in limbo. No options are set and start() is not called;
        // the handle comes from reconnectTransaction.
        state_->atts = {std::move(att)};
        state_->tra = reconnected;
    }

    // An active transaction is rolled back. If the rollback fails the handle is only released, so
    // destruction never throws.
    ~FbTransaction() override {
        if (!state_->tra) return;
        try {
            Status st;
            state_->tra->rollback(&st);
        } catch (const FbException&) {
            state_->tra->release();
        }
        state_->tra = nullptr;
    }

    std::unique_ptr<Statement> prepare(std::string_view sql) override {
        return std::make_unique<FbStatement>(state_, state_->atts.front(), sql);
    }

    // The attachment must be one of those taking part, compared by pointer.
    std::unique_ptr<Statement> prepareOn(const std::shared_ptr<AttachmentState>& att, std::string_view sql) {
        if (std::find(state_->atts.begin(), state_->atts.end(), att) == state_->atts.end())
            throw DbError("the connection does not take part in this transaction");
        return std::make_unique<FbStatement>(state_, att, sql);
    }

    void commit() override {
        requireActive();
        guarded([&] {
            Status st;
            state_->tra->commit(&st);
            // tra is cleared only after the commit succeeds; when the commit throws, the
            // transaction stays active and can still be rolled back.
            state_->tra = nullptr;
            return 0;
        });
    }

    // tra stays set, so the transaction remains active and its statements remain usable.
    void commitRetaining() override {
        requireActive();
        guarded([&] {
            Status st;
            state_->tra->commitRetaining(&st);
            return 0;
        });
    }

    void rollback() override {
        requireActive();
        guarded([&] {
            Status st;
            state_->tra->rollback(&st);
            state_->tra = nullptr;
            return 0;
        });
    }

    bool active() const override { return state_->tra != nullptr; }

    // Disconnects without rolling back, which leaves a prepared transaction in limbo. Clearing tra
    // keeps the destructor from rolling it back.
    void abandon() {
        if (!state_->tra) return;
        try {
            Status st;
            state_->tra->disconnect(&st);
        } catch (const FbException&) {
            state_->tra->release();
        }
        state_->tra = nullptr;
    }

    // The first phase of a two-phase commit. The transaction stays active, and can afterwards be
    // committed, rolled back or abandoned.
    void prepareTwoPhase() {
        requireActive();
        guarded([&] {
            Status st;
            state_->tra->prepare(&st, 0, nullptr);
            return 0;
        });
    }

    // Throws when the transaction is already active. commit() and rollback() clear tra, so start()
    // can follow either of them.
    void start() override {
        if (state_->tra) throw DbError("the transaction is already active");
        auto tpb = makeTpb(state_->options);
        guarded([&] {
            Status st;
            // A single database gets an ordinary transaction; several are joined through the
            // distributed-transaction coordinator with the same parameters each.
            if (state_->atts.size() == 1) {
                state_->tra =
                    state_->atts.front()->att->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
            } else {
                IDtcStart* builder = master()->getDtc()->startBuilder(&st);
                try {
                    for (auto& a : state_->atts)
                        builder->addWithTpb(&st, a->att, static_cast<unsigned>(tpb.size()), tpb.data());
                    state_->tra = builder->start(&st);  // disposes the builder
                } catch (...) {
                    // Reached only when start() did not run to completion, so the builder still
                    // needs disposing here.
                    builder->dispose();
                    throw;
                }
            }
            return 0;
        });
    }

    const std::shared_ptr<AttachmentState>& attachment() const {
        // Fails for a transaction spanning databases, where primary() is the only way to name the
        // first one.
        if (state_->atts.size() != 1) throw DbError("a transaction across databases has no single attachment");
        return state_->atts.front();
    }

    // Where prepare() sends its statements: the first database of the transaction.
    const std::shared_ptr<AttachmentState>& primary() const { return state_->atts.front(); }

private:
    void requireActive() const {
        if (!state_->tra) throw DbError("the transaction is not active");
    }
    std::shared_ptr<TxState> state_;
};

}  // namespace fb

using fb::guarded;
using fb::Status;

namespace {

// The user name and password are converted to Windows-1252, while the role goes as given. The page
// size is added only when it is positive, which openAttachment arranges only for creation.
std::vector<unsigned char> makeDpb(const FirebirdParams& p, int pageSize) {
    return guarded([&] {
        Status st;
        IXpbBuilder* dpb = fb::master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, utf8ToWin1252(p.user).c_str());
        dpb->insertString(&st, isc_dpb_password, utf8ToWin1252(p.password).c_str());
        if (!p.role.empty()) dpb->insertString(&st, isc_dpb_sql_role_name, p.role.c_str());
        dpb->insertInt(&st, isc_dpb_sql_dialect, 1);
        if (pageSize > 0) dpb->insertInt(&st, isc_dpb_page_size, pageSize);
        const unsigned char* buf = dpb->getBuffer(&st);
        std::vector<unsigned char> out(buf, buf + dpb->getBufferLength(&st));
        dpb->dispose();
        return out;
    });
}

}  // namespace

FirebirdConnection::FirebirdConnection(std::shared_ptr<fb::AttachmentState> state, std::string database)
    : state_(std::move(state)), database_(std::move(database)) {}

FirebirdConnection::~FirebirdConnection() = default;

namespace {

// Creates or attaches according to create. The returned state owns the new attachment, and its
// destructor detaches it.
std::shared_ptr<fb::AttachmentState> openAttachment(const FirebirdParams& params, bool create, int pageSize) {
    auto dpb = makeDpb(params, create ? pageSize : 0);
    auto state = std::make_shared<fb::AttachmentState>();
    // File names on this system are UTF-8 bytes: the path goes to the server as it is.
    const std::string& path = params.database;
    guarded([&] {
        Status st;
        IProvider* prov = fb::master()->getDispatcher();
        try {
            auto len = static_cast<unsigned>(dpb.size());
            state->att = create ? prov->createDatabase(&st, path.c_str(), len, dpb.data())
                                : prov->attachDatabase(&st, path.c_str(), len, dpb.data());
        } catch (...) {
            prov->release();
            throw;
        }
        // The provider is released on both paths, once the attachment exists or the call has
        // failed.
        prov->release();
        return 0;
    });
    return state;
}

}  // namespace

std::unique_ptr<FirebirdConnection> FirebirdConnection::attach(const FirebirdParams& params) {
    return std::unique_ptr<FirebirdConnection>(
        new FirebirdConnection(openAttachment(params, false, 0), params.database));
}

std::unique_ptr<FirebirdConnection> FirebirdConnection::create(const FirebirdParams& params, int pageSize) {
    return std::unique_ptr<FirebirdConnection>(
        new FirebirdConnection(openAttachment(params, true, pageSize), params.database));
}

std::unique_ptr<Transaction> FirebirdConnection::begin(const TxOptions& options) {
    if (!attached()) throw DbError("the database " + database_ + " is not attached");
    return std::make_unique<fb::FbTransaction>(std::vector{state_}, options);
}

// The order fixes the primary: this connection's database receives prepare(), and other's
// statements need prepareOn().
std::unique_ptr<Transaction> FirebirdConnection::beginAcross(FirebirdConnection& other, const TxOptions& options) {
    if (!attached() || !other.attached()) throw DbError("both databases must be attached");
    return std::make_unique<fb::FbTransaction>(std::vector{state_, other.state_}, options);
}

bool FirebirdConnection::attached() const {
    return state_ && state_->att;
}

// att is cleared only on success. attached() is then false, begin() refuses, and the state's
// destructor does nothing.
void FirebirdConnection::detach() {
    if (!attached()) return;
    guarded([&] {
        Status st;
        state_->att->detach(&st);
        state_->att = nullptr;
        return 0;
    });
}

// A successful drop also clears att, so the connection counts as no longer attached.
void FirebirdConnection::dropDatabase() {
    if (!attached()) throw DbError("the database " + database_ + " is not attached");
    guarded([&] {
        Status st;
        state_->att->dropDatabase(&st);
        state_->att = nullptr;
        return 0;
    });
}

// Each reply entry is an item byte, a two-byte length and the value. When the reply is truncated
// the buffer grows fourfold, from 4096 to 16384, 65536, 262144 and 1048576 bytes. A reply still
// truncated at 1 MiB throws.
std::vector<std::int64_t> FirebirdConnection::limboTransactions() {
    if (!attached()) throw DbError("the database " + database_ + " is not attached");
    return guarded([&] {
        Status st;
        const unsigned char items[] = {isc_info_limbo, isc_info_end};
        std::vector<unsigned char> buf(4096);
        for (;;) {
            state_->att->getInfo(&st, sizeof items, items, static_cast<unsigned>(buf.size()), buf.data());
            std::vector<std::int64_t> ids;
            bool truncated = false;
            for (std::size_t p = 0; p < buf.size() && buf[p] != isc_info_end;) {
                unsigned char item = buf[p++];
                if (item == isc_info_truncated) {
                    truncated = true;
                    break;
                }
                if (p + 2 > buf.size()) throw DbError("malformed database information");
                // isc_portable_integer reads little-endian whatever the host's byte order.
                auto len = static_cast<std::size_t>(isc_portable_integer(buf.data() + p, 2));
                p += 2;
                if (p + len > buf.size()) throw DbError("malformed database information");
                if (item == isc_info_limbo)
                    ids.push_back(isc_portable_integer(buf.data() + p, static_cast<short>(len)));
                p += len;
            }
            if (!truncated) return ids;
            if (buf.size() >= (1u << 20)) throw DbError("too many transactions in limbo to list");
            buf.resize(buf.size() * 4);
        }
    });
}

namespace {

// Little-endian, in 4 bytes unless the id exceeds 32 bits. For example, 70000 takes 4 bytes and
// 4294967296 takes 8.
std::vector<unsigned char> transactionIdBytes(std::int64_t id) {
    std::vector<unsigned char> b;
    auto u = static_cast<std::uint64_t>(id);
    const int n = u > 0xffffffffull ? 8 : 4;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(u >> (8 * i)));
    return b;
}

// The state the server names when it refuses to reconnect to a transaction not in limbo.
TransactionState stateFromRefusal(const IStatus* status) {
    // Each argument of the status vector is a type followed by one value, except a counted string,
    // which carries a length and a pointer.
    const ISC_STATUS* v = status->getErrors();
    for (int i = 0; v && v[i] != isc_arg_end;) {
        if (v[i] == isc_arg_gds && v[i + 1] == isc_tra_state) {
            // the transaction's number, then the state's name
            std::string last;
            // Stops at the next error code or at the end; the last string seen is taken as the
            // state's name.
            for (int k = i + 2; v[k] != isc_arg_end && v[k] != isc_arg_gds; k += v[k] == isc_arg_cstring ? 3 : 2) {
                if (v[k] == isc_arg_string) last = reinterpret_cast<const char*>(v[k + 1]);
                if (v[k] == isc_arg_cstring)
                    last.assign(reinterpret_cast<const char*>(v[k + 2]), static_cast<std::size_t>(v[k + 1]));
            }
            if (last == "committed") return TransactionState::Committed;
            if (last == "rolled back" || last == "dead") return TransactionState::RolledBack;
            if (last == "active") return TransactionState::Active;
            if (last == "limbo") return TransactionState::Limbo;
            return TransactionState::Unknown;
        }
        i += (v[i] == isc_arg_cstring) ? 3 : 2;
    }
    return TransactionState::Unknown;
}

}  // namespace

// Checks the limbo list first. Otherwise it tries to reconnect: a refusal names the state, and
// success means the transaction was prepared in the meantime.
TransactionState FirebirdConnection::transactionState(std::int64_t id) {
    auto limbo = limboTransactions();
    if (std::find(limbo.begin(), limbo.end(), id) != limbo.end()) return TransactionState::Limbo;
    auto bytes = transactionIdBytes(id);
    try {
        Status st;
        // The name st shadows nothing shared with the catch below: an FbException thrown here goes
        // to stateFromRefusal.
        ITransaction* tra = state_->att->reconnectTransaction(&st, static_cast<unsigned>(bytes.size()), bytes.data());
        // In limbo after all (prepared meanwhile): leave it as it is.
        try {
            Status st2;
            tra->disconnect(&st2);
        } catch (const FbException&) {
            tra->release();
        }
        return TransactionState::Limbo;
    } catch (const FbException& e) {
        TransactionState s = stateFromRefusal(e.getStatus());
        // A refusal that names no known state is rethrown as DbError.
        if (s == TransactionState::Unknown) fb::raise(e);
        return s;
    }
}

// The returned transaction is active, so it can be committed or rolled back; if left alone, its
// destructor rolls it back.
std::unique_ptr<Transaction> FirebirdConnection::reconnect(std::int64_t id) {
    if (!attached()) throw DbError("the database " + database_ + " is not attached");
    auto bytes = transactionIdBytes(id);
    ITransaction* tra = guarded([&] {
        Status st;
        return state_->att->reconnectTransaction(&st, static_cast<unsigned>(bytes.size()), bytes.data());
    });
    return std::make_unique<fb::FbTransaction>(state_, tra);
}

// Only a Firebird transaction has a prepare phase; anything else throws.
void prepareCommit(Transaction& tx) {
    auto* ft = dynamic_cast<fb::FbTransaction*>(&tx);
    if (!ft) throw DbError("not a Firebird transaction");
    ft->prepareTwoPhase();
}

void abandonPrepared(Transaction& tx) {
    auto* ft = dynamic_cast<fb::FbTransaction*>(&tx);
    if (!ft) throw DbError("not a Firebird transaction");
    ft->abandon();
}

std::unique_ptr<Statement> prepareOn(Transaction& tx, FirebirdConnection& conn, std::string_view sql) {
    auto* ft = dynamic_cast<fb::FbTransaction*>(&tx);
    if (!ft) throw DbError("not a Firebird transaction");
    return ft->prepareOn(conn.state(), sql);
}

// The name is validated and upper-cased because it is spliced into the SQL. GEN_ID adds step and
// returns the new value, so a step of 0 reads the current value without changing it.
std::int64_t nextGeneratorValue(Transaction& tx, std::string_view generator, std::int64_t step) {
    if (!fb::plainIdentifier(generator)) throw DbError("invalid generator name '" + std::string(generator) + "'");
    return tx.scalar("SELECT GEN_ID(" + fb::upper(generator) + ", " + std::to_string(step) + ") FROM RDB$DATABASE")
        .asInt();
}

// ---- stored procedures ------------------------------------------------------------------

namespace {

// CHAR columns of the system tables are padded with spaces, which would otherwise end up in the
// parameter names.
std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The cache lives on the primary attachment, so every transaction on that database shares it.
std::shared_ptr<const ProcedureInfo> procedureInfo(Transaction& tx, const std::string& name) {
    auto* ft = dynamic_cast<fb::FbTransaction*>(&tx);
    if (!ft) throw DbError("stored procedures need a Firebird transaction");
    auto& cache = ft->primary()->procedures;
    // A cached entry avoids both system-table queries.
    if (auto it = cache.find(name); it != cache.end()) return it->second;

    auto head = tx.query("SELECT RDB$PROCEDURE_TYPE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?", {name});
    if (head.empty()) throw DbError("the procedure " + name + " does not exist");
    auto info = std::make_shared<ProcedureInfo>();
    // A procedure type of 1 marks a selectable procedure; any other value is treated as
    // executable.
    info->selectable = head[0][0].asInt() == 1;
    // Parameter type 0 is input and anything else output; the ordering lists each group by
    // parameter number.
    for (const auto& r : tx.query("SELECT RDB$PARAMETER_NAME, RDB$PARAMETER_TYPE FROM RDB$PROCEDURE_PARAMETERS "
                                  "WHERE RDB$PROCEDURE_NAME = ? ORDER BY RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER",
                                  {name}))
        (r[1].asInt() == 0 ? info->inputs : info->outputs).push_back(trimRight(r[0].asText()));
    cache[name] = info;
    return info;
}

}  // namespace

// The name is upper-cased before validation and lookup, matching how the cache and the system
// tables are keyed. Every input starts as null.
StoredProcedure::StoredProcedure(Transaction& tx, std::string_view name) : tx_(tx), name_(fb::upper(name)) {
    if (!fb::plainIdentifier(name_)) throw DbError("invalid procedure name '" + std::string(name) + "'");
    info_ = procedureInfo(tx, name_);
    inputs_.assign(info_->inputs.size(), Value{});
}

StoredProcedure::~StoredProcedure() = default;

bool StoredProcedure::selectable() const {
    return info_->selectable;
}
const std::vector<std::string>& StoredProcedure::inputNames() const {
    return info_->inputs;
}
const std::vector<std::string>& StoredProcedure::outputNames() const {
    return info_->outputs;
}

std::size_t StoredProcedure::inputIndex(std::string_view param) const {
    std::size_t i = findColumn(info_->inputs, param);
    if (i == std::string::npos)
        throw DbError("the procedure " + name_ + " has no input parameter " + std::string(param));
    return i;
}

StoredProcedure& StoredProcedure::set(std::string_view param, const Value& value) {
    inputs_[inputIndex(param)] = value;
    return *this;
}

void StoredProcedure::clear() {
    std::fill(inputs_.begin(), inputs_.end(), Value{});
}

// Prepared once, on the first call. Two inputs give, for example, "SELECT * FROM NAME(?, ?)" for a
// selectable procedure or "EXECUTE PROCEDURE NAME(?, ?)" otherwise. Later calls rebind the current
// inputs.
void StoredProcedure::execute() {
    if (!stmt_) {
        std::string sql = info_->selectable ? "SELECT * FROM " + name_ : "EXECUTE PROCEDURE " + name_;
        if (!inputs_.empty()) {
            sql += "(";
            for (std::size_t i = 0; i < inputs_.size(); ++i) sql += i ? ", ?" : "?";
            sql += ")";
        }
        stmt_ = tx_.prepare(sql);
    }
    stmt_->execute(inputs_);
    fetchedOne_ = false;
    // An executable procedure with outputs delivers its single row during execute; fetching it
    // here keeps its values readable through get().
    if (!info_->selectable && !info_->outputs.empty()) fetchedOne_ = stmt_->next();
}

// For an executable procedure, next() returns true once if there was an output row and false after
// that.
bool StoredProcedure::next() {
    if (!stmt_) throw DbError("the procedure " + name_ + " has not been run");
    if (!info_->selectable) {
        bool had = fetchedOne_;
        fetchedOne_ = false;
        return had;
    }
    return stmt_->next();
}

const Value& StoredProcedure::get(std::string_view output) const {
    if (!stmt_) throw DbError("the procedure " + name_ + " has not been run");
    std::size_t i = findColumn(info_->outputs, output);
    if (i == std::string::npos)
        throw DbError("the procedure " + name_ + " has no output parameter " + std::string(output));
    // The output's position in the outputs list is used as the column index, which relies on both
    // following parameter-number order.
    return stmt_->value(i);
}

Statement& StoredProcedure::statement() {
    if (!stmt_) throw DbError("the procedure " + name_ + " has not been run");
    return *stmt_;
}

}  // namespace v5::db
