// The staged rows as the detail window shows and corrects them: each view of one tablet or
// of all with its joined columns, the footers and the general totals, a cell written back
// as a bound value of its column's kind, a row deleted, and the cells' text both ways.

#include <gtest/gtest.h>

#include "IgesFixture.h"
#include "iges/StagedRows.h"

namespace v5::test {
namespace {

using db::Value;
using iges::CellKind;
using iges::StagedView;

// Two tablets' rows over the fixture's clients: a client of each tablet (tablet 2's in
// error), an agenda note about client 100, a sales note of each and a collection.
class StagedRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.stageClient("N1", "Bar Uno");
        f.run(
            "INSERT INTO IG_CLIENTES (CODIGO, NOMBRE, NUMERO_TABLET, NOMBRE_TABLET, IG_ERROR_SN, IG_ERROR_MOTIVO) "
            "VALUES ('N2', 'Bar Dos', 2, 'iGes Blas', 1, 'sin tarifa')");
        f.run(
            "INSERT INTO IG_AGENDA_NOTAS (ID, IDNOTA, NUMERO_TABLET, TIPO_ID, TEXTO_TAREA) "
            "VALUES (100, 7, 1, 'CL', 'Llamar el lunes')");
        f.run(
            "INSERT INTO IG_CABECERAS (IDPEDIDOSVENTA, IG_TIPO, NUMERO, CLIENTE, FORMAPAGO, IMPORTEPEDIDO, "
            "FECHAPEDIDO, NUMERO_TABLET) VALUES (11, 'A', 501, '100', '30', 72.5, '2024-06-17', 1)");
        f.run(
            "INSERT INTO IG_CABECERAS (IDPEDIDOSVENTA, IG_TIPO, NUMERO, CLIENTE, IMPORTEPEDIDO, NUMERO_TABLET) "
            "VALUES (12, 'P', 502, 'X', 10, 2)");
        f.run(
            "INSERT INTO IG_LINEAS (IDLINEASPEDIDOVENTA, PEDIDOVENTA, NUMEROLINEA, ARTICULO, PRECIO) "
            "VALUES (112, 11, 2, 'B', 2.5)");
        f.run(
            "INSERT INTO IG_LINEAS (IDLINEASPEDIDOVENTA, PEDIDOVENTA, NUMEROLINEA, ARTICULO, PRECIO) "
            "VALUES (111, 11, 1, 'A', 1)");
        f.run(
            "INSERT INTO IG_DOCUMENTOSCOBRO (IDDOCUMENTOSCOBRO, FACTURAVTO, CLIENTEORIGEN, IMPORTEDOCUMENTO, "
            "IMPORTECOBRADO, NUMERO_TABLET) VALUES (21, 'A-7/1', 101, 30, 30, 2)");
    }

    // The text of a view's column in each row, as the grid shows it.
    std::vector<std::string> column(StagedView view, int tablet, const std::string& field) {
        const auto& cols = iges::stagedView(view).columns;
        std::size_t at = 0;
        while (cols.at(at).field != field) ++at;
        std::vector<std::string> out;
        for (const auto& r : staged.rows(view, tablet)) out.push_back(iges::cellText(cols[at].cell, r.values[at]));
        return out;
    }
    std::size_t columnOf(StagedView view, const std::string& field) {
        const auto& cols = iges::stagedView(view).columns;
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (cols[i].field == field) return i;
        ADD_FAILURE() << field;
        return 0;
    }

    IgesFixture f;
    iges::StagedRows staged{f.erp.conn()};
};

TEST_F(StagedRowsTest, ViewsFilterByTabletWithTheirJoinedColumnsAndTheTotalsCoverAll) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(column(StagedView::Clientes, -1, "CODIGO"), (Texts{"N1", "N2"}));
    EXPECT_EQ(column(StagedView::Clientes, 2, "IG_ERROR_MOTIVO"), (Texts{"sin tarifa"}));
    const auto clients = staged.rows(StagedView::Clientes, -1);
    EXPECT_FALSE(clients.at(0).inError);
    EXPECT_TRUE(clients.at(1).inError);
    EXPECT_EQ(column(StagedView::Visitas, 1, "NOMBRECLIENTE"), (Texts{"Bar Antiguo"}));
    EXPECT_EQ(column(StagedView::Visitas, 1, "TEXTO_TAREA"), (Texts{"Llamar el lunes"}));
    EXPECT_TRUE(staged.rows(StagedView::Visitas, 2).empty());
    // A client staged as text that is no identifier shows no client.
    EXPECT_EQ(column(StagedView::Ventas, -1, "NOMBRECLIENTE1"), (Texts{"Bar Antiguo", ""}));
    EXPECT_EQ(column(StagedView::Ventas, -1, "TipoNota"), (Texts{"Albarán", "Pedido"}));
    EXPECT_EQ(column(StagedView::Ventas, 1, "NOMBREFORMAPAGO"), (Texts{"Recibo 30 días"}));
    EXPECT_EQ(column(StagedView::Ventas, 1, "FECHAPEDIDO"), (Texts{"17/06/2024"}));
    EXPECT_EQ(column(StagedView::Cobros, -1, "CODIGOCLIENTE"), (Texts{"X9"}));

    const auto lines = staged.lines(11);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].values[0].asText(), "A");  // by line number
    EXPECT_TRUE(staged.lines(12).empty());

    struct Footer {
        StagedView view;
        int tablet;
        std::optional<double> amount;
    };
    for (const Footer& c : {Footer{StagedView::Ventas, -1, 82.5}, Footer{StagedView::Ventas, 2, 10.0},
                            Footer{StagedView::Cobros, 1, 0.0}, Footer{StagedView::Clientes, -1, std::nullopt}})
        EXPECT_EQ(staged.footer(c.view, c.tablet), c.amount) << static_cast<int>(c.view) << " " << c.tablet;
    const auto t = staged.totals();
    EXPECT_EQ(t.notes, 2);
    EXPECT_DOUBLE_EQ(t.notesAmount, 82.5);
    EXPECT_EQ(t.collections, 1);
    EXPECT_DOUBLE_EQ(t.collectionsAmount, 30.0);
}

