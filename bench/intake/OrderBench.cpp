// Tablet orders into the ERP through its procedures: N orders of L lines each booked as
// one two-phase unit per order (ERP header and lines, the exchange order's removal) beside
// the same reads and procedure calls committed plainly, an ERP commit and an exchange
// commit per order, in one run on the same databases. Forced writes on both databases, as
// installed (--async: off).
// Usage: bench_orders [orders [lines]] [--async]     (default 100 orders of 10 lines)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "IntakeFixture.h"
#include "loaders/ErpProcedure.h"

using namespace v5;
using Clock = std::chrono::steady_clock;

namespace {

// Writes count orders numbered from `from` to from + count - 1 for client "10001", each with
// `lines` lines. Even line indexes use "300001:6:2"; odd ones use "400001:<i+1>:7". For lines = 3
// the texts are "300001:6:2", "400001:2:7", "300001:6:2".
void writeOrders(test::IntakeFixture& f, int from, int count, int lines) {
    for (int n = from; n < from + count; ++n) {
        std::vector<std::string> l;
        for (int i = 0; i < lines; ++i) l.push_back(i % 2 ? "400001:" + std::to_string(i + 1) + ":7" : "300001:6:2");
        f.order("10001", l, n);
    }
}

// The same reads and procedure calls as the import, each database committed plainly.
int plainImport(test::IntakeFixture& f) {
    auto& erp = f.datos.BaseDatosKelmora5();
    auto& exchange = f.datos.BaseDatosK5Tablet();
    // The exchange statements are prepared once, then this transaction commits. After that, each
    // order restarts the same transaction with start() and reuses the statements.
    auto ex = exchange.begin(db::TxOptions::snapshotWait());
    // The pending ids are read once, ordered by NUMERO. Orders written after this point are not
    // imported by this call.
    auto ids = ex->query("SELECT IDPEDIDOSVENTA FROM PEDIDOSVENTA WHERE XML_ENVIADO_SN = 0 ORDER BY NUMERO");
    auto headerQ = ex->prepare(std::string("SELECT IDPEDIDOSVENTA, CLIENTE_CODIGO, ") + intake::kColumnasPedido +
                               " FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ? AND XML_ENVIADO_SN = 0");
    auto linesQ = ex->prepare(std::string("SELECT ") + intake::kColumnasLinea +
                              ", ARTICULO_PROMOCIONADO_SN FROM LINEASPEDIDOVENTA WHERE PEDIDOVENTA_ID = ? "
                              "ORDER BY NUMEROLINEA, IDLINEASPEDIDOVENTA");
    auto remove = ex->prepare("DELETE FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ? AND XML_ENVIADO_SN = 0");
    ex->commit();

    // The two procedures and five queries are prepared once and the transaction commits. Each
    // order then restarts it and commits it on its own.
    auto tx = erp.begin(db::TxOptions::snapshotWait());
    loaders::ErpProcedure header(*tx, "PRINSERTARPEDIDOVENTA");
    loaders::ErpProcedure line(*tx, "PRINSERTARLINEAPEDIDOVENTA");
    auto client = tx->prepare("SELECT CODIGO FROM CLIENTES WHERE IDCLIENTES = ?");
    auto cartera = tx->prepare("SELECT CARTERA FROM FORMASPAGO WHERE IDFORMASPAGO = ?");
    auto regimen = tx->prepare("SELECT TIPOIVAFIJO FROM REGIMENESIVA WHERE IDREGIMENESIVA = ?");
    auto iva = tx->prepare(
        "SELECT T.PORCENTAJEIVA, T.PORCENTAJERECARGO FROM EMPRESAS E JOIN TABLAIVA T ON T.IDTABLAIVA = E.IVAPORTES "
        "WHERE E.IDEMPRESAS = ?");
    auto exists = tx->prepare(
        "SELECT COUNT(*) FROM LINEASPEDIDOVENTA WHERE NUMEROLINEA = ? AND ARTICULO = ? AND PEDIDOVENTA = ?");
    tx->commit();
    // Collects each result column's type from a statement. It is called after execute and before
    // fetchAll so that setFromRow can convert values by type.
    auto types = [](db::Statement& st) {
        std::vector<db::Value::Type> t;
        for (std::size_t i = 0; i < st.columnCount(); ++i) t.push_back(st.columnType(i));
        return t;
    };
    int done = 0;
    for (const auto& idRow : ids) {
        const auto id = idRow[0].asInt();
        // Each order goes through three separate commits: the exchange read, the ERP writes, then
        // the exchange delete. If a failure comes after the ERP commit, the order stays in the ERP
        // while its exchange row remains.
        ex->start();
        headerQ->execute({id});
        const auto headerTypes = types(*headerQ);
        // at(0) throws when the header row is missing, for example when it is no longer
        // XML_ENVIADO_SN = 0. That ends the whole benchmark through main's handler.
        const auto h = headerQ->fetchAll().at(0);
        linesQ->execute({id});
        const auto lineTypes = types(*linesQ);
        const auto lines = linesQ->fetchAll();
        ex->commit();

        tx->start();
        // The client and regime results are thrown away. They are read so the plain path does the
        // same reads as the import.
        client->execute({h["CLIENTE"]});
        client->fetchAll();
        cartera->execute({h["FORMAPAGO"]});
        const auto c = cartera->fetchAll();
        regimen->execute({h["REGIMENIVA"]});
        regimen->fetchAll();
        iva->execute({f.datos.sesion.IdEmpresaSesion});
        const auto v = iva->fetchAll();
        header.clear();
        // Copies the header row into the procedure's parameters, leaving out IDPEDIDOSVENTA and
        // CLIENTE_CODIGO. PARCARTERA becomes null when no payment form is found. v.at(0) throws
        // when the company has no row.
        header.setFromRow(h, headerTypes, {"IDPEDIDOSVENTA", "CLIENTE_CODIGO"})
            .set("PARCARTERA", c.empty() ? db::Value() : c[0][0])
            .set("PARPORCENTAJEIVAPORTESGASTOS", v.at(0)[0])
            .set("PARPORCENTAJERECPORTESGASTOS", v.at(0)[1])
            .set("PARFECHAALTA", db::Timestamp::now())
            .set("PARUSUARIOALTA", f.datos.sesion.ParIdUsuario)
            .set("PAREMPRESA", f.datos.sesion.IdEmpresaSesion)
            .set("PARNUMERO", db::Value())
            .set("PARPRECIOSCONIVA", 0)
            .set("PARREFERENCIAPEDIDO", h["NUMERO"].asText());
        header.execute();
        // The ERP id comes back in an output parameter. The duplicate-line check and every line
        // insert for this order use it.
        const auto erpId = header.get("PARIDPEDIDOVENTA").asInt();
        for (const auto& r : lines) {
            exists->execute({r["NUMEROLINEA"], r["ARTICULO"], erpId});
            exists->fetchAll();
            line.clear();
            // ARTICULO_PROMOCIONADO_SN is read from the line but not passed to the procedure.
            line.setFromRow(r, lineTypes, {"ARTICULO_PROMOCIONADO_SN"})
                .set("PARPEDIDOVENTA", erpId)
                .set("INSERTAR_ARTICULO_ASOCIADO", 1);
            line.execute();
        }
        tx->commit();

        ex->start();
        remove->execute({id});
        ex->commit();
        // An order is counted only once its exchange row has been deleted and committed.
        ++done;
    }
    return done;
}

// Works like the IgesBench helper. The credentials stay in the environment, and a failed gfix run
// only prints a warning.
void forcedWrites(const std::string& dsn, bool on) {
    ::setenv("ISC_USER", "SYSDBA", 1);
    ::setenv("ISC_PASSWORD", test::sysdbaPassword().c_str(), 1);
    std::string cmd = std::string("gfix -write ") + (on ? "sync " : "async ") + dsn + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "bench_orders: could not set forced writes on %s\n", dsn.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int orders = 100, lines = 10;
    bool async = false;
    int pos = 0;
    // "--async" can appear anywhere. The first other argument sets orders and any later one sets
    // lines, with the last one winning.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--async") == 0)
            async = true;
        else if (pos++ == 0)
            orders = std::atoi(argv[i]);
        else
            lines = std::atoi(argv[i]);
    }
    try {
        test::IntakeFixture f;
        // Forced writes are on for both databases unless --async is given. The session is
        // reattached afterwards so it picks up the setting.
        forcedWrites(f.erp.dsn(), !async);
        forcedWrites(f.exchange.dsn(), !async);
        f.datos.cerrarTodo();  // attach again under the new setting
        auto& s = f.datos.sesion;
        f.datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
        f.datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, f.exchange.file().string());

