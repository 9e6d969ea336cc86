// The article load (families, articles, general tariffs) and the refresh of one article,
// against a scratch ERP built from the stand-in's schema and real exchange databases of
// both engines.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "LoaderHarness.h"
#include "LoaderSuite.h"
#include "loaders/articles/DatosArticulos.h"

using namespace v5;
using db::Value;

namespace {

// Bytes bound as family 01's FOTO in the ERP; the first test reads the exchange column back and
// compares it with these bytes whole, so any change in how a blob is carried fails it.
const db::Bytes kFoto = {0x89, 'P', 'N', 'G', 0x00, 0xff, 0x10};

// A signed-in session on the scratch ERP, an agent record pointing at the exchange
// database, and the article loader of its engine.
class Harness : public test::LoaderHarness {
public:
    // Picks the loader for the engine. Only the Firebird branch sets `firebird`, so it stays null
    // on SQLite; refresh() and the RefreshArticle tests need it, which is why that suite is
    // instantiated for Firebird alone.
    Harness(db::Engine engine, const std::string& erpFile) : LoaderHarness(engine, erpFile) {
        agente.Nombre = "Ana Martín";
        agente.IdAgenteVenta = 1;
        if (engine == db::Engine::Firebird) {
            // The raw pointer is taken before the move: moving the unique_ptr into `articulos`
            // keeps the same object, so `firebird` still points at the loader `articulos` now
            // owns.
            auto fb = std::make_unique<loaders::TDatosArticulos>(ctx);
            firebird = fb.get();
            articulos = std::move(fb);
        } else {
            articulos = std::make_unique<loaders::TDatosArticulosSQLite>(ctx);
        }
    }

    // Every data set; the counters shown, by label.
    std::map<std::string, long long> load(bool full = false) {
        // Clearing the recorded calls first makes the returned counters, and any later callsOf in
        // the test, describe this run only. With the same label twice, the later counter wins in
        // the map.
        state.ActualizarTodoSN = full;
        ports.clearCalls();
        articulos->CargarArticulos(db.path(), true, true, true, ports);
        std::map<std::string, long long> counts;
        // Each "counters" call carries a label and its number as text; std::stoll throws if the
        // loader reports something that is not a whole number.
        for (const auto& c : ports.callsOf("counters")) counts[c.arguments[0]] = std::stoll(c.arguments[1]);
        return counts;
    }
    loaders::ArticleRefresh refresh(const std::string& code) {
        // Needs the Firebird harness: on SQLite `firebird` is null.
        ports.clearCalls();
        return firebird->actualizar(db.path(), code, ports);
    }
    std::vector<std::string> codes(const std::string& table, const std::string& where = "") {
        std::vector<std::string> out;
        // The article and family tables keep their own code in CODIGO; the tariff and promotion
        // tables carry the article's code in ARTICULO_CODIGO. Results come back ordered by that
        // column, so list comparisons do not depend on insert order.
        std::string column = table == "ARTICULOS" || table == "FAMILIASARTICULOS" ? "CODIGO" : "ARTICULO_CODIGO";
        // `where` is pasted into the statement text as given; the tests pass only fixed
        // conditions.
        for (const auto& r : db.rows("SELECT " + column + " FROM " + table + (where.empty() ? "" : " WHERE " + where) +
                                     " ORDER BY " + column))
            out.push_back(r[0].asText());
        return out;
    }
    // A whole table as text, to show that nothing in it changed.
    std::vector<std::vector<Value>> snapshot(const std::string& table, const std::string& order) {
        std::vector<std::vector<Value>> out;
        // Whole rows, ordered, so two snapshots are equal only if no row was added, dropped or
        // changed in any column.
        for (const auto& r : db.rows("SELECT * FROM " + table + " ORDER BY " + order)) out.push_back(r.values);
        return out;
    }
    // An exchange article with what the table requires.
    void insertArticle(long long id, const std::string& code, const std::string& name, const std::string& extra = "",
                       const std::string& extraValues = "") {
        // `extra` and `extraValues` are appended right after the last fixed column and value, so
        // each must begin with its own comma. The fixed values give every row VAT type 1 at 21%
        // and 5.2%.
        db.exec(
            "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, AFECTASTOCK, GRUPOEMPRESAS, IVA_ID, IVA_CODIGO, "
            "IVA_NOMBRE, IVA_PORCENTAJE, IVA_PORCENTAJE_REC" +
                extra + ") VALUES (?, ?, ?, 1, 1, 1, '1', 'General', 21, 5.2" + extraValues + ")",
            {id, code, name});
    }

