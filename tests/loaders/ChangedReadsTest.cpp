// Loads that read only the ERP rows changed since the previous load must leave the exchange
// database exactly as loads that read everything. Random rounds of inserts and updates over
// every ERP table the loads join (some written by a transaction that stays open across the
// loads), then one exchange database loaded by changes and another of the same agent loaded
// whole, compared row for row. Also: an ERP restored from a copy is read whole, and the rules
// that choose the read.
//
// V5_CHANGED_ROUNDS sets the rounds (default below), V5_CHANGED_SEED replays a run,
// V5_CHANGED_CLIENTS=0 leaves the clients out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "LoaderHarness.h"
#include "LoaderSuite.h"
#include "ScratchErp.h"
#include "loaders/articles/DatosArticulos.h"
#include "loaders/clients/DatosClientes.h"
#include "loaders/masters/DatosMaestros.h"

using namespace v5;
using db::Value;

namespace {

// Checks that loads which read only the ERP rows changed since their stored watermark leave an
// exchange database identical to loads that always read everything. ErpModel holds the committed
// ids of each ERP table, ChangeMaker turns random draws into SQL writes against those ids, and
// fillErp seeds the ERP through the same inserts. Two Side harnesses of one agent load the same
// ERP, one reading by changes and one forced whole, and firstDifference compares every exchange
// table after each round. A change written by a transaction that is still open waits in an
// Inserted until that transaction commits, so the model only names committed rows. Further tests
// cover a restored ERP, the read-plan rules and the SQL rewrite; kRuta is the one route whose
// clients both sides load.
constexpr long long kRuta = 10;

// Reads an integer setting from the environment. An unset or empty variable yields `otherwise`,
// and std::stoll throws on text that does not start with a number.
long long envNumber(const char* name, long long otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::stoll(v) : otherwise;
}

// ---------------------------------------------------------------------------------------
// The ERP as the test knows it: the ids of each table's rows, and what the next insert takes.

using Rng = std::mt19937_64;

// A uniform draw in [0, n-1]. n must be at least 1, because with n = 0 the range [0, -1] is not a
// valid distribution.
int pick(Rng& rng, int n) {
    return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng));
}
// pick(rng, 100) gives 0..99, so percent 15 is true for the draws 0..14, percent 0 is never true
// and percent 100 is always true.
bool chance(Rng& rng, int percent) {
    return pick(rng, 100) < percent;
}

// One INTERVALOSTARIFASARTICULOS row, a quantity band, together with the TARIFASARTICULOS row it
// belongs to.
struct Band {
    long long id, pair;
};
// One TARIFASARTICULOS row: an article in a tariff. pairInsert keeps every tariff and article
// combination to at most one pair.
struct Pair {
    long long id, tariff, article;
};

// Lists only rows already committed to the ERP. Random updates, references and deletes therefore
// never name a row that another transaction still holds uncommitted.
struct ErpModel {
    std::map<std::string, std::vector<long long>> ids;  // by table: rows committed
    // take hands out the current value and then bumps it, so ids are never reused, even when the
    // change that took an id is later dropped.
    std::map<std::string, long long> next;              // by table: the next free id
    std::vector<Pair> pairs;
    std::vector<Band> bands;
    std::set<long long> surveyed;  // clients with a competition survey (the ERP keeps one per client)
    // mutable because randomValue draws NoteDate values through a const model. A day stays taken
    // even if its note is never written.
    mutable std::set<int> noteDays;  // the delivery notes' dates, each its own (their order is the client's last notes)

    // Returns the table's next id and advances it. A table that was never seeded starts at 0, the
    // map's default.
    long long take(const std::string& table) { return next[table]++; }
    // For a table with no committed rows this returns a shared empty list rather than adding a key
    // to ids.
    const std::vector<long long>& of(const std::string& table) const {
        static const std::vector<long long> none;
        auto it = ids.find(table);
        return it == ids.end() ? none : it->second;
    }
};

// One statement of a random change, and the rows it writes (for the open transaction's locks).
struct Write {
    // A parametrised statement whose params bind to its ? markers in order.
    std::string sql;
    std::vector<Value> params;
    std::vector<std::string> rows;  // "TABLE:id" (or a unique key) the statement holds
};

// How a column's random value is made.
enum class Kind { Text, Number, Percent, Flag, Ref, Date, Estado, Position, NoteDate };

// One column that a random update may set: its table, the table's key column, the column itself
// and how its value is drawn.
struct ColumnChange {
    const char* table;
    const char* idColumn;
    const char* column;
    Kind kind;
    int length = 0;             // Text: the column's length
    bool nullable = true;       // whether null is one of the values
    const char* ref = nullptr;  // Ref: the table whose ids it takes
};

// Every column the random updates write, over every table the loads join.
const std::vector<ColumnChange> kColumns = {
    {"TABLAIVA", "IDTABLAIVA", "NOMBRE", Kind::Text, 35, false},
    {"TABLAIVA", "IDTABLAIVA", "PORCENTAJEIVA", Kind::Percent, 0, false},
    {"TABLAIVA", "IDTABLAIVA", "PORCENTAJERECARGO", Kind::Percent, 0, false},
    {"FAMILIASARTICULOS", "IDFAMILIASARTICULOS", "NOMBRE", Kind::Text, 35, false},
    {"FAMILIASARTICULOS", "IDFAMILIASARTICULOS", "ENVIAR_A_VENDALTA", Kind::Flag},
    {"GAMAS", "IDGAMAS", "NOMBRE", Kind::Text, 35, false},
    {"GAMAS", "IDGAMAS", "CODIGO", Kind::Text, 4, false},
    {"MARCAS", "IDMARCAS", "NOMBRE", Kind::Text, 35, false},
    {"MARCAS", "IDMARCAS", "CODIGO", Kind::Text, 4, false},
    {"TARIFAS", "IDTARIFAS", "NOMBRE", Kind::Text, 35, false},
    {"ARTICULOS", "IDARTICULOS", "NOMBRE", Kind::Text, 50, false},
    {"ARTICULOS", "IDARTICULOS", "OBSERVACIONES", Kind::Text, 60},
    {"ARTICULOS", "IDARTICULOS", "PESOUNIDAD", Kind::Number},
    {"ARTICULOS", "IDARTICULOS", "VOLUMEN", Kind::Number},
    {"ARTICULOS", "IDARTICULOS", "LARGO", Kind::Number},
    {"ARTICULOS", "IDARTICULOS", "UNIDADES", Kind::Number},
    {"ARTICULOS", "IDARTICULOS", "FAMILIA", Kind::Ref, 0, true, "FAMILIASARTICULOS"},
    {"ARTICULOS", "IDARTICULOS", "GAMA", Kind::Ref, 0, true, "GAMAS"},
    {"ARTICULOS", "IDARTICULOS", "MARCA", Kind::Ref, 0, true, "MARCAS"},
    {"ARTICULOS", "IDARTICULOS", "ENVASEASOCIADO", Kind::Ref, 0, true, "ARTICULOS"},
    {"ARTICULOS", "IDARTICULOS", "IVA", Kind::Ref, 0, true, "TABLAIVA"},
    {"ARTICULOS", "IDARTICULOS", "ENVIAR_A_VENDALTA", Kind::Flag},
    {"ARTICULOS", "IDARTICULOS", "DESCATALOGADO", Kind::Flag},
    {"INTERVALOSTARIFASARTICULOS", "IDINTERVALOSTARIFASARTICULOS", "IMPORTEVENTA", Kind::Number},
    {"INTERVALOSTARIFASARTICULOS", "IDINTERVALOSTARIFASARTICULOS", "IMPORTEVENTACONIVA", Kind::Number},
    {"INTERVALOSTARIFASARTICULOS", "IDINTERVALOSTARIFASARTICULOS", "PORCENTAJEDESCUENTO", Kind::Percent},
    {"INTERVALOSTARIFASARTICULOS", "IDINTERVALOSTARIFASARTICULOS", "IMPORTEOFERTA", Kind::Number},
    {"INTERVALOSTARIFASARTICULOS", "IDINTERVALOSTARIFASARTICULOS", "FECHAFINOFERTA", Kind::Date},
    {"MONEDAS", "IDMONEDAS", "NOMBRE", Kind::Text, 35, false},
    {"EMPRESAS", "IDEMPRESAS", "NOMBRE", Kind::Text, 35, false},
    {"EMPRESAS", "IDEMPRESAS", "MONEDABASE", Kind::Ref, 0, false, "MONEDAS"},
    {"AGENTESVENTA", "IDAGENTESVENTA", "NOMBRE", Kind::Text, 35, false},
    {"RUTAS", "IDRUTAS", "NOMBRE", Kind::Text, 35, false},
    {"ALMACENES", "IDALMACENES", "NOMBRE", Kind::Text, 35, false},
    {"ALMACENES", "IDALMACENES", "ALMACEN_REPARTO_CAMION", Kind::Flag},
    {"SERIESDOCUMENTOS", "IDSERIESDOCUMENTOS", "NOMBRE", Kind::Text, 35, false},
    {"ZONAS", "IDZONAS", "NOMBRE", Kind::Text, 35, false},
    {"TIPOSCLIENTES", "IDTIPOSCLIENTES", "NOMBRE", Kind::Text, 35, false},
    {"GRUPOSCLIENTES", "IDGRUPOSCLIENTES", "NOMBRE", Kind::Text, 35, false},
    {"FORMASPAGO", "IDFORMASPAGO", "NOMBRE", Kind::Text, 35, false},
    {"CARTERAS", "IDCARTERAS", "NOMBRE", Kind::Text, 35, false},
    {"REGIMENESIVA", "IDREGIMENESIVA", "NOMBRE", Kind::Text, 35, false},
    {"REGIMENESIVA", "IDREGIMENESIVA", "APLICARRECARGOSN", Kind::Flag},
    {"CLIENTES", "IDCLIENTES", "NOMBRE", Kind::Text, 50, false},
    {"CLIENTES", "IDCLIENTES", "DIRECCION", Kind::Text, 60},
    {"CLIENTES", "IDCLIENTES", "TELEFONO1", Kind::Text, 15},
    {"CLIENTES", "IDCLIENTES", "OBSERVACIONES", Kind::Text, 60},
    {"CLIENTES", "IDCLIENTES", "DESCUENTO1", Kind::Percent},
    {"CLIENTES", "IDCLIENTES", "RIESGOCONCEDIDO", Kind::Number},
    {"CLIENTES", "IDCLIENTES", "TARIFA", Kind::Ref, 0, false, "TARIFAS"},
    {"CLIENTES", "IDCLIENTES", "FORMAPAGO", Kind::Ref, 0, false, "FORMASPAGO"},
    {"CLIENTES", "IDCLIENTES", "ZONA", Kind::Ref, 0, true, "ZONAS"},
    {"CLIENTES", "IDCLIENTES", "TIPOCLIENTE", Kind::Ref, 0, true, "TIPOSCLIENTES"},
    {"CLIENTES", "IDCLIENTES", "GRUPOCLIENTES", Kind::Ref, 0, true, "GRUPOSCLIENTES"},
    {"CLIENTES", "IDCLIENTES", "AGENTEVENTA", Kind::Ref, 0, true, "AGENTESVENTA"},
    {"CLIENTES", "IDCLIENTES", "BLOQUEADO_SN", Kind::Flag},
    {"CLIENTESRUTAS", "IDCLIENTESRUTAS", "POSICION", Kind::Position},
    {"CLIENTESRUTAS", "IDCLIENTESRUTAS", "LUNES", Kind::Flag},
    {"CLIENTESRUTAS", "IDCLIENTESRUTAS", "MIERCOLES", Kind::Flag},
    {"CLIENTESRUTAS", "IDCLIENTESRUTAS", "DOMINGO", Kind::Flag},
    {"PERSONASCONTACTO", "IDPERSONASCONTACTO", "NOMBRE", Kind::Text, 35, false},
    {"PERSONASCONTACTO", "IDPERSONASCONTACTO", "EMAIL1", Kind::Text, 40},
    {"PERSONASCONTACTO", "IDPERSONASCONTACTO", "PRINCIPAL", Kind::Flag},
    {"DIRECCIONESENVIO", "IDDIRECCIONESENVIO", "NOMBRE", Kind::Text, 50, false},
    {"DIRECCIONESENVIO", "IDDIRECCIONESENVIO", "DIRECCION", Kind::Text, 60},
    {"DIRECCIONESENVIO", "IDDIRECCIONESENVIO", "PRINCIPALSN", Kind::Flag},
    {"AGENDA_NOTAS", "IDNOTA", "ESTADO", Kind::Estado},
    {"AGENDA_NOTAS", "IDNOTA", "REFERENCIANOTA", Kind::Text, 50},
    {"AGENDA_NOTAS", "IDNOTA", "TEXTO_TAREA", Kind::Text, 80},
    {"AGENDA_NOTAS", "IDNOTA", "FECHAINICIO", Kind::Date},
    {"CLIENTES_COMPETENCIA", "IDCLIENTES_COMPETENCIA", "LOCAL_TIPO", Kind::Text, 35},
    {"CLIENTES_COMPETENCIA", "IDCLIENTES_COMPETENCIA", "CERV_MARCA_BARRIL", Kind::Text, 35},
    {"CLIENTES_COMPETENCIA", "IDCLIENTES_COMPETENCIA", "LOCAL_CADENA_SN", Kind::Flag},
    {"ALBARANESVENTA", "IDALBARANESVENTA", "FECHAALBARAN", Kind::NoteDate},
    {"ALBARANESVENTA", "IDALBARANESVENTA", "NOTASALBARAN", Kind::Text, 60},
    {"ALBARANESVENTA", "IDALBARANESVENTA", "IMPORTEALBARAN", Kind::Number},
    {"ALBARANESVENTA", "IDALBARANESVENTA", "FORMAPAGO", Kind::Ref, 0, false, "FORMASPAGO"},
    {"LINEASALBARANVENTA", "IDLINEASALBARANVENTA", "CANTIDADSTOCK1", Kind::Number},
    {"LINEASALBARANVENTA", "IDLINEASALBARANVENTA", "PRECIO", Kind::Number},
    {"LINEASALBARANVENTA", "IDLINEASALBARANVENTA", "ARTICULO", Kind::Ref, 0, false, "ARTICULOS"},
    {"LINEASALBARANVENTA", "IDLINEASALBARANVENTA", "IVA", Kind::Ref, 0, false, "TABLAIVA"},
};

