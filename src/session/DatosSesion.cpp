/*
 * Holds and reopens the program's database attachments: the administration database, two
 * attachments to the ERP (servidor_ for loader reads and companies, kelmora5_ for orders and the
 * schema update), and the current exchange database on either engine. Transaction accessors go
 * through ensure, so each transaction is created at first use, restarted once ended, and dropped
 * whenever its attachment is reopened or discarded. Firebird exchange attachments are kept per
 * path in kept_, so a later opening of the same path reuses one. Opening failures are logged once
 * per path and error through openingLogged_; a successful opening clears the path's entry.
 */
#include "session/DatosSesion.h"

#include <chrono>

#include "db/FirebirdErrors.h"

namespace v5::session {

namespace {

// Every attachment in this file is built here, with the fourth field of FirebirdParams left empty.
db::FirebirdParams params(const std::string& path, const std::string& user, const std::string& password) {
    return {path, user, password, ""};
}

using ports::nowText;

// A round trip only a live attachment answers: true when the attachment is lost.
bool perdida(db::FirebirdConnection* conn) {
    // A missing or already detached attachment is not reported as lost, so the caller leaves it as
    // it is; a failed probe returns whatever connectionLost makes of the error.
    if (!conn || !conn->attached()) return false;
    try {
        // Read-only and no-wait, so the probe writes nothing and does not block behind locks.
        db::TxOptions o = db::TxOptions::readCommittedNoWait();
        o.readOnly = true;
        auto tx = conn->begin(o);
        tx->scalar("SELECT 1 FROM RDB$DATABASE");
        tx->commit();
        return false;
    } catch (const std::exception& e) {
        return db::connectionLost(e);
    }
}

}  // namespace

// The upper bound is the stripped FECHAFIN plus one day with a strict less-than, so every delivery
// note on FECHAFIN's day counts whatever its time. COUNT DISTINCT on the client code counts a
// client with several notes once. A NULL count becomes 0.
const char* const kPrRegUltimosConsumosClientes = R"sql(CREATE OR ALTER PROCEDURE PRREGULTIMOSCONSUMOSCLIENTES (
  PARIDRUTA INTEGER, PARRUTADIA INTEGER, FECHAINICIO TIMESTAMP, FECHAFIN TIMESTAMP)
RETURNS (PARREGISTROS INTEGER)
AS
BEGIN
  /* Day 1 (Monday) to 7 Sunday counts the clients visited that weekday; 0 or 8 the whole route.
     Driven by the route's clients, each one's delivery notes found by client and date (the
     dates compared bare, so that the indexes serve). */
  SELECT COUNT(DISTINCT CLIENTES.CODIGO)
    FROM CLIENTESRUTAS
    JOIN CLIENTES ON CLIENTES.IDCLIENTES = CLIENTESRUTAS.CLIENTE
   WHERE CLIENTESRUTAS.RUTA = :PARIDRUTA
     AND CLIENTES.BLOQUEADO_SN = 0
     AND (:PARRUTADIA < 1 OR :PARRUTADIA > 7
          OR (:PARRUTADIA = 1 AND CLIENTESRUTAS.LUNES = 1)
          OR (:PARRUTADIA = 2 AND CLIENTESRUTAS.MARTES = 1)
          OR (:PARRUTADIA = 3 AND CLIENTESRUTAS.MIERCOLES = 1)
          OR (:PARRUTADIA = 4 AND CLIENTESRUTAS.JUEVES = 1)
          OR (:PARRUTADIA = 5 AND CLIENTESRUTAS.VIERNES = 1)
          OR (:PARRUTADIA = 6 AND CLIENTESRUTAS.SABADO = 1)
          OR (:PARRUTADIA = 7 AND CLIENTESRUTAS.DOMINGO = 1))
     AND EXISTS (SELECT 1 FROM ALBARANESVENTA
                   JOIN LINEASALBARANVENTA ON LINEASALBARANVENTA.ALBARANVENTA = ALBARANESVENTA.IDALBARANESVENTA
                   JOIN ARTICULOS ON ARTICULOS.IDARTICULOS = LINEASALBARANVENTA.ARTICULO
                  WHERE ALBARANESVENTA.CLIENTE = CLIENTES.IDCLIENTES
                    AND ALBARANESVENTA.FECHAALBARAN >= F_STRIPTIME(:FECHAINICIO)
                    AND ALBARANESVENTA.FECHAALBARAN < F_STRIPTIME(:FECHAFIN) + 1)
    INTO :PARREGISTROS;
  IF (PARREGISTROS IS NULL) THEN PARREGISTROS = 0;
  SUSPEND;