    // Either engine's loader behind one pointer, used by load() and by the tests that call cargar
    // directly.
    std::unique_ptr<loaders::ArticleLoader> articulos;
    // Non-owning; null unless the engine is Firebird.
    loaders::TDatosArticulos* firebird = nullptr;
};

using Counts = std::map<std::string, long long>;

// Articles 3, 4 and 5 are discontinued, not for tablets and without a VAT type; article 2
// has no classification at all; family 3 is not for tablets.
class Articles : public test::LoaderSuite<Articles, Harness> {
public:
    // From these rows the loader sends 2 families (01, 02), 7 articles (1, 2, 6, 7, 8, 10, 11) and
    // 4 general tariff rows: article 1 has 2 bands in tariff 1 and 1 band in tariff 2, and article
    // 4 has 1 band in tariff 1. Band prices with VAT follow from the VAT rate, for example 0.9 ×
    // 1.21 = 1.089. Article 8 and article 1 both name article 10 as their ENVASEASOCIADO.
    static void fillErp(db::Transaction& tx) {
        for (const char* sql : {
                 "INSERT INTO TABLAIVA (IDTABLAIVA, CODIGO, NOMBRE, PORCENTAJEIVA, PORCENTAJERECARGO) "
                 "VALUES (1, '1', 'General', 21, 5.2)",
                 "INSERT INTO TABLAIVA (IDTABLAIVA, CODIGO, NOMBRE, PORCENTAJEIVA, PORCENTAJERECARGO) "
                 "VALUES (2, '2', 'Reducido', 10, 1.4)",
                 "INSERT INTO FAMILIASARTICULOS (IDFAMILIASARTICULOS, CODIGO, NOMBRE, ENVIAR_A_VENDALTA) "
                 "VALUES (2, '02', 'Envases', 1)",
                 "INSERT INTO FAMILIASARTICULOS (IDFAMILIASARTICULOS, CODIGO, NOMBRE, ENVIAR_A_VENDALTA) "
                 "VALUES (3, '03', 'Vinos de bodega', 0)",
                 "INSERT INTO GAMAS (IDGAMAS, CODIGO, NOMBRE) VALUES (1, 'G1', 'Gama alta')",
                 "INSERT INTO MARCAS (IDMARCAS, CODIGO, NOMBRE) VALUES (1, 'M1', 'Peñalara')",
                 "INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE) VALUES (1, '1', 'Tarifa general')",
                 "INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE) VALUES (2, '2', 'Tarifa hostelería')",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA, FAMILIA, ENVASEASOCIADO, "
                 "GAMA, MARCA, VOLUMEN, PESOUNIDAD, OBSERVACIONES) "
                 "VALUES (1, '000001', 'Cerveza Peñalara 33cl', 1, 1, 1, 10, 1, 1, 0.33, 0.35, 'Retornable')",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA) "
                 "VALUES (2, '000002', 'Artículo sin clasificar', 1, 2)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA, FAMILIA, DESCATALOGADO) "
                 "VALUES (3, '000003', 'Descatalogado', 1, 1, 1, 1)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA, FAMILIA, ENVIAR_A_VENDALTA) "
                 "VALUES (4, '000004', 'No va a las tabletas', 1, 1, 1, 0)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, FAMILIA) "
                 "VALUES (5, '000005', 'Sin tipo de IVA', 1, 1)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA, FAMILIA) "
                 "VALUES (6, '0 07', 'Con un blanco', 1, 1, 2)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA, FAMILIA) "
                 "VALUES (7, 'A''B', 'Con comilla', 1, 1, 2)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA, FAMILIA, ENVASEASOCIADO, "
                 "GAMA, MARCA) VALUES (8, '000008', 'Sin observaciones', 1, 1, 2, 10, 1, 1)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA, FAMILIA) "
                 "VALUES (10, '900001', 'Caja retornable', 1, 1, 2)",
                 "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA, FAMILIA) "
                 "VALUES (11, '000011', 'Vino de una familia no enviada', 1, 1, 3)",
                 // Tariff rows: article 1 with two bands in tariff 1 and one in tariff 2; the
                 // not-for-tablets article 4 of a family for tablets; article 2 without family,
                 // article 11 of a family not for tablets and the VAT-less article 5 get none.
                 "INSERT INTO TARIFASARTICULOS (IDTARIFASARTICULOS, TARIFA, ARTICULO) VALUES (1, 1, 1)",
                 "INSERT INTO TARIFASARTICULOS (IDTARIFASARTICULOS, TARIFA, ARTICULO) VALUES (2, 2, 1)",
                 "INSERT INTO TARIFASARTICULOS (IDTARIFASARTICULOS, TARIFA, ARTICULO) VALUES (3, 1, 2)",
                 "INSERT INTO TARIFASARTICULOS (IDTARIFASARTICULOS, TARIFA, ARTICULO) VALUES (4, 1, 4)",
                 "INSERT INTO TARIFASARTICULOS (IDTARIFASARTICULOS, TARIFA, ARTICULO) VALUES (5, 1, 11)",
                 "INSERT INTO TARIFASARTICULOS (IDTARIFASARTICULOS, TARIFA, ARTICULO) VALUES (6, 1, 5)",
                 "INSERT INTO INTERVALOSTARIFASARTICULOS (IDINTERVALOSTARIFASARTICULOS, TARIFAARTICULO, DESDE, HASTA, "
                 "IMPORTEVENTA, IMPORTEVENTACONIVA, PORCENTAJEDESCUENTO) VALUES (2, 1, 10, 9999999, 0.9, 1.089, 3)",
                 "INSERT INTO INTERVALOSTARIFASARTICULOS (IDINTERVALOSTARIFASARTICULOS, TARIFAARTICULO, DESDE, HASTA, "
                 "IMPORTEVENTA, IMPORTEVENTACONIVA, PORCENTAJEDESCUENTO) VALUES (1, 1, 1, 9, 1.0, 1.21, 0)",
                 "INSERT INTO INTERVALOSTARIFASARTICULOS (IDINTERVALOSTARIFASARTICULOS, TARIFAARTICULO, DESDE, HASTA, "
                 "IMPORTEVENTA, IMPORTEVENTACONIVA, PORCENTAJEDESCUENTO) VALUES (3, 2, 1, 9999999, 0.95, 1.1495, 0)",
                 "INSERT INTO INTERVALOSTARIFASARTICULOS (IDINTERVALOSTARIFASARTICULOS, TARIFAARTICULO, DESDE, HASTA, "
                 "IMPORTEVENTA, IMPORTEVENTACONIVA, PORCENTAJEDESCUENTO) VALUES (4, 3, 1, 9999999, 3.0, 3.3, 0)",
                 "INSERT INTO INTERVALOSTARIFASARTICULOS (IDINTERVALOSTARIFASARTICULOS, TARIFAARTICULO, DESDE, HASTA, "
                 "IMPORTEVENTA, IMPORTEVENTACONIVA, PORCENTAJEDESCUENTO) VALUES (5, 4, 1, 9999999, 2.0, 2.42, 0)",
                 "INSERT INTO INTERVALOSTARIFASARTICULOS (IDINTERVALOSTARIFASARTICULOS, TARIFAARTICULO, DESDE, HASTA, "
                 "IMPORTEVENTA, IMPORTEVENTACONIVA, PORCENTAJEDESCUENTO) VALUES (6, 5, 1, 9999999, 9.0, 10.89, 0)",
                 "INSERT INTO INTERVALOSTARIFASARTICULOS (IDINTERVALOSTARIFASARTICULOS, TARIFAARTICULO, DESDE, HASTA, "
                 "IMPORTEVENTA, IMPORTEVENTACONIVA, PORCENTAJEDESCUENTO) VALUES (7, 6, 1, 9999999, 4.0, 4.84, 0)",
             })
            tx.execute(sql);
        // Family 01 is inserted on its own because it binds kFoto as a parameter; the loop above
        // only runs statements that are plain text.
        tx.execute(
            "INSERT INTO FAMILIASARTICULOS (IDFAMILIASARTICULOS, CODIGO, NOMBRE, FOTO, ENVIAR_A_VENDALTA) "
            "VALUES (1, '01', 'Cervezas', ?, 1)",
            {kFoto});
    }
};

