// Session openings against a scratch ERP database built from the stand-in's schema.

#include <gtest/gtest.h>

#include "RecordingPorts.h"
#include "ScratchErp.h"
#include "TestEnv.h"
#include "session/DatosSesion.h"

using namespace v5;
namespace fs = std::filesystem;

namespace {

class DatosSesionTest : public ::testing::Test {
protected:
    // One ERP, with user SYSDBA as id 7, is shared by the whole suite and deleted once after the
    // last test.
    static void SetUpTestSuite() {
        erp_ = new test::ScratchErp();
        auto tx = erp_->conn().begin();
        tx->execute("INSERT INTO USUARIOS (IDUSUARIOS, USUARIO, NOMBRE) VALUES (7, 'SYSDBA', 'Administrador')");
        tx->commit();
    }
    static void TearDownTestSuite() {
        delete erp_;
        erp_ = nullptr;
    }
    void SetUp() override {
        datos.sesion.UsuarioSesion = "SYSDBA";
        datos.sesion.ClaveSesion = test::sysdbaPassword();
        datos.sesion.PasswordSYSDBA = test::sysdbaPassword();
    }

    static test::ScratchErp* erp_;
    test::RecordingPorts ports;
    // The same recorder serves both port parameters, so every log and dialog call lands in one
    // list.
    session::TDatosSesion datos{ports, ports};
};

test::ScratchErp* DatosSesionTest::erp_ = nullptr;

// Opening the ERP leaves a selectable PRREGULTIMOSCONSUMOSCLIENTES. On this empty ERP it returns
// one row counting 0 records, and it sets the session user's id from USUARIOS.
TEST_F(DatosSesionTest, OpeningTheErpCreatesTheCountProcedureAndReadsTheUser) {
    datos.AbrirBD_Servidor("SYSDBA", test::sysdbaPassword(), erp_->dsn());
    EXPECT_EQ(datos.sesion.ParIdUsuario, 7);
    EXPECT_TRUE(ports.calls().empty());
    auto tx = datos.SQLConnectionServidor().begin();
    db::StoredProcedure p(*tx, "PRREGULTIMOSCONSUMOSCLIENTES");
    EXPECT_TRUE(p.selectable());
    p.set("PARIDRUTA", 1)
        .set("PARRUTADIA", 0)
        .set("FECHAINICIO", db::Timestamp{2020, 1, 1})
        .set("FECHAFIN", db::Timestamp{2030, 1, 1});
    p.execute();
    ASSERT_TRUE(p.next());
    EXPECT_EQ(p.get("PARREGISTROS").asInt(), 0);

    // A user the ERP does not know gets id 0.
    datos.sesion.UsuarioSesion = "NADIE";
    // Reopening with a user absent from USUARIOS sets id 0 instead of failing.
    datos.AbrirBD_Servidor("SYSDBA", test::sysdbaPassword(), erp_->dsn());
    EXPECT_EQ(datos.sesion.ParIdUsuario, 0);
}

TEST_F(DatosSesionTest, AWrongPasswordRaisesToTheCallerAndLogsNothing) {
    // A wrong password reaches the caller as db::DbError, with neither a log nor a dialog.
    EXPECT_THROW(datos.AbrirBD_Servidor("SYSDBA", "not-the-password", erp_->dsn()), db::DbError);
    EXPECT_TRUE(ports.calls().empty());
}

// The same failed administration opening is logged once but shown both times. The shown text
// carries the DSN and never the password.
TEST_F(DatosSesionTest, AdministrationFailureIsLoggedOnceAndShownEachTime) {
    datos.AbrirBD_Administrador("SYSDBA", test::sysdbaPassword(), "localhost:/nonexistent/admin.gdb");
    datos.AbrirBD_Administrador("SYSDBA", test::sysdbaPassword(), "localhost:/nonexistent/admin.gdb");
    EXPECT_FALSE(datos.administradorConectado());
    auto logs = ports.callsOf("log");
    ASSERT_EQ(logs.size(), 1u) << "the same failure again is no news";
    EXPECT_NE(logs[0].text().find("   Error al Abrir la Base de datos Administrador: "), std::string::npos);
    auto shown = ports.callsOf("dialogs");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].text().find("Error al Abrir la Base de datos Administrador: localhost:/nonexistent/admin.gdb  "),
              std::string::npos);
    EXPECT_EQ(shown[0].text().find(test::sysdbaPassword()), std::string::npos);
}

