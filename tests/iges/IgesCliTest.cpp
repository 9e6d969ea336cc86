// The iges commands in-process against a copy of the demo ERP, with two stand-in tablets
// that stage their fixtures into it: what sync prints, what counts shows, and the exit
// statuses of the imports with the reasons of the rows left in error.

#include <gtest/gtest.h>

#include <sstream>

#include "DemoErp.h"
#include "StandinFolder.h"
#include "CliRun.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "cli/Command.h"
#include "db/Firebird.h"

namespace v5::test {
namespace {

class IgesCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(home / "pw", sysdbaPassword() + "\n");
        ASSERT_EQ(cli({"signin", "--server", "localHost (Mi PC)", "--drive", "C", "--password-file",
                       (home / "pw").string(), "--database", erp.name(), "--company", "1", "--remember"}),
                  0)
            << err.str();
    }

    int cli(std::vector<std::string> args) { return test::runCli(home.path(), std::move(args), out, err); }
    db::Value scalar(const std::string& sql) {
        auto conn = db::FirebirdConnection::attach(sysdba(erp.dsn()));
        auto tx = conn->begin();
        auto v = tx->scalar(sql);
        tx->commit();
        return v;
    }
    bool said(const std::ostringstream& s, const std::string& text) const {
        return s.str().find(text) != std::string::npos;
    }

    DemoErp erp;
    TempDir home;
    ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").string()};
    // The stand-in takes the ERP's password from where the PC program's own settings would.
    ScopedEnv password{"ISC_PASSWORD", sysdbaPassword()};
    std::ostringstream out, err;
};

TEST_F(IgesCliTest, TwoTabletsAreSynchronisedCountedAndImportedWithTheirErrorsSaid) {
    // Tablets 1 and 2 have fixtures (2 answers "go on" with 2); tablet 3 has none and ends it.
    StandinFolder standin("erp=" + erp.dsn() + "\nfixtures=" IGESPC_FIXTURES "\nexit.2=2\n");
    ASSERT_EQ(cli({"iges", "sync", "--program", standin.program().string()}), 0) << err.str();
    EXPECT_TRUE(said(out, "3 ejecución(es), 2 tableta(s) sincronizada(s)")) << out.str();

    ASSERT_EQ(cli({"iges", "counts"}), 0) << err.str();
    EXPECT_TRUE(said(out, "IG_CLIENTES\t7 registro(s)\t0 con error")) << out.str();
    EXPECT_TRUE(said(out, "IG_AGENDA_NOTAS\t4 registro(s)\t0 con error")) << out.str();
    ASSERT_EQ(cli({"iges", "counts", "--tablet", "2"}), 0) << err.str();
    EXPECT_TRUE(said(out, "IG_CLIENTES\t1 registro(s)")) << out.str();

    // The client with payment day 40 is refused; the rest go in, both of code N3 among them,
    // numbered past the demo's codes although the ERP holds a code that is not a number.
    EXPECT_EQ(cli({"iges", "import", "clients"}), 1);
    EXPECT_TRUE(said(out, "6 importado(s), 1 con error")) << out.str();
    EXPECT_TRUE(said(err, "cliente N4: ")) << err.str();
    EXPECT_TRUE(said(out, "cliente N3 -> cliente 10243 del ERP (nuevo)")) << out.str();
    EXPECT_TRUE(said(out, "cliente 10003 -> cliente 10003 del ERP (actualizado)")) << out.str();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE IN ('Panadería Hermanos Sanz', 'Frutería La Huerta')")
                  .asInt(),
              2);

    // Agenda notes of tablet 2 alone go in cleanly; tablet 1's unknown type is refused.
    EXPECT_EQ(cli({"iges", "import", "agenda", "--tablet", "2"}), 0) << err.str();
    EXPECT_TRUE(said(out, "1 importado(s), 0 con error")) << out.str();
    EXPECT_EQ(cli({"iges", "import", "agenda"}), 1);
    EXPECT_TRUE(said(out, "1 importado(s), 1 con error, 1 sin cliente")) << out.str();
    EXPECT_TRUE(said(err, "nota 102: ")) << err.str();

    // counts now says which rows stayed and why.
    EXPECT_EQ(cli({"iges", "counts"}), 1);
    EXPECT_TRUE(said(out, "IG_CLIENTES\t1 registro(s)\t1 con error")) << out.str();
    EXPECT_TRUE(said(out, "IG_AGENDA_NOTAS\t2 registro(s)\t1 con error")) << out.str();
    EXPECT_TRUE(said(err, "clientes N4 (tableta 1): ")) << err.str();
    EXPECT_TRUE(said(err, "notas de agenda 102 (tableta 1): ")) << err.str();
    EXPECT_TRUE(said(err, "2 registro(s) con error")) << err.str();
    EXPECT_EQ(cli({"iges", "counts", "--tablet", "2"}), 0) << err.str();
}

