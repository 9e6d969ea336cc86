// The parts of the Firebird back end every other part uses; see FirebirdInternal.h.
#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cctype>

#include "db/CodePage.h"
#include "db/FirebirdInternal.h"

using namespace Firebird;

namespace v5::db {

namespace fb {

IMaster* master() {
    static IMaster* m = fb_get_master_interface();
    return m;
}

namespace {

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

}  // namespace

[[noreturn]] void raise(const FbException& e) {
    char buf[4096];
    master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    const ISC_STATUS* errors = e.getStatus()->getErrors();
    long code = (errors && errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
    long sqlCode = errors ? isc_sqlcode(errors) : 0;
    // The server sends its own texts in UTF-8; pieces taken from stored data may be 8-bit.
    std::string text = isValidUtf8(buf) ? std::string(buf) : win1252ToUtf8(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    throw DbError(text, code, sqlCode);
}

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
    if (o.wait && o.lockTimeout > 0) {
        tpb.push_back(isc_tpb_lock_timeout);
        tpb.push_back(4);
        for (int i = 0; i < 4; ++i) tpb.push_back(static_cast<unsigned char>((o.lockTimeout >> (8 * i)) & 0xFF));
    }
    return tpb;
}

}  // namespace fb

}  // namespace v5::db
