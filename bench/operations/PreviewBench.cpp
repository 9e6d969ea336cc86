// The clients panel's record preview of an agent whose one route slot is the bench-large
// ERP's largest route (3,000 clients), whole week: the preview as built (every figure counted
// by the server, SELECT COUNT(*) over the load's own queries) beside the same figures found
// as the screen used to, walking the route's client list to its last row (the consumption
// procedure, the three explicit counts and the exchange counts as they are), in alternation
// in one run. Prints each run and the medians.
//
// Usage: bench_previews [rounds]   (default 5; the bench-large ERP is built once and kept)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchErp.h"
#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "TestEnv.h"
#include "loaders/clients/DatosClientes.h"
#include "loaders/prices/PreciosCliente.h"
#include "loaders/promotions/Promociones.h"
#include "operations/Previews.h"

using namespace v5;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The figures found the old way: the client list read to its end, the rest counted.
long long walkedPreview(operations::Server& server, const session::Agente& agent, int day) {
    server.ctx.abrirBDs(db::Engine::Firebird, agent.RutaBD);
    long long figures = 0;
    {
        auto tx = server.datos.SQLConnectionK5Tablet().begin(db::TxOptions::readCommittedWait());
        for (const char* sql : {"SELECT COUNT(*) FROM CLIENTES WHERE ACTUALIZARSN = 1",
                                "SELECT COUNT(*) FROM CLIENTES_CONSUMOS WHERE ACTUALIZARSN = 1",
                                "SELECT COUNT(*) FROM ALBARANESVENTA WHERE ACTUALIZARSN = 1",
                                "SELECT COUNT(*) FROM PROMOCIONES WHERE ACTUALIZARSN = 1",
                                "SELECT COUNT(*) FROM TARIFASARTICULOS WHERE ACTUALIZARSN = 1 AND CLIENTE_ID > 0",
                                "SELECT COUNT(*) FROM TARIFASFAMILIAS WHERE ACTUALIZARSN = 1 AND CLIENTE_ID > 0"})
            figures += tx->scalar(sql).asInt();
        tx->commit();
    }
    auto erp = server.ctx.lecturaServidor();
    const std::string clientes = loaders::clientesRutaSql(day);
    for (const auto& slot : agent.rutas) {
        if (slot.IdRutaPreventa < 1) continue;
        const long long route = slot.IdRutaPreventa;
        auto list = erp->prepare(loaders::clientesServidorSql(day));
        list->execute({route});
        while (list->next()) ++figures;
        figures +=
            erp->scalar(loaders::kRecuentoConsumos, {route, 0, server.periodo.FechaInicial, server.periodo.FechaFinal})
                .asInt();
        for (const std::string& sql :
             {loaders::Promotions::recuentoSql(clientes), loaders::ClientPrices::recuentoArticulosSql(clientes),
              loaders::ClientPrices::recuentoFamiliasSql(clientes)})
            figures += erp->scalar(sql, {route}).asInt();
    }
    erp->commit();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string erp = bench::benchLargeErp();
    long long route = 0, listed = 0;
    {
        auto conn = db::FirebirdConnection::attach(test::sysdba(erp));
        auto tx = conn->begin();
        auto r =
            tx->query("SELECT FIRST 1 CR.RUTA, COUNT(*) FROM CLIENTESRUTAS CR GROUP BY CR.RUTA ORDER BY 2 DESC, 1");
        route = r.at(0)[0].asInt();
        listed = r.at(0)[1].asInt();
        tx->commit();
    }

    test::RecordingPorts ports;
    test::TempDir home;
    operations::Server server{
        ports.ports(), session::Settings(home / "conf_Tablet.ini", platform::SecretProtection::forCurrentUser())};
    auto& s = server.datos.sesion;
    s.UsuarioSesion = "SYSDBA";
    s.ClaveSesion = test::sysdbaPassword();
    s.PasswordSYSDBA = test::sysdbaPassword();
    s.UltimoServidor = "localhost";
    s.RutaBDServidor = erp.substr(std::string("localhost:").size());
    s.IdEmpresaSesion = 1;
    s.IdGrupoEmpresasSesion = 1;
    server.periodo = {db::Timestamp{2024, 5, 16}, db::Timestamp{2024, 6, 15}};
    test::ExchangeDb exchange(db::Engine::Firebird);
    session::Agente agent;
    agent.Codigo = "1";
    agent.Nombre = "Agente bench";
    agent.RutaBD = exchange.path();
    agent.rutas[0].IdRutaPreventa = route;
    server.agentes.agentes.rows().push_back(agent);

    const operations::PreviewRequest request{.panel = operations::UpdatePanel::Clients, .agent = "1", .day = 8};
    // Once each first: the connections opened, the ERP's pages in the cache.
    const auto first = operations::preview(server, request);
    if (!first.error.empty()) {
        std::fprintf(stderr, "preview: %s\n", first.error.c_str());
        return 1;
    }
    walkedPreview(server, server.agentes.agentes.rows().front(), 8);

    std::printf("clients preview of route %lld (%lld clients on the route), whole week\n", route, listed);
    for (const auto& r : first.rows)
        std::printf("  %-20s total %lld  pending %lld\n", r.name.c_str(), r.total, r.pending);
    std::vector<double> built, walked;
    for (int i = 0; i < rounds; ++i) {
        auto t = Clock::now();
        operations::preview(server, request);
        built.push_back(msSince(t));
        t = Clock::now();
        walkedPreview(server, server.agentes.agentes.rows().front(), 8);
        walked.push_back(msSince(t));
        std::printf("round %d: counted %.1f ms, walked %.1f ms\n", i + 1, built.back(), walked.back());
    }
    std::printf("median: counted %.1f ms, walked %.1f ms, ratio %.3f (goal <= 0.2)\n", median(built), median(walked),
                median(built) / median(walked));
    return 0;
}
