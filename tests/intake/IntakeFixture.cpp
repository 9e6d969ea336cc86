/*
 * Prepares the starting point for the import tests: a Firebird exchange database copied from a
 * template that is built once per set of schema statements, seeded with one company, warehouse,
 * series, three articles and two clients, and a session signed in on both the ERP copy and that
 * exchange copy. The header declares erp, exchange, ports and datos in that order, so all four
 * exist before the constructor body seeds the exchange database and opens the session. The
 * remaining helpers write orders and new clients the way a tablet does, run imports through the
 * session with recording ports, and read or change either database, each in its own committed
 * transaction.
 */
#include "IntakeFixture.h"

#include <stdexcept>

#include "KeptDatabase.h"
#include "exchange/ExchangeSchema.h"

namespace v5::test {

namespace fs = std::filesystem;

namespace {

// Built once per version of the schema statements, under a lock shared by the test programs.
fs::path exchangeTemplate() {
    // The key chains every schema statement, in order, through fnv1a starting from kFnvOffset, so
    // changing, adding or reordering a statement yields a different key and therefore a different
    // kept template.
    std::uint64_t key = kFnvOffset;
    for (const auto& sql : exchange::firebirdSchemaStatements()) key = fnv1a(sql, key);
    // The lambda only fills a fresh database with the exchange schema; keptDatabase decides where
    // the template lives from folder, family, key and extension.
    return keptDatabase({.folder = "v5-exchange-templates", .family = "exchange", .key = key, .extension = ".fdb"},
                        [](db::FirebirdConnection& conn) {
                            // runEachCommitted returns a list of error messages; if any statement
                            // failed, building stops and throws with the first message.
                            auto errors = runEachCommitted(conn, exchange::firebirdSchemaStatements());
                            if (!errors.empty()) throw std::runtime_error("exchange schema: " + errors.front());
                        });
}

}  // namespace

// file_ is built from dir_, which works only because dir_ is declared before file_ and members are
// initialised in declaration order.
ExchangeCopy::ExchangeCopy() : file_(dir_ / "BDVendalta_PC.FDB") {
    // copy_file with default options throws if the target already exists, so each ExchangeCopy
    // needs its own fresh directory.
    fs::copy_file(exchangeTemplate(), file_);
    // The default replace mode sets exactly these bits: read and write for owner, group and
    // others, whatever the template file carried.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    // Attaches as SYSDBA through dsn(), which is "localhost:" followed by the copy's path.
    conn_ = db::FirebirdConnection::attach(sysdba(dsn()));
}

// The copy is dropped only over a live, attached connection, and any failure is swallowed because
// a destructor must not throw.
ExchangeCopy::~ExchangeCopy() {
    try {
        if (conn_ && conn_->attached()) conn_->dropDatabase();
    } catch (...) {}
}

// Seeds the exchange side in a single transaction and commits it before any session connection is
// opened, so that connection sees the rows.
IntakeFixture::IntakeFixture() {
    {
        auto tx = exchange.conn().begin();
        for (const char* sql : {
                 "INSERT INTO EMPRESAS (IDEMPRESAS, CODIGO, NOMBRE, MONEDAEMPRESA_ID, MONEDAEMPRESA_CODIGO, "
                 "MONEDAEMPRESA_NOMBRE) VALUES (1, '1', 'Distribuciones Peñalara', 2, 'EUR', 'Euro')",
                 "INSERT INTO ALMACENES (IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION) "
                 "VALUES (1, '1', 'Central', 0)",
                 "INSERT INTO SERIESDOCUMENTOS (IDSERIESDOCUMENTOS, CODIGO, NOMBRE, CONTADOR, DOCUMENTOINTERNO) "
                 "VALUES (1, 'A', 'Serie A', 40, 0)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, AFECTASTOCK, GRUPOEMPRESAS, IVA_ID, IVA_CODIGO, "
                 "IVA_NOMBRE, IVA_PORCENTAJE, IVA_PORCENTAJE_REC, UNIDADESCAJA) VALUES (101, '100001', "
                 "'Cerveza Peñalara 1/3 caja 24', 1, 1, 1, '1', 'General', 21, 5.2, 1)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, AFECTASTOCK, GRUPOEMPRESAS, IVA_ID, IVA_CODIGO, "
                 "IVA_NOMBRE, IVA_PORCENTAJE, IVA_PORCENTAJE_REC, UNIDADESCAJA) VALUES (102, '300001', "
                 "'Agua mineral 1,5 l pack 6', 0, 1, 2, '2', 'Reducido', 10, 1.4, 6)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, AFECTASTOCK, GRUPOEMPRESAS, IVA_ID, IVA_CODIGO, "
                 "IVA_NOMBRE, IVA_PORCENTAJE, IVA_PORCENTAJE_REC, UNIDADESCAJA) VALUES (103, '400001', "
                 "'Vino tinto crianza', 0, 1, 1, '1', 'General', 21, 5.2, 6)",
                 "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, RAZONSOCIAL, DIRECCION, LOCALIDAD, PROVINCIA, "
                 "CODIGOPOSTAL, NIF, TARIFA_ID, FORMAPAGO_ID, REGIMENIVA_ID, RUTA_ID, COMISION) VALUES (1000, '10001', "
                 "'Bar La Peña', 'Hostelería Peña SL', 'Calle Mayor 1', 'Segovia', 'Segovia', '40001', 'B40000001', "
                 "1, 2, 1, 1, 0)",
                 "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA_ID, FORMAPAGO_ID, REGIMENIVA_ID, COMISION) "
                 "VALUES (1001, '10002', 'Embajada Exenta', 1, 1, 2, 0)",
                 // The tablet numbers its own clients on from here: its first one is 1002.
                 "SET GENERATOR GENIDCLIENTES TO 1001",
             })
            tx->execute(sql);
        // Once this commit succeeds, the seed rows are visible to the import's own connections.
        tx->commit();
    }
    // The session fields are filled first because the opening calls below read the user, the
    // password and rutaServidor() from them.
    auto& s = datos.sesion;
    s.UsuarioSesion = "SYSDBA";
    s.ClaveSesion = sysdbaPassword();
    s.PasswordSYSDBA = sysdbaPassword();
    s.UltimoServidor = "localhost";
    // Removes the leading "localhost:" by length without checking it is there; for example
    // "localhost:/tmp/a.fdb" becomes "/tmp/a.fdb".
    s.RutaBDServidor = erp.dsn().substr(std::string("localhost:").size());
    s.IdEmpresaSesion = 1;
    s.IdGrupoEmpresasSesion = 1;
    datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
    // The tablet database is opened by its file path, not by a DSN.
    datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, exchange.file().string());
    // Clearing here leaves out any calls the opening made, so logTitles and other checks see only
    // what a test itself causes.
    ports.clearCalls();
}

