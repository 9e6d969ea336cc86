// The request service while long work runs, on a scratch ERP with the stand-in's data.
// Latency: AGENTS agents (one route slot each, the ERP's largest route) reloaded whole while
// a tablet writes a single-article request every 2 s to a random agent; the wait from the
// request to its answer (p50, p95, max), as built (quick requests answered between two
// steps) and as first described (one thing at a time: they wait for the poll after the
// reload), each on fresh databases, beside the longest single step of one agent measured
// alone. Throughput: the reload of 8 agents with 1 and with 2 workers, the ratio, and the
// process's peak resident memory during each.
// Usage: bench_service [agents] [--erp FILE] [--size demo|bench]   (default 20 agents, demo size)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ExchangeDatabases.h"
#include "ScratchErp.h"
#include "StandinData.h"
#include "TestEnv.h"
#include "operations/LoadOperation.h"
#include "ports/SilentPorts.h"
#include "requests/RequestService.h"

using namespace v5;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Nothing shown; the log's lines counted and the first few printed.
class QuietPorts final : public ports::ActivityLog, public ports::SilentPorts {
public:
    void add(const std::string& title, const std::string& description) override {
        std::lock_guard lock(mutex_);
        if (++lines_ <= 5) std::fprintf(stderr, "log: %s%s\n", title.c_str(), description.c_str());
    }
    ports::Ports ports() { return {*this, *this, *this, *this, *this}; }

private:
    std::mutex mutex_;
    int lines_ = 0;
};

// Peak resident memory since the last reset, in MB.
double peakMb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long kb = 0;
    while (in >> key) {
        if (key == "VmHWM:") {
            in >> kb;
            break;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return static_cast<double>(kb) / 1024.0;
}
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

struct Bench {
    test::TempDir dir;
    std::string model;  // a fresh exchange database
    std::string erp;
    long long route = 0;
    std::vector<std::string> articles;
    QuietPorts ports;
    operations::Server server{ports.ports(),
                              session::Settings(dir / "conf_Tablet.ini", platform::SecretProtection::forCurrentUser())};
    int round = 0;

    // n agents on fresh copies of the model, the route in their first slot.
    void agents(int n) {
        ++round;
        server.agentes.agentes.rows().clear();
        for (int i = 0; i < n; ++i) {
            const std::string code = "R" + std::to_string(round) + "A" + std::to_string(i);
            fs::path folder = dir / code;
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms::all);
            fs::path file = folder / "BDVendalta_PC.FDB";
            fs::copy_file(model, file);
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
            session::Agente a;
            a.Codigo = code;
            a.Nombre = code;
            a.RutaBD = file.string();
            a.rutas[0].IdRutaPreventa = route;
            server.agentes.agentes.rows().push_back(a);
        }
    }
};

struct Waits {
    std::vector<double> ms;
    double reload = 0;
};

