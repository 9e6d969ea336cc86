// Staged collections into a copy of the demo ERP, staged by the stand-in tablets' own
// fixtures: collected in full, in part (a draft for the rest), refused (not a draft, no
// receivable), and a collect procedure that fails: the row stays staged and marked, a
// retry splits no second remainder, and unattended the failure is told once.

#include <gtest/gtest.h>

#include "DemoErp.h"
#include "RecordingPorts.h"
#include "SqlScript.h"
#include "TestEnv.h"
#include "db/Firebird.h"
#include "iges/Collections.h"
#include "session/DatosSesion.h"

namespace v5::test {
namespace {

using db::Value;

// Nobody there to see a box: the service at work.
class UnattendedPorts : public RecordingPorts {
public:
    // Claiming no one is present sends the collections service down its path without boxes, which
    // the unattended checks count through the "dialogs" and "log" calls.
    bool unattended() const override { return true; }
};

// Members are built in declaration order: erp exists before conn attaches to its dsn, and ports
// before datos takes it as both of its ports.
class CollectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = datos.sesion;
        s.UsuarioSesion = "SYSDBA";
        s.ClaveSesion = sysdbaPassword();
        s.PasswordSYSDBA = sysdbaPassword();
        s.UltimoServidor = "localhost";
        // dsn is "localhost:" plus the copy's path, so cutting that prefix leaves the path alone,
        // e.g. "localhost:/tmp/a/erp.gdb" gives "/tmp/a/erp.gdb".
        s.RutaBDServidor = erp.dsn().substr(std::string("localhost:").size());
        s.IdEmpresaSesion = 1;
        s.IdGrupoEmpresasSesion = 1;
        s.ParIdUsuario = 1;
        // The session opens its own connection from these fields, so they must all be filled
        // before this call.
        datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
    }
    void TearDown() override { datos.cerrarTodo(); }

    void stageTablet(int n) { erp::runSqlFile(*conn, IGESPC_FIXTURES "/tableta-" + std::to_string(n) + ".sql"); }
    // rows and run each commit their own transaction, so what the import wrote is visible here and
    // what a test stages is visible to the import's separate connection.
    std::vector<db::Row> rows(const std::string& sql, const std::vector<Value>& params = {}) {
        auto tx = conn->begin();
        auto r = tx->query(sql, params);
        tx->commit();
        return r;
    }
    void run(const std::string& sql, const std::vector<Value>& params = {}) {
        auto tx = conn->begin();
        tx->execute(sql, params);
        tx->commit();
    }
    iges::CollectionsReport import(ports::Ports p, int tablet = -1) {
        return iges::Cobros_iGes(datos, p).Comprobar_Cobros_iGes(tablet);
    }
    iges::CollectionsReport import(int tablet = -1) { return import(ports.ports(), tablet); }
    // Counts draft ('B') receivables under one reference; the tests read 1 as the receivable alone
    // and a second as a split remainder.
    long long drafts(const std::string& facturaVto) {
        return rows("SELECT COUNT(*) FROM DOCUMENTOSCOBRO WHERE FACTURAVTO = ? AND ESTADO = 'B'", {facturaVto})[0][0]
            .asInt();
    }
    // Columns come back as 0 the error flag, 1 the reason, 2 the reference; EXPECT keeps the test
    // going, and at(0) throws if no row matched.
    db::Row staged(const std::string& id) {
        auto r =
            rows("SELECT IG_ERROR_SN, IG_ERROR_MOTIVO, FACTURAVTO FROM IG_DOCUMENTOSCOBRO WHERE IDDOCUMENTOSCOBRO = ?",
                 {id});
        EXPECT_EQ(r.size(), 1u) << id;
        return r.at(0);
    }

    DemoErp erp;
    std::unique_ptr<db::FirebirdConnection> conn = db::FirebirdConnection::attach(sysdba(erp.dsn()));
    RecordingPorts ports;
    session::TDatosSesion datos{ports, ports};
};

// Tablet 1 stages two collections: one is collected in full, the other names a receivable that is
// not a draft and is refused.
TEST_F(CollectionsTest, ACollectionInFullIsCollectedAndOneNotInDraftStaysMarked) {
    stageTablet(1);
    const auto r = import();
    ASSERT_EQ(r.collected.size(), 1u);
    const auto& c = r.collected[0];
    EXPECT_EQ(c.remainder, 0);
    auto doc = rows("SELECT ESTADO, FECHARECEPCION FROM DOCUMENTOSCOBRO WHERE IDDOCUMENTOSCOBRO = ?", {c.document});
    EXPECT_EQ(doc[0][0].asText(), "X");
    EXPECT_EQ(doc[0][1].asTimestamp(), (db::Timestamp{2024, 6, 17}));
    auto moves = rows("SELECT OBSERVACIONES FROM MOVIMIENTOSCOBRO WHERE DOCUMENTOCOBRO = ?", {c.document});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0][0].asText(), "Cobro por iPAD en Metálico de la Factura " + c.facturaVto);
    EXPECT_EQ(drafts(c.facturaVto), 0);

    // The receivable already collected is refused, stays staged with its reason, and does
    // not fail the run.
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.result, 1);
    const auto kept = staged(r.failed[0].staged);
    EXPECT_EQ(kept[0].asInt(), 1);
    EXPECT_EQ(kept[1].asText(), "El documento de Cobro NO está en estado \"Borrador\" -> ID" + r.failed[0].staged +
                                    "\r\nFactura/Vto: " + kept[2].asText());
    // Of tablet 1's two staged rows only the refused one remains; the collected one is removed.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM IG_DOCUMENTOSCOBRO")[0][0].asInt(), 1);
}