// Texts with inner and trailing blanks, and some that differ only by them.
Value randomText(Rng& rng, int length, bool nullable) {
    // A small vocabulary with two-byte UTF-8 letters, very short words and a two-word entry, so
    // joined texts often hold repeated blanks.
    static const std::vector<std::string> words = {"Bar", "Peñalara", "tercio", "Ñu", "A", "de la", "33cl", "x"};
    // Nullable columns get null 15 percent of the time.
    if (nullable && chance(rng, 15)) return nullptr;
    std::string s;
    // One to three words, each joined to the last by one or two blanks.
    const int n = 1 + pick(rng, 3);
    for (int i = 0; i < n; ++i) {
        if (i) s += std::string(1 + pick(rng, 2), ' ');
        s += words[pick(rng, static_cast<int>(words.size()))];
    }
    // Trailing blanks come in 30 percent of texts and a leading blank in 10 percent. Exchange rows
    // are compared as exact text, so any trimming shows up in the comparison.
    if (chance(rng, 30)) s += std::string(1 + pick(rng, 3), ' ');
    if (chance(rng, 10)) s = " " + s;
    // The ERP speaks character set NONE: the column's length counts bytes. Cut where a
    // character begins (the text is UTF-8 inside the program).
    if (static_cast<int>(s.size()) > length) {
        // s[cut] is in range because s is longer than length. Traced: "Ñu" with length 1 has a
        // continuation byte at s[1], so cut steps back to 0.
        auto cut = static_cast<std::size_t>(length);
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s.resize(cut);
    }
    // A cut that leaves nothing, like the "Ñu" trace above, yields "x", so texts are never empty.
    return s.empty() ? std::string("x") : s;
}