END)sql";

// Any colon counts as already addressed: /data/a.fdb becomes localhost:/data/a.fdb, while
// srv:/data/a.fdb is returned as it is.
std::string localServerPath(const std::string& path) {
    // Already addressed to a server (or an alias): leave it.
    if (path.find(':') != std::string::npos) return path;
    return "localhost:" + path;
}

TDatosSesion::TDatosSesion(ports::ActivityLog& log, ports::MessageDialogs& dialogs) : log_(log), dialogs_(dialogs) {}

TDatosSesion::~TDatosSesion() {
    // Each transaction is reset before the attachment it runs on.
    cerrarTodo();
}

// try_emplace inserts only for a path not seen yet. A log line is written for a new path or when
// the error differs from the one recorded, but the dialog is shown every time: three failed
// openings with the same message give one log line and three dialogs.
void TDatosSesion::logAndShow(const std::string& logText, const std::string& messageText, const std::string& RutaBD,
                              const std::string& error) {
    // A database that stays unreachable is logged once per change, not at every opening.
    auto [it, fresh] = openingLogged_.try_emplace(RutaBD, error);
    if (fresh || it->second != error) log_.add(nowText() + logText, RutaBD + "  " + error);
    it->second = error;
    dialogs_.showMessage(messageText + RutaBD + "  " + error);
}

// The options o are used only when the transaction is created. A transaction that a commit or
// rollback has ended is restarted; one still running is returned as it is.
db::Transaction& TDatosSesion::ensure(std::unique_ptr<db::Transaction>& tx, db::Connection& conn,
                                      const db::TxOptions& o) {
    if (!tx)
        tx = conn.begin(o);
    else if (!tx->active())
        tx->start();
    return *tx;
}

// ---- administration database --------------------------------------------------------

void TDatosSesion::AbrirBD_Administrador(const std::string& Usuario, const std::string& Clave,
                                         const std::string& RutaBD) {
    // The transaction goes before its attachment. On failure admin_ stays empty, so IBDBAdmi
    // throws until a later opening succeeds.
    txAdmin_.reset();
    admin_.reset();
    try {
        admin_ = db::FirebirdConnection::attach(params(RutaBD, Usuario, Clave));
        // Clearing the path's recorded failure makes its next failure be logged again.
        openingLogged_.erase(RutaBD);
    } catch (const std::exception& e) {
        admin_.reset();
        logAndShow("   Error al Abrir la Base de datos Administrador: ",
                   "Error al Abrir la Base de datos Administrador: ", RutaBD, e.what());
    }
}

db::FirebirdConnection& TDatosSesion::IBDBAdmi() {
    if (!administradorConectado()) throw db::DbError("la base de datos Administrador no está abierta");
    return *admin_;
}

db::Transaction& TDatosSesion::IBTBDAdmi() {
    return ensure(txAdmin_, IBDBAdmi(), db::TxOptions::readCommittedNoWait());
}

std::vector<BaseDeDatos> TDatosSesion::qBasesDeDatos(const std::string& ParNombreUsuario) {
    auto& tx = IBTBDAdmi();
    std::vector<BaseDeDatos> out;
    for (const auto& r :
         tx.query("SELECT DISTINCT BD.IDBASESDEDATOS, BD.NOMBRE AS NOMBREBASEDEDATOS, BD.RUTA AS RUTABASEDEDATOS "
                  "FROM USUARIOS U "
                  "JOIN USUARIOSACCESO UA ON UA.USUARIO = U.IDUSUARIOS OR UA.GRUPOUSUARIOS = U.GRUPOUSUARIOS "
                  "JOIN BASESDEDATOS BD ON BD.IDBASESDEDATOS = UA.BASEDEDATOS "
                  "WHERE U.NOMBRE = ? ORDER BY 2",
                  {ParNombreUsuario}))
        out.push_back({r[0].asInt(), r[1].asText(), r[2].asText()});
    // commitRetaining keeps txAdmin_ running for the next query on the administration database.
    tx.commitRetaining();
    return out;
}

std::string TDatosSesion::qUsuarioSYSDBA() {
    auto& tx = IBTBDAdmi();
    db::Value v = tx.scalar("SELECT CLAVE FROM USUARIOS WHERE NOMBRE = 'SYSDBA'");
    tx.commitRetaining();
    return v.asText();
}

// ---- ERP database ---------------------------------------------------------------------

