#pragma once
// The session: every database connection of the program and the few data sets that more
// than one part needs. Each opening routine closes what it replaces, so at most one
// agent's exchange database is open at a time.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/Firebird.h"
#include "db/Sqlite.h"
#include "ports/ActivityLog.h"
#include "ports/MessageDialogs.h"

namespace v5::session {

// Process-wide values set at sign-in.
struct SessionValues {
    std::string UsuarioSesion;
    std::string ClaveSesion;
    std::string RutaBDServidor;
    std::string UltimoServidor;
    std::string PasswordSYSDBA;
    long long ParIdUsuario = 0;
    long long IdEmpresaSesion = 0;
    long long IdGrupoEmpresasSesion = 0;

    // The ERP database in Firebird's form: server, colon, path.
    std::string rutaServidor() const { return UltimoServidor + ":" + RutaBDServidor; }
};

struct BaseDeDatos {
    long long IDBASESDEDATOS = 0;
    std::string NOMBREBASEDEDATOS;
    std::string RUTABASEDEDATOS;
};

struct Empresa {
    long long IDEMPRESAS = 0;
    std::string CODIGO;
    std::string NOMBRE;
    long long GRUPOEMPRESAS = 0;
};

struct Peticion {
    long long IDPETICIONES = 0;
    db::Value FECHA_PETICION;
    std::string TIPO_PETICION;
    std::string CLASE_PETICION;
    std::string CODIGO;
    int TODOS_SN = 0;
    int DIA_RUTA = 0;
    int ACTUALIZADO_SN = 0;
    int RECIBIDO_SN = 0;
};

// Exchange databases are reached through the local server, so that its process owns
// the files tablets synchronise through; the settings keep the plain path.
std::string localServerPath(const std::string& path);

class TDatosSesion {
public:
    TDatosSesion(ports::ActivityLog& log, ports::MessageDialogs& dialogs);
    ~TDatosSesion();

    SessionValues sesion;
    // What a Firebird exchange database made by an earlier version is given at its first
    // opening (the indexes added since); returns what failed. Set by the composition root,
    // which knows the schema. A failure is logged once and tried again at the next opening.
    std::function<std::vector<std::string>(db::Connection&)> completarBDTablet;

    // --- openings -------------------------------------------------------------------
    // Failures are logged and shown; the connection stays closed.
    void AbrirBD_Administrador(const std::string& Usuario, const std::string& Clave, const std::string& RutaBD);
    // The first connection's failure reaches the caller; the second one's is logged and shown.
    void AbrirBD_Servidor(const std::string& Usuario, const std::string& Clave, const std::string& RutaBD);
    void Actualizar_BD();
    void ActualizarBD_SERVIDOR(const std::string& CodigoSQL);
    // Attachments stay open per database for the next opening (a poll over every agent
    // must not pay an attach each time); the column update runs once per database.
    void AbrirBD_Tablet_FB(const std::string& Usuario, const std::string& Clave, const std::string& RutaBD);
    // Lets a kept attachment go: before the file is copied, and after an error on it.
    void liberarBD_Tablet(const std::string& RutaBD);
    void liberarBDs_Tablet();
    // Lets go of every open attachment that no longer answers (the link lost, the database
    // shut down), so that its next use opens it again; a dead attachment never comes back by
    // itself. True when one was let go.
    bool descartarConexionesPerdidas();
    bool AbrirBD_Tablet(const std::string& RutaBDAgente);
    // "" on success, else the error's message, CR LF and the statement.
    std::string EjecutarSQLTablet(const std::string& sql);
    void cerrarTodo();  // the main window's closing

    // --- data sets ------------------------------------------------------------------
    std::vector<BaseDeDatos> qBasesDeDatos(const std::string& ParNombreUsuario);
    std::string qUsuarioSYSDBA();
    std::vector<Empresa> qEmpresas();
    std::vector<Peticion> cdsPeticiones();
    void IBSQLActualizarPeticion(long long ParID);
    void IBSQLActualizarPeticionPedidos(long long ParID);

    // --- connections ----------------------------------------------------------------
    bool servidorConectado() const { return servidor_ && servidor_->attached(); }
    bool administradorConectado() const { return admin_ && admin_->attached(); }
    bool tabletConectada() const { return tabletIsSqlite_ ? tabletSqlite_ != nullptr : tabletFb_ != nullptr; }
    db::FirebirdConnection& SQLConnectionServidor();  // ERP: loader sources, companies
    db::FirebirdConnection& BaseDatosKelmora5();      // ERP: orders, preferences, schema update
    db::Transaction& IBTransaction1();                // snapshot, wait
    db::Transaction& IBTransactionPedidos();          // the order import's own
    db::FirebirdConnection& IBDBAdmi();
    db::Transaction& IBTBDAdmi();             // read committed, no wait
    db::Connection& SQLConnectionK5Tablet();  // current exchange database, either engine
    db::Engine tabletEngine() const;
    const std::string& rutaTablet() const { return tabletPath_; }
    db::FirebirdConnection& BaseDatosK5Tablet();
    db::Transaction& IBTransaction2();  // read committed, no wait

private:
    void logAndShow(const std::string& logText, const std::string& messageText, const std::string& RutaBD,
                    const std::string& error);
    db::Transaction& ensure(std::unique_ptr<db::Transaction>& tx, db::Connection& conn, const db::TxOptions& o);

    ports::ActivityLog& log_;
    ports::MessageDialogs& dialogs_;

    std::unique_ptr<db::FirebirdConnection> servidor_;
    std::unique_ptr<db::FirebirdConnection> kelmora5_;
    std::string kelmora5Path_, kelmora5User_, kelmora5Password_;
    std::unique_ptr<db::Transaction> tx1_, txPedidos_;
    std::unique_ptr<db::FirebirdConnection> admin_;
    std::unique_ptr<db::Transaction> txAdmin_;
    // One attachment serves both the loaders' and the native statements of a Firebird
    // exchange database; a SQLite opening re-points only the loaders' side.
    std::shared_ptr<db::FirebirdConnection> tabletFb_;
    struct KeptAttachment {
        std::shared_ptr<db::FirebirdConnection> conn;
        std::string user, password;
    };
    std::map<std::string, KeptAttachment> kept_;        // by path
    std::set<std::string> columnsUpdated_;              // paths whose TIPO_NOTA update has run
    std::set<std::string> completed_;                   // paths completarBDTablet left whole
    std::set<std::string> completionLogged_;            // paths whose completion failure is logged
    std::map<std::string, std::string> openingLogged_;  // path -> the opening failure last logged
    std::string tabletFbPath_, tabletFbUser_, tabletFbPassword_;
    std::unique_ptr<db::SqliteConnection> tabletSqlite_;
    bool tabletIsSqlite_ = false;
    std::string tabletPath_;
    std::unique_ptr<db::Transaction> tx2_;
};

// The text of the ERP procedure that counts the clients of a route with deliveries in a
// period; recreated at every opening of the ERP database.
extern const char* const kPrRegUltimosConsumosClientes;

}  // namespace v5::session