// Draws a value for the column according to its kind. The model supplies the committed ids to
// reference and the note days already taken.
Value randomValue(Rng& rng, const ColumnChange& c, const ErpModel& m) {
    switch (c.kind) {
        case Kind::Text: return randomText(rng, c.length, c.nullable);
        case Kind::Number: {
            // 0.0 appears twice, so zero comes out two times in seven and null one time in seven.
            static const std::vector<Value> v = {nullptr, 0.0, 0.33, 1.5, 2.25, 10.0, 0.0};
            return v[static_cast<std::size_t>(pick(rng, static_cast<int>(v.size())))];
        }
        case Kind::Percent: {
            static const std::vector<Value> v = {nullptr, 0.0, 4.0, 5.2, 10.0, 21.0};
            const Value x = v[static_cast<std::size_t>(pick(rng, static_cast<int>(v.size())))];
            // A null draw becomes 0.0 for a non-nullable percent, so only nullable percents ever
            // get null.
            return x.isNull() && !c.nullable ? Value(0.0) : x;
        }
        // Flags are the integers 0 or 1.
        case Kind::Flag: return pick(rng, 2);
        // Positions are 0..19.
        case Kind::Position: return pick(rng, 20);
        // One of the letters C, F, P or V, each equally likely.
        case Kind::Estado: return std::string(1, "CFPV"[pick(rng, 4)]);
        case Kind::Date:
            // Null a quarter of the time. Otherwise a day of 2024, with days limited to 1..28 so
            // every month is valid.
            if (chance(rng, 25)) return nullptr;
            return db::Timestamp{2024, 1 + pick(rng, 12), 1 + pick(rng, 28)};
        case Kind::NoteDate: {
            int day = 0;
            // Redraws until it finds a day not used yet, so no two delivery notes share a date.
            // The date is modified Julian day 60000 plus 0..2999.
            do day = pick(rng, 3000);
            while (!m.noteDays.insert(day).second);
            return db::Timestamp::fromModifiedJulianDay(60000 + day);
        }
        case Kind::Ref: {
            const auto& ids = m.of(c.ref);
            // A nullable reference is null 15 percent of the time, and also whenever its table has
            // no committed rows.
            if ((c.nullable && chance(rng, 15)) || ids.empty()) return c.nullable ? Value() : Value(ids.front());
            // Otherwise any committed id of the referenced table, each equally likely.
            return ids[static_cast<std::size_t>(pick(rng, static_cast<int>(ids.size())))];
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Inserts: a new row of each table the loads join, with what its joins need.

struct Inserted {
    // Statements in the order they run. A pair's insert always comes before the inserts of its
    // bands.
    std::vector<Write> writes;
    std::vector<std::pair<std::string, long long>> rows;  // table, id: known once committed
    std::vector<Pair> pairs;
    std::vector<Band> bands;
    // Set only by bandDelete. commit removes that band from the model.
    std::optional<long long> deletedBand;
};

// Any committed id of the table. The table must have at least one committed row.
long long anyOf(Rng& rng, const ErpModel& m, const std::string& table) {
    const auto& ids = m.of(table);
    return ids[static_cast<std::size_t>(pick(rng, static_cast<int>(ids.size())))];
}

// A pair's bands start at different quantities, as the ERP's tariff editor keeps them: two
// bands of one start would make even two whole loads disagree (which one is written last).
// A negative `desde` takes one of the band's own.
double ownStart(Rng& rng, long long band) {
    // Band 7 starts at 700..729 and band 8 at 800..829. Ranges of different ids never overlap. For
    // ids of 1 and above they also stay above the fixed starts 1 and 10..19 that pairInsert gives.
    return static_cast<double>(band * 100 + pick(rng, 30));
}

void bandInsert(Rng& rng, Inserted& out, ErpModel& m, long long pair, double desde) {
    // The band's id is taken first so that a negative desde can be derived from it.
    const long long id = m.take("INTERVALOSTARIFASARTICULOS");
    if (desde < 0) desde = ownStart(rng, id);
    // Half the bands are open-ended at 9999999. The rest end 1 to 20 above their start.
    const double hasta = chance(rng, 50) ? 9999999.0 : desde + 1 + pick(rng, 20);
    out.writes.push_back(
        {"INSERT INTO INTERVALOSTARIFASARTICULOS (IDINTERVALOSTARIFASARTICULOS, TARIFAARTICULO, DESDE, HASTA, "
         "IMPORTEVENTA, IMPORTEVENTACONIVA, PORCENTAJEDESCUENTO) VALUES (?, ?, ?, ?, ?, ?, ?)",
         {id, pair, desde, hasta, randomValue(rng, {.kind = Kind::Number}, m),
          randomValue(rng, {.kind = Kind::Number}, m), randomValue(rng, {.kind = Kind::Percent}, m)},
         {}});
    // Recorded only in out.bands. The model learns about the band when the change is committed.
    out.bands.push_back({id, pair});
}

// A pair of a tariff and an article that is not there yet, with one or two bands.
void pairInsert(Rng& rng, Inserted& out, ErpModel& m, std::set<std::string>& locks) {
    // Makes up to ten draws of a tariff and an article. A draw is skipped when that pair is
    // already committed, already in this change, or locked by the open transaction. If all ten are
    // skipped, nothing is written.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const long long tariff = anyOf(rng, m, "TARIFAS"), article = anyOf(rng, m, "ARTICULOS");
        // The pair's unique key. It is carried as the write's lock row, so a committed change
        // never inserts a pair the open transaction has already inserted.
        const std::string key = "PAIR:" + std::to_string(tariff) + ":" + std::to_string(article);
        auto same = [&](const Pair& p) { return p.tariff == tariff && p.article == article; };
        const bool there =
            std::any_of(m.pairs.begin(), m.pairs.end(), same) || std::any_of(out.pairs.begin(), out.pairs.end(), same);
        if (there || locks.count(key)) continue;
        const long long id = m.take("TARIFASARTICULOS");
        out.writes.push_back({"INSERT INTO TARIFASARTICULOS (IDTARIFASARTICULOS, TARIFA, ARTICULO) VALUES (?, ?, ?)",
                              {id, tariff, article},
                              {key}});
        out.pairs.push_back({id, tariff, article});
        // The first band starts at 1 and the optional second at 10..19, so a pair's two bands
        // never share a start.
        bandInsert(rng, out, m, id, 1);
        if (chance(rng, 50)) bandInsert(rng, out, m, id, 10 + pick(rng, 10));
        return;
    }
}

void articleInsert(Rng& rng, Inserted& out, ErpModel& m) {
    // Only committed lookups can be referenced. Articles inserted in one batch therefore never
    // point at each other; ENVASEASOCIADO is left unset here and only random updates fill it.
    const long long id = m.take("ARTICULOS");
    auto ref = [&](const char* table) { return randomValue(rng, {.kind = Kind::Ref, .ref = table}, m); };
    // Every seventh id gets a code with a leading "0 ": id 14 gives "0 100014", and id 15 gives
    // "100015". GRUPOEMPRESAS is fixed at 1, and the last flag is 1 for 85 percent of articles.
    out.writes.push_back(
        {"INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, GRUPOEMPRESAS, IVA, FAMILIA, GAMA, MARCA, PESOUNIDAD, "
         "VOLUMEN, ENVIAR_A_VENDALTA) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?)",
         {id, (id % 7 == 0 ? "0 " : "") + std::to_string(100000 + id), randomText(rng, 50, false), ref("TABLAIVA"),
          ref("FAMILIASARTICULOS"), ref("GAMAS"), ref("MARCAS"), randomValue(rng, {.kind = Kind::Number}, m),
          randomValue(rng, {.kind = Kind::Number}, m), chance(rng, 85) ? 1 : 0},
         {}});
    out.rows.push_back({"ARTICULOS", id});
}

// A lookup row (a code and a name) of any of the small tables.
void lookupInsert(Rng& rng, Inserted& out, ErpModel& m, const std::string& table, const std::string& idColumn) {
    // Lookup ids continue from 100, the start fillErp sets, above the hand-written ids. The code
    // is K followed by the id.
    const long long id = m.take(table);
    out.writes.push_back({"INSERT INTO " + table + " (" + idColumn + ", CODIGO, NOMBRE) VALUES (?, ?, ?)",
                          {id, "K" + std::to_string(id), randomText(rng, 35, false)},
                          {}});
    out.rows.push_back({table, id});
}

void clientSatellites(Rng& rng, Inserted& out, ErpModel& m, long long client, int count) {
    for (int i = 0; i < count; ++i) {
        // Kind 0 is a contact, 1 a delivery address, 2 an agenda note and 3 a competition survey.
        // A second survey drawn for the same client becomes a contact instead.
        int kind = pick(rng, 4);
        // surveyed is marked as soon as the survey is drawn, before the change is executed or
        // committed.
        if (kind == 3 && !m.surveyed.insert(client).second) kind = 0;
        switch (kind) {
            case 0: {
                const long long id = m.take("PERSONASCONTACTO");
                out.writes.push_back(
                    {"INSERT INTO PERSONASCONTACTO (IDPERSONASCONTACTO, CLIENTE, NOMBRE, EMAIL1, PRINCIPAL) "
                     "VALUES (?, ?, ?, ?, ?)",
                     {id, client, randomText(rng, 35, false), randomText(rng, 40, true), pick(rng, 2)},
                     {}});
                out.rows.push_back({"PERSONASCONTACTO", id});
                break;
            }
            case 1: {
                const long long id = m.take("DIRECCIONESENVIO");
                out.writes.push_back(
                    {"INSERT INTO DIRECCIONESENVIO (IDDIRECCIONESENVIO, CLIENTE, NOMBRE, DIRECCION) "
                     "VALUES (?, ?, ?, ?)",
                     {id, client, randomText(rng, 50, false), randomText(rng, 60, true)},
                     {}});
                out.rows.push_back({"DIRECCIONESENVIO", id});
                break;
            }
            case 2: {
                const long long id = m.take("AGENDA_NOTAS");
                // The note points at the client through ID, with type CL 85 percent of the time
                // and PR otherwise. Its start date falls in June 2024.
                out.writes.push_back(
                    {"INSERT INTO AGENDA_NOTAS (IDNOTA, ID, TIPO_ID, ESTADO, REFERENCIANOTA, TEXTO_TAREA, FECHAINICIO) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {id, client, chance(rng, 85) ? "CL" : "PR", std::string(1, "CFPV"[pick(rng, 4)]),
                      randomText(rng, 50, true), randomText(rng, 80, true), db::Timestamp{2024, 6, 1 + pick(rng, 28)}},
                     {}});
                out.rows.push_back({"AGENDA_NOTAS", id});
                break;
            }
            default: {
                const long long id = m.take("CLIENTES_COMPETENCIA");
                out.writes.push_back(
                    {"INSERT INTO CLIENTES_COMPETENCIA (IDCLIENTES_COMPETENCIA, CLIENTE, LOCAL_TIPO, "
                     "CERV_MARCA_BARRIL) VALUES (?, ?, ?, ?)",
                     {id, client, randomText(rng, 35, true), randomText(rng, 35, true)},
                     {}});
                out.rows.push_back({"CLIENTES_COMPETENCIA", id});
            }
        }
    }
}

// A delivery note of the client with a few lines (the articles, VAT rates and warehouses
// committed so far).
void noteInsert(Rng& rng, Inserted& out, ErpModel& m, long long client) {
    // NUMERO repeats the id. The fixed company, series, currency and VAT regime ids point at rows
    // that fillErp writes.
    const long long id = m.take("ALBARANESVENTA");
    // The route is kRuta half the time and null otherwise. The date is a fresh note day, so a
    // client's notes always have a strict order by date.
    out.writes.push_back(
        {"INSERT INTO ALBARANESVENTA (IDALBARANESVENTA, NUMERO, FECHAALBARAN, NOMBRECLIENTE, ESTADO, CAMBIODIVISA, "
         "PRECIOSCONIVA, APLICARIVASN, APLICARRECARGOSN, APLICARDTOSOBREIVA, APLICARFINCSOBREIVA, EMPRESA, "
         "SERIEDOCUMENTO, CLIENTE, FORMAPAGO, ALMACEN, DIVISA, MONEDAEMPRESA, REGIMENIVA, RUTA, NOTASALBARAN, "
         "IMPORTEALBARAN) VALUES (?, ?, ?, ?, 'A', 1, 0, 1, 0, 0, 0, 1, 1, ?, ?, ?, 1, 1, 1, ?, ?, ?)",
         {id, id, randomValue(rng, {.kind = Kind::NoteDate}, m), randomText(rng, 40, false), client,
          anyOf(rng, m, "FORMASPAGO"), anyOf(rng, m, "ALMACENES"), chance(rng, 50) ? Value(kRuta) : Value(),
          randomText(rng, 60, true), randomValue(rng, {.kind = Kind::Number}, m)},
         {}});
    out.rows.push_back({"ALBARANESVENTA", id});
    // One to three lines, numbered from 1, each with a committed article, VAT rate and warehouse.
    for (int k = 0, lines = 1 + pick(rng, 3); k < lines; ++k) {
        const long long line = m.take("LINEASALBARANVENTA");
        out.writes.push_back({"INSERT INTO LINEASALBARANVENTA (IDLINEASALBARANVENTA, ALBARANVENTA, ARTICULO, "
                              "NUMEROLINEA, CANTIDADSTOCK1, PRECIO, IVA, ALMACEN) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                              {line, id, anyOf(rng, m, "ARTICULOS"), k + 1, randomValue(rng, {.kind = Kind::Number}, m),
                               randomValue(rng, {.kind = Kind::Number}, m), anyOf(rng, m, "TABLAIVA"),
                               anyOf(rng, m, "ALMACENES")},
                              {}});
        out.rows.push_back({"LINEASALBARANVENTA", line});
    }
}

