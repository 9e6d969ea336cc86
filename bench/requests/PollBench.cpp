// What one idle poll costs over N agents: as first described (attach each agent's exchange
// database, run the column update, read PETICIONES, let it go), as built (attachments kept
// between polls, the update once per database), and the raw floor (the same PETICIONES
// reads over kept attachments, nothing else). The agents' databases are copies of one
// freshly created exchange database.
// Then a poll over the same agents where one agent has one pending "AR" request for a
// single article (answered by ActualizarArticulo), repeated, beside the raw cost of the same
// work: the PETICIONES reads, the families and that article read from the ERP, the article
// deleted and inserted plainly into the exchange database, the request marked.
// Usage: bench_poll [agents] [ERP database file]   (default 100 agents; without a file a
// scratch ERP with the stand-in's demo data is built, about 10 s)

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ExchangeDatabases.h"
#include "RecordingPorts.h"
#include "ScratchErp.h"
#include "StandinData.h"
#include "TestEnv.h"
#include "loaders/articles/DatosArticulos.h"
#include "requests/RequestService.h"

using namespace v5;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Spread {
    double median = 0;
    double worst = 0;
};

Spread spread(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    return {.median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2, .worst = ms.back()};
}

std::vector<db::Row> read(db::Connection& c, const std::string& sql, const std::vector<db::Value>& params = {}) {
    db::TxOptions options = db::TxOptions::readCommittedWait();
    options.readOnly = true;
    auto tx = c.begin(options);
    auto rows = tx->query(sql, params);
    tx->commit();
    return rows;
}

// One read of the pending requests per agent, as a poll makes them, nothing else.
void readRequests(const std::vector<db::Connection*>& agents) {
    for (auto* c : agents) {
        auto tx = c->begin(db::TxOptions::readCommittedWait());
        tx->query(
            "SELECT IDPETICIONES, FECHA_PETICION, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, DIA_RUTA, "
            "ACTUALIZADO_SN, RECIBIDO_SN FROM PETICIONES WHERE ACTUALIZADO_SN = 0 ORDER BY IDPETICIONES");
        tx->commit();
    }
}

const loaders::DataSet& articleSet(const std::string& name) {
    const auto* d = loaders::findDataSet(loaders::ArticleLoader::catalogue(), name);
    if (!d) throw std::logic_error("no article data set " + name);
    return *d;
}

// The loader's article query narrowed to one code.
std::string oneArticleQuery() {
    std::string sql = articleSet("articles").source;
    const auto order = sql.rfind(" ORDER BY");
    if (order == std::string::npos) throw std::logic_error("the article query has no ORDER BY");
    return sql.insert(order, " AND ARTICULOS.CODIGO = ?");
}

}  // namespace

