// Staged sales notes into a copy of the demo ERP: N delivery notes of L lines imported as
// built (one ERP transaction a note: staging read, document, lines and promotions, agent,
// recalculation, staging removed) beside the raw baseline, the same document inserts and
// procedure calls for headers and lines, one transaction a note, without staging reads
// and deletes. Both in one run, forced writes as the copy has them (off).
// Usage: bench_iges_notes [notes [lines]]     (default 500 notes of 10 lines)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DemoErp.h"
#include "IgesFixture.h"
#include "iges/SalesNotes.h"
#include "intake/Unit.h"

using namespace v5;
using Clock = std::chrono::steady_clock;
using db::Value;

namespace {

constexpr const char* kArticles[] = {"010001", "010002", "010003"};

void stage(db::FirebirdConnection& conn, int from, int notes, int lines) {
    auto tx = conn.begin();
    const Value client = tx->scalar("SELECT CAST(IDCLIENTES AS VARCHAR(7)) FROM CLIENTES WHERE CODIGO = '10001'");
    auto header = tx->prepare(
        "INSERT INTO IG_CABECERAS (IDPEDIDOSVENTA, IG_TIPO, NUMERO, SERIEDOCUMENTO, CLIENTE, FORMAPAGO, ALMACEN, "
        "AGENTEVENTA, FECHAPEDIDO, RUTA, NOTASPEDIDO, NUMERO_TABLET) VALUES (?, 'A', ?, 'R', ?, '1', '1', '1', "
        "'2024-06-17', 0, 'Banco', 1)");
    auto line = tx->prepare(
        "INSERT INTO IG_LINEAS (IDLINEASPEDIDOVENTA, PEDIDOVENTA, NUMEROLINEA, TIPOLINEA, ARTICULO, IVA, "
        "CANTIDADPEDIDASTOCK1, CANTIDADCAJAS, PRECIO, NUMERO_TABLET) VALUES (?, ?, ?, 'N', ?, 1, 24, 1, 20, 1)");
    for (int n = from; n < from + notes; ++n) {
        header->execute({n, 500000 + n, client});
        for (int l = 1; l <= lines; ++l) line->execute({n * 100 + l, n, l, kArticles[l % 3]});
    }
    tx->commit();
}

// The same documents without staging: one insert of the header, the line procedure and
// the promotion for each line, the agent, the recalculation; one transaction a note.
int rawImport(db::FirebirdConnection& conn, int from, int notes, int lines) {
    intake::Unit u(conn);
    u.begin();
    const Value client = u.erp("SELECT IDCLIENTES FROM CLIENTES WHERE CODIGO = '10001'").fetchAll()[0][0];
    const Value serie = u.erp("SELECT IDSERIESDOCUMENTOS FROM SERIESDOCUMENTOS WHERE CODIGO = 'R'").fetchAll()[0][0];
    Value articles[3];
    for (int i = 0; i < 3; ++i)
        articles[i] = u.erp("SELECT IDARTICULOS FROM ARTICULOS WHERE CODIGO = ?", {kArticles[i]}).fetchAll()[0][0];
    u.commit();
    for (int n = from; n < from + notes; ++n) {
        u.begin();
        const auto id = u.nextId("GENIDALBARANESVENTA");
        u.erp(
            "INSERT INTO ALBARANESVENTA (IDALBARANESVENTA, NUMERO, FECHAALBARAN, NOMBRECLIENTE, ESTADO, "
            "CAMBIODIVISA, PRECIOSCONIVA, APLICARIVASN, APLICARRECARGOSN, APLICARDTOSOBREIVA, APLICARFINCSOBREIVA, "
            "EMPRESA, SERIEDOCUMENTO, CLIENTE, ALMACEN, NOTASALBARAN) VALUES (?, ?, '2024-06-17', 'Banco', 'C', 1, "
            "0, 1, 0, 0, 0, 1, ?, ?, 1, 'Banco')",
            {id, 500000 + n, serie, client});
        for (int l = 1; l <= lines; ++l) {
            auto& p = u.procedure("PRINSERTARLINEAALBARANVENTA");
            p.clear();
            p.set("PARALBARANVENTA", id)
                .set("PARARTICULO", articles[l % 3])
                .set("PARCANTIDADSTOCK1", 24.0)
                .set("PARCANTIDADCAJAS", 1.0)
                .set("PARPRECIO", 20.0)
                .set("PARALMACEN", 1)
                .set("PARESTADO", "P")
                .set("INSERTAR_ARTICULO_ASOCIADO", 1);
            p.execute();
            auto& promo = u.procedure("PR_BUSCAR_ART_PROMOCION");
            promo.clear();
            promo.set("PARALBARANVENTA", id)
                .set("PARLINEAALBARANVENTA", p.get("PARIDLINEAALBARANVENTA"))
                .set("PARARTICULO", articles[l % 3])
                .set("PARCANTIDAD", 1.0)
                .set("PARFECHA", db::Timestamp::now());
            promo.execute();
        }
        u.erp("INSERT INTO AGENTESALBARANESVENTA (IDAGENTESALBARANESVENTA, ALBARANVENTA, AGENTEVENTA) VALUES (?, ?, 1)",
              {u.nextId("GENIDAGENTESALBARANESVENTA"), id});
        u.procedure("PRCALCULOALBARANLINEASVENTA").set("PARALBARANVENTA", id).execute();
        u.commit();
    }
    return notes;
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 500;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 10;
    try {
        test::DemoErp erp;
        test::RecordingPorts ports;
        session::TDatosSesion datos{ports, ports};
        test::signInTo(datos, erp.dsn());
        auto conn = db::FirebirdConnection::attach(test::sysdba(erp.dsn()));
        std::printf("%d staged delivery notes of %d lines\n", notes, lines);
        iges::NotasVenta_iGes importer(datos, ports.ports());
        // Warm up both ways (metadata, caches) on a few notes.
        stage(*conn, 1, 5, lines);
        importer.Comprobar_Cabeceras_iGes();
        rawImport(*conn, 10, 5, lines);

        auto start = Clock::now();
        const int raw = rawImport(*conn, 100, notes, lines);
        const double rawS = std::chrono::duration<double>(Clock::now() - start).count();

        stage(*conn, 100 + notes, notes, lines);
        start = Clock::now();
        const auto report = importer.Comprobar_Cabeceras_iGes();
        const double builtS = std::chrono::duration<double>(Clock::now() - start).count();

        std::printf("%-58s %5d notes %8.2f s  %8.1f notes/s\n", "raw: the same inserts and procedures, no staging", raw,
                    rawS, raw / rawS);
        std::printf("%-58s %5zu notes %8.2f s  %8.1f notes/s\n", "import as built: one ERP transaction a staged note",
                    report.imported.size(), builtS, report.imported.size() / builtS);
        std::printf("import time / raw time: %.2f (goal <= 1.5)\n", builtS / rawS);
        if (!report.failed.empty())
            std::printf("%zu notes left in error: %s\n", report.failed.size(), report.failed[0].reason.c_str());
        datos.cerrarTodo();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_iges_notes: %s\n", e.what());
        return 1;
    }
    return 0;
}
