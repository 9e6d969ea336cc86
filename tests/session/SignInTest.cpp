// Sign-in through the installed stand-in administration database (scripts/erp-standin).

#include <gtest/gtest.h>

#include "RecordingPorts.h"
#include "TestEnv.h"
#include "session/SignIn.h"

using namespace v5;

namespace {

const char* kBaseDemo = "Distribuciones Peñalara";

// Members are built in declaration order, so the recording ports exist before the session data and
// the sign-in that are given them.
class SignInTest : public ::testing::Test {
protected:
    // Settings as on a first start: only the last password is filled in, and the server and every
    // other field keep their defaults.
    session::ConnectionSettings conexion(const std::string& clave) {
        session::ConnectionSettings c;  // a first start: every default
        c.UltimaClave = clave;
        return c;
    }
    test::RecordingPorts ports;
    session::TDatosSesion datos{ports, ports};
    session::SignIn signIn{datos, ports};
};

// The effective server drops the trailing " (Mi PC)" part, and the administration path is
// "server:drive:" followed by the fixed folder and file, so localHost and C give
// "localHost:C:\Kelmora5SQL\...".
TEST(SignInPaths, AdministrationPathFromServerAndDrive) {
    EXPECT_EQ(session::servidorEfectivo("localHost (Mi PC)"), "localHost");
    EXPECT_EQ(session::servidorEfectivo("PCSERVER"), "PCSERVER");
    EXPECT_EQ(session::rutaAdministrador("localHost", "C"),
              "localHost:C:\\Kelmora5SQL\\Administrador\\ADMINISTRACIONK5.GDB");
}

TEST_F(SignInTest, FirstStartListsTheDatabasesAndOpensTheErpOnTheFirstCompany) {
    auto c = conexion(test::sysdbaPassword());
    c.UltimaEmpresa = 999;  // remembered, but no longer in the ERP
    // Listing the databases with the default server leaves UltimoServidor as "localHost" and keeps
    // the typed password as the session's SYSDBA password.
    auto bases = signIn.entrarListaBasesDatos(c, c.UltimoServidor);
    ASSERT_TRUE(bases.has_value());
    bool found = false;
    for (const auto& b : *bases) found = found || b.NOMBREBASEDEDATOS == kBaseDemo;
    EXPECT_TRUE(found);
    EXPECT_EQ(c.UltimoServidor, "localHost");
    EXPECT_EQ(datos.sesion.PasswordSYSDBA, test::sysdbaPassword());

    // Choosing the base falls back to company 1 because 999 is not found. The choice is stored in
    // both the settings and the session, and the server gets connected without a single dialog or
    // log call.
    auto empresa = signIn.salirListaBasesDatos(c, kBaseDemo);
    EXPECT_TRUE(datos.servidorConectado());
    EXPECT_EQ(empresa.IDEMPRESAS, 1);
    EXPECT_EQ(c.UltimaEmpresa, 1);
    EXPECT_EQ(datos.sesion.IdEmpresaSesion, 1);
    EXPECT_EQ(datos.sesion.IdGrupoEmpresasSesion, empresa.GRUPOEMPRESAS);
    EXPECT_EQ(c.UltimaBaseDatos, kBaseDemo);
    EXPECT_TRUE(ports.calls().empty());
}

TEST_F(SignInTest, TheRememberedCompanyIsChosenWhenItExists) {
    auto c = conexion(test::sysdbaPassword());
    c.UltimaEmpresa = 2;
    ASSERT_TRUE(signIn.entrarListaBasesDatos(c, c.UltimoServidor));
    EXPECT_EQ(signIn.salirListaBasesDatos(c, kBaseDemo).IDEMPRESAS, 2);
    // A base name that is not in the administration list makes the choice throw instead of
    // returning a company.
    EXPECT_THROW(signIn.salirListaBasesDatos(c, "Otra base"), std::runtime_error);
}

TEST_F(SignInTest, MissingFieldsDoNothingAndAWrongPasswordIsShown) {
    auto empty = conexion("");
    // An empty password returns no list and makes no call on any port.
    EXPECT_FALSE(signIn.entrarListaBasesDatos(empty, empty.UltimoServidor));
    EXPECT_TRUE(ports.calls().empty());

    auto wrong = conexion("not-the-password");
    EXPECT_FALSE(signIn.entrarListaBasesDatos(wrong, wrong.UltimoServidor));
    auto shown = ports.callsOf("dialogs");
    ASSERT_EQ(shown.size(), 2u);  // the administration error, then the sign-in's own
    EXPECT_NE(shown[1].text().find(session::kErrorConexionAdministrador), std::string::npos);
    EXPECT_EQ(ports.callsOf("log").size(), 1u);
    // No recorded text on any port may contain the password that was typed.
    for (const auto& t : ports.texts()) EXPECT_EQ(t.find("not-the-password"), std::string::npos);
}

}  // namespace