// A client on the route, with its visit days and a few satellite rows.
void clientInsert(Rng& rng, Inserted& out, ErpModel& m) {
    // The client row, its route row and 2..5 satellite rows form one change, so they commit
    // together.
    const long long id = m.take("CLIENTES");
    auto ref = [&](const char* table, bool nullable) {
        return randomValue(rng, {.kind = Kind::Ref, .nullable = nullable, .ref = table}, m);
    };
    // Every fifth id gets a code with a leading "9 ": id 5 gives "9 1005". CARTERA, GRUPOEMPRESAS,
    // REGIMENIVA and MONEDA are fixed at 1, and 10 percent of clients are blocked.
    out.writes.push_back(
        {"INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, DIRECCION, TARIFA, FORMAPAGO, CARTERA, GRUPOEMPRESAS, "
         "REGIMENIVA, MONEDA, ZONA, TIPOCLIENTE, GRUPOCLIENTES, AGENTEVENTA, BLOQUEADO_SN, DESCUENTO1) "
         "VALUES (?, ?, ?, ?, ?, ?, 1, 1, 1, 1, ?, ?, ?, ?, ?, ?)",
         {id, (id % 5 == 0 ? "9 " : "") + std::to_string(1000 + id), randomText(rng, 50, false),
          randomText(rng, 60, true), ref("TARIFAS", false), ref("FORMASPAGO", false), ref("ZONAS", true),
          ref("TIPOSCLIENTES", true), ref("GRUPOSCLIENTES", true), ref("AGENTESVENTA", true), chance(rng, 10) ? 1 : 0,
          randomValue(rng, {.kind = Kind::Percent}, m)},
         {}});
    out.rows.push_back({"CLIENTES", id});
    // Each new client is placed on kRuta at a random position with random Monday, Wednesday and
    // Friday visits, so every inserted client is on the route both sides load.
    const long long ruta = m.take("CLIENTESRUTAS");
    out.writes.push_back(
        {"INSERT INTO CLIENTESRUTAS (IDCLIENTESRUTAS, CLIENTE, RUTA, POSICION, LUNES, MIERCOLES, VIERNES) "
         "VALUES (?, ?, ?, ?, ?, ?, ?)",
         {ruta, id, kRuta, pick(rng, 20), pick(rng, 2), pick(rng, 2), pick(rng, 2)},
         {}});
    out.rows.push_back({"CLIENTESRUTAS", ruta});
    // The satellites refer to the new client's id before it is committed, inside the same
    // transaction.
    clientSatellites(rng, out, m, id, 2 + pick(rng, 4));
}

// ---------------------------------------------------------------------------------------
// One random change: an update of one column of one row, a band moved, a band deleted
// beside an update of another band of its pair, or an insert. Rows in `locks` are held by
// the open transaction and left alone; what `holder` writes is added to them.

class ChangeMaker {
public:
    // Holds a reference to the model, so the ErpModel must outlive the maker.
    explicit ChangeMaker(ErpModel& m) : m_(m) {}

    // Writes one change in `tx`; the rows it inserted join the model at once (`pending` null)
    // or once the caller commits (`pending`).
    void change(Rng& rng, db::Transaction& tx, std::set<std::string>& locks, bool holder, Inserted* pending) {
        // Collects this change's writes and the rows the model gains from it.
        Inserted ins;
        // Draw ranges: 0-59 update a column, 60-67 move a band, 68-71 delete a band, 72-76 insert
        // a pair, 77-80 add a band, 81-85 add an article, 86-89 add a client, 90-92 add a
        // satellite, 93-95 add a note and 96-99 add a lookup. A branch whose guard fails hands the
        // draw to the next test: with no bands a draw of 65 reaches bandDelete, and for the holder
        // a draw of 70 inserts a pair.
        const int what = pick(rng, 100);
        if (what < 60) {
            const auto& c = kColumns[static_cast<std::size_t>(pick(rng, static_cast<int>(kColumns.size())))];
            const auto& ids = m_.of(c.table);
            // When the chosen table has no committed rows, this change writes nothing.
            if (ids.empty()) return;
            const long long id = ids[static_cast<std::size_t>(pick(rng, static_cast<int>(ids.size())))];
            // The lock row TABLE:id lets the open transaction claim the row, and lets committed
            // changes skip it.
            ins.writes.push_back(
                {std::string("UPDATE ") + c.table + " SET " + c.column + " = ? WHERE " + c.idColumn + " = ?",
                 {randomValue(rng, c, m_), id},
                 {std::string(c.table) + ":" + std::to_string(id)}});
        } else if (what < 68 && !m_.bands.empty()) {
            // A band whose boundaries moved.
            const auto& b = m_.bands[static_cast<std::size_t>(pick(rng, static_cast<int>(m_.bands.size())))];
            // The new boundaries come from the band's own start range, so starts stay unique
            // within the pair.
            const double desde = ownStart(rng, b.id);
            ins.writes.push_back(
                {"UPDATE INTERVALOSTARIFASARTICULOS SET DESDE = ?, HASTA = ? WHERE "
                 "IDINTERVALOSTARIFASARTICULOS = ?",
                 {desde, chance(rng, 50) ? 9999999.0 : desde + pick(rng, 30), b.id},
                 {"INTERVALOSTARIFASARTICULOS:" + std::to_string(b.id)}});
        } else if (what < 72 && !holder) {
            // Only committed changes delete bands, so pending changes never carry a deletedBand.
            bandDelete(rng, ins);
        } else if (what < 77) {
            pairInsert(rng, ins, m_, locks);
        } else if (what < 81 && !m_.pairs.empty()) {
            const auto& p = m_.pairs[static_cast<std::size_t>(pick(rng, static_cast<int>(m_.pairs.size())))];
            // A negative desde makes bandInsert derive a start from the new band's own id.
            bandInsert(rng, ins, m_, p.id, -1);
        } else if (what < 86) {
            articleInsert(rng, ins, m_);
        } else if (what < 90) {
            clientInsert(rng, ins, m_);
        } else if (what < 93 && !m_.of("CLIENTES").empty()) {
            clientSatellites(rng, ins, m_, anyOf(rng, m_, "CLIENTES"), 1);
        } else if (what < 96 && !m_.of("CLIENTES").empty()) {
            noteInsert(rng, ins, m_, anyOf(rng, m_, "CLIENTES"));
        } else {
            static const std::vector<std::pair<std::string, std::string>> lookups = {
                {"FAMILIASARTICULOS", "IDFAMILIASARTICULOS"},
                {"GAMAS", "IDGAMAS"},
                {"MARCAS", "IDMARCAS"},
                {"TABLAIVA", "IDTABLAIVA"},
                {"ZONAS", "IDZONAS"},
                {"TIPOSCLIENTES", "IDTIPOSCLIENTES"},
                {"ALMACENES", "IDALMACENES"}};
            const auto& [table, idColumn] =
                lookups[static_cast<std::size_t>(pick(rng, static_cast<int>(lookups.size())))];
            // TABLAIVA also needs its percentages: 10 for VAT and 0 for the surcharge.
            if (table == "TABLAIVA") {
                const long long id = m_.take(table);
                ins.writes.push_back(
                    {"INSERT INTO TABLAIVA (IDTABLAIVA, CODIGO, NOMBRE, PORCENTAJEIVA, "
                     "PORCENTAJERECARGO) VALUES (?, ?, ?, ?, 0)",
                     {id, "V" + std::to_string(id), randomText(rng, 35, false), 10.0},
                     {}});
                ins.rows.push_back({table, id});
            } else {
                lookupInsert(rng, ins, m_, table, idColumn);
            }
        }
        // A change that touches any row the open transaction holds is dropped whole, before any of
        // its statements runs. The ids it took simply stay unused.
        for (const auto& w : ins.writes)
            for (const auto& r : w.rows)
                if (locks.count(r)) return;  // held by the open transaction: another change instead
        for (const auto& w : ins.writes) {
            tx.execute(w.sql, w.params);
            // Only the holder records locks. Inserts carry no lock rows, except for a pair's
            // unique key.
            if (holder) locks.insert(w.rows.begin(), w.rows.end());
        }
        // The holder's rows wait until its commit. A committed change joins the model at once,
        // even before its own transaction commits, so later changes in that transaction can refer
        // to its rows.
        if (pending) {
            append(*pending, std::move(ins));
        } else {
            commit(ins);
        }
    }

