// The command line of vendalta5-tablet-sim. Exit status: 0 done, 1 failed, 2 wrong usage.

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>

#include "Internal.h"

namespace v5::tabletsim {

namespace {

// One instance in runCommand is bound by every subcommand's connection options. This works only
// because exactly one subcommand is accepted per run.
struct ConnectionArgs {
    std::string db;
    std::string user = "SYSDBA";
    std::string passwordFile;
};

// Registers the same three connection options on a subcommand, all writing into the caller's
// ConnectionArgs.
void addConnectionOptions(CLI::App& sub, ConnectionArgs& c) {
    sub.add_option("--db", c.db,
                   "fichero de la base de datos de intercambio (BDVendalta_PC.FDB), por el servidor local")
        ->required();
    // capture_default_str makes the help text show the SYSDBA default.
    sub.add_option("--user", c.user, "usuario de Firebird")->capture_default_str();
    sub.add_option("--password-file", c.passwordFile,
                   "fichero cuya primera línea es la clave (si no, $V5_SYSDBA_PASSWORD)");
}

// Never from the command line, where other users could read it.
Credentials credentials(const ConnectionArgs& c) {
    // The password starts empty and exactly one branch below fills it or throws. The password file
    // takes precedence over the environment variable.
    Credentials cr{c.user, {}};
    if (!c.passwordFile.empty()) {
        std::ifstream in(c.passwordFile);
        if (!in) throw InputError("no se puede leer el fichero de clave " + c.passwordFile);
        std::getline(in, cr.password);
        // std::getline already drops the newline, but a file saved with Windows line endings
        // leaves a trailing CR, so "secret\r" must become "secret".
        while (!cr.password.empty() && (cr.password.back() == '\r' || cr.password.back() == '\n'))
            cr.password.pop_back();
        // An empty first line is an input error (status 1); it does not fall back to the
        // environment variable.
        if (cr.password.empty()) throw InputError("el fichero de clave " + c.passwordFile + " está vacío");
    } else if (const char* env = std::getenv("V5_SYSDBA_PASSWORD"); env && *env) {
        cr.password = env;
    } else {
        // An unset or empty V5_SYSDBA_PASSWORD ends here. Because this is a UsageError, the run
        // exits with status 2.
        throw UsageError("falta la clave: --password-file FICHERO o la variable V5_SYSDBA_PASSWORD");
    }
    return cr;
}

// Turns a bad --date or --delivery into a UsageError that names the option, so the run stops with
// status 2 before connecting.
db::Timestamp parseDate(const std::string& option, const std::string& text) {
    db::Timestamp t;
    if (!db::Timestamp::parse(text, t))
        throw UsageError(option + " '" + text + "' no es una fecha AAAA-MM-DD[ HH:MM[:SS]]");
    return t;
}

// Renders one key value for the marked listing: a null prints as the word null, a timestamp
// through toString, anything else as text.
std::string text(const db::Value& v) {
    return v.isNull() ? "null" : v.type() == db::Value::Type::Timestamp ? v.asTimestamp().toString() : v.asText();
}

}  // namespace

// Parsing happens in two phases: CLI11 first fills the locals bound below, then the try block
// turns them into input structs and checks everything that needs no database, and only then reads
// the password and attaches. Identifiers and counts go to out, warnings and errors to err. Parse
// errors end through app.exit, a UsageError gives 2 and any other std::exception gives 1.
int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Hace de tableta Vendalta contra la base de datos de intercambio de un agente",
                 "vendalta5-tablet-sim"};
    // Exactly one subcommand must be given, which lets the shared ConnectionArgs and the single
    // else-if chain below assume one active branch.
    app.require_subcommand(1);

    ConnectionArgs conn;

    auto* request = app.add_subcommand("request", "deja una petición con PRINSERTARPETICION e imprime su id");
    addConnectionOptions(*request, conn);
    RequestInput req;
    // These plain ints are copied into req only when their option pointers report the option was
    // given, so req.all and req.day otherwise keep RequestInput's own defaults.
    int all = 0, day = 0;
    request->add_option("--type", req.type, "E: envíame datos; R: te he enviado datos")
        ->required()
        ->check(CLI::IsMember({"E", "R"}));
    request->add_option("--class", req.kind, "MA, AR, CL o PE")
        ->required()
        ->check(CLI::IsMember({"MA", "AR", "CL", "PE"}));
    request->add_option("--code", req.code, "el artículo o cliente; sin él, toda la clase");
    // Keeping the option pointer lets the code tell an omitted --all from an explicit 0.
    auto* allOpt = request->add_option("--all", all, "TODOS_SN (por omisión 1 sin --code, 0 con él)")
                       ->check(CLI::IsMember({0, 1}));
    auto* dayOpt =
        request->add_option("--day", day, "DIA_RUTA: 1 lunes a 7 domingo, 8 toda la semana")->check(CLI::Range(1, 31));

    auto* order = app.add_subcommand("order", "escribe un pedido con sus líneas y su petición PE");
    addConnectionOptions(*order, conn);
    std::string client, date, delivery, series, warehouse;
    std::vector<std::string> lines;
    std::int64_t number = 0;
    order->add_option("--client", client, "código del cliente (o su IDCLIENTES)")->required();
    // --line is repeatable and required, so the order subcommand always has at least one line text
    // to parse.
    order->add_option("--line", lines, "ARTÍCULO:CANTIDAD[:PRECIO], una o más")->required();
    auto* dateOpt = order->add_option("--date", date, "fecha del pedido AAAA-MM-DD[ HH:MM[:SS]] (ahora)");
    auto* deliveryOpt = order->add_option("--delivery", delivery, "fecha de entrega (la del cliente)");
    auto* seriesOpt = order->add_option("--series", series, "código de la serie (la primera no interna)");
    auto* warehouseOpt =
        order->add_option("--warehouse", warehouse, "código del almacén (el primero que no es camión)");
    auto* numberOpt =
        order->add_option("--number", number, "número del pedido (el siguiente)")->check(CLI::PositiveNumber);

    auto* newClient =
        app.add_subcommand("client", "da de alta un cliente nuevo (CLIENTE_NUEVO_SN = 1) y su petición CL");
    addConnectionOptions(*newClient, conn);
    ClientInput cs;
    std::vector<std::string> fields;
    newClient->add_option("--code", cs.code, "código del cliente")->required();
    newClient->add_option("--name", cs.name, "nombre del cliente")->required();
    // Each COLUMN=VALUE text is turned into a field by parseField once parsing has succeeded.
    newClient->add_option("--field", fields, "otra columna de CLIENTES: COLUMNA=VALOR (vacío: null)");
    // A tablet that syncs in one go sends the new client and its first order together.
    std::vector<std::string> clientLines;
    std::int64_t clientOrderNumber = 0;
    newClient->add_option("--order-line", clientLines,
                          "un pedido del cliente en la misma transacción: ARTÍCULO:CANTIDAD[:PRECIO], una o más");
    // The option pointer is kept so that --order-number given without any --order-line can be
    // refused as a usage error further down.
    auto* clientOrderNumberOpt =
        newClient->add_option("--order-number", clientOrderNumber, "número de ese pedido (el siguiente)")
            ->check(CLI::PositiveNumber);

    auto* marked = app.add_subcommand("marked", "cuenta por tabla las filas con ACTUALIZARSN = 1");
    addConnectionOptions(*marked, conn);
    std::vector<std::string> tables;
    bool rows = false;
    marked->add_option("--table", tables, "solo estas tablas");
    // Without --rows only the per-table counts are printed.
    marked->add_flag("--rows", rows, "lista además las claves de esas filas");

    auto* receive = app.add_subcommand("receive", "marca recibidas las peticiones ya atendidas, como al sincronizar");
    addConnectionOptions(*receive, conn);

    auto* answered =
        app.add_subcommand("answered", "lista las peticiones atendidas sin recibir (y los avisos del servidor)");
    addConnectionOptions(*answered, conn);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the parse message. A zero return (for example --help) stays
        // 0, and every other parse failure becomes 2.
        return app.exit(e, out, err) == 0 ? 0 : 2;
    }

    try {
        // Everything that needs no database is checked before connecting.
        OrderInput os;
        // Each block is guarded by its own subcommand, because options of subcommands that were
        // not chosen keep their defaults.
        if (*order) {
            os.client = client;
            // parseOrderLine throws UsageError, so a line such as "A1:0" fails here with status 2
            // before any password is read.
            for (const auto& l : lines) os.lines.push_back(parseOrderLine(l));
            if (*dateOpt) os.date = parseDate("--date", date);
            if (*deliveryOpt) os.delivery = parseDate("--delivery", delivery);
            if (*seriesOpt) os.series = series;
            if (*warehouseOpt) os.warehouse = warehouse;
            if (*numberOpt) os.number = number;
        }
        OrderInput clientOrder;
        if (*newClient) {
            for (const auto& f : fields) cs.fields.push_back(parseField(f));
            // The new client's order names the client by its code, which findClient tries first.
            // It therefore finds the row written earlier in the same transaction.
            clientOrder.client = cs.code;
            for (const auto& l : clientLines) clientOrder.lines.push_back(parseOrderLine(l));
            if (*clientOrderNumberOpt) {
                if (clientLines.empty()) throw UsageError("--order-number sin --order-line");
                clientOrder.number = clientOrderNumber;
            }
        }
        if (*allOpt) req.all = all;
        if (*dayOpt) req.day = day;

        // Credentials are read only after every local check has passed, so a usage mistake never
        // requires a password.
        const auto cr = credentials(conn);
        auto exchange = attachExchange(conn.db, cr);

        if (*request) {
            // Prints the request id. If leaveRequest reports that the request is already answered
            // and not yet received, a warning goes to err while the exit status stays 0.
            auto r = leaveRequest(*exchange, req);
            out << r.id << "\n";
            if (r.answered)
                err << "aviso: la petición " << r.id
                    << " ya está atendida y sin recibir; el servidor no la verá (véase 'receive')\n";
        } else if (*order) {
            auto r = writeOrder(*exchange, os);
            out << "IDPEDIDOSVENTA=" << r.orderId << " NUMERO=" << r.number << " LINEAS=" << r.lineIds.size()
                << " IDPETICIONES=" << r.requestId << "\n";
            for (const auto& w : r.warnings) err << "aviso: " << w << "\n";
        } else if (*newClient) {
            // The client and its optional order share one transaction that is committed only after
            // both writes. An exception from either write leaves commit uncalled.
            auto tx = exchange->begin();
            auto r = writeNewClient(*tx, cs);
            std::optional<OrderResult> o;
            // This is the Transaction overload of writeOrder, so the order goes into the client's
            // transaction instead of opening its own.
            if (!clientOrder.lines.empty()) o = writeOrder(*tx, clientOrder);
            tx->commit();
            out << "IDCLIENTES=" << r.clientId << " IDPETICIONES=" << r.requestId << "\n";
            if (o) {
                out << "IDPEDIDOSVENTA=" << o->orderId << " NUMERO=" << o->number << " LINEAS=" << o->lineIds.size()
                    << " IDPETICIONES=" << o->requestId << "\n";
                for (const auto& w : o->warnings) err << "aviso: " << w << "\n";
            }
        } else if (*marked) {
            // A snapshot transaction lets all the counts and key lists come from one consistent
            // view of the database.
            auto tx = exchange->begin(db::TxOptions{db::TxOptions::Isolation::Snapshot, false, true, true});
            for (const auto& t : markedRows(*tx, tables, rows)) {
                out << t.table << "\t" << t.count << "\n";
                for (const auto& r : t.rows) {
                    out << " ";
                    // Each row's values come in keyColumns order, so they are printed pairwise as
                    // COLUMN=value.
                    for (std::size_t i = 0; i < r.size(); ++i) out << " " << t.keyColumns[i] << "=" << text(r[i]);
                    out << "\n";
                }
            }
        } else if (*answered) {
            auto tx = exchange->begin(db::TxOptions{db::TxOptions::Isolation::Snapshot, false, true, true});
            for (const auto& a : answeredRequests(*tx))
                out << "IDPETICIONES=" << a.id << " " << a.type << " " << a.kind << " CODIGO='" << a.code
                    << "' TODOS_SN=" << a.all << " DIA_RUTA=" << (a.day ? std::to_string(*a.day) : "NULL") << "\n";
        } else if (*receive) {
            // Prints what markReceived returns.
            out << markReceived(*exchange) << "\n";
        }
        return 0;
    } catch (const UsageError& e) {
        err << "vendalta5-tablet-sim: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        err << "vendalta5-tablet-sim: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace v5::tabletsim