int main(int argc, char** argv) {
    const int agents = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string erpFile = argc > 2 ? argv[2] : "";
    if (agents < 1) {
        std::fprintf(stderr, "usage: bench_poll [agents] [ERP database file]\n");
        return 2;
    }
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
            } catch (const std::exception&) {}
            auto tx = c->begin(db::TxOptions::readCommittedWait());
            tx->query("SELECT IDPETICIONES FROM PETICIONES WHERE ACTUALIZADO_SN = 0");
            tx->commit();
        }
    }
    const double described = msSince(t0) / rounds;

    // Raw floor: kept attachments, one read each; a first round opens the databases again.
    std::vector<std::unique_ptr<db::FirebirdConnection>> kept;
    for (const auto& p : paths) kept.push_back(db::FirebirdConnection::attach(test::sysdba("localhost:" + p)));
    std::vector<db::Connection*> keptConns;
    for (auto& c : kept) keptConns.push_back(c.get());
    readRequests(keptConns);
    t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) readRequests(keptConns);
    const double raw = msSince(t0) / rounds;

    // As built: the service's own poll, its attachments kept from the first one.
    test::RecordingPorts ports;
    operations::Server server{ports.ports(),
                              session::Settings(dir / "conf_Tablet.ini", platform::SecretProtection::forCurrentUser())};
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
    std::fflush(stdout);

    // One pending single-article request on one agent, answered by the same service.
    std::unique_ptr<test::ScratchErp> scratch;
    std::string erpPath = erpFile;
    if (erpPath.empty()) {
        scratch = std::make_unique<test::ScratchErp>();
        erp::GenerateOptions options;
        options.size = *erp::standinSize("demo");
        erp::generateStandinData(scratch->conn(), options);
        erpPath = scratch->file().string();
    }
    auto& s = server.datos.sesion;
    s.PasswordSYSDBA = password;
    s.UltimoServidor = "localhost";
    s.RutaBDServidor = erpPath;
    s.IdEmpresaSesion = 1;
    s.IdGrupoEmpresasSesion = 1;
    server.conexion.UltimaEmpresa = 1;
    server.ctx.conexion = server.conexion;
    auto erpConn = db::FirebirdConnection::attach(test::sysdba("localhost:" + erpPath));
    // An article from the middle of the catalogue that the tablets get.
    auto sent = read(*erpConn,
                     "SELECT CODIGO FROM ARTICULOS WHERE DESCATALOGADO = 0 AND ENVIAR_A_VENDALTA = 1 ORDER BY CODIGO");
    if (sent.empty()) {
        std::fprintf(stderr, "the ERP sends no article to the tablets\n");
        return 1;
    }
    const std::string code = sent[sent.size() / 2][0].asText();
    const std::size_t k = static_cast<std::size_t>(agents / 2);
    const std::string agentCode = "A" + std::to_string(k);
    db::Connection& tablet = *keptConns[k];
    long long nextId = 1000;
    auto leaveRequest = [&] {
        auto tx = tablet.begin();
        tx->execute(
            "INSERT INTO PETICIONES (IDPETICIONES, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, ACTUALIZADO_SN, "
            "RECIBIDO_SN) VALUES (?, 'E', 'AR', ?, 0, 0, 0)",
            {++nextId, code});
        tx->commit();
    };
    int unanswered = 0;
    auto timedPoll = [&](bool withRequest) {
        if (withRequest) leaveRequest();
        auto t = Clock::now();
        auto report = service.ComprobarPeticiones();
        const double ms = msSince(t);
        bool answered = false;
        for (const auto& a : report.agents)
            for (const auto& r : a.requests) answered = answered || (a.code == agentCode && r.answered);
        if (withRequest && !answered) ++unanswered;
        return ms;
    };
    const double firstAnswer = timedPoll(true);  // the ERP attached, the families written

    // The same work plainly over kept attachments: the requests read, the families and the
    // article read, the article deleted and inserted as read, the request marked.
    const std::string oneArticle = oneArticleQuery();
    const auto columns = articleSet("articles").mergeTable(db::Engine::Firebird).columns;
    std::string insert = "INSERT INTO ARTICULOS (", marks;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        insert += (c ? ", " : "") + columns[c];
        marks += c ? ", ?" : "?";
    }
    insert += ") VALUES (" + marks + ")";
    auto rawAnswer = [&] {
        read(*erpConn, articleSet("families").source);
        auto rows = read(*erpConn, oneArticle, {code});
        auto tx = tablet.begin(db::TxOptions::readCommittedWait());
        tx->execute("DELETE FROM ARTICULOS WHERE CODIGO = ?", {code});
        for (auto& row : rows) {
            row.values.resize(columns.size());
            tx->execute(insert, row.values);
        }
        tx->execute("UPDATE PETICIONES SET ACTUALIZADO_SN = 1 WHERE IDPETICIONES = ?", {nextId});
        tx->commit();
    };

    // Idle and answering polls alternate, so that both meet the same load of the machine.
    const int repetitions = 15;
    std::vector<double> idle, answering, rawIdle, rawAnswering, rawArticle;
    for (int r = 0; r < repetitions; ++r) {
        idle.push_back(timedPoll(false));
        answering.push_back(timedPoll(true));
        t0 = Clock::now();
        readRequests(keptConns);
        rawIdle.push_back(msSince(t0));
        leaveRequest();
        t0 = Clock::now();
        readRequests(keptConns);
        auto t1 = Clock::now();
        rawAnswer();
        rawArticle.push_back(msSince(t1));
        rawAnswering.push_back(msSince(t0));
    }
    const Spread idleBuilt = spread(idle), answerBuilt = spread(answering), idleRaw = spread(rawIdle),
                 answerRaw = spread(rawAnswering), articleRaw = spread(rawArticle);

    std::printf("poll over %d agents, one \"AR\" request for article %s on agent %s (ms, %d repetitions)\n", agents,
                code.c_str(), agentCode.c_str(), repetitions);
    std::printf("                                                   median     worst\n");
    std::printf("  raw: PETICIONES reads alone                     %8.1f  %8.1f\n", idleRaw.median, idleRaw.worst);
    std::printf("  raw: the same, article answered plainly         %8.1f  %8.1f\n", answerRaw.median, answerRaw.worst);
    std::printf("    of which families, article, write, mark       %8.1f  %8.1f\n", articleRaw.median,
                articleRaw.worst);
    std::printf("  as built: idle poll                             %8.1f  %8.1f\n", idleBuilt.median, idleBuilt.worst);
    std::printf("  as built: poll answering the request            %8.1f  %8.1f  (%.2fx raw; goal < 200)\n",
                answerBuilt.median, answerBuilt.worst, answerBuilt.median / answerRaw.median);
    std::printf("    the answer over the idle poll                 %8.1f            (raw %.1f; first poll %.1f)\n",
                answerBuilt.median - idleBuilt.median, answerRaw.median - idleRaw.median, firstAnswer);
    if (unanswered > 0) std::printf("  WARNING: %d poll(s) did not answer the request\n", unanswered);
    return unanswered > 0 ? 1 : 0;
}