using test::engineParamName;

// Codes the load is expected to leave in ARTICULOS, in the ORDER BY CODIGO order both engines
// return. A blank sorts before a digit, so "0 07" comes before "000001".
const std::vector<std::string> kLoaded = {"0 07", "000001", "000002", "000008", "000011", "900001", "A'B"};

// Article 3 is also in the exchange database before the load. It is discontinued, so the load
// neither writes it nor removes it, and it is listed among the codes on top of the seven loaded
// ones.
TEST_P(Articles, MarkedArticlesArriveWithPlaceholdersForWhatTheyLack) {
    // Discontinued, unmarked or VAT-less: an exchange row already there stays.
    h.insertArticle(3, "000003", "Descatalogado");
    // The counts are 2 families, 7 articles and 4 tariff rows, as worked out in fillErp; no line
    // is logged.
    EXPECT_EQ(h.load(), (Counts{{"Familias", 2}, {"Articulos", 7}, {"TarifasArticulos", 4}}));
    EXPECT_EQ(h.ports.callsOf("log").size(), 0u);
    std::vector<std::string> expected = kLoaded;
    // "000003" sorts after "0 07", "000001" and "000002", so it goes at index 3 of the expected
    // list.
    expected.insert(expected.begin() + 3, "000003");
    EXPECT_EQ(h.codes("ARTICULOS"), expected);
    EXPECT_EQ(h.codes("FAMILIASARTICULOS"), (std::vector<std::string>{"01", "02"}));
    EXPECT_EQ(h.db.scalar("SELECT FOTO FROM FAMILIASARTICULOS WHERE CODIGO = '01'"), Value(kFoto));

    const std::string classification =
        "SELECT FAMILIA_ID, FAMILIA_CODIGO, FAMILIA_NOMBRE, ENVASEASOCIADO_ID, ENVASEASOCIADO_CODIGO, "
        "ENVASEASOCIADO_NOMBRE, GAMA_ID, GAMA_CODIGO, GAMA_NOMBRE, MARCA_ID, MARCA_CODIGO, MARCA_NOMBRE, "
        "IVA_CODIGO, IVA_PORCENTAJE FROM ARTICULOS WHERE CODIGO = ?";
    // Article 2 has no family, container, range or brand. Each one gets a null id, a code of four
    // blanks and a "Sin …" name. The VAT code and percentage ("2", 10) come from its ERP VAT type
    // 2.
    EXPECT_EQ(h.db.rows(classification, {"000002"}).at(0).values,
              (std::vector<Value>{nullptr, "    ", "Sin Familia", nullptr, "    ", "Sin Envase Asociado", nullptr,
                                  "    ", "Sin Gama", nullptr, "    ", "Sin Marca", "2", 10.0}));
    // Article 1's container id 10 resolves to article 10 itself ("900001", "Caja retornable"), and
    // its VAT code 1 gives 21%.
    EXPECT_EQ(h.db.rows(classification, {"000001"}).at(0).values,
              (std::vector<Value>{1, "01", "Cervezas", 10, "900001", "Caja retornable", 1, "G1", "Gama alta", 1, "M1",
                                  "Peñalara", "1", 21.0}));

    // Again without ERP changes: a placeholder already written is what would be written
    // again, so no row is written, or marked again for the tablet, on either engine.
    // Nothing changed in the ERP: nothing is read, so Firebird's tariff count (rows processed) is 0 too.
    if (firebird()) h.db.exec("UPDATE ARTICULOS SET ACTUALIZARSN = 0");
    // On Firebird the marks from the first load were cleared just before, so the zero count at the
    // end shows this second load set none. All three counters are 0 on both engines.
    EXPECT_EQ(h.load(), (Counts{{"Familias", 0}, {"Articulos", 0}, {"TarifasArticulos", 0}}));
    EXPECT_EQ(h.ports.callsOf("log").size(), 0u);
    EXPECT_EQ(h.db.rows(classification, {"000002"}).at(0)[2], Value("Sin Familia"));
    if (firebird()) {
        EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM ARTICULOS WHERE ACTUALIZARSN <> 0").asInt(), 0);
    }
}