    // The rows of a committed change join the model.
    void commit(const Inserted& ins) {
        // Appends ids in commit order. The ids that take hands out are unique, so nothing here
        // checks for duplicates.
        for (const auto& [table, id] : ins.rows) m_.ids[table].push_back(id);
        m_.pairs.insert(m_.pairs.end(), ins.pairs.begin(), ins.pairs.end());
        m_.bands.insert(m_.bands.end(), ins.bands.begin(), ins.bands.end());
        // The deleted band is removed after the additions are made.
        if (ins.deletedBand) std::erase_if(m_.bands, [&](const Band& b) { return b.id == *ins.deletedBand; });
    }

private:
    // Carries only rows, pairs and bands. The writes have already run, and the holder's changes
    // never set deletedBand.
    static void append(Inserted& to, Inserted from) {
        to.rows.insert(to.rows.end(), from.rows.begin(), from.rows.end());
        to.pairs.insert(to.pairs.end(), from.pairs.begin(), from.pairs.end());
        to.bands.insert(to.bands.end(), from.bands.begin(), from.bands.end());
    }

    // A deleted band leaves no row version: the pair is read whole only because another of
    // its bands is written in the same change.
    void bandDelete(Rng& rng, Inserted& ins) {
        if (m_.bands.empty()) return;
        // The victim is any committed band. The loop below keeps the last other band of the same
        // pair that it finds.
        const auto& victim = m_.bands[static_cast<std::size_t>(pick(rng, static_cast<int>(m_.bands.size())))];
        std::optional<Band> other;
        for (const auto& b : m_.bands)
            if (b.pair == victim.pair && b.id != victim.id) other = b;
        // When the victim is the only band of its pair, no change is made, so deletes never leave
        // a pair without bands.
        if (!other) return;
        ins.writes.push_back({"DELETE FROM INTERVALOSTARIFASARTICULOS WHERE IDINTERVALOSTARIFASARTICULOS = ?",
                              {victim.id},
                              {"INTERVALOSTARIFASARTICULOS:" + std::to_string(victim.id)}});
        // Both statements run in one transaction, so the deletion and the sibling band's new row
        // version commit together.
        ins.writes.push_back(
            {"UPDATE INTERVALOSTARIFASARTICULOS SET IMPORTEVENTA = ? WHERE IDINTERVALOSTARIFASARTICULOS = ?",
             {randomValue(rng, {.kind = Kind::Number}, m_), other->id},
             {"INTERVALOSTARIFASARTICULOS:" + std::to_string(other->id)}});
        ins.deletedBand = victim.id;
    }

    ErpModel& m_;
};

// The starting ERP: lookups by hand, then articles, tariff pairs and clients made by the
// same inserts the rounds use (from a fixed seed).
void fillErp(db::Transaction& tx, ErpModel& m) {
    // Lookup rows with hand-chosen ids. Some names carry doubled or trailing blanks, like the
    // random texts.
    const std::vector<std::string> fixed = {
        "INSERT INTO GRUPOSEMPRESAS (IDGRUPOSEMPRESAS, CODIGO, NOMBRE) VALUES (1, '1', 'Grupo Peñalara')",
        "INSERT INTO MONEDAS (IDMONEDAS, CODIGO, NOMBRE) VALUES (1, 'EUR', 'Euro')",
        "INSERT INTO MONEDAS (IDMONEDAS, CODIGO, NOMBRE) VALUES (2, 'USD', 'Dólar')",
        "INSERT INTO EMPRESAS (IDEMPRESAS, CODIGO, NOMBRE, GRUPOEMPRESAS, MONEDABASE) "
        "VALUES (1, '1', 'Distribuciones Peñalara', 1, 1)",
        "INSERT INTO EMPRESAS (IDEMPRESAS, CODIGO, NOMBRE, GRUPOEMPRESAS, MONEDABASE) "
        "VALUES (2, '2', 'Hostelería Sur', 1, 2)",
        "INSERT INTO AGENTESVENTA (IDAGENTESVENTA, CODIGO, NOMBRE, TIPOAGENTE, EMPRESA) "
        "VALUES (1, '1', 'Ana Martín', 'Preventa', 1)",
        "INSERT INTO AGENTESVENTA (IDAGENTESVENTA, CODIGO, NOMBRE, TIPOAGENTE, EMPRESA) "
        "VALUES (2, '2', 'Luis Gómez', 'Preventa', 1)",
        "INSERT INTO RUTAS (IDRUTAS, CODIGO, NOMBRE, TIPORUTA) VALUES (10, 'P1', 'Preventa Segovia', 'P')",
        "INSERT INTO ALMACENES (IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION) VALUES (1, '1', 'Central', 0)",
        "INSERT INTO ALMACENES (IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION) VALUES (2, '2', 'Camión', 1)",
        "INSERT INTO SERIESDOCUMENTOS (IDSERIESDOCUMENTOS, CODIGO, NOMBRE, EMPRESA, PEDIDOVENTASN) "
        "VALUES (1, 'A', 'Serie general', 1, 1)",
        "INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE, GRUPOEMPRESAS) VALUES (1, '1', 'Tarifa general', 1)",
        "INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE, GRUPOEMPRESAS) VALUES (2, '2', 'Tarifa hostelería', 1)",
        "INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE, GRUPOEMPRESAS) VALUES (3, '3', 'Tarifa  mayorista ', 1)",
        "INSERT INTO TABLAIVA (IDTABLAIVA, CODIGO, NOMBRE, PORCENTAJEIVA, PORCENTAJERECARGO) "
        "VALUES (1, '1', 'General', 21, 5.2)",
        "INSERT INTO TABLAIVA (IDTABLAIVA, CODIGO, NOMBRE, PORCENTAJEIVA, PORCENTAJERECARGO) "
        "VALUES (2, '2', 'Reducido', 10, 1.4)",
        "INSERT INTO TABLAIVA (IDTABLAIVA, CODIGO, NOMBRE, PORCENTAJEIVA, PORCENTAJERECARGO) "
        "VALUES (3, '3', 'Exento', 0, 0)",
        "INSERT INTO FAMILIASARTICULOS (IDFAMILIASARTICULOS, CODIGO, NOMBRE, ENVIAR_A_VENDALTA) "
        "VALUES (1, '01', 'Cervezas', 1)",
        "INSERT INTO FAMILIASARTICULOS (IDFAMILIASARTICULOS, CODIGO, NOMBRE, ENVIAR_A_VENDALTA) "
        "VALUES (2, '02', 'Aguas ', 1)",
        "INSERT INTO FAMILIASARTICULOS (IDFAMILIASARTICULOS, CODIGO, NOMBRE, ENVIAR_A_VENDALTA) "
        "VALUES (3, '03', 'Vinos  de bodega', 0)",
        "INSERT INTO FAMILIASARTICULOS (IDFAMILIASARTICULOS, CODIGO, NOMBRE, ENVIAR_A_VENDALTA) "
        "VALUES (4, '04', 'Envases', 1)",
        "INSERT INTO GAMAS (IDGAMAS, CODIGO, NOMBRE) VALUES (1, 'G1', 'Gama alta')",
        "INSERT INTO GAMAS (IDGAMAS, CODIGO, NOMBRE) VALUES (2, 'G2', 'Gama baja')",
        "INSERT INTO MARCAS (IDMARCAS, CODIGO, NOMBRE) VALUES (1, 'M1', 'Peñalara')",
        "INSERT INTO MARCAS (IDMARCAS, CODIGO, NOMBRE) VALUES (2, 'M2', 'Fuente  Clara')",
        "INSERT INTO CARTERAS (IDCARTERAS, CODIGO, NOMBRE) VALUES (1, '1', 'Cartera general')",
        "INSERT INTO FORMASPAGO (IDFORMASPAGO, CODIGO, NOMBRE, CARTERA) VALUES (1, '1', 'Contado', 1)",
        "INSERT INTO FORMASPAGO (IDFORMASPAGO, CODIGO, NOMBRE, CARTERA) VALUES (2, '2', 'Recibo 30 días', 1)",
        "INSERT INTO REGIMENESIVA (IDREGIMENESIVA, CODIGO, NOMBRE, APLICARRECARGOSN) VALUES (1, '1', 'General', 0)",
        "INSERT INTO ZONAS (IDZONAS, CODIGO, NOMBRE) VALUES (1, '1', 'Segovia')",
        "INSERT INTO ZONAS (IDZONAS, CODIGO, NOMBRE) VALUES (2, '2', 'Ávila ')",
        "INSERT INTO TIPOSCLIENTES (IDTIPOSCLIENTES, CODIGO, NOMBRE) VALUES (1, '1', 'Hostelería')",
        "INSERT INTO GRUPOSCLIENTES (IDGRUPOSCLIENTES, CODIGO, NOMBRE) VALUES (1, '1', 'Cadena Norte')",
    };
    for (const auto& sql : fixed) tx.execute(sql);
    // The model must list exactly the ids inserted above; otherwise references would point at rows
    // that do not exist.
    m.ids = {{"GRUPOSEMPRESAS", {1}},   {"MONEDAS", {1, 2}},
             {"EMPRESAS", {1, 2}},      {"AGENTESVENTA", {1, 2}},
             {"RUTAS", {10}},           {"ALMACENES", {1, 2}},
             {"SERIESDOCUMENTOS", {1}}, {"TARIFAS", {1, 2, 3}},
             {"TABLAIVA", {1, 2, 3}},   {"FAMILIASARTICULOS", {1, 2, 3, 4}},
             {"GAMAS", {1, 2}},         {"MARCAS", {1, 2}},
             {"CARTERAS", {1}},         {"FORMASPAGO", {1, 2}},
             {"REGIMENESIVA", {1}},     {"ZONAS", {1, 2}},
             {"TIPOSCLIENTES", {1}},    {"GRUPOSCLIENTES", {1}}};
    // Random lookup inserts start at id 100, clear of every fixed id (the highest is route 10).
    for (const auto& [table, ids] : m.ids) m.next[table] = 100;
    // Tables filled only by generated inserts number their rows from 1.
    for (const char* t : {"ARTICULOS", "TARIFASARTICULOS", "INTERVALOSTARIFASARTICULOS", "CLIENTES", "CLIENTESRUTAS",
                          "PERSONASCONTACTO", "DIRECCIONESENVIO", "AGENDA_NOTAS", "CLIENTES_COMPETENCIA",
                          "ALBARANESVENTA", "LINEASALBARANVENTA"})
        m.next[t] = 1;

    // A fixed seed makes the starting ERP the same in every run, whatever V5_CHANGED_SEED is set
    // to.
    Rng rng(20240601);
    ChangeMaker maker(m);
    Inserted ins;
    // Articles and clients are committed to the model before pairs and notes are drawn, because
    // pairInsert and noteInsert pick from committed ids only.
    for (int i = 0; i < 30; ++i) articleInsert(rng, ins, m);
    for (int i = 0; i < 10; ++i) clientInsert(rng, ins, m);
    for (const auto& w : ins.writes) tx.execute(w.sql, w.params);
    maker.commit(ins);
    Inserted pairs;
    std::set<std::string> none;
    // There is no open transaction yet, so no pair key is locked. A draw that finds only existing
    // pairs simply adds no pair.
    for (int i = 0; i < 40; ++i) pairInsert(rng, pairs, m, none);
    for (const auto& w : pairs.writes) tx.execute(w.sql, w.params);
    maker.commit(pairs);
    // Up to four notes a client: a few fall out of the last ones loaded.
    Inserted notes;
    // Zero to four notes for each client.
    for (long long client : m.of("CLIENTES"))
        for (int i = pick(rng, 5); i > 0; --i) noteInsert(rng, notes, m, client);
    for (const auto& w : notes.writes) tx.execute(w.sql, w.params);
    maker.commit(notes);
}

