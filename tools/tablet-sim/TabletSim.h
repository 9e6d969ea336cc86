#pragma once
// A tablet's side of the exchange database: what the Vendalta tablet writes when it asks for
// data, sends an order or registers a client, and what it would take at its next
// synchronisation. The server's tests call these directly; vendalta5-tablet-sim wraps them.
//
// The functions taking a Transaction write into it and leave committing to the caller; the
// ones taking a Connection run in one transaction of their own and commit only on success,
// so a failure writes nothing.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Firebird.h"

namespace v5::tabletsim {

// The arguments are malformed, whatever the database holds (exit status 2 of the program).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments name something the exchange database lacks or refuses (exit status 1).
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Credentials {
    std::string user = "SYSDBA";
    std::string password;
};

// Attaches to an exchange database file through the local server, as tablets reach it.
std::unique_ptr<db::FirebirdConnection> attachExchange(const std::string& path, const Credentials& credentials);

// ---------------------------------------------------------------- requests

struct RequestInput {
    std::string type;                   // "E": send me data; "R": I sent data (orders, new clients)
    std::string kind;                   // "MA", "AR", "CL", "PE"
    std::string code;                   // one article or client; "" for the whole class
    std::optional<int> all;             // TODOS_SN; by default 1 without a code, 0 with one
    std::optional<int> day;             // DIA_RUTA, 1 to 31 (8: the whole week); null when absent
    std::optional<db::Timestamp> when;  // FECHA_PETICION; now when absent
};

struct RequestResult {
    std::int64_t id = 0;
    bool created = false;   // false: a request of the same type, class, code and all-flag was pending
    bool answered = false;  // the request returned was already answered and is not yet received
};

// Through PRINSERTARPETICION, as the tablet does. An answered request that the tablet has not
// marked received is returned again and the server will not see it: see markReceived().
RequestResult leaveRequest(db::Transaction& tx, const RequestInput& input);
RequestResult leaveRequest(db::Connection& conn, const RequestInput& input);

// What the tablet does once it has taken the answers: answered requests become received, so
// that asking again leaves a new request. Returns how many.
std::int64_t markReceived(db::Transaction& tx);
std::int64_t markReceived(db::Connection& conn);

// What the tablet takes at its next synchronisation: the requests answered and not yet
// received, its own and the server's notices (a full update leaves one per area).
struct AnsweredRequest {
    std::int64_t id = 0;     // IDPETICIONES
    std::string type;        // TIPO_PETICION
    std::string kind;        // CLASE_PETICION
    std::string code;        // CODIGO
    int all = 0;             // TODOS_SN
    std::optional<int> day;  // DIA_RUTA
};
std::vector<AnsweredRequest> answeredRequests(db::Transaction& tx);

// ---------------------------------------------------------------- orders

struct OrderLineInput {
    std::string article;          // ARTICULOS.CODIGO
    double quantity = 0;          // > 0
    std::optional<double> price;  // without VAT; from the client's prices when absent
};

// "ARTICLE:QTY[:PRICE]", decimal point '.'; throws UsageError.
OrderLineInput parseOrderLine(std::string_view text);

struct OrderInput {
    std::string client;                     // CLIENTES.CODIGO, else IDCLIENTES when a whole number
    std::vector<OrderLineInput> lines;      // at least one
    std::optional<db::Timestamp> date;      // FECHAPEDIDO; now when absent
    std::optional<db::Timestamp> delivery;  // FECHAENTREGA; the client's next delivery date when absent
    std::optional<std::string> series;      // SERIESDOCUMENTOS.CODIGO; the first non-internal series
    std::optional<std::string> warehouse;   // ALMACENES.CODIGO; the first non-truck warehouse
    std::optional<std::int64_t> number;     // NUMERO; the next after the series counter and the pending orders
};

struct OrderResult {
    std::int64_t orderId = 0;  // IDPEDIDOSVENTA
    std::int64_t number = 0;   // NUMERO
    std::vector<std::int64_t> lineIds;
    std::int64_t requestId = 0;         // the "R"/"PE" request, CODIGO = the order's number
    std::vector<std::string> warnings;  // what the server will likely get wrong with this order
};

// The header with the client's data and the totals, each line through
// PRINSERTARLINEAPEDIDOVENTA, then the order request. Everything is looked up before the
// first write: unknown client, article, series or warehouse, or a missing price, throw
// InputError.
OrderResult writeOrder(db::Transaction& tx, const OrderInput& input);
OrderResult writeOrder(db::Connection& conn, const OrderInput& input);

// ---------------------------------------------------------------- new clients

struct ClientInput {
    std::string code;
    std::string name;
    // Any other CLIENTES column, as text converted to the column's type; "" sets null.
    std::vector<std::pair<std::string, std::string>> fields;
};

// "COL=VALUE"; throws UsageError.
std::pair<std::string, std::string> parseField(std::string_view text);

struct ClientResult {
    std::int64_t clientId = 0;   // IDCLIENTES, from the generator
    std::int64_t requestId = 0;  // the "R"/"CL" request, CODIGO = the client's code
};

// A client with CLIENTE_NUEVO_SN = 1 and the defaults a tablet gives a new client, then its
// request. A code already in CLIENTES, or a field that is not a column of CLIENTES (or is a
// binary one, or does not convert), throws InputError.
ClientResult writeNewClient(db::Transaction& tx, const ClientInput& input);
ClientResult writeNewClient(db::Connection& conn, const ClientInput& input);

// ---------------------------------------------------------------- rows for the tablet

struct MarkedTable {
    std::string table;
    std::int64_t count = 0;                    // rows with ACTUALIZARSN = 1
    std::vector<std::string> keyColumns;       // primary key, else the first column; and CODIGO
    std::vector<std::vector<db::Value>> rows;  // their key values, when asked for
};

// Every table with ACTUALIZARSN, by name, or only those given (any case; one without the
// column throws InputError).
std::vector<MarkedTable> markedRows(db::Transaction& tx, const std::vector<std::string>& tables = {},
                                    bool withRows = false);

// ---------------------------------------------------------------- the program

// vendalta5-tablet-sim with its arguments (argv[0] is the program name). Returns the exit
// status: 0 done, 1 failed, 2 wrong usage.
int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace v5::tabletsim