// Collects the progress label of each row loaded: 2 families, then 7 articles, then 4 tariff rows,
// in that order.
TEST_P(Articles, ProgressShowsEachTablesTexts) {
    h.load();
    std::vector<std::string> labels;
    for (const auto& c : h.ports.callsOf("progress"))
        if (c.operation == "setLabel") labels.push_back(c.arguments[0]);
    const std::string gap = "\r\n\r\n                             Registro  Nº: ";
    ASSERT_EQ(labels.size(), 2u + 7u + 4u);
    EXPECT_EQ(labels[0], "Cargando FAMILIA:  ->   Cervezas" +
                             (firebird() ? gap : std::string("  ---->  Registro  Nº: ")) + "1 de 2");
    // Articles go in code order, so the first article loaded is "0 07" ("Con un blanco"). It is
    // label 2, right after the two families.
    EXPECT_EQ(labels[2], "Cargando ARTÍCULO:  ->   Con un blanco" + gap + "1 de 7");
    // Label 8 is 2 families plus 6 articles, so it is the seventh article, "A'B" ("Con comilla"),
    // the last one in code order.
    EXPECT_EQ(labels[8], "Cargando ARTÍCULO:  ->   Con comilla" + gap + "7 de 7");
    // The last tariff label is row 4 of 4, in tariff 1, the general tariff.
    EXPECT_EQ(labels[12], "Cargando TARIFAS ARTICULOS:  --->  Registro  Nº: 4 de 4 -- Tarifa general");
}

// What a change in the exchange database makes the next load write, under the article rule:
// blanks count on SQLite only; a 0 is rewritten from the ERP; a null from the ERP never
// erases a value and, as nothing would be written, does not count.
TEST_P(Articles, TheArticleRuleDecidesWhatIsWrittenAgain) {
    // The exchange rows are changed behind the loader's back: only a whole read sees them.
    h.state.lectura.alwaysWhole = true;
    // The first load fills the tables. The second load must write nothing, and that 0 is the
    // baseline each case adds its writes to.
    h.load();
    const long long baseline = h.load()["Articulos"];
    EXPECT_EQ(baseline, 0);
    struct Case {
        const char* change;
        const char* column;
        const char* code;
        long long firebirdWrites, sqliteWrites;
        Value firebirdAfter, sqliteAfter;
    };
    // Each case gives the writes expected per engine and the value left. Doubled or trailing
    // blanks are kept by Firebird (0 writes) but rewritten by SQLite (1). A PESOUNIDAD of 0 goes
    // back to the ERP's 0.35 on both. Article 2's VOLUMEN and article 8's OBSERVACIONES are null
    // in the ERP, so the changed value stays and nothing counts. A wrong placeholder name is
    // rewritten on both engines.
    const std::vector<Case> cases = {
        {"NOMBRE = 'Cerveza  Peñalara 33cl '", "NOMBRE", "000001", 0, 1, "Cerveza  Peñalara 33cl ",
         "Cerveza Peñalara 33cl"},
        {"PESOUNIDAD = 0", "PESOUNIDAD", "000001", 1, 1, 0.35, 0.35},
        {"VOLUMEN = 0", "VOLUMEN", "000002", 0, 0, 0.0, 0.0},
        {"FAMILIA_NOMBRE = 'Otra'", "FAMILIA_NOMBRE", "000002", 1, 1, "Sin Familia", "Sin Familia"},
        {"FAMILIA_NOMBRE = 'Sin  Familia'", "FAMILIA_NOMBRE", "000002", 0, 1, "Sin  Familia", "Sin Familia"},
        {"OBSERVACIONES = 'Nota del almacén'", "OBSERVACIONES", "000008", 0, 0, "Nota del almacén", "Nota del almacén"},
    };
    // Changes accumulate, since no case undoes its own. The two FAMILIA_NOMBRE cases on "000002"
    // run in order, and the second starts from what the first one's load left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // The code is bound as a parameter; only the fixed SET text from the table is pasted in.
        h.db.exec(std::string("UPDATE ARTICULOS SET ") + c.change + " WHERE CODIGO = ?", {c.code});
        EXPECT_EQ(h.load()["Articulos"], baseline + (firebird() ? c.firebirdWrites : c.sqliteWrites));
        Value now = h.db.scalar(std::string("SELECT ") + c.column + " FROM ARTICULOS WHERE CODIGO = ?", {c.code});
        EXPECT_TRUE(loaders::sameValue(now, firebird() ? c.firebirdAfter : c.sqliteAfter)) << now.asText();
    }
}