// ---------------------------------------------------------------------------------------
// One exchange database of agent 1 with the masters, articles and route-10 client loaders.

class Side : public test::LoaderHarness {
public:
    // Both sides read the same ERP file, and the engine picks the exchange database's loaders.
    // whole forces every read to be whole.
    Side(db::Engine engine, const std::string& erpFile, bool whole) : LoaderHarness(engine, erpFile) {
        ctx.conexion.UltimaEmpresa = 1;
        ctx.conexion.UltimoUsuario = "SYSDBA";
        agente.Nombre = "Ana Martín";
        agente.IdAgenteVenta = 1;
        agente.rutas[0].IdRutaPreventa = kRuta;
        state.lectura.alwaysWhole = whole;
        if (engine == db::Engine::Firebird) {
            // The masters loader takes the sales loader by reference, so the sales loader is built
            // first. Moving its unique_ptr into ventas afterwards leaves the object at the same
            // address.
            auto v = std::make_unique<loaders::TDatosVentas>(ctx);
            maestros = std::make_unique<loaders::TDatosMaestros>(ctx, *v);
            ventas = std::move(v);
            articulos = std::make_unique<loaders::TDatosArticulos>(ctx);
            clientes = std::make_unique<loaders::TDatosClientes>(ctx);
        } else {
            auto v = std::make_unique<loaders::TDatosVentasSQLite>(ctx);
            maestros = std::make_unique<loaders::TDatosMaestrosSQLite>(ctx, *v);
            ventas = std::move(v);
            articulos = std::make_unique<loaders::TDatosArticulosSQLite>(ctx);
            clientes = std::make_unique<loaders::TDatosClientesSQLite>(ctx);
        }
    }

    // Masters, articles and the route's clients, rows marked for the tablet.
    loaders::LoadResults load() {
        loaders::LoadResults all;
        auto add = [&](loaders::LoadResults r) { all.insert(all.end(), r.begin(), r.end()); };
        // Every load of either side uses the same flags, so the two sides differ only in
        // alwaysWhole.
        state.ActualizarTodoSN = false;
        state.MarcarCambiosSN = true;
        ports.clearCalls();
        add(maestros->Cargar_Datos_Maestros(db.path(), loaders::Selection::all(loaders::MasterDataLoader::catalogue()),
                                            ports));
        add(articulos->cargar(db.path(), loaders::Selection::all(loaders::ArticleLoader::catalogue()), ports));
        // The route slot: day 8, two delivery notes, and consumption over May 2024.
        const loaders::CargaRuta slot{.Dia = 8,
                                      .NumeroAlbaranes = 2,
                                      .IdRutaP = kRuta,
                                      .FechaInicioConsumo = db::Timestamp{2024, 5, 1},
                                      .FechaFinConsumo = db::Timestamp{2024, 5, 31}};
        // V5_CHANGED_CLIENTS=0 leaves the clients out (to look at the other data sets alone).
        if (envNumber("V5_CHANGED_CLIENTS", 1) != 0)
            add(clientes->cargar(db.path(), slot, loaders::Selection::all(loaders::ClientLoader::catalogue()), ports));
        // The results of all the loaders that ran, in load order.
        return all;
    }

    // Owns the sales loader that maestros refers to. It is declared first, so it is destroyed
    // after maestros.
    std::unique_ptr<loaders::SalesLoader> ventas;
    std::unique_ptr<loaders::MasterDataLoader> maestros;
    std::unique_ptr<loaders::ArticleLoader> articulos;
    std::unique_ptr<loaders::ClientLoader> clientes;
};

// Adds up the read figures of every result.
loaders::ReadFigures readOf(const loaders::LoadResults& results) {
    loaders::ReadFigures f;
    for (const auto& r : results) f += r.merge.read;
    return f;
}

// The exchange tables a comparison covers: every table but the watermarks' own.
std::vector<std::string> exchangeTables(test::ExchangeDb& db) {
    // On Firebird, user tables (system flag 0) that are not views; on SQLite, every table except
    // its internal sqlite_ ones. Both lists are sorted by name, so tables are always compared in
    // the same order.
    const char* sql = db.engine() == db::Engine::Firebird
                          ? "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND "
                            "RDB$VIEW_BLR IS NULL ORDER BY 1"
                          : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                            "ORDER BY 1";
    std::vector<std::string> out;
    for (const auto& r : db.rows(sql))
        if (r[0].asText() != loaders::WatermarkTable::name) out.push_back(r[0].asText());
    return out;
}

// A value as comparable text: its type, then its exact text.
std::string valueKey(const Value& v) {
    // 40 bytes are enough for a %.17g double with its prefix, or for two hex digits.
    char buf[40];
    switch (v.type()) {
        // The type tags keep 1, 1.0 and '1' apart.
        case Value::Type::Null: return "null";
        // %.17g prints enough digits to tell any two doubles apart: 0.33 prints as
        // d:0.33000000000000002.
        case Value::Type::Double: std::snprintf(buf, sizeof buf, "d:%.17g", v.asDouble()); return buf;
        case Value::Type::Blob: {
            std::string s = "b:";
            for (auto c : v.asBytes()) {
                std::snprintf(buf, sizeof buf, "%02x", c);
                s += buf;
            }
            return s;
        }
        // Any other type is written as its type number and its text. The quotes keep leading and
        // trailing blanks visible.
        default: return std::to_string(static_cast<int>(v.type())) + ":'" + v.asText() + "'";
    }
}

// Columns a load fills from the clock, not from the ERP: two loads a moment apart differ.
// And ids the exchange database's insert triggers number (the loads leave them null): each
// database counts its own. Every other column is compared, ids copied from the ERP included.
const std::set<std::string> kUncompared = {
    "CLIENTES.FECHA_ENTREGA",
    "CLIENTES.FECHAALTACLIENTE",
    "TARIFASARTICULOS.IDTARIFASARTICULOS",
    "TARIFASFAMILIAS.IDTARIFASFAMILIAS",
    "CLIENTES_CONSUMOS.IDCLIENTES_CONSUMOS",
    "LINEASALBARANVENTA.IDLINEASALBARANVENTA",
    "PROMOCIONES_ARTICULOS_PROM.IDPROMOCIONES_ARTICULOS_PROM",
    "PROMOCIONES_ARTICULOS_REG.IDPROMOCIONES_ARTICULOS_REG",
};

using TableRow = std::vector<std::string>;  // "COLUMN=value" each

// A table's rows, each as its compared columns' texts, sorted: the same rows compare equal
// whatever their order.
std::vector<TableRow> tableRows(test::ExchangeDb& db, const std::string& table) {
    std::vector<TableRow> out;
    for (const auto& r : db.rows("SELECT * FROM " + table)) {
        TableRow line;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const std::string& name = (*r.names)[i];
            // Columns are skipped by TABLE.COLUMN, so a column listed for one table is still
            // compared in every other table.
            if (kUncompared.count(table + "." + name)) continue;
            line.push_back(name + "=" + valueKey(r[i]));
        }
        out.push_back(std::move(line));
    }
    // Sorting whole rows makes the comparison ignore row order. Inside a row, the columns keep the
    // order that SELECT * gives.
    std::sort(out.begin(), out.end());
    return out;
}

// A row's first columns, then those where it differs from `other`.
std::string describe(const TableRow& row, const TableRow* other) {
    std::string s;
    for (std::size_t i = 0; i < row.size(); ++i)
        if (i < 3 || !other || i >= other->size() || (*other)[i] != row[i]) s += row[i] + " ";
    return s;
}

