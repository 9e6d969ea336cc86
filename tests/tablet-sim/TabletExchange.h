#pragma once
// An exchange database as the server leaves it for one agent, in miniature: a company, a
// truck and a central warehouse, an internal and a pre-sale series, a tariff with bands,
// an offer and a client's own price, and a few clients.

#include <cstdint>
#include <ostream>
#include <string>

#include "ExchangeDatabases.h"

namespace v5::test {

class TabletExchange : public ExchangeFirebird {
public:
    TabletExchange();
    std::int64_t count(const std::string& table);  // rows, in a new transaction
};

}  // namespace v5::test

namespace v5::db {
// Readable values in failure messages.
inline void PrintTo(const Value& v, std::ostream* os) {
    if (v.isNull())
        *os << "null";
    else if (v.type() == Value::Type::Timestamp)
        *os << v.asTimestamp().toString();
    else if (v.type() == Value::Type::Text)
        *os << '"' << v.textRef() << '"';
    else if (v.type() == Value::Type::Blob)
        *os << "blob of " << v.asBytes().size() << " bytes";
    else
        *os << v.asText();
}
}  // namespace v5::db