TEST_P(Articles, TheCodeWithoutItsBlanksIsFoundOnFirebirdOnly) {
    // Exchange row 66 holds code "007", which is the ERP's "0 07" without its blank.
    h.insertArticle(66, "007", "Guardado sin blancos");
    h.load();
    auto rows = h.db.rows(
        "SELECT IDARTICULOS, CODIGO, NOMBRE FROM ARTICULOS WHERE CODIGO IN ('007', '0 07') "
        "ORDER BY IDARTICULOS");
    // On Firebird the load takes row 66 for article "0 07" and leaves a single row with the ERP's
    // id, code and name. On SQLite "007" is another code, so the ERP row is added next to it and
    // row 66 stays.
    if (firebird()) {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].values, (std::vector<Value>{6, "0 07", "Con un blanco"}));
    } else {
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].values, (std::vector<Value>{6, "0 07", "Con un blanco"}));
        EXPECT_EQ(rows[1].values, (std::vector<Value>{66, "007", "Guardado sin blancos"}));
    }
}

TEST_P(Articles, EveryBandHasItsRowAndASecondLoadWritesNone) {
    // A row left by a load that kept one row per tariff and article: it holds the last band.
    h.db.exec(
        "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE, ARTICULO_ID, ARTICULO_CODIGO, "
        "ARTICULO_NOMBRE, CLIENTE_ID, DESDE, HASTA, PVP, PVP_MAS_IVA, DESCUENTO) "
        "VALUES (1, '1', 'Tarifa general', 1, '000001', 'Cerveza Peñalara 33cl', 0, 10, 9999999, 0.8, 0.968, 3)");
    const Value oldId = h.db.scalar("SELECT IDTARIFASARTICULOS FROM TARIFASARTICULOS");
    // Four rows are counted: 3 for article 1 and 1 for article 4, so the old row counts as a write
    // when it is updated.
    EXPECT_EQ(h.load()["TarifasArticulos"], 4);
    auto rows = h.db.rows(
        "SELECT TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE, ARTICULO_ID, ARTICULO_CODIGO, CLIENTE_ID, CLIENTE_CODIGO, "
        "DESDE, HASTA, PVP, PVP_MAS_IVA, DESCUENTO FROM TARIFASARTICULOS ORDER BY ARTICULO_CODIGO, TARIFA_CODIGO, "
        "DESDE");
    ASSERT_EQ(rows.size(), 4u);
    // The bands come back ordered by DESDE within article and tariff: 1–9 at 1.0, then 10–9999999
    // at 0.9 with a 3% discount.
    EXPECT_EQ(rows[0].values,
              (std::vector<Value>{1, "1", "Tarifa general", 1, "000001", 0, nullptr, 1.0, 9.0, 1.0, 1.21, 0.0}));
    EXPECT_EQ(rows[1].values, (std::vector<Value>{1, "1", "Tarifa general", 1, "000001", 0, nullptr, 10.0, 9999999.0,
                                                  0.9, 1.089, 3.0}));
    EXPECT_EQ(rows[2].values, (std::vector<Value>{2, "2", "Tarifa hostelería", 1, "000001", 0, nullptr, 1.0, 9999999.0,
                                                  0.95, 1.1495, 0.0}));
    EXPECT_EQ(rows[3].values[4], Value("000004"));
    // The band starting at 10 keeps the old row's id: the load updated the old row in place rather
    // than deleting it and inserting a new one.
    EXPECT_EQ(h.db.scalar("SELECT IDTARIFASARTICULOS FROM TARIFASARTICULOS WHERE DESDE = 10"), oldId);

    auto counts = h.load();
    EXPECT_EQ(counts["TarifasArticulos"], 0);  // nothing changed in the ERP: nothing read or processed
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM TARIFASARTICULOS").asInt(), 4);
}

// What the load reports for the general tariffs is the count the update screen shows: on
// Firebird every row processed, written or not; on SQLite the rows written.
TEST_P(Articles, TheTariffsCountShownIsTheEnginesOwn) {
    // The exchange rows are changed behind the loader's back: only a whole read sees them.
    h.state.lectura.alwaysWhole = true;
    // Fills the tables; the next statement then changes one price behind the loader's back.
    h.load();
    h.db.exec("UPDATE TARIFASARTICULOS SET PVP = 7 WHERE ARTICULO_CODIGO = '000004'");
    // Selection::all over the loader's catalogue runs every data set and returns one result for
    // each. Index 2 is the tariffs and index 1 the articles.
    auto results =
        h.articulos->cargar(h.db.path(), loaders::Selection::all(loaders::ArticleLoader::catalogue()), h.ports);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].name, "tariffs");
    EXPECT_EQ(results[2].merge.written, 1u);
    // Only article 4's row was changed, so 1 row is written. Firebird still reports all 4 rows it
    // went through, while SQLite reports the 1 it wrote.
    EXPECT_EQ(results[2].count(), firebird() ? 4u : 1u);
    EXPECT_EQ(results[1].count(), 0u);
}