// The first difference between two exchange databases, or nothing.
std::optional<std::string> firstDifference(test::ExchangeDb& a, test::ExchangeDb& b) {
    // The tables compared are those of a.
    for (const auto& table : exchangeTables(a)) {
        const auto ra = tableRows(a, table), rb = tableRows(b, table);
        if (ra == rb) continue;
        std::size_t i = 0;
        while (i < ra.size() && i < rb.size() && ra[i] == rb[i]) ++i;
        const TableRow* rowA = i < ra.size() ? &ra[i] : nullptr;
        const TableRow* rowB = i < rb.size() ? &rb[i] : nullptr;
        // a is reported as the side read by changes and b as the whole side, which is how the
        // callers pass them.
        return table + " (" + std::to_string(ra.size()) + " rows read by changes, " + std::to_string(rb.size()) +
               " whole), first differing row:\n  by changes: " + (rowA ? describe(*rowA, rowB) : "(none)") +
               "\n  whole:      " + (rowB ? describe(*rowB, rowA) : "(none)");
    }
    return std::nullopt;
}

// Every table with the tablet's mark set to 0, as a tablet's synchronisation leaves them.
void clearMarks(test::ExchangeDb& db) {
    for (const auto& table : exchangeTables(db)) {
        // Only tables that have an ACTUALIZARSN column are touched.
        const bool marked =
            db.engine() == db::Engine::Firebird
                ? !db.rows(
                         "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? AND "
                         "RDB$FIELD_NAME = 'ACTUALIZARSN'",
                         {table})
                       .empty()
                : !db.rows("SELECT 1 FROM pragma_table_info(?) WHERE name = 'ACTUALIZARSN'", {table}).empty();
        // Only rows still marked are updated. Both sides are cleared at the same point in a round,
        // so their next loads mark changes from the same starting state.
        if (marked) db.exec("UPDATE " + table + " SET ACTUALIZARSN = 0 WHERE ACTUALIZARSN <> 0");
    }
}

// The parameter is the exchange database's engine. erp is a scratch ERP of its own for each test.
class ChangedReads : public ::testing::TestWithParam<db::Engine> {
protected:
    test::ScratchErp erp;
};

TEST_P(ChangedReads, LoadsByChangesEqualWholeLoadsRoundAfterRound) {
    // 200 rounds unless V5_CHANGED_ROUNDS says otherwise. The seed comes from std::random_device
    // unless V5_CHANGED_SEED fixes it.
    const long long rounds = envNumber("V5_CHANGED_ROUNDS", 200);
    const auto seed = static_cast<std::uint64_t>(envNumber("V5_CHANGED_SEED", std::random_device{}()));
    // Printed and flushed first, so the seed is on record even if the run crashes later.
    std::printf("V5_CHANGED_SEED=%llu V5_CHANGED_ROUNDS=%lld\n", static_cast<unsigned long long>(seed), rounds);
    std::fflush(stdout);

    ErpModel model;
    {
        auto tx = erp.conn().begin();
        // fillErp's rows commit once, before either side loads.
        fillErp(*tx, model);
        tx->commit();
    }
    Side a(GetParam(), erp.file().string(), false), b(GetParam(), erp.file().string(), true);
    a.load();
    b.load();
    // Before any random change, the two sides must already agree.
    ASSERT_EQ(firstDifference(a.db, b.db), std::nullopt);

    // A second attachment to the ERP, used for the open transaction so it runs beside the
    // transactions on erp.conn().
    auto late = erp.attachAgain();
    ChangeMaker maker(model);
    const auto started = std::chrono::steady_clock::now();
    Rng rng(seed);
    for (long long round = 1; round <= rounds; ++round) {
        // A transaction that writes before the loads and commits after them.
        std::set<std::string> locks;
        Inserted pending;
        std::unique_ptr<db::Transaction> open;
        // In 40 percent of rounds an open transaction writes one to three changes. Its rows wait
        // in pending until it commits after the loads.
        if (chance(rng, 40)) {
            open = late->begin();
            for (int i = 1 + pick(rng, 3); i > 0; --i) maker.change(rng, *open, locks, true, &pending);
        }
        {
            // The round's committed changes all run in one transaction on erp.conn().
            auto tx = erp.conn().begin();
            // Few changes a round: a row that a load by changes misses must not be read
            // anyway because another change of the round names it.
            for (int i = 1 + pick(rng, chance(rng, 20) ? 10 : 3); i > 0; --i)
                maker.change(rng, *tx, locks, false, nullptr);
            // This transaction commits before the loads, so both sides can see its rows.
            tx->commit();
        }
        // Both sides load while the open transaction is still uncommitted, so neither sees its
        // rows this round. After it commits, the side reading by changes must still pick those
        // rows up in a later round.
        const auto readA = readOf(a.load()), readB = readOf(b.load());
        if (open) {
            open->commit();
            // The open transaction's rows join the model only now, so only later rounds update or
            // reference them.
            maker.commit(pending);
        }
        const auto difference = firstDifference(a.db, b.db);
        ASSERT_EQ(difference, std::nullopt) << "round " << round << " of V5_CHANGED_SEED=" << seed;
        // Not everything read again: the loads by changes really read by changes.
        ASSERT_GT(readA.changes, 0u) << "round " << round << " of V5_CHANGED_SEED=" << seed << ": " << readA.why;
        // The side forced to read whole never reads by changes.
        ASSERT_EQ(readB.changes, 0u);
        // In a fifth of the rounds both sides clear their marks, as a tablet synchronisation
        // would.
        if (chance(rng, 20)) {
            clearMarks(a.db);
            clearMarks(b.db);
        }
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    // Total and per-round time, printed only.
    std::printf("%lld rounds in %.1f s (%.2f s a round)\n", rounds, spent.count(), spent.count() / rounds);
}

// An ERP restored from a copy numbers its transactions from the start again: a row changed
// after the restore carries a number below the watermark, so only a whole read finds it.
TEST_P(ChangedReads, AnErpRestoredFromACopyIsReadWhole) {
    ErpModel model;
    {
        auto tx = erp.conn().begin();
        fillErp(*tx, model);
        tx->commit();
    }
    // A single side reading by changes: what matters is which kind of read it chooses after the
    // restore.
    Side a(GetParam(), erp.file().string(), false);
    a.load();
    // The first load stores the watermarks. The second, with nothing changed in between, must
    // already report reads by changes.
    ASSERT_GT(readOf(a.load()).changes, 0u);

    test::TempDir copies;
    const std::string copy = (copies / "erp.fbk").string();
    // A gbak backup of the ERP into a temporary directory.
    test::gbak("-b " + erp.dsn() + " " + copy);
    a.datos.cerrarTodo();  // the session lets the ERP go, as a restore needs
    // The ERP is dropped and recreated from the backup at the same DSN, so the side's ERP file
    // name stays valid.
    erp.conn().dropDatabase();
    test::gbak("-c " + copy + " " + erp.dsn());
    // The old connection is gone with the drop, so later work uses a new attachment.
    auto restored = erp.attachAgain();
    {
        auto tx = restored->begin();
        // Article 1 is changed after the restore, with its VAT rate and family set to rows that
        // fillErp wrote.
        tx->execute(
            "UPDATE ARTICULOS SET NOMBRE = 'Tras restaurar', IVA = 1, FAMILIA = 1, ENVIAR_A_VENDALTA = 1, "
            "DESCATALOGADO = 0 WHERE IDARTICULOS = 1");
        tx->commit();
    }
    {
        auto tx = restored->begin();
        // On Firebird, RDB$RECORD_VERSION gives the number of the transaction that wrote the row's
        // current version.
        const long long version = tx->scalar("SELECT RDB$RECORD_VERSION FROM ARTICULOS WHERE IDARTICULOS = 1").asInt();
        tx->commit();
        const long long mark = a.db.scalar(
                                       "SELECT TRANSACCION FROM MARCAS_LECTURA_ERP WHERE AGENTE = '1' AND "
                                       "DATOS = 'articles'")
                                   .asInt();
        // The test only means something if the new version is below the articles data set's stored
        // mark; otherwise a read by changes would find the row as well.
        ASSERT_LT(version, mark) << "the restored ERP did not number its transactions again";
    }

    const auto results = a.load();
    std::size_t tracked = 0;
    for (const auto& r : results) {
        // Only these three data sets are checked. Each must be read whole, with no reads by
        // changes, and give otherErp as the reason.
        if (r.name != "families" && r.name != "articles" && r.name != "tariffs") continue;
        ++tracked;
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.merge.read.changes, 0u);
        EXPECT_GT(r.merge.read.whole, 0u);
        EXPECT_EQ(r.merge.read.why, loaders::why::otherErp);
    }
    // Exactly those three data sets must appear among the results.
    EXPECT_EQ(tracked, 3u);
    // The name written after the restore must have reached the exchange database.
    EXPECT_EQ(a.db.scalar("SELECT NOMBRE FROM ARTICULOS WHERE IDARTICULOS = 1"), Value("Tras restaurar"));
    // The sessions let the ERP go before the restored database is dropped.
    a.datos.cerrarTodo();
    restored->dropDatabase();
}

// Each test runs once for each exchange engine, and engineParamName names the instances.
INSTANTIATE_TEST_SUITE_P(BothEngines, ChangedReads, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         test::engineParamName);

}  // namespace