void TDatosSesion::AbrirBD_Servidor(const std::string& Usuario, const std::string& Clave, const std::string& RutaBD) {
    servidor_.reset();
    // Opened outside the try: its failure leaves servidor_ empty and reaches the caller before the
    // second attachment is touched.
    servidor_ = db::FirebirdConnection::attach(params(RutaBD, Usuario, Clave));

    tx1_.reset();
    txPedidos_.reset();
    kelmora5_.reset();
    try {
        // The second attachment first goes in as SYSDBA with the session's password, so that
        // Actualizar_BD can create and grant the procedure. It is then reopened with the user's
        // credentials. The stored path and credentials let BaseDatosKelmora5 attach again later.
        kelmora5Path_ = RutaBD;
        kelmora5User_ = "SYSDBA";
        kelmora5Password_ = sesion.PasswordSYSDBA;
        kelmora5_ = db::FirebirdConnection::attach(params(RutaBD, kelmora5User_, kelmora5Password_));
        Actualizar_BD();
        // tx1_ ran on the SYSDBA attachment and must go before that attachment does.
        tx1_.reset();
        kelmora5_.reset();
        kelmora5User_ = Usuario;
        kelmora5Password_ = Clave;
        kelmora5_ = db::FirebirdConnection::attach(params(RutaBD, Usuario, Clave));
        openingLogged_.erase(RutaBD);
    } catch (const std::exception& e) {
        tx1_.reset();
        kelmora5_.reset();
        logAndShow("   Error al Abrir la Base de datos: ", "Error al Abrir la Base de datos: ", RutaBD, e.what());
    }

    // This also runs after a failure, since the catch does not return. IBTransaction1 then
    // attaches again through BaseDatosKelmora5, and that failure reaches the caller.
    auto& tx = IBTransaction1();
    sesion.ParIdUsuario =
        tx.scalar("SELECT IDUSUARIOS FROM USUARIOS WHERE USUARIO = ?", {sesion.UsuarioSesion}).asInt();
    // Ended, not retained: a transaction left open for the session would hold the ERP's
    // oldest active transaction (and its garbage collection) at the sign-in for good.
    tx.commit();
}

void TDatosSesion::Actualizar_BD() {
    // The procedure is created before the grant that names it. Each statement commits on its own,
    // so a failed grant leaves the procedure in place.
    ActualizarBD_SERVIDOR(kPrRegUltimosConsumosClientes);
    ActualizarBD_SERVIDOR("GRANT EXECUTE ON PROCEDURE PRREGULTIMOSCONSUMOSCLIENTES TO PUBLIC;");
}

void TDatosSesion::ActualizarBD_SERVIDOR(const std::string& CodigoSQL) {
    try {
        // Runs on tx1_ and ends it either way; the next IBTransaction1 call starts it again
        // through ensure.
        auto& tx = IBTransaction1();
        try {
            tx.execute(CodigoSQL);
            tx.commit();
        } catch (...) {
            // A failed statement can leave the transaction active. It is rolled back before the
            // rethrow, so the outer catch swallows an error on a transaction that is already
            // closed.
            if (tx.active()) tx.rollback();
            throw;
        }
    } catch (const std::exception&) {
        // Schema statements report nothing: the ERP may already be up to date.
    }
}

db::FirebirdConnection& TDatosSesion::SQLConnectionServidor() {
    if (!servidorConectado()) throw db::DbError("la base de datos del servidor no está abierta");
    return *servidor_;
}

db::FirebirdConnection& TDatosSesion::BaseDatosKelmora5() {
    // Attaches again with the stored path and credentials. Both ERP transactions are dropped first
    // because they belonged to the old attachment. An empty path means AbrirBD_Servidor has not
    // been called.
    if (!kelmora5_ || !kelmora5_->attached()) {
        if (kelmora5Path_.empty()) throw db::DbError("la base de datos del servidor no está abierta");
        tx1_.reset();
        txPedidos_.reset();
        kelmora5_ = db::FirebirdConnection::attach(params(kelmora5Path_, kelmora5User_, kelmora5Password_));
    }
    return *kelmora5_;
}

db::Transaction& TDatosSesion::IBTransaction1() {
    return ensure(tx1_, BaseDatosKelmora5(), db::TxOptions::snapshotWait());
}

db::Transaction& TDatosSesion::IBTransactionPedidos() {
    return ensure(txPedidos_, BaseDatosKelmora5(), db::TxOptions::snapshotWait());
}