// A band whose lower boundary moved in the ERP replaces the old one in the same load; a price
// of 0 in the exchange database takes the ERP's price; general rows of pairs the ERP does not
// send, and client prices, stay.
TEST_P(Articles, AMovedBandReplacesTheOldOneAndAPriceOf0IsPricedAgain) {
    // The exchange rows are changed behind the loader's back: only a whole read sees them.
    h.state.lectura.alwaysWhole = true;
    h.load();
    // A general row for discontinued article 3, which the ERP does not send.
    h.db.exec(
        "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, ARTICULO_ID, ARTICULO_CODIGO, ARTICULO_NOMBRE, "
        "CLIENTE_ID, DESDE, HASTA, PVP) VALUES (1, '1', 3, '000003', 'Descatalogado', 0, 1, 9999999, 5)");
    // A client price (client 7) for article 1's band starting at 10; it must survive even though
    // that band moves in the ERP.
    h.db.exec(
        "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, ARTICULO_ID, ARTICULO_CODIGO, ARTICULO_NOMBRE, "
        "CLIENTE_ID, CLIENTE_CODIGO, DESDE, HASTA, PVP) VALUES (1, '1', 1, '000001', 'Cerveza', 7, 'C7', 10, 9999999, "
        "0.7)");
    // A price of 0 in the exchange database, which the load must replace with the ERP's 2.0.
    h.db.exec("UPDATE TARIFASARTICULOS SET PVP = 0 WHERE ARTICULO_CODIGO = '000004'");
    // Moves band 2 of article 1's tariff 1 from DESDE 10 to 12; the second statement sets it back
    // to 10.
    test::ErpChange moved(*erp_,
                          {"UPDATE INTERVALOSTARIFASARTICULOS SET DESDE = 12 WHERE IDINTERVALOSTARIFASARTICULOS = 2"},
                          {"UPDATE INTERVALOSTARIFASARTICULOS SET DESDE = 10 WHERE IDINTERVALOSTARIFASARTICULOS = 2"});
    auto results =
        h.articulos->cargar(h.db.path(), loaders::Selection::all(loaders::ArticleLoader::catalogue()), h.ports);
    // Two rows are written: the new band starting at 12, and article 4 priced again at 2.0. One
    // row is deleted: the general band that started at 10.
    EXPECT_EQ(results.at(2).merge.written, 2u);
    EXPECT_EQ(results.at(2).merge.deleted, 1u);
    std::vector<std::vector<Value>> rows;
    for (const auto& r :
         h.db.rows("SELECT ARTICULO_CODIGO, TARIFA_CODIGO, CLIENTE_ID, DESDE, PVP FROM TARIFASARTICULOS "
                   "ORDER BY ARTICULO_CODIGO, TARIFA_CODIGO, CLIENTE_ID, DESDE"))
        rows.push_back(r.values);
    // Article 1's general rows are now 1 at 1.0 and 12 at 0.9. The client-7 row at 10 keeps 0.7,
    // article 3's 5.0 stays, and article 4 is back at 2.0.
    const std::vector<std::vector<Value>> expected = {
        {"000001", "1", 0, 1.0, 1.0},  {"000001", "1", 0, 12.0, 0.9}, {"000001", "1", 7, 10.0, 0.7},
        {"000001", "2", 0, 1.0, 0.95}, {"000003", "1", 0, 1.0, 5.0},  {"000004", "1", 0, 1.0, 2.0},
    };
    ASSERT_EQ(rows.size(), expected.size());
    // Values are compared with sameValue cell by cell, and a failure names the row, the column and
    // the text found.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t c = 0; c < expected[i].size(); ++c)
            EXPECT_TRUE(loaders::sameValue(rows[i][c], expected[i][c])) << i << "/" << c << ": " << rows[i][c].asText();
    EXPECT_EQ(h.ports.callsOf("log").size(), 0u);
}

