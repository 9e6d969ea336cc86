// What one idle poll costs over N agents: as first described (attach each agent's exchange
// database, run the column update, read PETICIONES, let it go), as built (attachments kept
// between polls, the update once per database), and the raw floor (the same PETICIONES
// reads over kept attachments, nothing else). The agents' databases are copies of one
// freshly created exchange database.
// Usage: bench_poll [agents]   (default 100)

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ExchangeDatabases.h"
#include "RecordingPorts.h"
#include "TestEnv.h"
#include "requests/RequestService.h"

using namespace v5;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int agents = argc > 1 ? std::atoi(argv[1]) : 100;
    test::TempDir dir;
    std::string model;
    {
        test::ExchangeFirebird one;
        model = one.file().string();
        // Copied while attached would copy a live file: the fixture lets go of it first.
        auto copy = dir / "model.fdb";
        one.conn().detach();
        fs::copy_file(model, copy);
        model = copy.string();
    }
    std::vector<std::string> paths;
    for (int i = 0; i < agents; ++i) {
        fs::path folder = dir / ("A" + std::to_string(i));
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
        fs::path file = folder / "BDVendalta_PC.FDB";
        fs::copy_file(model, file);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        paths.push_back(file.string());
    }
    const std::string password = test::sysdbaPassword();
    const int rounds = 5;

    // As first described: an attach and the column update per agent and poll.
    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const auto& p : paths) {
            auto c = db::FirebirdConnection::attach(test::sysdba("localhost:" + p));
            try {
                auto tx = c->begin();
                tx->execute("ALTER TABLE CLIENTES_NOTAS ADD TIPO_NOTA TKVID");
                tx->commit();
            } catch (const std::exception&) {
            }
            auto tx = c->begin(db::TxOptions::readCommittedWait());
            tx->query("SELECT IDPETICIONES FROM PETICIONES WHERE ACTUALIZADO_SN = 0");
            tx->commit();
        }
    }
    const double described = msSince(t0) / rounds;

    // Raw floor: kept attachments, one read each.
    std::vector<std::unique_ptr<db::FirebirdConnection>> kept;
    for (const auto& p : paths) kept.push_back(db::FirebirdConnection::attach(test::sysdba("localhost:" + p)));
    t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (auto& c : kept) {
            auto tx = c->begin(db::TxOptions::readCommittedWait());
            tx->query(
                "SELECT IDPETICIONES, FECHA_PETICION, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, DIA_RUTA, "
                "ACTUALIZADO_SN, RECIBIDO_SN FROM PETICIONES WHERE ACTUALIZADO_SN = 0 ORDER BY IDPETICIONES");
            tx->commit();
        }
    }
    const double raw = msSince(t0) / rounds;
    kept.clear();

    // As built: the service's own poll, its attachments kept from the first one.
    test::RecordingPorts ports;
    operations::Server server{ports.ports(), session::Settings(dir / "conf_Tablet.ini",
                                                                 platform::SecretProtection::forCurrentUser())};
    server.datos.sesion.UsuarioSesion = "SYSDBA";
    server.datos.sesion.ClaveSesion = password;
    for (int i = 0; i < agents; ++i) {
        session::Agente a;
        a.Codigo = "A" + std::to_string(i);
        a.RutaBD = paths[static_cast<std::size_t>(i)];
        server.agentes.agentes.rows().push_back(a);
    }
    requests::RequestService service(server, dir / "estado.txt");
    t0 = Clock::now();
    service.ComprobarPeticiones();
    const double first = msSince(t0);
    t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) service.ComprobarPeticiones();
    const double built = msSince(t0) / rounds;

    std::printf("idle poll over %d agents (ms per poll, mean of %d)\n", agents, rounds);
    std::printf("  raw: PETICIONES read over kept attachments   %8.1f\n", raw);
    std::printf("  as built: kept attachments, status counts    %8.1f  (%.2fx raw; first poll %.1f)\n", built,
                built / raw, first);
    std::printf("  as first described: attach + update + read  %8.1f  (%.2fx raw)\n", described, described / raw);
    return 0;
}
