/*
 * Imports the sales notes staged in IG_CABECERAS, each with its IG_LINEAS rows, as ERP orders or
 * delivery notes, and invoices the delivery notes that ask for it. Each note goes through
 * intake::takeStaged as one unit: header and lines are read, removed from staging, then booked, or
 * the header is marked with the reason on failure. Inside booking, a missing client, a failed
 * header insert or any failed line fails the whole note. Number assignment, agent, recalculation,
 * promotions and invoicing run in their own savepoints and only add warnings. Warnings are held
 * until the note's unit is over, then logged, reported and shown when attended; a last clean-up
 * procedure ends the run.
 */
#include "iges/SalesNotes.h"

#include <map>
#include <optional>
#include <stdexcept>

#include "intake/Staged.h"
#include "loaders/ErpProcedure.h"
#include "util/Text.h"

namespace v5::iges {

using db::Value;
using intake::Unit;

namespace {

// Titles of note failures; the one held in failTitle when the note fails heads its notice, and the
// header title is used when none was set.
const char* const kHeaderTitle = "Error en el traspaso de Cabeceras de Notas";
const char* const kLineTitle = "Error en el traspaso de Líneas de Notas";
const char* const kClientTitle = "No se encontró el cliente:";
// Line separator of the multi-line texts written to the ERP and shown to the operator.
const char* const kCrlf = "\r\n";

// The columns a staged header never hands to the document.
const char* const kNotCopied[] = {"IDPEDIDOSVENTA", "NUMERO_TABLET",   "NOMBRE_TABLET",
                                  "IG_ERROR_SN",    "IG_ERROR_MOTIVO", "IG_TIPO"};

// What differs between an order and a delivery note.
struct DocumentKind {
    const char* table;         // PEDIDOSVENTA, ALBARANESVENTA
    const char* idColumn;      // its identifier
    const char* generator;     // of its identifier
    const char* agents;        // its agents' table
    const char* agentsParent;  // the agents' column naming the document
    // The agents table's identifier generator and identifier column.
    const char* agentsGenerator;
    const char* agentsId;
    const char* numbering;    // the series' next number
    const char* numberOut;    // its output
    const char* numberError;  // what the operator reads when it fails
    const char* recalc;       // recalculation from the lines
    // The recalculation procedure's parameter naming the document, and the warning shown when
    // recalculation fails.
    const char* recalcParam;
    const char* recalcError;
    const char* lineInsert;  // the line-insert procedure
    const char* lineParent;  // its parameter naming the document
};

// The names used when IG_TIPO is "P".
constexpr DocumentKind kOrder{.table = "PEDIDOSVENTA",
                              .idColumn = "IDPEDIDOSVENTA",
                              .generator = "GENIDPEDIDOSVENTA",
                              .agents = "AGENTESPEDIDOSVENTA",
                              .agentsParent = "PEDIDOVENTA",
                              .agentsGenerator = "GENIDAGENTESPEDIDOSVENTA",
                              .agentsId = "IDAGENTESPEDIDOSVENTA",
                              .numbering = "PROBTENERNUMEROPEDIDOVENTA",
                              .numberOut = "PARNUMEROPEDIDO",
                              .numberError = "Error al Asignar el Nº Pedido:\r\n",
                              .recalc = "PRCALCULOPEDIDOLINEASVENTA",
                              .recalcParam = "PARPEDIDOVENTA",
                              .recalcError = "Error en el cálculo del pedido:\r\n",
                              .lineInsert = "PRINSERTARLINEAPEDIDOVENTA",
                              .lineParent = "PARPEDIDOVENTA"};

// The names used for any other IG_TIPO; when it is "F" the delivery note is invoiced as well.
constexpr DocumentKind kDeliveryNote{.table = "ALBARANESVENTA",
                                     .idColumn = "IDALBARANESVENTA",
                                     .generator = "GENIDALBARANESVENTA",
                                     .agents = "AGENTESALBARANESVENTA",
                                     .agentsParent = "ALBARANVENTA",
                                     .agentsGenerator = "GENIDAGENTESALBARANESVENTA",
                                     .agentsId = "IDAGENTESALBARANESVENTA",
                                     .numbering = "PROBTENERNUMEROALBARANVENTA",
                                     .numberOut = "PARNUMEROALBARAN",
                                     .numberError = "Error al Asignar el Nº Albarán:\r\n",
                                     .recalc = "PRCALCULOALBARANLINEASVENTA",
                                     .recalcParam = "PARALBARANVENTA",
                                     .recalcError = "Error en el cálculo del albarán:\r\n",
                                     .lineInsert = "PRINSERTARLINEAALBARANVENTA",
                                     .lineParent = "PARALBARANVENTA"};

struct StagedNote {
    db::Row header;
    std::vector<db::Row> lines;  // all of them, summary lines ("R") too: they go with the header
};

// A message held back until the note's unit is over, then logged, added to the report and shown
// when attended.
struct Notice {
    std::string title, text;
};

// A failure of the note, with what the operator reads about it.
class NoteFailure : public std::runtime_error {
public:
    // The text becomes what() and the title is kept beside it.
    NoteFailure(std::string title, const std::string& text) : std::runtime_error(text), title(std::move(title)) {}
    std::string title;
};

// Maps the catalogue's numeric field type to the Value type used for defaults and conversion; any
// code not listed is treated as text.
Value::Type typeOfField(std::int64_t fieldType) {
    switch (fieldType) {
        case 7:
        case 8:
        case 16: return Value::Type::Integer;
        case 10:
        case 11:
        case 27: return Value::Type::Double;
        case 12:
        case 13:
        case 35: return Value::Type::Timestamp;
        case 261: return Value::Type::Blob;
        default: return Value::Type::Text;
    }
}

using ColumnTypes = std::map<std::string, Value::Type, std::less<>>;

// Every column of the table with its type, keyed by trimmed name; the header insert later walks
// this map, so the document's columns go in name order.
ColumnTypes columnTypes(Unit& u, const char* table) {
    ColumnTypes out;
    for (const auto& r : u.erp("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS RF "
                               "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                               "WHERE RF.RDB$RELATION_NAME = ?",
                               {table})
                             .fetchAll())
        out[r[0].asText()] = typeOfField(r[1].asInt());
    return out;
}

// Only the first row of the result is kept; no row gives nullopt.
std::optional<db::Row> firstRow(Unit& u, const std::string& sql, const std::vector<Value>& params) {
    auto rows = u.erp(sql, params).fetchAll();
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// Null when there is no row, so callers test for existence with isNull().
Value firstValue(Unit& u, const std::string& sql, const std::vector<Value>& params) {
    auto r = firstRow(u, sql, params);
    return r ? (*r)[0] : Value();
}

// A value that cannot be read as an integer counts as set, not as zero.
bool zeroOrNull(const Value& v) {
    if (v.isNull()) return true;
    try {
        return v.asInt() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Null reads as empty text, and trailing spaces of fixed-width columns are dropped, so "A   "
// compares equal to "A".
std::string text(const Value& v) {
    return v.isNull() ? std::string() : util::trimmedTrailingSpaces(v.asText());
}

// The first n characters of a UTF-8 text.
std::string firstChars(const std::string& s, std::size_t n) {
    // The lead byte gives each character's length: below 0x80 one byte, below 0xE0 two, below 0xF0
    // three, otherwise four. With "ñandú" and n 3, the ñ takes two bytes and a and n take one
    // each, so four bytes are kept.
    std::size_t i = 0, chars = 0;
    while (i < s.size() && chars < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    // min guards against a last character whose bytes would run past the end of the text.
    return s.substr(0, std::min(i, s.size()));
}

db::Timestamp plusDays(const db::Timestamp& t, int days) {
    // Counts whole days from the date part only, so the time of day is dropped.
    return db::Timestamp::fromModifiedJulianDay(t.dateOnly().modifiedJulianDay() + days);
}

int weekdayOf(const db::Timestamp& t) {
    // 1858-11-17, day 0 of the scale, was a Wednesday.
    return static_cast<int>((t.dateOnly().modifiedJulianDay() % 7 + 7 + 2) % 7) + 1;
}

// A step that may fail without failing the note: undone on its own, its error returned.
template <class F>
std::optional<std::string> onItsOwnStep(Unit& u, F&& f) {
    // One fixed savepoint name; each step releases it before the next one starts.
    constexpr const char* kStep = "NOTE_STEP";
    u.savepoint(kStep);
    try {
        f();
        u.release(kStep);
        return std::nullopt;
    } catch (const intake::UnitInDoubt&) {
        throw;
    } catch (const std::exception& e) {
        // Any other failure undoes only the step's own writes and returns its message; what the
        // note wrote before the savepoint stays.
        u.undoTo(kStep);
        u.release(kStep);
        return std::string(e.what());
    }
}

// The id and percentages of one VAT code.
struct VatRow {
    Value id, iva, recargo;
};

// The look-ups a run needs again and again: the codes of the staged notes and the VAT
// table of the company group do not change while a run imports.
class RunLookUps {
public:
    explicit RunLookUps(Value group) : group_(std::move(group)) {}

    // Keyed by look-up number and trimmed code text, so a null code and an empty one share a
    // single entry.
    Value code(Unit& u, int numero, const Value& code) {
        auto key = std::make_pair(numero, text(code));
        auto it = codes_.find(key);
        if (it == codes_.end()) it = codes_.emplace(key, BuscarIdPorCodigo(u, numero, code)).first;
        return it->second;
    }
    const VatRow* vat(Unit& u, const Value& code) {
        // The group's whole VAT table is read on the first call and kept; a code missing from it
        // gives nullptr on every later call too.
        if (!vatRead_) {
            for (const auto& r : u.erp("SELECT IDTABLAIVA, CODIGO, PORCENTAJEIVA, PORCENTAJERECARGO FROM TABLAIVA "
                                       "WHERE GRUPOEMPRESAS = ?",
                                       {group_})
                                     .fetchAll())
                vat_[text(r[1])] = {r[0], r[2], r[3]};
            vatRead_ = true;
        }
        auto it = vat_.find(text(code));
        // The pointer refers into vat_, which is never changed after the first read.
        return it == vat_.end() ? nullptr : &it->second;
    }
    // Column types are read once per table name for the whole run.
    const ColumnTypes& columns(Unit& u, const char* table) {
        auto it = columns_.find(table);
        if (it == columns_.end()) it = columns_.emplace(table, columnTypes(u, table)).first;
        return it->second;
    }

private:
    Value group_;
    std::map<std::pair<int, std::string>, Value> codes_;
    std::map<std::string, VatRow> vat_;
    bool vatRead_ = false;
    std::map<std::string, ColumnTypes, std::less<>> columns_;
};

// The line's name: an ordinary article's name and long name before the line's text; a
// comment article's text, or its name when the line has none.
std::string lineName(const db::Row& article, const std::string& lineText) {
    const std::string nombre = text(article["NOMBRE"]);
    std::string upper = nombre;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Compared upper-cased, so an article named "Comentario" or "." is a comment article: a line
    // text of "Entregar por la tarde" is used as it is, and an empty line text falls back to the
    // article's name.
    if (upper == "COMENTARIO" || nombre == ".") return lineText.empty() ? nombre : lineText;
    const std::string largo = text(article["NOMBRELARGO"]);
    // When the article has no long name only the line's text is returned, without the article's
    // name; otherwise name, long name and line text each go on their own line.
    return largo.empty() ? lineText : nombre + kCrlf + largo + kCrlf + lineText;
}

struct NoteContext {
    const DocumentKind& kind;
    bool order;
    long long docId;
    Value almacen;
};

// One line through the ERP's line-insert procedure (and, on a delivery note, its
// promotions). A failure fails the note.
void insertLine(Unit& u, RunLookUps& lookUps, const Value& group, const NoteContext& n, const db::Row& line) {
    // The procedure object is reused from line to line, so clear() first drops the previous line's
    // parameters.
    auto& p = u.procedure(n.kind.lineInsert);
    p.clear();
    const char* const zeroes[] = {"PARNUMEROBULTOS",      "PARUNIDADESSUELTAS", "PARDESCUENTO2",
                                  "PARDESCUENTO3",        "PARIMPORTERECARGO",  "PARBASECOMISION",
                                  "PARIMPORTECOMISIONES", "PARCANTIDADCAJAS"};
    // Parameters the staging does not supply start at zero; the two document kinds name some of
    // theirs differently, hence the two branches.
    for (const char* z : zeroes) p.set(z, 0.0);
    if (n.order) {
        for (const char* z :
             {"PARCANTIDADFORMATO", "PARUNIDADESFORMATOSTOCK1", "PARUNIDADESFORMATOSTOCK2", "PARPORCENTAJEMINMARGEN",
              "PARCANTIDADSERVIDASTOCK1", "PARCANTIDADSERVIDASTOCK2", "PARPRECIODIVISA"})
            p.set(z, 0.0);
    } else {
        p.set("PARNUMEROLINEA", 0);
        // On a delivery note the name starts empty and stays empty when the article code is not
        // found.
        p.set("PARNOMBREARTICULO", "");
        for (const char* z : {"PARDESCUENTO1", "PARPORCENTAJEDESCUENTOS", "PARIMPORTEDESCUENTOS", "PARIMPORTEBRUTO",
                              "PARCANTIDADSTOCK1", "PARCANTIDADSTOCK2"})
            p.set(z, 0.0);
    }
    p.set("PARESTADO", "P");
    p.set("PARTIPODIMENSIONARTICULO", "A");
    // Ties the line to the document inserted just before.
    p.set(n.kind.lineParent, n.docId);

    const std::string lineText = text(line["NOMBREARTICULO"]);
    // The article is matched by its code within the company group; when none matches, the line
    // goes in without PARARTICULO.
    auto article = firstRow(u,
                            "SELECT IDARTICULOS, NOMBRE, NOMBRELARGO, UNIDADESCAJA FROM ARTICULOS "
                            "WHERE CODIGO = ? AND GRUPOEMPRESAS = ?",
                            {text(line["ARTICULO"]), group});
    if (article) {
        p.set("PARARTICULO", (*article)["IDARTICULOS"]);
        p.set("PARNOMBREARTICULO", lineName(*article, lineText));
    }
    double vat = 0;
    // A VAT code missing from the group's table leaves the VAT parameters unset and the rate at 0
    // for the amounts below.
    if (const VatRow* v = lookUps.vat(u, line["IVA"])) {
        p.set("PARIVA", v->id);
        p.set("PARPORCENTAJEIVA", v->iva);
        p.set("PARPORCENTAJERECARGO", v->recargo);
        vat = v->iva.asDouble();
    }
    const Value precio = line["PRECIO"];
    p.set("PARALMACEN", n.almacen);
    p.set("PARPRECIO", precio);
    // When the article's box holds exactly one unit, the boxes are the stock-one quantity rather
    // than the staged boxes.
    const bool boxOfOne =
        article && !(*article)["UNIDADESCAJA"].isNull() && (*article)["UNIDADESCAJA"].asDouble() == 1.0;
    const Value cajas = boxOfOne ? line["CANTIDADPEDIDASTOCK1"] : line["CANTIDADCAJAS"];
    p.set("PARCANTIDADCAJAS", cajas);
    p.set(n.order ? "PARCANTIDADPEDIDASTOCK1" : "PARCANTIDADSTOCK1", line["CANTIDADPEDIDASTOCK1"]);
    p.set(n.order ? "PARCANTIDADPEDIDASTOCK2" : "PARCANTIDADSTOCK2", line["CANTIDADPEDIDASTOCK2"]);
    // Amounts come from the price alone: a price of 10 at 21% VAT gives 2.1 of VAT and a line
    // amount of 12.1. A null price counts as 0 here, while PARPRECIO itself is passed as null.
    const double base = precio.isNull() ? 0 : precio.asDouble();
    for (const char* c : {"PARBASEIMPONIBLE", "PARIMPORTEBRUTO", "PARBASECOMISION"}) p.set(c, precio);
    p.set("PARIMPORTEIVA", base * vat / 100);
    p.set("PARIMPORTELINEA", base + base * vat / 100);
    p.set("PARPRECIODIVISA", precio);
    for (const char* c : {"DESCUENTO1", "DESCUENTO2", "DESCUENTO3", "OBSERVACIONES"})
        p.set(std::string("PAR") + c, line[c]);
    p.set("INSERTAR_ARTICULO_ASOCIADO", 1);
    // An error of the procedure goes back to the caller, which fails the whole note.
    p.execute();
    // Orders stop here; only delivery notes look for promotions.
    if (n.order) return;
    // The line just made by its own id rather than looked for by article and boxes.
    const Value lineId = p.get("PARIDLINEAALBARANVENTA");
    const Value articulo = article ? (*article)["IDARTICULOS"] : Value();
    // The step's error message is dropped, and the line stays as inserted.
    onItsOwnStep(u, [&] {  // a promotion that fails leaves the line as it is
        auto& promo = u.procedure("PR_BUSCAR_ART_PROMOCION");
        promo.clear();
        promo.set("PARALBARANVENTA", n.docId)
            .set("PARLINEAALBARANVENTA", lineId)
            .set("PARARTICULO", articulo)
            .set("PARCANTIDAD", cajas)
            .set("PARFECHA", db::Timestamp::now());
        promo.execute();
    });
}

// EnvioA: the parts of an address, one a line.
std::string shippingText(const db::Row& a, const std::string& direccion) {
    // Nine parts, each on its own line; the second is the address passed in rather than a column.
    // Empty parts still keep their line, so there are always eight separators, and a missing first
    // phone still leaves "Tlf1: ".
    std::string out;
    const std::pair<const char*, const char*> parts[] = {
        {"", "NOMBRE"}, {"", nullptr},           {"", "LOCALIDAD"},       {"CP: ", "CODIGOPOSTAL"}, {"", "PROVINCIA"},
        {"", "PAIS"},   {"Tlf1: ", "TELEFONO1"}, {"Tlf2: ", "TELEFONO2"}, {"Fax: ", "FAX"}};
    bool first = true;
    for (const auto& [prefix, column] : parts) {
        if (!first) out += kCrlf;
        first = false;
        out += prefix + (column ? text(a[column]) : direccion);
    }
    return out;
}

}  // namespace

// weekday runs 1 to 7 from Monday, and days[0] is Monday. The search starts tomorrow: Wednesday
// (3) with only Monday set gives 5. The same weekday a week later counts as offset 7, and no day
// set gives 0.
int daysToNextRouteDay(int weekday, const std::array<bool, 7>& days) {
    for (int offset = 1; offset <= 7; ++offset)
        if (days[static_cast<std::size_t>((weekday - 1 + offset) % 7)]) return offset;
    return 0;
}

// The client's days on that route come from CLIENTESRUTAS, each day set only when its column holds
// 1.
db::Timestamp ProximoDiaRuta(Unit& u, const Value& ruta, const Value& cliente, const db::Timestamp& fecha) {
    auto r = firstRow(u,
                      "SELECT LUNES, MARTES, MIERCOLES, JUEVES, VIERNES, SABADO, DOMINGO FROM CLIENTESRUTAS "
                      "WHERE CLIENTE = ? AND RUTA = ?",
                      {cliente, ruta});
    // No row for this client and route leaves the date unchanged; a row with no day set does the
    // same through an offset of 0.
    if (!r) return fecha;
    std::array<bool, 7> days{};
    for (std::size_t i = 0; i < 7; ++i) days[i] = !(*r)[i].isNull() && (*r)[i].asInt() == 1;
    return plusDays(fecha, daysToNextRouteDay(weekdayOf(fecha), days));
}

NotasVenta_iGes::NotasVenta_iGes(session::TDatosSesion& datos, ports::Ports ports) : datos_(datos), ports_(ports) {}

NotesReport NotasVenta_iGes::Comprobar_Cabeceras_iGes(int numTableta) {
    const auto& s = datos_.sesion;
    // Opens the server database with the session's credentials only when it is not already
    // connected.
    if (!datos_.servidorConectado()) datos_.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
    const Value empresa = s.IdEmpresaSesion, group = s.IdGrupoEmpresasSesion, usuario = s.ParIdUsuario;
    const StagingTable& t = *stagingTable(static_cast<int>(Kind::Cabeceras));
    // One unit for the whole run: each note begins and ends its own transaction inside takeStaged,
    // and the final clean-up uses one more.
    Unit u(datos_.BaseDatosKelmora5());
    // The look-ups live for the whole run and are shared by every note.
    RunLookUps lookUps(group);
    NotesReport report;

    u.begin();
    // The keys are listed in a transaction that is rolled back at once, so the loop works from a
    // snapshot and holds nothing open between notes.
    const auto listed = u.staging(std::string("SELECT RDB$DB_KEY, IDPEDIDOSVENTA FROM IG_CABECERAS") +
                                      (numTableta < 0 ? "" : " WHERE NUMERO_TABLET = ?"),
                                  numTableta < 0 ? std::vector<Value>{} : std::vector<Value>{numTableta})
                            .fetchAll();
    u.rollback();

    // Every notice goes to the report and the log; a dialog is shown only when someone is at the
    // screen.
    auto tell = [&](const Notice& n) {
        report.notices.push_back(n.title + ": " + n.text);
        ports_.log.add(ports::nowText() + "   " + n.title, n.text);
        if (!ports_.dialogs.unattended()) ports_.dialogs.AvisoError(n.title, n.text);
    };

    ports_.progress.setMaximum(static_cast<int>(listed.size()));
    int position = 0;
    for (const auto& l : listed) {
        ports_.progress.setPosition(++position);
        ports_.progress.pump();
        // The header is addressed by its database key and IDPEDIDOSVENTA; the same key selects its
        // lines.
        const StagedRowId id{l[0].asText(), l[1]};
        std::vector<Notice> notices;  // told once the note's unit is over, never with it open
        ImportedNote done{text(l[1])};
        // Set just before each stage that can fail the note, so a marked note's notice carries the
        // title of the stage where it failed.
        std::string failTitle;
        intake::StagedSteps<StagedNote> steps;
        steps.read = [&]() -> std::optional<StagedNote> {
            // A header already gone gives nullopt; its lines are read in line-number order
            // together with it.
            auto rows = u.staging("SELECT * FROM IG_CABECERAS" + stagedRowWhere(t), stagedRowParams(id)).fetchAll();
            if (rows.empty()) return std::nullopt;
            StagedNote note{std::move(rows.front()), {}};
            note.lines =
                u.staging("SELECT * FROM IG_LINEAS WHERE PEDIDOVENTA = ? ORDER BY NUMEROLINEA", {id.key}).fetchAll();
            return note;
        };
        steps.remove = [&](const StagedNote&) {
            u.staging("DELETE FROM IG_CABECERAS" + stagedRowWhere(t), stagedRowParams(id));
            // The header must delete exactly one row; otherwise nothing else is deleted and false
            // is returned, so the lines never leave without their header.
            if (u.changed() != 1) return false;
            u.staging("DELETE FROM IG_LINEAS WHERE PEDIDOVENTA = ?", {id.key});
            return true;
        };
        steps.book = [&](const StagedNote& note) {
            const db::Row& h = note.header;
            const std::string tipo = text(h["IG_TIPO"]);
            // IG_TIPO "P" makes an order, "F" a delivery note that is then invoiced, and any other
            // value a plain delivery note.
            done.order = tipo == "P";
            done.toInvoice = tipo == "F";
            const DocumentKind& kind = done.order ? kOrder : kDeliveryNote;
            const Value agente = lookUps.code(u, 11, h["AGENTEVENTA"]);
            const Value serie = lookUps.code(u, 13, h["SERIEDOCUMENTO"]);
            // A series whose look-up 14 gives 1 leaves VAT and surcharge off the document further
            // down.
            const bool interna = lookUps.code(u, 14, serie).asInt() == 1;
            const Value almacen = lookUps.code(u, 12, h["ALMACEN"]);
            const std::string codigo = text(h["CLIENTE"]);

            // The client, with its tariff (none: not found) and its first route.
            std::optional<db::Row> client;
            long long idCliente = 0;
            // The staged client code is read as the client's id: only digits and at most nine of
            // them, so "00123" reads as 123 while "12A", an empty code or ten digits find no
            // client. The join on TARIFAS means a client without a matching tariff is not found
            // either.
            if (!codigo.empty() && codigo.find_first_not_of("0123456789") == std::string::npos && codigo.size() < 10) {
                idCliente = std::stoll(codigo);
                client = firstRow(u,
                                  "SELECT C.*, (SELECT FIRST 1 CR.RUTA FROM CLIENTESRUTAS CR WHERE CR.CLIENTE = "
                                  "C.IDCLIENTES ORDER BY CR.IDCLIENTESRUTAS) AS RUTAPRINCIPAL, T.CODIGO AS "
                                  "CODIGOTARIFA FROM CLIENTES C JOIN TARIFAS T ON T.IDTARIFAS = C.TARIFA "
                                  "WHERE C.IDCLIENTES = ? AND C.GRUPOEMPRESAS = ?",
                                  {idCliente, group});
            }
            // A missing client fails the note under the client title; NoteFailure passes through
            // the catch below unchanged.
            if (!client) {
                failTitle = kClientTitle;
                throw NoteFailure(kClientTitle, std::string("No se encontró el cliente:\r\nIdCliente: ") +
                                                    "             Codigo   : " + codigo + kCrlf);
            }
            const db::Row& c = *client;
            const std::string nombre = text(c["NOMBRE"]);
            // From here on, a failure is reported under the header title unless a later stage sets
            // another one.
            failTitle = kHeaderTitle;
            const std::string about = " / " + nombre + kCrlf + "IdCliente: " + std::to_string(idCliente) +
                                      "             Codigo   : " + codigo + kCrlf;
            // Any other exception raised while building or inserting the header is rewrapped with
            // the note's number and the client's details.
            try {
                // Number: the staged one while free in the series, else the series' next.
                Value numero = h["NUMERO"];
                // The staged number is kept only when it is nonzero and no document of this
                // company and series already has it; otherwise the series' procedure supplies the
                // next number and updates the series.
                const bool taken =
                    zeroOrNull(numero) || !firstValue(u,
                                                      std::string("SELECT 1 FROM ") + kind.table +
                                                          " WHERE EMPRESA = ? AND SERIEDOCUMENTO = ? AND NUMERO = ?",
                                                      {empresa, serie, numero})
                                               .isNull();
                if (taken) {
                    if (auto error = onItsOwnStep(u, [&] {
                            auto& p = u.procedure(kind.numbering);
                            p.clear();
                            p.set("PAREMPRESA", empresa).set("PARSERIEDOCUMENTO", serie).set("PARACTUALIZAR", 1);
                            p.execute();
                            numero = p.get(kind.numberOut);
                        })) {
                        // When numbering fails its step is undone, the number falls to 0, and the
                        // note goes on with a warning.
                        notices.push_back({"Aviso", kind.numberError + *error});
                        numero = 0;
                    }
                }
                // This number labels progress and notices and becomes the invoice's number.
                done.numero = numero.asInt();

                // New-document defaults, then the staged columns, then what the client and the
                // look-ups say.
                const ColumnTypes& types = lookUps.columns(u, kind.table);
                std::map<std::string, Value, std::less<>> doc;
                // Every column of the table starts with a default of empty text, 0.0 for doubles,
                // or null for the rest; the writes below overwrite these.
                for (const auto& [name, type] : types)
                    doc[name] = type == Value::Type::Text     ? Value("")
                                : type == Value::Type::Double ? Value(0.0)
                                                              : Value();
                // Staged header columns the table has, apart from kNotCopied, are converted to the
                // column's type; one that fails conversion becomes null instead of failing the
                // note.
                for (const auto& name : *h.names) {
                    auto ty = types.find(name);
                    if (ty == types.end() ||
                        std::find(std::begin(kNotCopied), std::end(kNotCopied), name) != std::end(kNotCopied))
                        continue;
                    try {
                        doc[name] = loaders::valueByColumnType(ty->second, h[name]);
                    } catch (const std::exception&) {
                        doc[name] = Value();  // what cannot be converted is cleared
                    }
                }
                // The domicile is cut to 50 characters, counted as UTF-8 characters rather than
                // bytes.
                const std::string direccion = firstChars(text(c["DIRECCION"]), 50);
                // Writes only the columns the document table has; any other name is skipped
                // without error.
                auto set = [&](const char* name, Value v) {
                    if (types.contains(name)) doc[name] = std::move(v);
                };
                set("CLIENTE", c["IDCLIENTES"]);
                set("NOMBRECLIENTE", nombre);
                set("RAZONSOCIALCLIENTE", c["RAZONSOCIAL"]);
                set("DOMICILIOCLIENTE", direccion);
                set("LOCALIDADCLIENTE", c["LOCALIDAD"]);
                set("PROVINCIACLIENTE", c["PROVINCIA"]);
                set("CODIGOPOSTALCLIENTE", c["CODIGOPOSTAL"]);
                set("NIFCLIENTE", c["NIF"]);
                set("REGIMENIVA", c["REGIMENIVA"]);
                set("FORMAPAGO", lookUps.code(u, 8, h["FORMAPAGO"]));
                set("CARTERA", lookUps.code(u, 9, h["FORMAPAGO"]));
                set("SERIEDOCUMENTO", serie);
                set("ALMACEN", almacen);

                // Route: the note's, else the client's; the principal address's route wins.
                Value ruta = zeroOrNull(h["RUTA"]) ? c["RUTAPRINCIPAL"] : h["RUTA"];
                // The route is the staged one unless zero or null, then the client's first route;
                // the principal route of the principal shipping address replaces either of them.
                auto address = firstRow(u,
                                        "SELECT FIRST 1 IDDIRECCIONESENVIO, NOMBRE, DIRECCION, LOCALIDAD, "
                                        "CODIGOPOSTAL, PROVINCIA, PAIS, TELEFONO1, TELEFONO2, FAX FROM "
                                        "DIRECCIONESENVIO WHERE CLIENTE = ? AND PRINCIPALSN = 1 "
                                        "ORDER BY IDDIRECCIONESENVIO",
                                        {c["IDCLIENTES"]});
                // Without a principal address, DIRECCIONENVIO is null and ENVIOA is built from the
                // client's own data and the shortened domicile.
                if (address) {
                    set("DIRECCIONENVIO", (*address)[0]);
                    const Value own = firstValue(u,
                                                 "SELECT FIRST 1 RUTA FROM RUTASDIRECCIONES WHERE DIRECCIONENVIO = ? "
                                                 "AND PRINCIPAL = 1 ORDER BY IDRUTASDIRECCIONES",
                                                 {(*address)[0]});
                    if (!own.isNull()) ruta = own;
                    set("ENVIOA", shippingText(*address, text((*address)["DIRECCION"])));
                } else {
                    set("DIRECCIONENVIO", Value());
                    set("ENVIOA", shippingText(c, direccion));
                }
                set("RUTA", ruta);
                set("NUMERO", numero);
                set("EMPRESA", empresa);
                // Staged series code and staged number as text, so "A" and "15" give "A15" even
                // when the number was reassigned above.
                const std::string referencia = text(h["SERIEDOCUMENTO"]) + text(h["NUMERO"]);
                const Value fecha = h["FECHAPEDIDO"];
                if (done.order) {
                    set("ESTADO", "P");
                    set("FECHAPEDIDO", fecha);
                    set("NOTASPEDIDO", h["NOTASPEDIDO"]);
                    set("REFERENCIAPEDIDO", referencia);
                    // An order's delivery date is the day after the note's date when there is no
                    // route, and the next route day after it when there is one.
                    if (!fecha.isNull())
                        set("FECHAENTREGA", zeroOrNull(ruta) ? plusDays(fecha.asTimestamp(), 1)
                                                             : ProximoDiaRuta(u, ruta, c["IDCLIENTES"],
                                                                              fecha.asTimestamp().dateOnly()));
                } else {
                    set("ESTADO", "C");
                    set("FECHAALBARAN", fecha);
                    set("TIPORETENCIONIRPF", "A");
                    set("IMPORTESATISFECHO", 0.0);
                    set("NOTASALBARAN", h["NOTASPEDIDO"]);
                    set("REFERENCIAALBARAN", referencia);
                }
                set("DIVISA", 2);
                set("MONEDAEMPRESA", 2);
                set("CAMBIODIVISA", 1.0);
                set("TIPODESCUENTOPP", "P");
                set("TIPODESCUENTOCOMERCIAL", "P");
                set("APLICARIVASN", interna ? 0 : 1);
                set("APLICARRECARGOSN",
                    interna || h["APLICARRECARGOSN"].isNull() ? Value(0) : Value(h["APLICARRECARGOSN"].asInt()));
                set("PRECIOSCONIVA", 0);
                set("APLICARDTOSOBREIVA", 0);
                set("APLICARFINCSOBREIVA", 0);
                set("FECHAMODIFICACION", Value());
                set("FECHAALTA", db::Timestamp::now());
                set("USUARIOALTA", usuario);
                set("PORTES", firstValue(u, "SELECT IMPORTE FROM RADIALES WHERE IDRADIALES = ?", {c["RADIAL"]}));
                // VAT of carriage and expenses: the regime's fixed type, else the company's.
                auto vat = firstRow(u,
                                    "SELECT T.PORCENTAJEIVA, T.PORCENTAJERECARGO FROM TABLAIVA T WHERE T.IDTABLAIVA "
                                    "= COALESCE((SELECT TIPOIVAFIJO FROM REGIMENESIVA WHERE IDREGIMENESIVA = ?), "
                                    "(SELECT IVAPORTES FROM EMPRESAS WHERE IDEMPRESAS = ?))",
                                    {c["REGIMENIVA"], empresa});
                set("PORCENTAJEIVAPORTESGASTOS", vat ? (*vat)[0] : Value());
                set("PORCENTAJERECARGOPORTESGA", vat ? (*vat)[1] : Value());

                // The id is drawn only after the whole column map is built.
                done.erpId = u.nextId(kind.generator);
                doc[kind.idColumn] = done.erpId;
                // Columns and placeholders come from the map in name order, so each value stays
                // next to its column.
                std::string names, marks;
                std::vector<Value> values;
                for (const auto& [name, value] : doc) {
                    names += (names.empty() ? "" : ", ") + name;
                    marks += marks.empty() ? "?" : ", ?";
                    values.push_back(value);
                }
                u.erp(std::string("INSERT INTO ") + kind.table + " (" + names + ") VALUES (" + marks + ")", values);
                ports_.progress.setLabel("Actualizando NOTA -> " + std::to_string(done.numero));

                // The document's agent rows are replaced by a single row for the looked-up agent;
                // a failure only warns and leaves the document without that row.
                if (auto error = onItsOwnStep(u, [&] {
                        u.erp(std::string("DELETE FROM ") + kind.agents + " WHERE " + kind.agentsParent + " = ?",
                              {done.erpId});
                        u.erp(std::string("INSERT INTO ") + kind.agents + " (" + kind.agentsId + ", " +
                                  kind.agentsParent + ", AGENTEVENTA) VALUES (?, ?, ?)",
                              {u.nextId(kind.agentsGenerator), done.erpId, agente});
                    }))
                    notices.push_back({"Error en la asignación del agente de venta",
                                       "Nota: " + std::to_string(done.numero) + about + *error});
            } catch (const NoteFailure&) {
                // Failures that already carry a title keep it, and a unit in doubt is passed on
                // untouched.
                throw;
            } catch (const intake::UnitInDoubt&) {
                throw;
            } catch (const std::exception& e) {
                // Any other error becomes a header failure naming the note's number and client.
                throw NoteFailure(kHeaderTitle, "Nota: " + std::to_string(done.numero) + about + e.what());
            }

            // The lines: any that fails fails the whole note.
            const NoteContext n{kind, done.order, done.erpId, almacen};
            // Lines go in NUMEROLINEA order as read; summary lines are skipped and not counted.
            for (const auto& line : note.lines) {
                if (text(line["TIPOLINEA"]) == "R") continue;
                try {
                    insertLine(u, lookUps, group, n, line);
                    ++done.lines;
                } catch (const intake::UnitInDoubt&) {
                    throw;
                } catch (const std::exception& e) {
                    // The message names the line's number, its article code and its staged name.
                    failTitle = kLineTitle;
                    throw NoteFailure(kLineTitle, "Nota: " + text(line["NUMEROLINEA"]) +
                                                      " / Artículo: " + text(line["ARTICULO"]) + " " +
                                                      text(line["NOMBREARTICULO"]) + kCrlf + e.what());
                }
            }

            // Recalculation from the lines; its failure only warns, and the document and its lines
            // stay.
            if (auto error = onItsOwnStep(u, [&] {
                    auto& p = u.procedure(kind.recalc);
                    p.clear();
                    p.set(kind.recalcParam, done.erpId);
                    p.execute();
                }))
                notices.push_back({"Aviso", kind.recalcError + *error});

            if (done.toInvoice) {
                // The invoice takes the delivery note's number only while that number is free in
                // the invoice series (two series of delivery notes may share one).
                auto a = firstRow(u,
                                  "SELECT A.FECHAALBARAN, COALESCE(S.SERIEFACTURAOFICIAL, S.IDSERIESDOCUMENTOS) "
                                  "FROM ALBARANESVENTA A JOIN SERIESDOCUMENTOS S ON S.IDSERIESDOCUMENTOS = "
                                  "A.SERIEDOCUMENTO WHERE A.IDALBARANESVENTA = ?",
                                  {done.erpId});
                const Value serieFactura = a ? (*a)[1] : Value();
                ports_.progress.setLabel("Facturando Albaran: " + std::to_string(done.numero));
                // When that number is already taken in the invoice series for this company, no
                // invoice is made and the reason is kept in notInvoiced.
                if (!firstValue(u,
                                "SELECT 1 FROM FACTURASVENTA WHERE EMPRESA = ? AND SERIEDOCUMENTO = ? AND NUMERO = ?",
                                {empresa, serieFactura, done.numero})
                         .isNull())
                    done.notInvoiced =
                        "el número " + std::to_string(done.numero) + " ya está ocupado en la serie de facturas";
                else if (auto error = onItsOwnStep(u, [&] {
                             // The invoice gets the delivery note's number and date; a failure
                             // undoes the step and its message becomes notInvoiced.
                             auto& p = u.procedure("PRGENERARFACTURAVENTAALBARAN");
                             p.clear();
                             p.set("PARIDEMPRESA", empresa)
                                 .set("PARIDALBARANVENTA", done.erpId)
                                 .set("PARIDSERIEDOCUMENTO", serieFactura)
                                 .set("PARNUMEROFACTURA", done.numero)
                                 .set("PARIDUSUARIO", usuario)
                                 .set("PARFECHAFACTURA", (*a)[0]);
                             p.execute();
                             done.invoice = p.get("PARIDFACTURAVENTA").asInt();
                         }))
                    done.notInvoiced = *error;
                // Either reason yields a warning, and the delivery note itself stays booked.
                if (!done.notInvoiced.empty())
                    notices.push_back(
                        {"Aviso", "Albarán " + std::to_string(done.numero) + " sin facturar: " + done.notInvoiced});
            }
            return true;
        };
        // The reason an earlier run marked on this header; empty when no marking happened this
        // time.
        std::string previousReason;
        steps.markFailed = [&](const StagedNote& note, const std::string& reason) {
            // Read from the header as staged, before the new reason is written over it.
            previousReason = text(note.header["IG_ERROR_MOTIVO"]);
            markStagedRow(u, t, id, reason);
        };
        std::string reason;
        const intake::Taken taken = intake::takeStaged(u, steps, &reason);
        if (taken == intake::Taken::Booked) report.imported.push_back(done);
        if (taken == intake::Taken::Marked) {
            notices.clear();  // what the undone document said is undone with it
            report.failed.push_back({done.staged, reason});
            // Unattended, said once per note and reason: a note that fails alike at every
            // cycle is not said again.
            if (reason != previousReason || !ports_.dialogs.unattended())
                notices.push_back({failTitle.empty() ? kHeaderTitle : failTitle, reason});
        }
        // Notices are told only here, once takeStaged has ended the note's unit.
        for (const auto& n : notices) tell(n);
    }

    // Runs once, only when something was listed, in its own transaction; a failure is rolled back
    // and told as a warning, while a unit in doubt is passed on.
    if (!listed.empty()) {
        // The ERP's clean-up of maturities below one cent, once at the end.
        try {
            u.begin();
            u.procedure("PRBORRAR_VTOS_MENORES_DE_1_CTM").execute();
            u.commit();
        } catch (const intake::UnitInDoubt&) {
            throw;
        } catch (const std::exception& e) {
            u.rollback();
            tell({"Aviso", e.what()});
        }
    }
    return report;
}

}  // namespace v5::iges