TEST_F(StagedRowsTest, ACellIsWrittenAsABoundValueOfItsKindAndARowDeletedOnlyOnce) {
    auto rowOf = [&](StagedView view, int tablet) { return staged.rows(view, tablet).at(0).id; };

    // Text reaches the table as it was typed, quotes and all.
    EXPECT_TRUE(staged.update(StagedView::Clientes, rowOf(StagedView::Clientes, 2),
                              columnOf(StagedView::Clientes, "NOMBRE"), "Bar O'Dos'; DELETE FROM IG_CLIENTES"));
    EXPECT_EQ(f.rows("SELECT NOMBRE FROM IG_CLIENTES WHERE CODIGO = 'N2'").at(0)[0].asText(),
              "Bar O'Dos'; DELETE FROM IG_CLIENTES");
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM IG_CLIENTES").at(0)[0].asInt(), 2);

    // Amounts, dates and text blobs by their kind.
    const auto note = rowOf(StagedView::Ventas, 1);
    EXPECT_TRUE(staged.update(StagedView::Ventas, note, columnOf(StagedView::Ventas, "IMPORTEPEDIDO"), "80,25"));
    EXPECT_TRUE(staged.update(StagedView::Ventas, note, columnOf(StagedView::Ventas, "FECHAPEDIDO"), "01/07/2024"));
    EXPECT_TRUE(staged.update(StagedView::Visitas, rowOf(StagedView::Visitas, 1),
                              columnOf(StagedView::Visitas, "TEXTO_TAREA"), "Llamar el martes"));
    auto written = f.rows("SELECT IMPORTEPEDIDO, FECHAPEDIDO FROM IG_CABECERAS WHERE IDPEDIDOSVENTA = 11");
    EXPECT_DOUBLE_EQ(written.at(0)[0].asDouble(), 80.25);
    EXPECT_EQ(written.at(0)[1].asTimestamp(), (db::Timestamp{2024, 7, 1}));
    EXPECT_EQ(f.rows("SELECT TEXTO_TAREA FROM IG_AGENDA_NOTAS").at(0)[0].asText(), "Llamar el martes");

    // A column that is not the table's own, or a text not of the kind, is refused; nothing written.
    EXPECT_THROW(staged.update(StagedView::Ventas, note, columnOf(StagedView::Ventas, "NOMBRECLIENTE1"), "x"),
                 std::invalid_argument);
    EXPECT_THROW(staged.update(StagedView::Ventas, note, columnOf(StagedView::Ventas, "NUMERO"), "5O1"),
                 std::invalid_argument);
    EXPECT_EQ(f.rows("SELECT NUMERO FROM IG_CABECERAS WHERE IDPEDIDOSVENTA = 11").at(0)[0].asInt(), 501);

    // Deleted exactly once; a row no longer there is said so.
    const auto collection = rowOf(StagedView::Cobros, 2);
    EXPECT_TRUE(staged.remove(StagedView::Cobros, collection));
    EXPECT_FALSE(staged.remove(StagedView::Cobros, collection));
    EXPECT_FALSE(staged.update(StagedView::Cobros, collection, columnOf(StagedView::Cobros, "FACTURAVTO"), "A-7/2"));
    EXPECT_EQ(staged.totals().collections, 0);
}

TEST(StagedCells, TextBothWays) {
    struct Case {
        CellKind cell;
        std::string typed;
        Value value;        // what it is written as
        std::string shown;  // and how it is shown again
    };
    const Case cases[] = {
        {CellKind::Text, " a ", Value(" a "), " a "},
        {CellKind::Text, "", Value(""), ""},
        {CellKind::Integer, " 42", Value(42), "42"},
        {CellKind::Integer, "", Value(), ""},
        {CellKind::Amount, "1234,5", Value(1234.5), "1234,50"},
        {CellKind::Amount, "-0.25", Value(-0.25), "-0,25"},
        {CellKind::Date, "29/02/2024", Value(db::Timestamp{2024, 2, 29}), "29/02/2024"},
        {CellKind::Date, "01/07/2024 09:30", Value(db::Timestamp{2024, 7, 1, 9, 30}), "01/07/2024 09:30:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iges::cellValue(c.cell, c.typed), c.value) << c.typed;
        EXPECT_EQ(iges::cellText(c.cell, c.value), c.shown) << c.typed;
    }
    const std::pair<CellKind, std::string> refused[] = {
        {CellKind::Integer, "4.5"},     {CellKind::Amount, "12 €"},           {CellKind::Date, "30/02/2024"},
        {CellKind::Date, "2024-07-01"}, {CellKind::Date, "01/07/2024 25:00"},
    };
    for (const auto& [cell, text] : refused) EXPECT_THROW(iges::cellValue(cell, text), std::invalid_argument) << text;
}

}  // namespace
}  // namespace v5::test
