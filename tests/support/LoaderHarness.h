#pragma once
// A loader's world for tests: a session signed in as SYSDBA on a scratch ERP, an exchange
// database of one engine, recording ports, the load switches and the loaders' context,
// positioned on agent "1" whose exchange database is that one. A test's own harness
// derives from it and adds the loader modules it drives.

#include <set>
#include <string>
#include <vector>

#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "TestEnv.h"
#include "loaders/LoaderContext.h"

namespace v5::test {

class LoaderHarness {
public:
    LoaderHarness(db::Engine engine, const std::string& erpFile) : db(engine) {
        auto& s = datos.sesion;
        s.UsuarioSesion = "SYSDBA";
        s.ClaveSesion = sysdbaPassword();
        s.PasswordSYSDBA = sysdbaPassword();
        s.UltimoServidor = "localhost";
        s.RutaBDServidor = erpFile;
        s.IdEmpresaSesion = 1;
        s.IdGrupoEmpresasSesion = 1;
        agente.Codigo = "1";
        agente.RutaBD = db.path();
        ctx.agente = &agente;
    }
    LoaderHarness(const LoaderHarness&) = delete;
    LoaderHarness& operator=(const LoaderHarness&) = delete;

    // The activity log's lines since the ports were last cleared.
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        for (const auto& c : ports.callsOf("log")) out.push_back(c.text());
        return out;
    }
    // The first column of a query's rows as text.
    std::set<std::string> texts(const std::string& sql) {
        std::set<std::string> out;
        for (const auto& r : db.rows(sql)) out.insert(r[0].asText());
        return out;
    }

    ExchangeDb db;
    RecordingPorts ports;
    session::TDatosSesion datos{ports, ports};
    loaders::LoaderState state;
    loaders::LoaderContext ctx{datos, ports.ports(), state};
    session::Agente agente;
};

}  // namespace v5::test
