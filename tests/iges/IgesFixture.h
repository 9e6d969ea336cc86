#pragma once
// A copy of the small ERP of these tests (iges-erp.sql) with a signed-in session on it, and
// the staging module over it: what the staging and import tests start from.

#include <string>
#include <vector>

#include "ErpTestSupport.h"
#include "RecordingPorts.h"
#include "TestEnv.h"
#include "iges/Imports.h"
#include "iges/Staging.h"
#include "session/DatosSesion.h"

namespace v5::test {

// A session signed in as SYSDBA (user 1) to company 1 of group 1 of the ERP at dsn.
inline void signInTo(session::TDatosSesion& datos, const std::string& dsn) {
    auto& s = datos.sesion;
    s.UsuarioSesion = "SYSDBA";
    s.ClaveSesion = sysdbaPassword();
    s.PasswordSYSDBA = sysdbaPassword();
    s.UltimoServidor = "localhost";
    s.RutaBDServidor = dsn.substr(std::string("localhost:").size());
    s.IdEmpresaSesion = 1;
    s.IdGrupoEmpresasSesion = 1;
    s.ParIdUsuario = 1;
    datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
}

class IgesFixture {
public:
    IgesFixture() { signInTo(datos, erp.dsn()); }
    ~IgesFixture() { datos.cerrarTodo(); }

    void run(const std::string& sql, const std::vector<db::Value>& params = {}) {
        auto tx = erp.conn().begin();
        tx->execute(sql, params);
        tx->commit();
    }
    std::vector<db::Row> rows(const std::string& sql, const std::vector<db::Value>& params = {}) {
        auto tx = erp.conn().begin(db::TxOptions::readCommittedWait());
        auto r = tx->query(sql, params);
        tx->commit();
        return r;
    }
    // A staged client of tablet 1: its code, name and any further columns "NAME", "value".
    void stageClient(const std::string& code, const std::string& name,
                     const std::vector<std::pair<std::string, db::Value>>& more = {}) {
        std::string names = "CODIGO, NOMBRE, NUMERO_TABLET", marks = "?, ?, ?";
        std::vector<db::Value> params{code, name, 1};
        for (const auto& [n, v] : more) {
            names += ", " + n;
            marks += ", ?";
            params.push_back(v);
        }
        run("INSERT INTO IG_CLIENTES (" + names + ") VALUES (" + marks + ")", params);
    }
    iges::ImportReport importClients() {
        return iges::Importaciones_iGes(datos, ports.ports()).Comprobar_Clientes_iGes();
    }
    iges::ImportReport importNotes() {
        return iges::Importaciones_iGes(datos, ports.ports()).Comprobar_AgendaNotas_iGes();
    }

    ErpDatabase erp{ErpDatabase::Content::Fixture};
    RecordingPorts ports;
    session::TDatosSesion datos{ports, ports};
    iges::TDatos_iGes staging{erp.conn()};
};

}  // namespace v5::test
