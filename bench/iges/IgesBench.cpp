// The other product's connector: N staged clients imported (one ERP transaction per
// client, as built) beside the same rows written by prepared inserts in one transaction;
// and the CPU the launch loop spends while the PC program runs, beside a plain blocking
// wait for the same program. Both in one run on a copy of the tests' small ERP, forced
// writes as that copy has them (off; --sync: on).
// Usage: bench_iges [clients] [--sync] [--wait-ms N]     (default 2000 clients, 3000 ms)

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "IgesFixture.h"
#include "StandinFolder.h"
#include "iges/Sync.h"
#include "platform/ProcessLauncher.h"

using namespace v5;
using Clock = std::chrono::steady_clock;
using db::Value;

namespace {

// Puts count rows into IG_CLIENTES in one transaction, using codes "B" + i for i from `from` to
// from + count - 1. main calls it with ranges that do not overlap, so no code is staged twice. The
// fixed TARIFA, FORMAPAGO, GRUPOCLIENTES and AGENTEVENTA values are the same codes that rawImport
// looks up.
void stage(test::IgesFixture& f, int from, int count) {
    auto tx = f.erp.conn().begin();
    auto insert = tx->prepare(
        "INSERT INTO IG_CLIENTES (CODIGO, NOMBRE, RAZONSOCIAL, DIRECCION, LOCALIDAD, PROVINCIA, CODIGOPOSTAL, NIF, "
        "TELEFONO1, EMAIL1, TARIFA, FORMAPAGO, GRUPOCLIENTES, AGENTEVENTA, DESCUENTO1, RIESGOCONCEDIDO, "
        "NUMERO_TABLET, NOMBRE_TABLET) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = from; i < from + count; ++i) {
        const std::string n = std::to_string(i);
        // Worked example for i = 105: CODIGO and NIF are "B105", TELEFONO1 is "921105", and
        // NUMERO_TABLET is 1 + 105 % 3 = 1 with "Tableta 1".
        insert->execute({"B" + n, "Cliente de banco " + n, "Banco " + n + " SL", "Calle Mayor " + n, "Segovia",
                         "Segovia", "40001", "B" + n, "921" + n, "c" + n + "@example.com", 7, 30, 6, 12, 2.5, 3000.0,
                         1 + i % 3, "Tableta " + std::to_string(1 + i % 3)});
    }
    tx->commit();
}

// The same rows into CLIENTES: every staged column the ERP has, the codes looked up once,
// prepared inserts in one transaction, and the staging emptied by one statement.
int rawImport(test::IgesFixture& f) {
    // Reads the column names of CLIENTES from the system table. TRIM removes the blank padding on
    // those names so they compare equal to the result column names.
    auto tx = f.erp.conn().begin(db::TxOptions::snapshotWait());
    std::vector<std::string> erpColumns;
    for (const auto& r : tx->query("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                                   "'CLIENTES'"))
        erpColumns.push_back(r[0].asText());
    const auto staged = tx->query("SELECT * FROM IG_CLIENTES");
    // When the staging table is empty, the function returns 0 without committing.
    if (staged.empty()) return 0;
    // Lists the columns whose values this function supplies instead of staging. Because std::set
    // is sorted, it fixes the same order for the column names, the placeholders and the values
    // added in the row loop.
    const std::set<std::string> set = {"IDCLIENTES",    "CODIGO",      "FECHAALTA", "USUARIOALTA",
                                       "GRUPOEMPRESAS", "TARIFA",      "FORMAPAGO", "CARTERA",
                                       "GRUPOCLIENTES", "AGENTEVENTA", "REGIMENIVA"};
    std::vector<std::string> copied;
    // Copies a staged column only if CLIENTES also has it, it is not in set, and it does not start
    // with FECHA (rfind at position 0 is a prefix test).
    for (const auto& c : *staged.front().names)
        if (std::find(erpColumns.begin(), erpColumns.end(), c) != erpColumns.end() && !set.contains(c) &&
            c.rfind("FECHA", 0) != 0)
            copied.push_back(c);
    std::string names, marks;
    for (const auto& c : copied) names += c + ", ", marks += "?, ";
    // Adds the set columns after the copied ones, with no comma after the last. For copied =
    // {NOMBRE} this gives "NOMBRE, AGENTEVENTA, CARTERA, ..., USUARIOALTA" with a matching "?, ?,
    // ..., ?".
    for (const auto& c : set) names += c + (c == *set.rbegin() ? "" : ", "), marks += c == *set.rbegin() ? "?" : "?, ";
    auto insert = tx->prepare("INSERT INTO CLIENTES (" + names + ") VALUES (" + marks + ")");
    // The next code is the largest all-digit CODIGO plus 1, or 1 when there is none. If the
    // largest is 10001, the first imported client gets "10002".
    auto code = tx->scalar("SELECT MAX(CAST(CODIGO AS INTEGER)) FROM CLIENTES WHERE CODIGO SIMILAR TO '[0-9]+'");
    long long next = code.isNull() ? 1 : code.asInt() + 1;
    // These lookups run once per import, outside the row loop, and every row reuses the results.
    // REGIMENIVA takes the lowest id.
    const Value tarifa = tx->scalar("SELECT IDTARIFAS FROM TARIFAS WHERE CODIGO = '7'");
    const Value forma = tx->scalar("SELECT IDFORMASPAGO FROM FORMASPAGO WHERE CODIGO = '30'");
    const Value cartera = tx->scalar("SELECT CARTERA FROM FORMASPAGO WHERE CODIGO = '30'");
    const Value grupo = tx->scalar("SELECT IDGRUPOSCLIENTES FROM GRUPOSCLIENTES WHERE CODIGO = '6'");
    const Value agente = tx->scalar("SELECT IDAGENTESVENTA FROM AGENTESVENTA WHERE CODIGO = '12'");
    const Value regimen = tx->scalar("SELECT MIN(IDREGIMENESIVA) FROM REGIMENESIVA");
    for (const auto& r : staged) {
        std::vector<Value> v;
        for (const auto& c : copied) v.push_back(r[c]);
        // Each name in set matches exactly one branch, so each pass adds one value per
        // placeholder, in the same sorted order as the names.
        for (const auto& c : set) {
            // A generator value is taken for each row inside the transaction.
            if (c == "IDCLIENTES") v.emplace_back(db::nextGeneratorValue(*tx, "GENIDCLIENTES"));
            if (c == "CODIGO") v.emplace_back(std::to_string(next++));
            if (c == "FECHAALTA") v.emplace_back(db::Timestamp::now());
            if (c == "USUARIOALTA") v.emplace_back(1);
            if (c == "GRUPOEMPRESAS") v.emplace_back(1);
            if (c == "TARIFA") v.push_back(tarifa);
            if (c == "FORMAPAGO") v.push_back(forma);
            if (c == "CARTERA") v.push_back(cartera);
            if (c == "GRUPOCLIENTES") v.push_back(grupo);
            if (c == "AGENTEVENTA") v.push_back(agente);
            if (c == "REGIMENIVA") v.push_back(regimen);
        }
        insert->execute(v);
    }
    // One DELETE empties the staging table in the same transaction. The inserts and the delete
    // therefore commit together.
    tx->execute("DELETE FROM IG_CLIENTES");
    tx->commit();
    return static_cast<int>(staged.size());
}

// Returns the user plus system CPU time of this process, across all its threads. RUSAGE_SELF
// leaves out child processes, so a launched program's own CPU is not counted.
double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process per wall second while f runs.
template <class F>
std::pair<double, double> cpuShare(F&& f) {
    // Returns {CPU seconds, wall seconds}. The caller divides the first by the second.
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    f();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return {cpuSeconds() - cpu0, wall};
}

// Sets ISC_USER and ISC_PASSWORD in this process's environment, where they stay, so that gfix
// attaches as SYSDBA. "sync" turns forced writes on and "async" turns them off. If the command
// fails, only a warning is printed and the database keeps its previous setting.
void forcedWrites(const std::string& dsn, bool on) {
    ::setenv("ISC_USER", "SYSDBA", 1);
    ::setenv("ISC_PASSWORD", test::sysdbaPassword().c_str(), 1);
    const std::string cmd = std::string("gfix -write ") + (on ? "sync " : "async ") + dsn + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "bench_iges: could not set forced writes on %s\n", dsn.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 2000, waitMs = 3000;
    bool sync = false;
    // "--sync" and "--wait-ms N" are taken as flags. Any other argument is read with atoi as the
    // client count, and the last such argument wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sync") == 0)
            sync = true;
        else if (std::strcmp(argv[i], "--wait-ms") == 0 && i + 1 < argc)
            waitMs = std::atoi(argv[++i]);
        else
            clients = std::atoi(argv[i]);
    }
    try {
        test::IgesFixture f;
        if (sync) {
            forcedWrites(f.erp.dsn(), true);
            // Closing and reattaching the session makes its attachments pick up the forced-writes
            // setting just changed.
            f.datos.cerrarTodo();  // attach again under the new setting
            auto& s = f.datos.sesion;
            f.datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
        }
        std::printf("%d staged clients, forced writes %s\n", clients, sync ? "on" : "off");
        // Warm up both ways (metadata, caches) on a few rows.
        stage(f, 1, 20);
        rawImport(f);
        stage(f, 21, 20);
        f.importClients();

        // Staging happens before the clock starts, so only the import itself is timed.
        stage(f, 100, clients);
        auto start = Clock::now();
        const int raw = rawImport(f);
        const double rawS = std::chrono::duration<double>(Clock::now() - start).count();

        // The second batch starts right after the first batch's codes, so both timed runs import
        // the same number of fresh clients.
        stage(f, 100 + clients, clients);
        start = Clock::now();
        const auto report = f.importClients();
        const double builtS = std::chrono::duration<double>(Clock::now() - start).count();

        std::printf("%-52s %5d clients %8.2f s  %8.1f clients/s\n", "raw: prepared inserts, one transaction", raw, rawS,
                    raw / rawS);
        std::printf("%-52s %5zu clients %8.2f s  %8.1f clients/s\n", "import as built: one ERP transaction a client",
                    report.imported.size(), builtS, report.imported.size() / builtS);
        // The ratio is only printed. Exceeding the goal does not change the exit code.
        std::printf("import time / raw time: %.2f (goal <= 2)\n", builtS / rawS);
        if (!report.failed.empty()) std::printf("%zu clients left in error\n", report.failed.size());

        // The launch loop while the program sleeps: one tablet that takes waitMs, then the end.
        test::StandinFolder standin("write=0\ndelay-ms=" + std::to_string(waitMs) + "\nexit.1=0\nexit.2=1\n");
        test::RecordingPorts ports;
        const auto [loopCpu, loopWall] = cpuShare(
            [&] { iges::Sincronizar_Datos_iGes({.program = standin.program(), .lastTablet = 1}, ports.ports()); });
        const auto [plainCpu, plainWall] = cpuShare([&] {
            platform::runAndWait(
                {.program = standin.program(), .arguments = iges::syncArguments(1), .workingFolder = {}});
        });
        std::printf("%-52s %.4f s CPU / %.2f s wall = %.3f %% of a core (goal < 2 %%)\n",
                    "launch loop waiting (events every 50 ms)", loopCpu, loopWall, 100 * loopCpu / loopWall);
        std::printf("%-52s %.4f s CPU / %.2f s wall = %.3f %% of a core\n", "raw: blocking wait for the same program",
                    plainCpu, plainWall, 100 * plainCpu / plainWall);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_iges: %s\n", e.what());
        return 1;
    }
    return 0;
}