TEST_P(Articles, AFullUpdateKeepsClientPricesAndEmptiesTheRest) {
    h.load();
    // Rows the ERP does not send: discontinued article 3, family 03, a client price and a general
    // price for article 3.
    h.insertArticle(3, "000003", "Descatalogado");
    h.db.exec("INSERT INTO FAMILIASARTICULOS (IDFAMILIASARTICULOS, CODIGO, NOMBRE) VALUES (3, '03', 'Vinos')");
    h.db.exec(
        "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, ARTICULO_ID, ARTICULO_CODIGO, ARTICULO_NOMBRE, "
        "CLIENTE_ID, CLIENTE_CODIGO, DESDE, HASTA, PVP) VALUES (1, '1', 1, '000001', 'Cerveza', 7, 'C7', 1, 9999999, "
        "0.7)");
    h.db.exec(
        "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, ARTICULO_ID, ARTICULO_CODIGO, ARTICULO_NOMBRE, "
        "CLIENTE_ID, DESDE, HASTA, PVP) VALUES (1, '1', 3, '000003', 'Descatalogado', 0, 1, 9999999, 5)");
    // A full update leaves the same 2 / 7 / 4 counts as the first load and removes article 3 and
    // family 03 from the exchange database.
    EXPECT_EQ(h.load(true), (Counts{{"Familias", 2}, {"Articulos", 7}, {"TarifasArticulos", 4}}));
    EXPECT_EQ(h.codes("ARTICULOS"), kLoaded);
    EXPECT_EQ(h.codes("FAMILIASARTICULOS"), (std::vector<std::string>{"01", "02"}));
    // General rows are only the 4 the ERP sends: three for article 1 and one for article 4.
    // Article 3's general row is gone.
    EXPECT_EQ(h.codes("TARIFASARTICULOS", "CLIENTE_ID = 0"),
              (std::vector<std::string>{"000001", "000001", "000001", "000004"}));
    // The client-7 price survives the full update.
    EXPECT_EQ(h.codes("TARIFASARTICULOS", "CLIENTE_ID = 7"), (std::vector<std::string>{"000001"}));
    // On Firebird a full update turns MarcarCambiosSN on: every article and family ends marked 1,
    // and all but one of the five tariff rows do too. On SQLite the flag stays off.
    if (firebird()) {
        EXPECT_TRUE(h.state.MarcarCambiosSN);
        for (const char* t : {"ARTICULOS", "FAMILIASARTICULOS"})
            EXPECT_EQ(h.db.scalar(std::string("SELECT COUNT(*) FROM ") + t + " WHERE ACTUALIZARSN <> 1").asInt(), 0);
        EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM TARIFASARTICULOS WHERE ACTUALIZARSN <> 1").asInt(), 1);
    } else {
        EXPECT_FALSE(h.state.MarcarCambiosSN);
    }
}

// A row that fails is logged with the date and time in its title and the message below;
// the others load.
TEST_P(Articles, AFailingArticleIsLoggedAndTheOthersLoad) {
    // Each engine is made to reject article 8 its own way: a check constraint on Firebird, and a
    // trigger that aborts the insert on SQLite.
    if (firebird())
        h.db.exec("ALTER TABLE ARTICULOS ADD CONSTRAINT CK_PRUEBA CHECK (CODIGO <> '000008')");
    else
        h.db.exec(
            "CREATE TRIGGER PRUEBA BEFORE INSERT ON ARTICULOS WHEN NEW.CODIGO = '000008' "
            "BEGIN SELECT RAISE(ABORT, 'artículo rechazado'); END");
    // One article fails and the other 6 are written and counted.
    EXPECT_EQ(h.load()["Articulos"], 6);
    EXPECT_EQ(h.codes("ARTICULOS").size(), 6u);
    auto logs = h.ports.callsOf("log");
    ASSERT_EQ(logs.size(), 1u);
    // Taken after the load, so only the length of the time text and the fixed suffix are checked.
    // A clock tick between logging and now does not break the test.
    const std::string when = ports::logTimeText(std::chrono::system_clock::now());
    EXPECT_EQ(logs[0].arguments[0].size(), when.size() + std::string("   Error CargarArticulos ->").size());
    EXPECT_EQ(logs[0].arguments[0].substr(when.size()), "   Error CargarArticulos ->");
    EXPECT_FALSE(logs[0].arguments[1].empty());
}

// The family table that cannot be read: Firebird leaves the load, SQLite says so and goes on.
TEST_P(Articles, AnUnreadableFamilyTable) {
    // Without the family table the two engines part ways. Firebird throws out of the load before
    // any article is written; SQLite shows one dialog and loads the 7 articles.
    h.db.exec("DROP TABLE FAMILIASARTICULOS");
    if (firebird()) {
        EXPECT_THROW(h.load(), std::exception);
        EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM ARTICULOS").asInt(), 0);
        return;
    }
    auto counts = h.load();
    EXPECT_EQ(counts["Articulos"], 7);
    auto dialogs = h.ports.callsOf("dialogs");
    ASSERT_EQ(dialogs.size(), 1u);
    // rfind from position 0 returns 0 only if the dialog text starts with this prefix.
    EXPECT_EQ(dialogs[0].arguments[0].rfind("Error Cargando FAMILIAS ARTICULOS: ", 0), 0u);
}

// Every Articles test runs once per engine, and engineParamName names each run after its engine.
INSTANTIATE_TEST_SUITE_P(BothEngines, Articles, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         engineParamName);

// The refresh of one article a tablet asks for (Firebird only).
class RefreshArticle : public Articles {
protected:
    // After the load, both articles 000001 and 000002 get a line in each promotion table.
    // MarcarCambiosSN is turned on, so a refreshed row is expected with ACTUALIZARSN 1.
    void SetUp() override {
        h.load();
        for (const char* code : {"000001", "000002"}) {
            h.db.exec(
                "INSERT INTO PROMOCIONES_ARTICULOS_PROM (PROMOCION_ID, ARTICULO_ID, ARTICULO_CODIGO, "
                "ARTICULO_NOMBRE, CANTIDAD) VALUES (1, 1, ?, 'x', 1)",
                {code});
            h.db.exec(
                "INSERT INTO PROMOCIONES_ARTICULOS_REG (PROMOCION_ID, ARTICULO_ID, ARTICULO_CODIGO, "
                "ARTICULO_NOMBRE, CANTIDAD) VALUES (1, 1, ?, 'x', 1)",
                {code});
        }
        h.state.MarcarCambiosSN = true;
    }
    // Codes from PROMOCIONES_ARTICULOS_PROM first, then from PROMOCIONES_ARTICULOS_REG, each list
    // sorted.
    std::vector<std::string> promotionCodes() {
        auto codes = h.codes("PROMOCIONES_ARTICULOS_PROM");
        for (const auto& c : h.codes("PROMOCIONES_ARTICULOS_REG")) codes.push_back(c);
        return codes;
    }
};