TEST_F(DatosSesionTest, ExchangeOpeningsAndStatements) {
    test::TempDir dir;
    const std::string missing = (dir / "nada" / "BDVendalta_PC.FDB").string();
    // Opening a missing tablet database throws and does not create the file.
    EXPECT_THROW(datos.AbrirBD_Tablet_FB("SYSDBA", test::sysdbaPassword(), missing), db::DbError);
    EXPECT_FALSE(fs::exists(missing));

    test::ScratchFirebird fb("BDVendalta_PC.FDB");
    fb.ddl({"CREATE DOMAIN TKVID AS INTEGER", "CREATE TABLE CLIENTES_NOTAS (ID INTEGER)"});
    const std::string ruta = fb.file().string();
    datos.AbrirBD_Tablet_FB("SYSDBA", test::sysdbaPassword(), ruta);
    // Opening twice adds the TIPO_NOTA column once. The second attempt to add it fails without any
    // log.
    datos.AbrirBD_Tablet_FB("SYSDBA", test::sysdbaPassword(), ruta);  // the second column update fails silently
    EXPECT_TRUE(ports.calls().empty());
    auto tx = fb.conn().begin();
    EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'CLIENTES_NOTAS' "
                         "AND RDB$FIELD_NAME = 'TIPO_NOTA'")
                  .asInt(),
              1);
    // One attachment of ours on the file besides the fixture's.
    EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                         "AND MON$REMOTE_PROTOCOL IS NOT NULL")
                  .asInt(),
              1);
    tx->commit();

    // EjecutarSQLTablet returns "" on success. On failure it returns the error followed by CRLF
    // and the statement.
    EXPECT_EQ(datos.EjecutarSQLTablet("INSERT INTO CLIENTES_NOTAS (ID) VALUES (1)"), "");
    std::string err = datos.EjecutarSQLTablet("INSERT INTO NO_TABLE VALUES (1)");
    EXPECT_NE(err.find("Table unknown"), std::string::npos);
    EXPECT_NE(err.find("\r\nINSERT INTO NO_TABLE VALUES (1)"), std::string::npos);

    // A SQLite opening creates its file and leaves the Firebird side as it was.
    const std::string sqlite = (dir / "BDVendalta.sqlite").string();
    EXPECT_TRUE(datos.AbrirBD_Tablet(sqlite));
    EXPECT_TRUE(fs::exists(sqlite));
    EXPECT_EQ(datos.tabletEngine(), db::Engine::Sqlite);
    EXPECT_EQ(datos.EjecutarSQLTablet("INSERT INTO CLIENTES_NOTAS (ID) VALUES (2)"), "");
    // Every connection is closed before the scratch databases and the temporary folder are
    // destroyed at scope end.
    datos.cerrarTodo();
}

// A database shut down under its attachments and brought back: the attachments are dead
// for good, though still open; they are let go, and the next opening attaches anew.
TEST_F(DatosSesionTest, AttachmentsLostWithTheirDatabaseAreLetGo) {
    // A database of its own is shut down, so the suite's shared ERP stays usable for the other
    // tests.
    test::ScratchErp erp;  // the suite's stays up
    {
        auto tx = erp.conn().begin();
        tx->execute("INSERT INTO USUARIOS (IDUSUARIOS, USUARIO, NOMBRE) VALUES (7, 'SYSDBA', 'Administrador')");
        tx->commit();
    }
    datos.AbrirBD_Servidor("SYSDBA", test::sysdbaPassword(), erp.dsn());
    EXPECT_FALSE(datos.descartarConexionesPerdidas()) << "a live attachment stays";

    // A forced full shutdown kills the attachments and online brings the file back. The session
    // still counts itself connected, yet queries throw.
    test::gfix("-shut full -force 0", erp.file());
    test::gfix("-online normal", erp.file());
    EXPECT_TRUE(datos.servidorConectado());
    EXPECT_THROW(datos.qEmpresas(), db::DbError);
    // Dropping lost attachments reports true once and disconnects; a second call finds nothing to
    // drop.
    EXPECT_TRUE(datos.descartarConexionesPerdidas());
    EXPECT_FALSE(datos.servidorConectado());
    EXPECT_FALSE(datos.descartarConexionesPerdidas());

    // After the drop, a fresh opening attaches anew and queries work again.
    datos.AbrirBD_Servidor("SYSDBA", test::sysdbaPassword(), erp.dsn());
    EXPECT_NO_THROW(datos.qEmpresas());
    EXPECT_EQ(datos.IBTransaction1().scalar("SELECT COUNT(*) FROM USUARIOS").asInt(), 1);
    datos.cerrarTodo();
}

}  // namespace