std::vector<Empresa> TDatosSesion::qEmpresas() {
    // A transaction of its own, committed at the end, so nothing stays open on servidor_ between
    // calls.
    auto tx = SQLConnectionServidor().begin(db::TxOptions::readCommittedWait());
    std::vector<Empresa> out;
    for (const auto& r :
         tx->query("SELECT IDEMPRESAS, CODIGO, NOMBRE, GRUPOEMPRESAS FROM EMPRESAS ORDER BY IDEMPRESAS"))
        out.push_back({r[0].asInt(), r[1].asText(), r[2].asText(), r[3].asInt()});
    tx->commit();
    return out;
}

// ---- exchange databases -----------------------------------------------------------------

void TDatosSesion::AbrirBD_Tablet_FB(const std::string& Usuario, const std::string& Clave, const std::string& RutaBD) {
    // Also drops the SQLite database and makes Firebird the engine that SQLConnectionK5Tablet
    // serves. The previous attachment leaves tabletFb_ only; its copy in kept_ stays open.
    tx2_.reset();
    tabletFb_.reset();
    tabletSqlite_.reset();
    tabletIsSqlite_ = false;
    tabletPath_ = RutaBD;
    tabletFbPath_ = RutaBD;
    tabletFbUser_ = Usuario;
    tabletFbPassword_ = Clave;
    // A kept attachment is reused only with the same user and password and while still attached;
    // otherwise a new one replaces the entry. Opening A, then B, then A with the same credentials
    // attaches twice, not three times.
    auto it = kept_.find(RutaBD);
    if (it != kept_.end() && it->second.user == Usuario && it->second.password == Clave &&
        it->second.conn->attached()) {
        tabletFb_ = it->second.conn;
    } else {
        // A missing file is an error here: only the SQLite opening creates its file.
        tabletFb_ = db::FirebirdConnection::attach(params(localServerPath(RutaBD), Usuario, Clave));
        kept_[RutaBD] = {tabletFb_, Usuario, Clave};
    }
    // Older exchange databases lack this column; on newer ones the statement fails harmlessly.
    if (columnsUpdated_.insert(RutaBD).second) EjecutarSQLTablet("ALTER TABLE CLIENTES_NOTAS ADD TIPO_NOTA TKVID;");
    // A path is marked complete only when the hook reports no failure, and a throw counts as one
    // failure carrying its message. A failing path is tried again at every opening but logged just
    // once, through completionLogged_.
    if (completarBDTablet && !completed_.count(RutaBD)) {
        std::vector<std::string> fallos;
        try {
            fallos = completarBDTablet(*tabletFb_);
        } catch (const std::exception& e) {
            fallos = {e.what()};
        }
        if (fallos.empty()) {
            completed_.insert(RutaBD);
        } else if (completionLogged_.insert(RutaBD).second) {
            std::string detalle = RutaBD;
            for (const auto& f : fallos) detalle += "  " + f;
            log_.add(nowText() + "   No se han podido crear los índices de la Base de datos (se reintentará): ",
                     detalle);
        }
    }
}

void TDatosSesion::liberarBD_Tablet(const std::string& RutaBD) {
    // The current attachment is dropped only when it belongs to RutaBD. Erasing the kept entry
    // releases this object's other hold on it.
    if (tabletFbPath_ == RutaBD) {
        tx2_.reset();
        tabletFb_.reset();
    }
    kept_.erase(RutaBD);
}

void TDatosSesion::liberarBDs_Tablet() {
    tx2_.reset();
    tabletFb_.reset();
    kept_.clear();
}

// Each transaction is dropped before the attachment it lives on. The exchange attachment goes
// through liberarBD_Tablet, so its kept entry goes too. tabletFbPath_ is kept, so
// BaseDatosK5Tablet attaches again at the next use.
bool TDatosSesion::descartarConexionesPerdidas() {
    bool alguna = false;
    if (perdida(servidor_.get())) {
        servidor_.reset();
        alguna = true;
    }
    if (perdida(kelmora5_.get())) {
        tx1_.reset();
        txPedidos_.reset();
        kelmora5_.reset();
        alguna = true;
    }
    if (perdida(admin_.get())) {
        txAdmin_.reset();
        admin_.reset();
        alguna = true;
    }
    if (perdida(tabletFb_.get())) {
        liberarBD_Tablet(tabletFbPath_);
        alguna = true;
    }
    return alguna;
}

bool TDatosSesion::AbrirBD_Tablet(const std::string& RutaBDAgente) {
    // Switches the engine to SQLite without touching tabletFb_ or kept_, so a later Firebird
    // opening can reuse a kept attachment. A failure of open propagates; otherwise the result is
    // true.
    tabletSqlite_.reset();
    tabletIsSqlite_ = true;
    tabletPath_ = RutaBDAgente;
    tabletSqlite_ = db::SqliteConnection::open(RutaBDAgente);
    return true;
}