namespace {

// Which path a load takes, by the stored watermark and the ERP as it stands.
TEST(ReadPlan, WholeReadsComeFirstThenTheChangesSinceTheMark) {
    // A fixed clock, so the age of the last whole read is exact.
    const long long now = 1'700'000'000;
    // The stored watermark: changes since transaction 100, the ERP's next transaction 150 when the
    // mark was stored, its creation time, the query text q, and a whole read one hour ago.
    const loaders::Watermark stored{.transaction = 100,
                                    .erpNext = 150,
                                    .erpCreated = "2024-01-01 10:00:00",
                                    .query = "q",
                                    .wholeReadAt = now - 3600};
    // The ERP as it stands: oldest active 120 and next transaction 160, both at or above the
    // stored numbers, and the same creation time.
    const loaders::ErpMark same{.oldestActive = 120, .nextTransaction = 160, .created = "2024-01-01 10:00:00"};
    struct Case {
        const char* what;
        std::optional<loaders::Watermark> stored;
        loaders::ErpMark erp;
        std::string query;
        bool fullUpdate;
        loaders::ReadSettings settings;
        const char* why;  // nullptr: the changes since the stored mark
    };
    // Copies the stored watermark with one field changed.
    auto with = [&](auto change) {
        auto w = stored;
        change(w);
        return w;
    };
    // Copies the ERP mark with one field changed.
    auto erpWith = [&](auto change) {
        auto e = same;
        change(e);
        return e;
    };
    // A full update takes precedence over a missing watermark. The ERP counts as a different one
    // when its creation time differs, when its next transaction falls below the stored 150 (149),
    // or when its oldest active falls below the stored 100 (99). With default settings, a whole
    // read 25 hours old forces another whole read, while one a second short of 24 hours does not.
    const std::vector<Case> cases = {
        {"nothing against it", stored, same, "q", false, {}, nullptr},
        {"a full update", stored, same, "q", true, {}, loaders::why::fullUpdate},
        {"a full update of a first load", std::nullopt, same, "q", true, {}, loaders::why::fullUpdate},
        {"forced by the settings", stored, same, "q", false, {.alwaysWhole = true}, loaders::why::forced},
        {"no watermark", std::nullopt, same, "q", false, {}, loaders::why::first},
        {"another query", stored, same, "r", false, {}, loaders::why::query},
        {"another ERP",
         stored,
         erpWith([](auto& e) { e.created = "2025-02-02 09:00:00"; }),
         "q",
         false,
         {},
         loaders::why::otherErp},
        {"next transaction went back",
         stored,
         erpWith([](auto& e) { e.nextTransaction = 149; }),
         "q",
         false,
         {},
         loaders::why::otherErp},
        {"oldest active went back",
         stored,
         erpWith([](auto& e) { e.oldestActive = 99; }),
         "q",
         false,
         {},
         loaders::why::otherErp},
        {"nothing new in the ERP",
         stored,
         erpWith([](auto& e) {
             // Exactly the stored numbers: oldest 100 and next 150 are not a step back, so the
             // load still reads by changes.
             e = {100, 150, e.created};
         }),
         "q",
         false,
         {},
         nullptr},
        {"whole read older than the hours",
         with([&](auto& w) { w.wholeReadAt = now - 25 * 3600; }),
         same,
         "q",
         false,
         {},
         loaders::why::periodic},
        {"whole read just within the hours",
         with([&](auto& w) { w.wholeReadAt = now - 24 * 3600 + 1; }),
         same,
         "q",
         false,
         {},
         nullptr},
        {"no whole read by age",
         with([&](auto& w) { w.wholeReadAt = 0; }),
         same,
         "q",
         false,
         {.wholeEveryHours = 0},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // now is passed in, so the age check uses the fixed clock.
        const auto plan = loaders::planRead(c.stored, c.erp, c.query, c.fullUpdate, c.settings, now);
        if (c.why) {
            EXPECT_EQ(plan.path, loaders::ReadPath::Whole);
            EXPECT_EQ(plan.why, c.why);
        } else {
            EXPECT_EQ(plan.path, loaders::ReadPath::Changes);
            // since is the stored transaction 100, not the ERP's oldest active 120.
            EXPECT_EQ(plan.since, 100);
            // The changes path leaves why empty.
            EXPECT_EQ(plan.why, "");
        }
    }
}

// The change condition goes into the outer query's WHERE, after its own condition in
// parentheses, before its final ORDER BY; what stands in parentheses or quotes is the
// query's own. A group's keys drive their own query, joined before the first table, less
// the rows the tables' query gives; the marks go where their markers stand.
TEST(ChangedRowsSql, TheConditionJoinsTheOuterQuery) {
    // The change tests used below: table T alone, tables T and U, T plus a group of B rows keyed
    // to T.ID, and that group alone.
    const loaders::ChangeTest t{.tables = {"T"}};
    const loaders::ChangeTest tu{.tables = {"T", "U"}};
    const loaders::ChangedGroup bands{
        .table = "B", .keys = "SELECT B.T FROM B WHERE B.RDB$RECORD_VERSION >= ?", .joins = "T.ID"};
    const loaders::ChangeTest band{.tables = {"T"}, .groups = {bands}};
    const loaders::ChangeTest onlyBand{.tables = {}, .groups = {bands}};
    // The condition for a written table. COALESCE turns a null version, as an outer join with no
    // matching row gives, into 0, which is below the mark 7.
    const std::string written = "COALESCE(T.RDB$RECORD_VERSION, 0) >= ?";
    // The keys query becomes a derived table CAMBIOS with one distinct column CLAVE, so a key with
    // several changed B rows yields one row. It is joined in front of the first table.
    const std::string driven =
        "(SELECT DISTINCT CAMBIADO.CLAVE FROM (SELECT B.T FROM B WHERE B.RDB$RECORD_VERSION >= ?) CAMBIADO (CLAVE)) "
        "CAMBIOS INNER JOIN ";
    // A source query, its change test and parameters, and the queries and parameter lists expected
    // with mark 7.
    struct Case {
        std::string source;
        loaders::ChangeTest test;
        std::vector<Value> params;
        std::vector<std::string> expected;
        std::vector<std::vector<Value>> expectedParams;
    };
    // The mark 7 is bound where its marker stands. It comes after the query's own parameters when
    // the condition goes into WHERE. In the driven join after FROM it lands between them, giving
    // {"k", 7, "x"}. Wrapping X = 1 OR Y = 2 in parentheses stops the added AND from binding to Y
    // = 2 alone.
    const std::vector<Case> cases = {
        {"SELECT A FROM T ORDER BY A", t, {}, {"SELECT A FROM T WHERE (" + written + ") ORDER BY A"}, {{7}}},
        {"SELECT A FROM T", t, {}, {"SELECT A FROM T WHERE (" + written + ")"}, {{7}}},
        {"SELECT A FROM T WHERE X = ? ORDER BY A",
         t,
         {"p"},
         {"SELECT A FROM T WHERE (X = ?) AND (" + written + ") ORDER BY A"},
         {{"p", 7}}},
        {"SELECT A FROM T JOIN U ON U.ID = T.U WHERE X = 1 OR Y = 2",
         tu,
         {},
         {"SELECT A FROM T JOIN U ON U.ID = T.U WHERE (X = 1 OR Y = 2) AND (" + written +
          " OR COALESCE(U.RDB$RECORD_VERSION, 0) >= ?)"},
         {{7, 7}}},
        {"SELECT A, (SELECT MAX(B) FROM U WHERE U.T = T.ID ORDER BY 1) AS M FROM T ORDER BY A",
         t,
         {},
         {"SELECT A, (SELECT MAX(B) FROM U WHERE U.T = T.ID ORDER BY 1) AS M FROM T WHERE (" + written +
          ") ORDER BY A"},
         {{7}}},
        {"SELECT ' WHERE ' AS W FROM T WHERE (X IN (SELECT Y FROM V WHERE Z = 1)) ORDER BY A",
         t,
         {},
         {"SELECT ' WHERE ' AS W FROM T WHERE ((X IN (SELECT Y FROM V WHERE Z = 1))) AND (" + written + ") ORDER BY A"},
         {{7}}},
        {"SELECT ? AS K, A FROM T INNER JOIN U ON U.ID = T.U WHERE X = ? ORDER BY A",
         onlyBand,
         {"k", "x"},
         {"SELECT ? AS K, A FROM " + driven +
          "T ON T.ID = CAMBIOS.CLAVE INNER JOIN U ON U.ID = T.U WHERE X = ? ORDER BY A"},
         {{"k", 7, "x"}}},
        {"SELECT A FROM T WHERE X = 1",
         band,
         {},
         {"SELECT A FROM T WHERE (X = 1) AND (" + written + ")",
          "SELECT A FROM " + driven + "T ON T.ID = CAMBIOS.CLAVE WHERE (X = 1) AND (NOT (" + written + "))"},
         {{7}, {7, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Takes the source query, its change test, the source's parameters and the mark, and
        // returns one query per read it needs.
        const auto queries = loaders::changedRowsQueries(c.source, c.test, c.params, 7);
        // Only the band case gives two queries: first the T rows that changed themselves, then the
        // T rows reached through changed B rows, excluding the T rows the first query already
        // returns.
        ASSERT_EQ(queries.size(), c.expected.size());
        for (std::size_t i = 0; i < queries.size(); ++i) {
            EXPECT_EQ(queries[i].sql, c.expected[i]);
            EXPECT_EQ(queries[i].params, c.expectedParams[i]);
        }
    }
    // A grouped query cannot be rewritten this way, so it throws std::logic_error.
    EXPECT_THROW(loaders::changedRowsQueries("SELECT A, COUNT(*) FROM T GROUP BY A", t, {}, 7), std::logic_error);
    // tableOfAlias resolves an alias to the table it names, here the second ARTICULOS joined as
    // ENVASES.
    EXPECT_EQ(loaders::tableOfAlias("SELECT A FROM ARTICULOS LEFT JOIN ARTICULOS ENVASES ON X = Y", "ENVASES"),
              "ARTICULOS");
}

}  // namespace