IntakeFixture::~IntakeFixture() {
    datos.cerrarTodo();
}

// Each line string is parsed before the order is written on the exchange connection; the returned
// id belongs to the exchange order, not to any ERP order.
std::int64_t IntakeFixture::order(const std::string& client, const std::vector<std::string>& lines,
                                  std::int64_t number) {
    tabletsim::OrderInput in;
    in.client = client;
    for (const auto& l : lines) in.lines.push_back(tabletsim::parseOrderLine(l));
    in.number = number;
    return tabletsim::writeOrder(exchange.conn(), in).orderId;
}

std::int64_t IntakeFixture::newClient(const std::string& code, const std::string& name,
                                      const std::vector<std::pair<std::string, std::string>>& fields) {
    return tabletsim::writeNewClient(exchange.conn(), {code, name, fields}).clientId;
}

// A new OrderImport is built for every call, so two imports share nothing except what the
// databases and the recording ports hold.
intake::OrderReport IntakeFixture::importOrders(intake::OrderImportOptions options) {
    intake::OrderImport orders(datos, ports.ports(), options);
    return orders.importar();
}

intake::ClientReport IntakeFixture::importClients() {
    intake::ClientImport clients(datos, ports.ports());
    // The client import is handed the exchange file's path and reads new clients from that file.
    return clients.AltaNUEVOSCLIENTES(exchange.file().string());
}

namespace {

// Reads inside a read-committed, waiting transaction and commits it before returning, so the
// result reflects what other connections have committed and no transaction stays open.
std::vector<db::Row> rowsOf(db::Connection& conn, const std::string& sql, const std::vector<db::Value>& params) {
    auto tx = conn.begin(db::TxOptions::readCommittedWait());
    auto rows = tx->query(sql, params);
    tx->commit();
    return rows;
}

// Commits at once, so a change made by a test is visible to the next import run.
void runOn(db::Connection& conn, const std::string& sql, const std::vector<db::Value>& params) {
    auto tx = conn.begin(db::TxOptions::readCommittedWait());
    tx->execute(sql, params);
    tx->commit();
}

}  // namespace

std::vector<db::Row> IntakeFixture::erpRows(const std::string& sql, const std::vector<db::Value>& params) {
    return rowsOf(erp.conn(), sql, params);
}

std::vector<db::Row> IntakeFixture::exchangeRows(const std::string& sql, const std::vector<db::Value>& params) {
    return rowsOf(exchange.conn(), sql, params);
}

void IntakeFixture::erpRun(const std::string& sql, const std::vector<db::Value>& params) {
    runOn(erp.conn(), sql, params);
}

void IntakeFixture::exchangeRun(const std::string& sql, const std::vector<db::Value>& params) {
    runOn(exchange.conn(), sql, params);
}

std::vector<std::string> IntakeFixture::logTitles() {
    std::vector<std::string> out;
    // at(0) throws if a recorded log call carries no arguments.
    for (const auto& c : ports.callsOf("log")) out.push_back(c.arguments.at(0));
    return out;
}

}  // namespace v5::test