TEST_P(RefreshArticle, WritesTheArticleAgainAndDropsItsPromotionLines) {
    // Both fields are changed as a tablet would change them; the refresh must bring back the ERP's
    // name and its note "Retornable".
    h.db.exec("UPDATE ARTICULOS SET NOMBRE = 'Cambiado en la tableta', OBSERVACIONES = NULL WHERE CODIGO = '000001'");
    auto r = h.refresh("000001");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.merge.written, 1u);
    auto row = h.db.rows("SELECT NOMBRE, OBSERVACIONES, ACTUALIZARSN FROM ARTICULOS WHERE CODIGO = '000001'");
    ASSERT_EQ(row.size(), 1u);
    // The refreshed row is marked 1 for the tablet, because SetUp turned MarcarCambiosSN on.
    EXPECT_EQ(row[0].values, (std::vector<Value>{"Cerveza Peñalara 33cl", "Retornable", 1}));
    // Only 000001's lines are dropped, one from each promotion table; 000002's remain.
    EXPECT_EQ(promotionCodes(), (std::vector<std::string>{"000002", "000002"}));
    EXPECT_EQ(h.codes("ARTICULOS"), kLoaded);
}

TEST_P(RefreshArticle, ACodeTheErpNoLongerSendsEndsDeleted) {
    h.insertArticle(3, "000003", "Descatalogado");
    // Article 3 is discontinued, so the ERP does not send it: found is false, ok is true, and the
    // exchange row is deleted.
    auto r = h.refresh("000003");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.found);
    EXPECT_EQ(h.codes("ARTICULOS"), kLoaded);
}

// The deletes and the new row stand or fall together.
TEST_P(RefreshArticle, AFailedWriteKeepsTheOldRowAndReturnsFalse) {
    h.db.exec("UPDATE ARTICULOS SET NOMBRE = 'Nombre antiguo' WHERE CODIGO = '000001'");
    // The constraint rejects the ERP's OBSERVACIONES for 000001, so writing the refreshed row
    // fails.
    h.db.exec("ALTER TABLE ARTICULOS ADD CONSTRAINT CK_PRUEBA CHECK (OBSERVACIONES <> 'Retornable')");
    auto before = h.snapshot("ARTICULOS", "IDARTICULOS");
    auto r = h.refresh("000001");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    // ActualizarArticulo reports the same failure as a plain false.
    EXPECT_FALSE(h.firebird->ActualizarArticulo(h.db.path(), "000001", h.ports));
    // Neither failed attempt changed any row: the deletes were undone together with the rejected
    // write. The promotion lines are also intact.
    EXPECT_EQ(h.snapshot("ARTICULOS", "IDARTICULOS"), before);
    EXPECT_EQ(promotionCodes(), (std::vector<std::string>{"000001", "000002", "000001", "000002"}));
    auto logs = h.ports.callsOf("log");
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs[0].arguments[0].find("   Error Cargando ARTÍCULO:  -> "), std::string::npos);
}

// A code is only ever a bound value: a quote is just a character, and a code that cannot be
// stored in the exchange database's code page fails cleanly, changing nothing.
TEST_P(RefreshArticle, CodesAreValuesNeverStatementText) {
    auto articles = h.snapshot("ARTICULOS", "IDARTICULOS");
    h.db.exec("UPDATE ARTICULOS SET NOMBRE = 'Cambiado' WHERE CODIGO = 'A''B'");
    // The code holds a quote and is bound as a value; the row is found and its ERP name comes
    // back.
    auto r = h.refresh("A'B");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.merge.written, 1u);
    EXPECT_EQ(h.snapshot("ARTICULOS", "IDARTICULOS").size(), articles.size());
    EXPECT_EQ(h.db.scalar("SELECT NOMBRE FROM ARTICULOS WHERE CODIGO = 'A''B'").asText(), "Con comilla");

    articles = h.snapshot("ARTICULOS", "IDARTICULOS");
    // A code longer than the column is just not found.
    for (const std::string code : {"0' OR ''='", "000000000000000000000000000000000000000001", "Ā0001"}) {
        SCOPED_TRACE(code);
        r = h.refresh(code);
        EXPECT_EQ(h.snapshot("ARTICULOS", "IDARTICULOS"), articles);
        EXPECT_EQ(promotionCodes(), (std::vector<std::string>{"000001", "000002", "000001", "000002"}));
        // The first two codes start with '0' and are just not found, so the refresh succeeds. The
        // third fails with an error that names the code page.
        if (code[0] == '0') {
            EXPECT_TRUE(r.ok) << r.error;  // no such article: nothing to delete
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find("Windows-1252"), std::string::npos) << r.error;
        }
    }
}

// RefreshArticle calls refresh(), which needs the Firebird loader, so it runs on Firebird only.
INSTANTIATE_TEST_SUITE_P(Firebird, RefreshArticle, ::testing::Values(db::Engine::Firebird), engineParamName);

}  // namespace
