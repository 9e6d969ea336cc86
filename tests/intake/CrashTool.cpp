// The crash-injection script's helper (crash_import.sh):
//   register --name NAME --erp FILE        lists a scratch ERP in the administration database
//   unregister --name NAME
//   prepare --erp DSN --exchange FILE --trial N --manifest FILE [--orders 50] [--lines 10] [--clients 3]
//       the tablet's side of one trial: masters, clients and articles from the ERP (once),
//       then the trial's orders and new clients (each new client with an order), written as
//       the tablet writes them; the manifest says what must reach the ERP
//   check --erp DSN --exchange FILE --manifest FILE
//       every order of the manifest in the ERP exactly once with all its lines, none left on
//       the tablet's side, every new client once, no transaction in limbo anywhere

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TabletSim.h"
#include "TestEnv.h"

using namespace v5;
using db::Value;

namespace {

// Attach string of the administration database where register and unregister list the scratch
// ERPs.
constexpr const char* kAdministrador = "localhost:C:\\Kelmora5SQL\\Administrador\\ADMINISTRACIONK5.GDB";
// Name prefix of scratch entries; doRegister drops any such entry whose file no longer exists.
constexpr const char* kPrefix = "Pruebas importación ";

// Reads the arguments after the command in pairs: "--orders 50" sets o["--orders"] = "50". A
// trailing argument with no value is ignored, and a repeated key keeps its last value.
std::map<std::string, std::string> options(int argc, char** argv) {
    std::map<std::string, std::string> o;
    for (int i = 2; i + 1 < argc; i += 2) o[argv[i]] = argv[i + 1];
    return o;
}

// A required option; its absence throws "falta KEY", which main prints before exiting with 1.
std::string need(const std::map<std::string, std::string>& o, const std::string& key) {
    auto it = o.find(key);
    if (it == o.end()) throw std::runtime_error("falta " + key);
    return it->second;
}

// An optional number with a fallback. std::stoi throws on text such as "abc", which ends the run
// with exit code 1.
int number(const std::map<std::string, std::string>& o, const std::string& key, int fallback) {
    auto it = o.find(key);
    return it == o.end() ? fallback : std::stoi(it->second);
}

// Each read runs in its own read-committed transaction that is committed at once, so it sees
// whatever was committed when it ran.
std::vector<db::Row> rows(db::Connection& c, const std::string& sql, const std::vector<Value>& p = {}) {
    auto tx = c.begin(db::TxOptions::readCommittedWait());
    auto r = tx->query(sql, p);
    tx->commit();
    return r;
}

// Deleting by name is not an error when no entry has that name.
void unregister(db::FirebirdConnection& admin, const std::string& name) {
    auto tx = admin.begin();
    tx->execute("DELETE FROM BASESDEDATOS WHERE NOMBRE = ?", {name});
    tx->commit();
}

int doRegister(const std::map<std::string, std::string>& o) {
    // Stale entries are cleared first, so that interrupted runs do not pile up under the prefix.
    auto admin = db::FirebirdConnection::attach(test::sysdba(kAdministrador));
    // Entries an interrupted earlier run left behind.
    for (const auto& r : rows(*admin, "SELECT NOMBRE, RUTA FROM BASESDEDATOS WHERE NOMBRE STARTING WITH ?", {kPrefix}))
        if (!std::filesystem::exists(r[1].asText())) unregister(*admin, r[0].asText());
    // The new entry and its access row share one transaction, so either both exist or neither
    // does.
    auto tx = admin->begin();
    auto id = tx->scalar("INSERT INTO BASESDEDATOS (NOMBRE, RUTA) VALUES (?, ?) RETURNING IDBASESDEDATOS",
                         {need(o, "--name"), need(o, "--erp")});
    // The user named SYSDBA gets access to the new entry, using the id that RETURNING gave back.
    tx->execute(
        "INSERT INTO USUARIOSACCESO (BASEDEDATOS, USUARIO, NIVELACCESO) "
        "SELECT ?, IDUSUARIOS, 9 FROM USUARIOS WHERE NOMBRE = 'SYSDBA'",
        {id});
    tx->commit();
    return 0;
}

int doUnregister(const std::map<std::string, std::string>& o) {
    auto admin = db::FirebirdConnection::attach(test::sysdba(kAdministrador));
    unregister(*admin, need(o, "--name"));
    return 0;
}

// Rows of an ERP query copied into an exchange table, by column position.
void copy(db::FirebirdConnection& erp, db::Transaction& ex, const std::string& select, const std::string& table,
          const std::vector<std::string>& columns, const std::string& key) {
    // Builds the column list and placeholders: {"A", "B", "C"} gives "A, B, C" and "?, ?, ?".
    std::string names, marks;
    for (const auto& c : columns) {
        names += (names.empty() ? "" : ", ") + c;
        marks += marks.empty() ? "?" : ", ?";
    }
    auto st =
        ex.prepare("UPDATE OR INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ") MATCHING (" + key + ")");
    // The ERP select must list its values in the same order as columns, because each row is bound
    // by position. Committing is left to the caller's transaction.
    for (const auto& r : rows(erp, select)) st->execute(r.values);
}

// Codes of the copied clients and articles, from which doPrepare picks each order's client and
// lines.
struct Copied {
    std::vector<std::string> clients;
    std::vector<std::string> articles;
};

// What the loaders would have put on the tablet: the company, its warehouses and order
// series, some clients and articles.
Copied tabletMasters(db::FirebirdConnection& erp, db::FirebirdConnection& exchange) {
    // All master copies go into one exchange transaction, committed only after the last copy.
    auto tx = exchange.begin();
    copy(erp, *tx,
         "SELECT E.IDEMPRESAS, E.CODIGO, E.NOMBRE, E.MONEDABASE, M.CODIGO, M.NOMBRE FROM EMPRESAS E "
         "LEFT JOIN MONEDAS M ON M.IDMONEDAS = E.MONEDABASE WHERE E.IDEMPRESAS = 1",
         "EMPRESAS",
         {"IDEMPRESAS", "CODIGO", "NOMBRE", "MONEDAEMPRESA_ID", "MONEDAEMPRESA_CODIGO", "MONEDAEMPRESA_NOMBRE"},
         "IDEMPRESAS");
    copy(erp, *tx,
         "SELECT IDALMACENES, CODIGO, NOMBRE, COALESCE(ALMACEN_REPARTO_CAMION, 0) FROM ALMACENES WHERE EMPRESA = 1",
         "ALMACENES", {"IDALMACENES", "CODIGO", "NOMBRE", "ALMACEN_REPARTO_CAMION"}, "IDALMACENES");
    copy(erp, *tx,
         "SELECT IDSERIESDOCUMENTOS, CODIGO, NOMBRE, COALESCE(PEDIDOVENTA, 0), 0 FROM SERIESDOCUMENTOS "
         "WHERE EMPRESA = 1 AND PEDIDOVENTASN = 1 AND COALESCE(DOCUMENTOINTERNO, 0) = 0",
         "SERIESDOCUMENTOS", {"IDSERIESDOCUMENTOS", "CODIGO", "NOMBRE", "CONTADOR", "DOCUMENTOINTERNO"},
         "IDSERIESDOCUMENTOS");
    const std::string clients =
        "SELECT FIRST 20 C.IDCLIENTES, C.CODIGO, C.NOMBRE, C.TARIFA, C.FORMAPAGO, C.REGIMENIVA, C.RUTA, 0, 0, 0 "
        "FROM CLIENTES C WHERE C.BLOQUEADO_SN = 0 AND C.GRUPOEMPRESAS = 1 AND C.TARIFA IS NOT NULL "
        "AND C.FORMAPAGO IS NOT NULL AND C.IDCLIENTES <= 1000 ORDER BY C.IDCLIENTES";
    // Matching on both id and code means a tablet client that shares an id with a loaded client,
    // but not its code, is not overwritten.
    copy(erp, *tx, clients, "CLIENTES",
         {"IDCLIENTES", "CODIGO", "NOMBRE", "TARIFA_ID", "FORMAPAGO_ID", "REGIMENIVA_ID", "RUTA_ID", "COMISION",
          "APLICAR_RECARGO", "CLIENTE_NUEVO_SN"},
         "IDCLIENTES, CODIGO");  // the tablet's own clients share the ids
    copy(
        erp, *tx,
        "SELECT FIRST 10 A.IDARTICULOS, A.CODIGO, A.NOMBRE, COALESCE(A.AFECTASTOCK, 1), A.GRUPOEMPRESAS, T.IDTABLAIVA, "
        "T.CODIGO, T.NOMBRE, T.PORCENTAJEIVA, T.PORCENTAJERECARGO, A.UNIDADESCAJA FROM ARTICULOS A "
        "JOIN TABLAIVA T ON T.IDTABLAIVA = A.IVA WHERE A.GRUPOEMPRESAS = 1 AND COALESCE(A.DESCATALOGADO, 0) = 0 "
        "AND COALESCE(A.TIPOARTICULO, '') <> 'S' ORDER BY A.IDARTICULOS",
        "ARTICULOS",
        {"IDARTICULOS", "CODIGO", "NOMBRE", "AFECTASTOCK", "GRUPOEMPRESAS", "IVA_ID", "IVA_CODIGO", "IVA_NOMBRE",
         "IVA_PORCENTAJE", "IVA_PORCENTAJE_REC", "UNIDADESCAJA"},
        "IDARTICULOS");
    // Orders go to the ERP's clients only: an order of a client the tablet created, written
    // after that client went to the ERP, still carries the tablet's id and waits.
    // The tablet numbers its own clients from 1, as the loaded ones are numbered by the ERP:
    // ids are shared, as on a real tablet.
    Copied c;
    // The same client query is run again on the ERP, so the codes come in the order the rows were
    // copied.
    for (const auto& r : rows(erp, clients)) c.clients.push_back(r[1].asText());
    tx->commit();
    // Articles are read back from the exchange table after the commit, so any articles already
    // there count too.
    for (const auto& r : rows(exchange, "SELECT CODIGO FROM ARTICULOS ORDER BY IDARTICULOS"))
        c.articles.push_back(r[0].asText());
    // With no client or no article, the modulo arithmetic below would have nothing to pick from,
    // so preparing stops here.
    if (c.clients.empty() || c.articles.empty()) throw std::runtime_error("el ERP no tiene clientes o artículos");
    return c;
}

int doPrepare(const std::map<std::string, std::string>& o) {
    const int trial = number(o, "--trial", 1);
    const int orders = number(o, "--orders", 50);
    const int lines = number(o, "--lines", 10);
    const int clients = number(o, "--clients", 3);
    auto erp = db::FirebirdConnection::attach(test::sysdba(need(o, "--erp")));
    auto exchange = tabletsim::attachExchange(need(o, "--exchange"), {"SYSDBA", test::sysdbaPassword()});
    const Copied m = tabletMasters(*erp, *exchange);

    std::ofstream manifest(need(o, "--manifest"));
    // The highest ERP order id before the trial. check counts only orders booked after it, so
    // earlier trials that reused a number do not count.
    manifest << "since " << rows(*erp, "SELECT COALESCE(MAX(IDPEDIDOSVENTA), 0) FROM PEDIDOSVENTA")[0][0].asInt()
             << "\n";
    // For trial 3, base is 100300: plain orders are numbered 100301 to 100350 with the default 50,
    // and new clients' orders are 100391 onwards.
    const long long base = 100000 + trial * 100LL;
    // Line i of order k uses article (k + i) mod the article count, quantity 1 + (k + i) mod 7 and
    // price 1.25 + i. For k = 1 and i = 0 that is article 1, quantity 2, price 1.25.
    auto orderLines = [&](int k) {
        std::vector<tabletsim::OrderLineInput> out;
        for (int i = 0; i < lines; ++i)
            out.push_back({m.articles[(k + i) % m.articles.size()], 1.0 + (k + i) % 7, 1.25 + i});
        return out;
    };
    for (int k = 1; k <= orders; ++k) {
        tabletsim::OrderInput in;
        // Clients are used in turn, starting from the second copied code because k starts at 1.
        in.client = m.clients[k % m.clients.size()];
        in.lines = orderLines(k);
        in.number = base + k;
        tabletsim::writeOrder(*exchange, in);
        // The manifest line holds number, line count and a dash, meaning no client name to check.
        manifest << "order " << base + k << " " << lines << " -\n";
    }
    for (int i = 1; i <= clients; ++i) {
        // Trial 2, client 3 gets code N23.
        const std::string code = "N" + std::to_string(trial * 10 + i);
        // The process id makes the name unique across runs, because check finds the client by
        // name.
        const std::string name =
            "Cliente nuevo " + std::to_string(trial) + "-" + std::to_string(i) + " " + std::to_string(::getpid());
        // Payment method and VAT regime are set explicitly on each new client.
        tabletsim::writeNewClient(*exchange, {code, name, {{"FORMAPAGO_ID", "1"}, {"REGIMENIVA_ID", "1"}}});
        tabletsim::OrderInput in;
        in.client = code;
        in.lines = orderLines(i);
        in.number = base + 90 + i;
        tabletsim::writeOrder(*exchange, in);
        manifest << "client " << name << "\n";
        // This order's line carries the client's name, so check also verifies which ERP client
        // booked it.
        manifest << "order " << base + 90 + i << " " << lines << " " << name << "\n";
    }
    return 0;
}

int doCheck(const std::map<std::string, std::string>& o) {
    auto erp = db::FirebirdConnection::attach(test::sysdba(need(o, "--erp")));
    auto exchange = tabletsim::attachExchange(need(o, "--exchange"), {"SYSDBA", test::sysdbaPassword()});
    std::ifstream manifest(need(o, "--manifest"));
    std::vector<std::string> faults;
    // It stays 0 if the manifest has no since line, so every booked order with the reference
    // counts.
    long long since = 0;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "since") {
            in >> since;
        } else if (kind == "client") {
            std::string name;
            // The rest of the line is the name, spaces included.
            std::getline(in >> std::ws, name);
            auto n = rows(*erp, "SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE = ?", {name})[0][0].asInt();
            if (n != 1) faults.push_back("cliente '" + name + "' " + std::to_string(n) + " veces en el ERP");
            auto left =
                rows(*exchange, "SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE = ? AND CLIENTE_NUEVO_SN = 1", {name})[0][0]
                    .asInt();
            if (left) faults.push_back("cliente '" + name + "' sigue nuevo en la tableta");
        } else if (kind == "order") {
            long long numero = 0;
            int expected = 0;
            std::string client;
            in >> numero >> expected;
            std::getline(in >> std::ws, client);
            const std::string ref = std::to_string(numero);
            auto booked = rows(*erp,
                               "SELECT IDPEDIDOSVENTA, CLIENTE FROM PEDIDOSVENTA WHERE REFERENCIAPEDIDO = ? "
                               "AND IDPEDIDOSVENTA > ?",
                               {ref, since});
            // An order booked zero times or twice cannot have its lines checked, so the checks go
            // on to the next manifest line.
            if (booked.size() != 1) {
                faults.push_back("pedido " + ref + " " + std::to_string(booked.size()) + " veces en el ERP");
                continue;
            }
            // Only lines with no LINEAORIGEN are counted against the number written at prepare.
            auto n = rows(*erp, "SELECT COUNT(*) FROM LINEASPEDIDOVENTA WHERE PEDIDOVENTA = ? AND LINEAORIGEN IS NULL",
                          {booked[0][0]})[0][0]
                         .asInt();
            if (n != expected)
                faults.push_back("pedido " + ref + " con " + std::to_string(n) + " de " + std::to_string(expected) +
                                 " líneas");
            // A dash means the order belongs to a client copied from the ERP, so no owner is
            // checked.
            if (client != "-") {
                auto owner = rows(*erp, "SELECT NOMBRE FROM CLIENTES WHERE IDCLIENTES = ?", {booked[0][1]});
                if (owner.empty() || owner[0][0].asText() != client)
                    faults.push_back("pedido " + ref + " del cliente equivocado");
            }
            // A booked order must also be gone from the tablet's side.
            auto left = rows(*exchange, "SELECT COUNT(*) FROM PEDIDOSVENTA WHERE NUMERO = ?", {numero})[0][0].asInt();
            if (left) faults.push_back("pedido " + ref + " sigue en la tableta");
        }
    }
    // Tablet lines whose order row no longer exists.
    auto orphans = rows(*exchange,
                        "SELECT COUNT(*) FROM LINEASPEDIDOVENTA L WHERE NOT EXISTS "
                        "(SELECT 1 FROM PEDIDOSVENTA P WHERE P.IDPEDIDOSVENTA = L.PEDIDOVENTA_ID)")[0][0]
                       .asInt();
    if (orphans) faults.push_back(std::to_string(orphans) + " líneas sin pedido en la tableta");
    // Limbo transactions in either database fail the check as well.
    if (!erp->limboTransactions().empty()) faults.push_back("transacciones en el limbo en el ERP");
    if (!exchange->limboTransactions().empty()) faults.push_back("transacciones en el limbo en la tableta");
    for (const auto& f : faults) std::printf("FALLO: %s\n", f.c_str());
    // Exit code 1 if anything failed, 0 otherwise; each fault has already been printed on its own
    // line.
    return faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // With no command, the empty string matches nothing, so the run prints usage and exits with 2.
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        auto o = options(argc, argv);
        if (command == "register") return doRegister(o);
        if (command == "unregister") return doUnregister(o);
        if (command == "prepare") return doPrepare(o);
        if (command == "check") return doCheck(o);
        std::fprintf(stderr, "usage: %s register|unregister|prepare|check OPTIONS\n", argv[0]);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "intake_crash_tool: %s\n", e.what());
        return 1;
    }
}