TEST_F(CollectionsTest, ACollectionInPartLeavesADraftForTheRest) {
    stageTablet(2);
    const auto r = import(2);
    ASSERT_EQ(r.collected.size(), 1u) << (r.failed.empty() ? "" : r.failed[0].reason);
    const auto& c = r.collected[0];
    ASSERT_NE(c.remainder, 0);
    auto rest = rows(
        "SELECT R.IMPORTEDOCUMENTO, R.ESTADO, R.OBSERVACIONES, R.EMPRESA, R.USUARIOALTA, R.CONTABILIZADO, "
        "R.CLIENTEORIGEN, D.CLIENTEORIGEN, R.FECHAVTOREAL, D.FECHAVTOREAL, R.NUMERODOCUMENTO, D.NUMERODOCUMENTO "
        "FROM DOCUMENTOSCOBRO R, DOCUMENTOSCOBRO D WHERE R.IDDOCUMENTOSCOBRO = ? AND D.IDDOCUMENTOSCOBRO = ?",
        {c.remainder, c.document});
    ASSERT_EQ(rest.size(), 1u);
    // The remainder holds the shortfall between the receivable and what the tablet collected, as
    // the last test shows with 0.03.
    EXPECT_DOUBLE_EQ(rest[0][0].asDouble(), 20.0);
    EXPECT_EQ(rest[0][1].asText(), "B");
    EXPECT_EQ(rest[0][2].asText(), "Generado por cobro parcial PDA " + c.facturaVto);
    EXPECT_EQ(rest[0][3].asInt(), 1);
    EXPECT_EQ(rest[0][4].asInt(), 1);
    EXPECT_EQ(rest[0][5].asInt(), 0);
    // The remainder copies the original's client and real due date but takes a number of its own.
    EXPECT_EQ(rest[0][6], rest[0][7]);
    EXPECT_EQ(rest[0][8], rest[0][9]);
    EXPECT_NE(rest[0][10], rest[0][11]);
    EXPECT_EQ(rows("SELECT ESTADO FROM DOCUMENTOSCOBRO WHERE IDDOCUMENTOSCOBRO = ?", {c.document})[0][0].asText(), "X");
    EXPECT_EQ(rows("SELECT OBSERVACIONES FROM MOVIMIENTOSCOBRO WHERE DOCUMENTOCOBRO = ?", {c.document})[0][0].asText(),
              "Cobro por iPAD por Talón de la Factura " + c.facturaVto);
    // A clean collection leaves nothing staged behind.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM IG_DOCUMENTOSCOBRO")[0][0].asInt(), 0);
}

TEST_F(CollectionsTest, AFailedCollectStaysStagedAndARetrySplitsNoSecondRemainder) {
    stageTablet(2);
    // Without a date the ERP's collect procedure refuses, after the remainder was split.
    run("UPDATE IG_DOCUMENTOSCOBRO SET FECHAALTA = NULL");
    // The fixture stages a single collection, so the first row is the one under test.
    const std::string id = rows("SELECT IDDOCUMENTOSCOBRO FROM IG_DOCUMENTOSCOBRO")[0][0].asText();
    const std::string facturaVto = staged(id)[2].asText();
    ASSERT_EQ(drafts(facturaVto), 1);

    const auto first = import();
    ASSERT_EQ(first.failed.size(), 1u);
    // Unlike the refusal in the first test, a failing collect procedure makes the result 0.
    EXPECT_EQ(first.result, 0);
    EXPECT_NE(first.failed[0].reason.find("falta la fecha"), std::string::npos) << first.failed[0].reason;
    EXPECT_EQ(staged(id)[0].asInt(), 1);
    // The stored reason is exactly the one the report carries.
    EXPECT_EQ(staged(id)[1].asText(), first.failed[0].reason);
    EXPECT_EQ(drafts(facturaVto), 1);  // the receivable alone, no remainder
    // By hand, the operator sees the box.
    const auto boxes = ports.callsOf("dialogs");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].arguments.at(1), "Error al cobrar el documento:\r\n" + first.failed[0].reason);

    // Unattended, two cycles tell it once, in the log, and add nothing.
    UnattendedPorts service;
    // Each cycle picks up the marked row again and it fails again; it is never dropped.
    for (int cycle = 0; cycle < 2; ++cycle) EXPECT_EQ(import(service.ports()).failed.size(), 1u);
    EXPECT_TRUE(service.callsOf("dialogs").empty());
    EXPECT_EQ(service.callsOf("log").size(), 0u);  // the mark already said it
    EXPECT_EQ(drafts(facturaVto), 1);

    // Given its date, the next cycle collects it with one remainder.
    run("UPDATE IG_DOCUMENTOSCOBRO SET FECHAALTA = '2024-06-18 10:30:00'");
    const auto fixed = import(service.ports());
    ASSERT_EQ(fixed.collected.size(), 1u);
    EXPECT_EQ(drafts(facturaVto), 1);  // the remainder
    // Two documents under the reference: the collected original, no longer a draft, and the one
    // remainder counted above.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM DOCUMENTOSCOBRO WHERE FACTURAVTO = ?", {facturaVto})[0][0].asInt(), 2);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM IG_DOCUMENTOSCOBRO")[0][0].asInt(), 0);
}