// A reload of the listed agents while a tablet asks for one article every 2 s; then polls
// until every request is answered.
Waits latency(Bench& b, requests::RequestService& service) {
    std::vector<std::unique_ptr<db::FirebirdConnection>> tablets;
    for (const auto& a : b.server.agentes.agentes.rows())
        tablets.push_back(db::FirebirdConnection::attach(test::sysdba("localhost:" + a.RutaBD)));
    struct Asked {
        std::size_t agent;
        long long id;
        Clock::time_point at;
        double waited = -1;
    };
    std::vector<Asked> asked;
    std::mutex mutex;
    std::atomic<bool> reloading = true, done = false;
    std::thread tablet([&] {
        std::mt19937 random(7);
        long long id = 100000;
        auto nextWrite = Clock::now();
        while (!done) {
            if (reloading && Clock::now() >= nextWrite) {
                const std::size_t i = random() % tablets.size();
                const std::string code = b.articles[random() % b.articles.size()];
                auto tx = tablets[i]->begin();
                tx->execute(
                    "INSERT INTO PETICIONES (IDPETICIONES, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, "
                    "ACTUALIZADO_SN, RECIBIDO_SN) VALUES (?, 'E', 'AR', ?, 0, 0, 0)",
                    {++id, code});
                tx->commit();
                std::lock_guard lock(mutex);
                asked.push_back({i, id, Clock::now()});
                nextWrite += std::chrono::seconds(2);
            }
            std::vector<Asked*> open;
            {
                std::lock_guard lock(mutex);
                for (auto& a : asked)
                    if (a.waited < 0) open.push_back(&a);
            }
            for (Asked* a : open) {
                auto tx = tablets[a->agent]->begin(db::TxOptions::readCommittedWait());
                const auto v = tx->scalar("SELECT ACTUALIZADO_SN FROM PETICIONES WHERE IDPETICIONES = ?", {a->id});
                tx->commit();
                if (!v.isNull() && v.asInt() == 1) a->waited = msSince(a->at);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    Waits w;
    auto t0 = Clock::now();
    service.ActualizarTabletas();
    w.reload = msSince(t0);
    reloading = false;
    // The polls after the reload answer what is left.
    for (int polls = 0; polls < 20; ++polls) {
        service.ComprobarPeticiones();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::lock_guard lock(mutex);
        if (std::all_of(asked.begin(), asked.end(), [](const Asked& a) { return a.waited >= 0; })) break;
    }
    done = true;
    tablet.join();
    for (const auto& a : asked)
        if (a.waited >= 0) w.ms.push_back(a.waited);
    if (w.ms.size() != asked.size()) std::fprintf(stderr, "%zu request(s) not answered\n", asked.size() - w.ms.size());
    return w;
}

void printWaits(const char* what, const Waits& w) {
    std::printf("  %-34s p50 %7.0f  p95 %7.0f  max %7.0f ms  (%zu requests; reload %.1f s)\n", what,
                percentile(w.ms, 0.5), percentile(w.ms, 0.95),
                w.ms.empty() ? 0 : *std::max_element(w.ms.begin(), w.ms.end()), w.ms.size(), w.reload / 1000);
}

}  // namespace

int main(int argc, char** argv) {
    int agents = 20;
    std::string erpFile, size = "demo";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--erp" && i + 1 < argc)
            erpFile = argv[++i];
        else if (a == "--size" && i + 1 < argc)
            size = argv[++i];
        else if (std::atoi(a.c_str()) > 0)
            agents = std::atoi(a.c_str());
        else {
            std::fprintf(stderr, "usage: bench_service [agents] [--erp FILE] [--size demo|bench]\n");
            return 2;
        }
    }
    Bench b;
    {
        test::ExchangeFirebird one;
        one.conn().detach();
        auto copy = b.dir / "model.fdb";
        fs::copy_file(one.file(), copy);
        b.model = copy.string();
    }
    std::unique_ptr<test::ScratchErp> scratch;
    b.erp = erpFile;
    if (b.erp.empty()) {
        scratch = std::make_unique<test::ScratchErp>();
        erp::GenerateOptions options;
        options.size = *erp::standinSize(size);
        erp::generateStandinData(scratch->conn(), options);
        b.erp = scratch->file().string();
    }
    {
        auto erp = db::FirebirdConnection::attach(test::sysdba("localhost:" + b.erp));
        auto tx = erp->begin(db::TxOptions::readCommittedWait());
        b.route = tx->scalar("SELECT FIRST 1 RUTA FROM CLIENTESRUTAS GROUP BY RUTA ORDER BY COUNT(*) DESC").asInt();
        const auto clients = tx->scalar("SELECT COUNT(*) FROM CLIENTESRUTAS WHERE RUTA = ?", {b.route}).asInt();
        for (const auto& r : tx->query(
                 "SELECT CODIGO FROM ARTICULOS WHERE DESCATALOGADO = 0 AND ENVIAR_A_VENDALTA = 1 ORDER BY CODIGO"))
            b.articles.push_back(r[0].asText());
        tx->commit();
        std::printf("ERP %s: %zu articles for tablets; route %lld with %lld clients in each agent's slot\n",
                    size.c_str(), b.articles.size(), b.route, static_cast<long long>(clients));
    }
    auto& s = b.server.datos.sesion;
    s.UsuarioSesion = "SYSDBA";
    s.ClaveSesion = test::sysdbaPassword();
    s.PasswordSYSDBA = s.ClaveSesion;
    s.UltimoServidor = "localhost";
    s.RutaBDServidor = b.erp;
    s.IdEmpresaSesion = 1;
    s.IdGrupoEmpresasSesion = 1;
    b.server.conexion.UltimaEmpresa = 1;
    b.server.ctx.conexion = b.server.conexion;
    b.server.locks.patience = std::chrono::milliseconds(0);
    requests::RequestService service(b.server, b.dir / "estado.txt");

    // The longest step: one agent's areas, each loaded alone on a fresh database.
    b.agents(1);
    double longest = 0;
    const auto& one = b.server.agentes.agentes.rows().front();
    for (const char* area : {"masters", "articles", "clients"}) {
        auto t0 = Clock::now();
        operations::loadAgent(b.server, {.area = area, .mark = true, .day = 8, .slot = 1}, one);
        const double ms = msSince(t0);
        std::printf("  one agent's %-9s step alone: %7.0f ms\n", area, ms);
        longest = std::max(longest, ms);
    }
    std::fflush(stdout);

    std::printf("latency: %d agents reloaded, a single-article request every 2 s\n", agents);
    b.agents(agents);
    const Waits built = latency(b, service);
    printWaits("as built (between steps):", built);
    std::fflush(stdout);
    b.agents(agents);
    service.answerBetweenSteps = false;
    const Waits described = latency(b, service);
    service.answerBetweenSteps = true;
    printWaits("as first described (one at a time):", described);
    std::printf("  goal: p95 <= the longest step, %.0f ms: %s\n", longest,
                percentile(built.ms, 0.95) <= longest ? "met" : "not met");
    std::fflush(stdout);

    std::printf("throughput: the reload of 8 agents\n");
    double times[2] = {0, 0};
    for (int workers : {1, 2}) {
        b.agents(8);
        service.setWorkers(workers);
        resetPeak();
        auto t0 = Clock::now();
        service.ActualizarTabletas();
        times[workers - 1] = msSince(t0);
        std::printf("  %d worker(s): %7.1f s, peak RSS %.0f MB\n", workers, times[workers - 1] / 1000, peakMb());
        std::fflush(stdout);
    }
    std::printf("  2 workers / 1 worker: %.2fx (goal <= 0.65x)\n", times[1] / times[0]);
    return 0;
}