db::Connection& TDatosSesion::SQLConnectionK5Tablet() {
    if (tabletIsSqlite_) {
        if (!tabletSqlite_) throw db::DbError("no hay base de datos de la tableta abierta");
        return *tabletSqlite_;
    }
    return BaseDatosK5Tablet();
}

db::Engine TDatosSesion::tabletEngine() const {
    return tabletIsSqlite_ ? db::Engine::Sqlite : db::Engine::Firebird;
}

db::FirebirdConnection& TDatosSesion::BaseDatosK5Tablet() {
    // Attaches again with the stored path and credentials, and records the new attachment in
    // kept_, so a later AbrirBD_Tablet_FB on that path reuses it.
    if (!tabletFb_ || !tabletFb_->attached()) {
        if (tabletFbPath_.empty()) throw db::DbError("no hay base de datos de la tableta abierta");
        tx2_.reset();
        tabletFb_ =
            db::FirebirdConnection::attach(params(localServerPath(tabletFbPath_), tabletFbUser_, tabletFbPassword_));
        kept_[tabletFbPath_] = {tabletFb_, tabletFbUser_, tabletFbPassword_};
    }
    return *tabletFb_;
}

db::Transaction& TDatosSesion::IBTransaction2() {
    return ensure(tx2_, BaseDatosK5Tablet(), db::TxOptions::readCommittedNoWait());
}

std::string TDatosSesion::EjecutarSQLTablet(const std::string& sql) {
    // tx stays null when IBTransaction2 itself throws, so only a started transaction is rolled
    // back. A rollback failure is swallowed, so the message returned is the original one.
    db::Transaction* tx = nullptr;
    try {
        tx = &IBTransaction2();
        tx->execute(sql);
        tx->commit();
        return "";
    } catch (const std::exception& e) {
        try {
            if (tx && tx->active()) tx->rollback();
        } catch (const std::exception&) {}
        return std::string(e.what()) + "\r\n" + sql;
    }
}

std::vector<Peticion> TDatosSesion::cdsPeticiones() {
    // Reads only requests with ACTUALIZADO_SN = 0, oldest id first. The two update methods below
    // set the flag to 1, so a handled request is not read again.
    auto tx = SQLConnectionK5Tablet().begin(db::TxOptions::readCommittedWait());
    std::vector<Peticion> out;
    for (const auto& r :
         tx->query("SELECT IDPETICIONES, FECHA_PETICION, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, DIA_RUTA, "
                   "ACTUALIZADO_SN, RECIBIDO_SN FROM PETICIONES WHERE ACTUALIZADO_SN = 0 ORDER BY IDPETICIONES")) {
        Peticion p;
        p.IDPETICIONES = r[0].asInt();
        p.FECHA_PETICION = r[1];
        p.TIPO_PETICION = r[2].asText();
        p.CLASE_PETICION = r[3].asText();
        p.CODIGO = r[4].asText();
        p.TODOS_SN = static_cast<int>(r[5].asInt());
        p.DIA_RUTA = static_cast<int>(r[6].asInt());
        p.ACTUALIZADO_SN = static_cast<int>(r[7].asInt());
        p.RECIBIDO_SN = static_cast<int>(r[8].asInt());
        out.push_back(std::move(p));
    }
    tx->commit();
    return out;
}

void TDatosSesion::IBSQLActualizarPeticion(long long ParID) {
    // IBTransaction2 always runs on the Firebird attachment. commitRetaining keeps tx2_ running
    // for the next request.
    auto& tx = IBTransaction2();
    tx.execute("UPDATE PETICIONES SET ACTUALIZADO_SN = 1 WHERE IDPETICIONES = ?", {ParID});
    tx.commitRetaining();
}

void TDatosSesion::IBSQLActualizarPeticionPedidos(long long ParID) {
    auto& tx = IBTransaction2();
    tx.execute("UPDATE PETICIONES SET ACTUALIZADO_SN = 1, RECIBIDO_SN = 1 WHERE IDPETICIONES = ?", {ParID});
    tx.commitRetaining();
}

void TDatosSesion::cerrarTodo() {
    // For each database, its transactions are reset before the attachment they run on.
    tx2_.reset();
    tabletSqlite_.reset();
    tabletFb_.reset();
    kept_.clear();
    txAdmin_.reset();
    admin_.reset();
    tx1_.reset();
    txPedidos_.reset();
    kelmora5_.reset();
    servidor_.reset();
}

}  // namespace v5::session