// No attended run comes first here, so nothing has marked the row yet: the first unattended cycle
// logs the failure and the second, with the same reason, adds no line.
TEST_F(CollectionsTest, AFailureIsLoggedUnattendedOncePerReason) {
    stageTablet(2);
    run("UPDATE IG_DOCUMENTOSCOBRO SET FECHAALTA = NULL");
    UnattendedPorts service;
    for (int cycle = 0; cycle < 2; ++cycle) import(service.ports());
    const auto lines = service.callsOf("log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].arguments.at(0).find("   Aviso: "), std::string::npos);
    // rfind from position 0 is a starts-with check: the log text begins as the attended box's text
    // does.
    EXPECT_EQ(lines[0].arguments.at(1).rfind("Error al cobrar el documento:\r\n", 0), 0u);
    EXPECT_TRUE(service.callsOf("dialogs").empty());
}

// The rows are inserted by hand with staged ids that name no inserted receivable, so each match
// can only come from FACTURAVTO.
TEST_F(CollectionsTest, TheReceivableIsFoundByItsReferenceAndTheShortfallSizesTheRemainder) {
    // A draft receivable of 100 to collect against, under references no fixture uses.
    struct Case {
        const char* facturaVto;
        long long stagedId;  // another receivable's id, or none at all: the reference decides
        double collected;
        bool remainder;
    };
    // With a draft of 100: collecting 99.98 leaves 0.02, within tolerance and no remainder; 99.97
    // leaves 0.03, which becomes a remainder.
    const Case cases[] = {
        {"T-1", 999999, 99.98, false},  // within 0.02
        {"T-2", 999998, 99.97, true},   // a shortfall of 0.03
    };
    for (const auto& c : cases) {
        // MAX+1 within company 1 gives each hand-made receivable a fresh number next to the demo's
        // own.
        run("INSERT INTO DOCUMENTOSCOBRO (NUMERODOCUMENTO, IMPORTEDOCUMENTO, ESTADO, EMPRESA, FACTURAVTO) "
            "VALUES ((SELECT MAX(NUMERODOCUMENTO) + 1 FROM DOCUMENTOSCOBRO WHERE EMPRESA = 1), 100, 'B', 1, ?)",
            {c.facturaVto});
        run("INSERT INTO IG_DOCUMENTOSCOBRO (IDDOCUMENTOSCOBRO, FACTURAVTO, IMPORTECOBRADO, FECHAALTA, NUMERO_TABLET) "
            "VALUES (?, ?, ?, '2024-06-18', 1)",
            {c.stagedId, c.facturaVto, c.collected});
    }
    // A reference no receivable carries, so this row fails as not found.
    run("INSERT INTO IG_DOCUMENTOSCOBRO (IDDOCUMENTOSCOBRO, FACTURAVTO, IMPORTECOBRADO, FECHAALTA, NUMERO_TABLET) "
        "VALUES (999997, 'NO-EXISTE', 5, '2024-06-18', 1)");
    const auto r = import();
    ASSERT_EQ(r.collected.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Results are read in the order the cases were inserted, T-1 then T-2.
        EXPECT_EQ(r.collected[i].facturaVto, cases[i].facturaVto);
        EXPECT_EQ(r.collected[i].remainder != 0, cases[i].remainder) << cases[i].facturaVto;
    }
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].reason, "No se encuentra el documento de Cobro 999997\r\nFactura/Vto: NO-EXISTE");
    EXPECT_EQ(r.result, 0);
    EXPECT_DOUBLE_EQ(rows("SELECT IMPORTEDOCUMENTO FROM DOCUMENTOSCOBRO WHERE IDDOCUMENTOSCOBRO = ?",
                          {r.collected[1].remainder})[0][0]
                         .asDouble(),
                     0.03);
    // Even attended, the not-found failure goes to the log, prefixed with where it was raised.
    const auto lines = ports.callsOf("log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].arguments.at(0).find("   Error en Datos_iGes.DocumentosEmitidos.Post -> No se encuentra"),
              std::string::npos);
}

}  // namespace
}  // namespace v5::test