TEST_F(IgesCliTest, CollectionsAreImportedAndTheReceivableNotInDraftIsSaid) {
    StandinFolder standin("erp=" + erp.dsn() + "\nfixtures=" IGESPC_FIXTURES "\nexit.2=2\n");
    ASSERT_EQ(cli({"iges", "sync", "--program", standin.program().string()}), 0) << err.str();

    // Tablet 2 collected part of a receivable: collected, the rest left in a new draft.
    EXPECT_EQ(cli({"iges", "import", "collections", "--tablet", "2"}), 0) << err.str();
    EXPECT_TRUE(said(out, "1 cobrado(s), 0 con error")) << out.str();
    EXPECT_TRUE(said(out, "(resto en el documento ")) << out.str();

    // Tablet 1's second receivable was collected already: it stays staged, its reason said.
    EXPECT_EQ(cli({"iges", "import", "collections"}), 1);
    EXPECT_TRUE(said(out, "1 cobrado(s), 1 con error")) << out.str();
    EXPECT_TRUE(said(err, "NO está en estado \"Borrador\" -> ID")) << err.str();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IG_DOCUMENTOSCOBRO WHERE IG_ERROR_SN = 1").asInt(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IG_DOCUMENTOSCOBRO").asInt(), 1);
}

TEST_F(IgesCliTest, SalesNotesGoInOnceAndThoseLeftStagedAreSaidWithTheirReasons) {
    StandinFolder standin("erp=" + erp.dsn() + "\nfixtures=" IGESPC_FIXTURES "\nexit.2=2\n");
    ASSERT_EQ(cli({"iges", "sync", "--program", standin.program().string()}), 0) << err.str();

    // Tablet 2 first: its "F" note of series R is invoiced as 9001 in FA; the order for the
    // client without a tariff stays.
    EXPECT_EQ(cli({"iges", "import", "notes", "--tablet", "2"}), 1);
    EXPECT_TRUE(said(out, "1 importada(s), 1 con error")) << out.str();
    EXPECT_TRUE(said(out, "nota 2001 -> albarán 9001 del ERP, 1 línea(s), facturado")) << out.str();
    EXPECT_TRUE(said(err, "nota de venta 2002: No se encontró el cliente")) << err.str();

    // Tablet 1: its "F" note of series A shares FA with 9001 taken: in, uninvoiced.
    EXPECT_EQ(cli({"iges", "import", "notes"}), 1);
    EXPECT_TRUE(said(out, "1 importada(s), 3 con error")) << out.str();
    EXPECT_TRUE(said(err, "nota de venta 1003 sin facturar: ")) << err.str();
    EXPECT_TRUE(said(err, "nota de venta 1001: Nota: 2 / Artículo: 999999")) << err.str();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FACTURASVENTA WHERE NUMERO = 9001").asInt(), 1);

    EXPECT_EQ(cli({"iges", "counts"}), 1);
    EXPECT_TRUE(said(out, "IG_CABECERAS\t3 registro(s)\t3 con error")) << out.str();
}

TEST_F(IgesCliTest, AMissingProgramAndUsageErrorsHaveTheirStatuses) {
    TempDir empty;
    EXPECT_EQ(cli({"iges", "sync", "--program", (empty / "iGesPC").string()}), 1);
    EXPECT_TRUE(said(err, "No se ha encontrado " + (empty / "iGesPC").string())) << err.str();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"iges"}, 2},
        {{"iges", "import"}, 2},
        {{"iges", "import", "cobros"}, 2},
        {{"iges", "counts", "--tablet", "uno"}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(cli(c.args), c.status) << ::testing::PrintToString(c.args) << err.str();
}

// One automatic cycle by hand: both tablets synchronised, every kind imported, the rows
// left in error said with their reasons; `status` then shows what the cycle left. Without
// the PC program there is no cycle.
TEST_F(IgesCliTest, OneCycleByHandImportsEveryKindAndSaysWhatStayedInError) {
    StandinFolder standin("erp=" + erp.dsn() + "\nfixtures=" IGESPC_FIXTURES "\nexit.2=2\n");
    EXPECT_EQ(cli({"iges", "cycle", "--program", standin.program().string()}), 1);
    EXPECT_TRUE(said(out, "3 ejecución(es), 2 tableta(s) sincronizada(s)")) << out.str();
    EXPECT_TRUE(said(out, "CLIENTES\t7 antes\t6 importado(s)\t1 pendiente(s)\t1 con error")) << out.str();
    EXPECT_TRUE(said(err, "clientes N4 (tableta 1): ")) << err.str();
    EXPECT_TRUE(said(err, "registro(s) con error")) << err.str();

    ASSERT_EQ(cli({"status"}), 0) << err.str();
    EXPECT_TRUE(said(out, "iGes\n  último ciclo: ")) << out.str();
    EXPECT_TRUE(said(out, "CLIENTES=1 (1 con error)")) << out.str();

    EXPECT_EQ(cli({"iges", "cycle", "--program", (home / "sin-iGesPC").string()}), 1);
    EXPECT_TRUE(said(err, "no hay ciclo")) << err.str();
    EXPECT_EQ(standin.launches(), 3);
}

}  // namespace
}  // namespace v5::test