        std::printf("%d orders of %d lines, forced writes %s\n", orders, lines, async ? "off" : "on");
        // Warm up both ways (metadata, caches) on a few orders.
        writeOrders(f, 1, 5, lines);
        plainImport(f);
        writeOrders(f, 6, 5, lines);
        f.importOrders();

        writeOrders(f, 11, orders, lines);
        auto start = Clock::now();
        int plain = plainImport(f);
        double plainS = std::chrono::duration<double>(Clock::now() - start).count();

        writeOrders(f, 11 + orders, orders, lines);
        start = Clock::now();
        auto report = f.importOrders();
        double unitS = std::chrono::duration<double>(Clock::now() - start).count();

        std::printf("%-44s %4d orders %8.1f orders/s  (%.2f s)\n", "plain commits (ERP, then exchange)", plain,
                    plain / plainS, plainS);
        std::printf("%-44s %4zu orders %8.1f orders/s  (%.2f s)\n", "one two-phase unit per order (import)",
                    report.imported.size(), report.imported.size() / unitS, unitS);
        // Values below 1 mean the two-phase unit is slower than plain commits. For example, 40
        // orders/s against 50 orders/s prints 0.80.
        std::printf("unit rate / plain rate: %.2f\n", (report.imported.size() / unitS) / (plain / plainS));
        // Reports how many orders the import left pending, without failing the run.
        if (!report.pending.empty()) std::printf("%zu orders left pending\n", report.pending.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_orders: %s\n", e.what());
        return 1;
    }
    return 0;
}
