/*
 * Takes unsent sales orders from the tablet's exchange database into the ERP, each order in one
 * unit spanning both databases. CargarPEDIDOSVENTA lists the pending orders and opens the unit;
 * importOne reads an order's header and lines into current_, removes the exchange row and books it
 * through bookOrder. bookOrder checks the client, directly or through CLIENTES_TABLETA_ERP, and
 * calls the ERP order procedure; CargarLINEASPEDIDOSVENTA then inserts the lines, and
 * PasarPedidoAAlbaran optionally makes the albarán. importar repeats passes while orders remain
 * and the last pass took some in. The column tables drive both the SELECTs and which values reach
 * the procedures.
 */
#include "intake/OrderImport.h"

#include <chrono>
#include <set>
#include <span>

#include "intake/Staged.h"
#include "intake/Unit.h"
#include "util/Text.h"

namespace v5::intake {

using db::Value;

namespace {

// Retry limit shared by the three retried steps: each order's whole unit, each line's procedure
// call and each albarán conversion.
constexpr int kAttempts = 20;

// One exchange column of an order or of a line, as the import reads it.
struct OrderColumn {
    // Read by the SELECT under this name. When erp is set, it is aliased to the ERP's name, and
    // the row is then indexed by that name.
    const char* exchange;       // the exchange column
    // With erp set, both the row key and the parameter use this name. For example, CLIENTE_ID
    // becomes row field CLIENTE and parameter PARCLIENTE.
    const char* erp = nullptr;  // the ERP's name for it, when not the exchange's
    // False for columns that are only read, such as the order's id and client code, the checks'
    // inputs. notPassed collects these so setFromRow skips them.
    bool passed = true;         // passed to the ERP procedure as "PAR" + its name
};

// The order's columns in the query's order.
const OrderColumn kOrderColumns[] = {
    {.exchange = "IDPEDIDOSVENTA", .passed = false},
    {.exchange = "CLIENTE_CODIGO", .passed = false},
    {.exchange = "NUMERO"},
    {.exchange = "REFERENCIAPEDIDO"},
    {.exchange = "FECHAPEDIDO"},
    {.exchange = "FECHAENTREGA"},
    {.exchange = "NOMBRECLIENTE"},
    {.exchange = "RAZONSOCIALCLIENTE"},
    {.exchange = "DOMICILIOCLIENTE"},
    {.exchange = "LOCALIDADCLIENTE"},
    {.exchange = "PROVINCIACLIENTE"},
    {.exchange = "CODIGOPOSTALCLIENTE"},
    {.exchange = "NIFCLIENTE"},
    {.exchange = "ENVIOA"},
    {.exchange = "ESTADO"},
    {.exchange = "CAMBIODIVISA"},
    {.exchange = "PORTES"},
    {.exchange = "GASTOS"},
    {.exchange = "FORMAENVIO"},
    {.exchange = "NOTASPEDIDO"},
    {.exchange = "NOTASINTERNAS"},
    {.exchange = "IMPORTEENTREGADOINICIAL"},
    {.exchange = "PORCENTAJEFINANCIACION"},
    {.exchange = "IMPORTEFINANCIACION"},
    {.exchange = "PORCENTAJEIVAPORTESGASTOS"},
    {.exchange = "TIPODESCUENTOPP"},
    {.exchange = "IMPORTEDESCUENTOPP"},
    {.exchange = "PORCENTAJEDESCUENTOPP"},
    {.exchange = "TIPODESCUENTOCOMERCIAL"},
    {.exchange = "IMPORTEDESCUENTOCOMERCIAL"},
    {.exchange = "PORCENTAJEDESCUENTOCOMER"},
    {.exchange = "IMPORTEDESCUENTOLINEAS"},
    {.exchange = "IMPORTEDESCUENTOS"},
    {.exchange = "IMPORTEGASTOS"},
    {.exchange = "IMPORTECOMISIONES"},
    {.exchange = "IMPORTEBRUTO"},
    {.exchange = "BASEIMPONIBLE"},
    {.exchange = "IMPORTEIVA"},
    {.exchange = "IMPORTERECARGO"},
    {.exchange = "IMPORTEPEDIDO"},
    {.exchange = "PRECIOSCONIVA"},
    {.exchange = "APLICARIVASN"},
    {.exchange = "APLICARRECARGOSN"},
    {.exchange = "APLICARDTOSOBREIVA"},
    {.exchange = "APLICARFINCSOBREIVA"},
    {.exchange = "EMPRESA_ID", .erp = "EMPRESA"},
    {.exchange = "SERIEDOCUMENTO_ID", .erp = "SERIEDOCUMENTO"},
    {.exchange = "FORMAPAGO_ID", .erp = "FORMAPAGO"},
    {.exchange = "ALMACEN_ID", .erp = "ALMACEN"},
    {.exchange = "CLIENTE_ID", .erp = "CLIENTE"},
    {.exchange = "DIVISA_ID", .erp = "DIVISA"},
    {.exchange = "MONEDAEMPRESA_ID", .erp = "MONEDAEMPRESA"},
    {.exchange = "REGIMENIVA_ID", .erp = "REGIMENIVA"},
    {.exchange = "RUTA_ID", .erp = "RUTA"},
    {.exchange = "DIRECCIONENVIO_ID", .erp = "DIRECCIONENVIO"},
};

// The line's columns in the query's order.
const OrderColumn kLineColumns[] = {
    {.exchange = "IDLINEASPEDIDOVENTA", .erp = "IDLINEAPEDIDOVENTA"},
    {.exchange = "NUMEROLINEA"},
    {.exchange = "NOMBREARTICULO"},
    {.exchange = "CANTIDADPEDIDASTOCK1"},
    {.exchange = "CANTIDADPEDIDASTOCK2"},
    {.exchange = "CANTIDADSERVIDASTOCK1"},
    {.exchange = "CANTIDADSERVIDASTOCK2"},
    {.exchange = "PRECIO"},
    {.exchange = "PRECIODIVISA"},
    {.exchange = "PORCENTAJEIVA"},
    {.exchange = "PORCENTAJERECARGO"},
    {.exchange = "DESCUENTO1"},
    {.exchange = "DESCUENTO2"},
    {.exchange = "DESCUENTO3"},
    {.exchange = "PORCENTAJEDESCUENTOS"},
    {.exchange = "IMPORTEDESCUENTOS"},
    {.exchange = "IMPORTEIVA"},
    {.exchange = "IMPORTERECARGO"},
    {.exchange = "IMPORTEBRUTO"},
    {.exchange = "BASEIMPONIBLE"},
    {.exchange = "IMPORTELINEA"},
    {.exchange = "BASECOMISION"},
    {.exchange = "IMPORTECOMISIONES"},
    {.exchange = "CANTIDADFORMATO"},
    {.exchange = "UNIDADESFORMATOSTOCK1"},
    {.exchange = "UNIDADESFORMATOSTOCK2"},
    {.exchange = "CANTIDADCAJAS"},
    {.exchange = "UNIDADESCAJA"},
    {.exchange = "NUMEROBULTOS"},
    {.exchange = "UNIDADESSUELTAS"},
    {.exchange = "ESTADO"},
    {.exchange = "OBSERVACIONES"},
    {.exchange = "TIPODEVOLUCION"},
    {.exchange = "PRECIOMEDIOCOSTE"},
    {.exchange = "PORCENTAJEMINMARGEN"},
    {.exchange = "PEDIDOVENTA_ID", .erp = "PEDIDOVENTA"},
    {.exchange = "ARTICULO_ID", .erp = "ARTICULO"},
    {.exchange = "IVA_ID", .erp = "IVA"},
    {.exchange = "ALMACEN_ID", .erp = "ALMACEN"},
    {.exchange = "CAUSADEVOLUCION_ID", .erp = "CAUSADEVOLUCION"},
    {.exchange = "FORMATO_ID", .erp = "FORMATO"},
    {.exchange = "LARGO"},
    {.exchange = "ANCHO"},
    {.exchange = "ALTO"},
    {.exchange = "UNIDADES"},
    {.exchange = "TIPODIMENSIONARTICULO"},
    {.exchange = "FECHAENTREGA"},
    {.exchange = "CANTIDADCANCELADASTOCK1"},
    {.exchange = "CANTIDADCANCELADASTOCK2"},
    {.exchange = "CANTIDADALBARANARSTOCK1"},
    {.exchange = "CANTIDADALBARANARSTOCK2"},
    {.exchange = "ARTICULO_PROMOCIONADO_SN", .passed = false},
};

// The column as the query reads it: under the ERP's name.
std::string selected(const OrderColumn& c) {
    // For example, {"EMPRESA_ID", "EMPRESA"} gives "EMPRESA_ID AS EMPRESA", while {"NUMERO"} gives
    // just "NUMERO".
    return c.erp ? std::string(c.exchange) + " AS " + c.erp : c.exchange;
}

// Comma-joins the selected form of each column, in table order. With passedOnly set, columns
// marked not passed are dropped. An empty span gives an empty string.
std::string columnList(std::span<const OrderColumn> columns, bool passedOnly) {
    std::string out;
    for (const auto& c : columns)
        if (c.passed || !passedOnly) out += (out.empty() ? "" : ", ") + selected(c);
    return out;
}

// Collects the names, under their aliases, that setFromRow must not turn into procedure
// parameters.
std::set<std::string> notPassed(std::span<const OrderColumn> columns) {
    std::set<std::string> out;
    for (const auto& c : columns)
        if (!c.passed) out.insert(c.erp ? c.erp : c.exchange);
    return out;
}

}  // namespace

// Exported lists of only the passed columns, built once at static initialisation from the tables
// above.
const std::string kColumnasPedido = columnList(kOrderColumns, true);
const std::string kColumnasLinea = columnList(kLineColumns, true);

namespace {

// Selects every column of the order, passed or not, but only while XML_ENVIADO_SN is still 0. A
// reread after another importer has taken the order therefore finds no row.
const std::string kOrderQuery =
    "SELECT " + columnList(kOrderColumns, false) + " FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ? AND XML_ENVIADO_SN = 0";
const std::set<std::string> kOrderNotPassed = notPassed(kOrderColumns);

// Lines are ordered by line number with the id as tie-break, so they are inserted in a stable
// order.
const std::string kLinesQuery =
    "SELECT " + columnList(kLineColumns, false) +
    " FROM LINEASPEDIDOVENTA WHERE PEDIDOVENTA_ID = ? ORDER BY NUMEROLINEA, IDLINEASPEDIDOVENTA";
const std::set<std::string> kLineNotPassed = notPassed(kLineColumns);

// Keeps the rows together with each column's declared type, which setFromRow needs to bind the
// values.
struct Typed {
    std::vector<db::Row> rows;
    std::vector<Value::Type> types;
};

Typed fetchTyped(db::Statement& st) {
    Typed t;
    // Column types are taken from the statement before the rows are fetched, one per selected
    // column.
    for (std::size_t i = 0; i < st.columnCount(); ++i) t.types.push_back(st.columnType(i));
    t.rows = st.fetchAll();
    return t;
}

// Null stays null, and any value equal to 0 becomes null. The procedures get null rather than 0
// for optional references such as route, ship-to address, return cause and format.
Value zeroToNull(const Value& v) {
    return !v.isNull() && v.asDouble() == 0 ? Value() : v;
}

using ports::nowText;
using util::trimmedTrailingSpaces;

}  // namespace

// The order being booked, rebuilt on each read attempt. Its counters and error texts therefore
// start afresh on every retry. NUMERO is used only for log texts.
struct OrderImport::Current {
    db::Row header;
    std::vector<Value::Type> headerTypes;
    Typed lines;
    long long NUMERO = 0;
    int sent = 0;
    int leftOut = 0;
    std::string lineError;
    std::string albaranError;
};

struct OrderImport::Outcome {
    // Defaults to Gone. Pending carries the tablet id, number and reason; Imported carries the
    // booking's result.
    enum class Kind { Imported, Pending, Gone } kind = Kind::Gone;
    ImportedOrder imported;
    PendingOrder pending;
};

OrderImport::OrderImport(session::TDatosSesion& datos, ports::Ports ports, OrderImportOptions options)
    : datos_(datos), ports_(ports), options_(options) {}

OrderImport::~OrderImport() = default;

void OrderImport::logTitle(const std::string& text) {
    ports_.log.add(nowText() + text, "");
}

// Logs only when the dialogs port is not unattended. PasarPedidoAAlbaran calls logTitle directly,
// so its failures are always logged.
void OrderImport::logFailure(const std::string& text) {
    if (!ports_.dialogs.unattended()) logTitle(text);
}

// unit_ exists only inside CargarPEDIDOSVENTA; a call outside a pass is a logic error.
Unit& OrderImport::unit() {
    if (!unit_) throw std::logic_error("no order is being imported");
    return *unit_;
}

// Imported orders accumulate over passes, while pending is replaced by the last pass's list. For
// example, passes taking 3 of 5 orders, then 1 of 2, then 0 of 1 stop after the third pass, with 4
// imported and 1 pending. A maxPasses of 0 or less reports nothing.
OrderReport OrderImport::importar(int maxPasses) {
    OrderReport report;
    ErrorPedidosSN = false;
    for (int pass = 0; pass < maxPasses; ++pass) {
        OrderPass p = CargarPEDIDOSVENTA();
        ++report.passes;
        report.pending = std::move(p.pending);
        const bool importedSome = !p.imported.empty();
        for (auto& o : p.imported) report.imported.push_back(std::move(o));
        // A pass that takes nothing in would take nothing in again.
        if (report.pending.empty() || !importedSome) break;
    }
    // Reset at the start and set by any failure in any pass, even one later retried with success.
    report.ErrorPedidosSN = ErrorPedidosSN;
    return report;
}

// The path argument is ignored. The ERP is connected here when it is not already.
OrderPass OrderImport::CargarPEDIDOSVENTA(const std::string&) {
    const auto& s = datos_.sesion;
    if (!datos_.servidorConectado()) datos_.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());

    std::vector<std::pair<long long, long long>> pending;  // id, number
    {
        // The pending list is read and committed in its own read-only transaction before any
        // import. An order taken elsewhere after this read shows up as Gone when its unit rereads
        // it.
        db::TxOptions o = db::TxOptions::readCommittedWait();
        o.readOnly = true;
        auto tx = datos_.BaseDatosK5Tablet().begin(o);
        for (const auto& r :
             tx->query("SELECT IDPEDIDOSVENTA, NUMERO FROM PEDIDOSVENTA WHERE XML_ENVIADO_SN = ? ORDER BY NUMERO", {0}))
            pending.emplace_back(r[0].asInt(), r[1].asInt());
        tx->commit();
    }

    OrderPass pass;
    ports_.progress.setMaximum(static_cast<int>(pending.size()));
    // One unit serves the whole pass. The Drop guard clears current_ and then unit_ on every exit,
    // including a rethrown UnitInDoubt.
    unit_ = std::make_unique<Unit>(datos_.BaseDatosKelmora5(), datos_.BaseDatosK5Tablet());
    struct Drop {
        std::unique_ptr<Unit>& u;
        std::unique_ptr<Current>& c;
        ~Drop() {
            c.reset();
            u.reset();
        }
    } drop{unit_, current_};
    int row = 0;
    for (const auto& [id, numero] : pending) {
        ++row;
        Outcome o = importOne(id, numero, row, static_cast<int>(pending.size()));
        if (o.kind == Outcome::Kind::Imported) pass.imported.push_back(std::move(o.imported));
        if (o.kind == Outcome::Kind::Pending) pass.pending.push_back(std::move(o.pending));
        ports_.progress.setPosition(row);
    }
    return pass;
}

OrderImport::Outcome OrderImport::importOne(long long id, long long numero, int row, int total) {
    Outcome out;
    // The pending entry is filled up front, so every non-Gone return carries the id and number.
    // The reason is left as the last failure's text.
    out.pending = {id, numero, ""};
    Unit& u = unit();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        ports_.progress.setLabel("Cargando PEDIDO Nº. " + std::to_string(numero) + "\r\n\r\n" +
                                 "                    Registro  Nº: " + std::to_string(row) + " de " +
                                 std::to_string(total));
        // Lets the progress display update before each attempt, whose queries may block.
        ports_.progress.pump();
        try {
            StagedSteps<bool> steps;
            steps.read = [&]() -> std::optional<bool> {
                // A fresh Current per attempt, so a retried order does not add its lines' counts
                // twice.
                current_ = std::make_unique<Current>();
                Current& c = *current_;
                c.NUMERO = numero;
                Typed h = fetchTyped(u.exchange(kOrderQuery, {id}));
                // Returning no value makes takeStaged report Gone, which is neither imported nor
                // pending.
                if (h.rows.empty()) return std::nullopt;  // taken in (or withdrawn) since the list was read
                c.header = std::move(h.rows.front());
                c.headerTypes = std::move(h.types);
                c.lines = fetchTyped(u.exchange(kLinesQuery, {id}));
                return true;
            };
            // Taking the order off the tablet's side first also keeps a second importer out.
            steps.remove = [&](bool) {
                // The XML_ENVIADO_SN condition means only a still-unsent row is deleted. Anything
                // but exactly one changed row fails the step.
                u.exchange("DELETE FROM PEDIDOSVENTA WHERE IDPEDIDOSVENTA = ? AND XML_ENVIADO_SN = 0", {id});
                return u.changed() == 1;
            };
            steps.book = [&](bool) { return bookOrder(out, id, numero); };
            const Taken taken = takeStaged(u, steps);
            if (taken == Taken::Gone) {
                out.kind = Outcome::Kind::Gone;
                return out;
            }
            // Any outcome other than Booked or Gone, such as bookOrder returning false, leaves the
            // order pending with the reason bookOrder set.
            out.kind = taken == Taken::Booked ? Outcome::Kind::Imported : Outcome::Kind::Pending;
            return out;
        } catch (const UnitInDoubt&) {
            throw;  // nothing more on this database until the recovery has ended it
        } catch (const std::exception& e) {
            // The unit is rolled back before the next attempt, which rereads the order from
            // scratch. After kAttempts failures, the last error is the order's reason.
            u.rollback();
            ErrorPedidosSN = true;
            logFailure("   Error al Insertar Pedidos de Venta: Número = " + std::to_string(numero) + " - " + e.what());
            out.pending.reason = e.what();
        }
    }
    out.kind = Outcome::Kind::Pending;
    return out;
}

bool OrderImport::bookOrder(Outcome& out, long long id, long long numero) {
    Unit& u = unit();
    Current& c = *current_;
    const db::Row& h = c.header;

    // The ERP client must be the order's: same id, same code; or the one the tablet's
    // client became when it was taken in, while that one still has the code it got.
    const std::string code = trimmedTrailingSpaces(h["CLIENTE_CODIGO"].asText());
    // CLIENTE is CLIENTE_ID under its ERP alias. The code is compared without trailing spaces,
    // since erpClientCode trims too.
    Value cliente = h["CLIENTE"];
    const std::string erpCode = erpClientCode(cliente);
    // An order is accepted only when its client id exists in the ERP with exactly the tablet's
    // code. Otherwise it needs a mapping.
    const bool ownClient = !cliente.isNull() && !code.empty() && erpCode == code;
    bool mapped = false;
    if (!ownClient) {
        out.pending.reason = clientCheckReason(h, code, erpCode);
        if (!cliente.isNull() && !code.empty()) {
            // The mapping is looked up by the tablet's id and untrimmed code together, because the
            // tablet numbers its clients on its own.
            auto m = u.exchange(
                          "SELECT ERP_ID, ERP_CODIGO FROM CLIENTES_TABLETA_ERP "
                          "WHERE TABLETA_ID = ? AND TABLETA_CODIGO = ?",
                          {cliente, h["CLIENTE_CODIGO"]})
                         .fetchAll();
            if (!m.empty()) {
                const std::string mappedCode = trimmedTrailingSpaces(m[0][1].asText());
                const std::string nowCode = erpClientCode(m[0][0]);
                // For example, tablet client "T5" with id 12 recorded as ERP 340 with code "1021":
                // if 340 still has code "1021", the order goes to 340. If it is now "1030", or
                // gone, the order stays pending with that explanation.
                mapped = nowCode == mappedCode;
                if (mapped) cliente = m[0][0];
                out.pending.reason = "el cliente " + code + " (" + h["CLIENTE"].asText() +
                                     ") de la tableta pasó al ERP como el " + mappedCode + " (" + m[0][0].asText() +
                                     "), que " + (nowCode.empty() ? "ya no está en el ERP" : "ahora es el " + nowCode);
            }
        }
        if (!mapped) return false;
    }

    // Parameters are cleared first, so nothing is left from the previous order on this reused
    // procedure. The explicit set calls after setFromRow override the header's values, PARCLIENTE
    // among them.
    auto& proc = u.procedure("PRINSERTARPEDIDOVENTA");
    proc.clear();
    proc.setFromRow(h, c.headerTypes, kOrderNotPassed);
    proc.set("PARCLIENTE", cliente);
    {
        auto& fp = u.erp("SELECT CARTERA FROM FORMASPAGO WHERE IDFORMASPAGO = ?", {h["FORMAPAGO"]});
        // A payment form with no row gives a null CARTERA.
        proc.set("PARCARTERA", fp.next() ? fp.value(0) : Value());
        fp.close();
    }
    const Value regimen = h["REGIMENIVA"];
    // Carriage and expenses VAT comes from the session's company and the order's VAT regime, not
    // from the header's percentages.
    IvaPortes iva = ObtenerIVAPortes(datos_.sesion.IdEmpresaSesion, regimen);
    proc.set("PARPORCENTAJEIVAPORTESGASTOS", iva.PORCENTAJEIVA)
        .set("PARPORCENTAJERECPORTESGASTOS", iva.PORCENTAJERECARGO)
        .set("PARFECHAALTA", db::Timestamp::now())
        .set("PARUSUARIOALTA", datos_.sesion.ParIdUsuario)
        .set("PARUSUARIOMODIFICACION", Value())
        .set("PAREMPRESA", datos_.sesion.IdEmpresaSesion)
        .set("PARDIRECCIONENVIO", zeroToNull(h["DIRECCIONENVIO"]))
        .set("PARASUNTO", Value())
        .set("PARRUTA", zeroToNull(h["RUTA"]))
        .set("PARNUMERO", Value())  // the ERP numbers it in its series
        .set("PARPRECIOSCONIVA", 0)
        .set("PARREFERENCIAPEDIDO", h["NUMERO"].asText());
    // A null commission total is passed as 0.
    if (h["IMPORTECOMISIONES"].isNull()) proc.set("PARIMPORTECOMISIONES", 0.0);
    proc.execute();
    // The id of the new ERP order, used to attach the lines and the albarán.
    const long long erpId = proc.get("PARIDPEDIDOVENTA").asInt();

    if (!CargarLINEASPEDIDOSVENTA(erpId)) {
        // No ERP order without all its lines: the order waits for the next pass.
        out.pending.reason = c.lineError;
        return false;
    }
    bool albaran = false;
    // A failed albarán does not undo the order. It is still reported imported, with the albarán
    // error.
    if (options_.GenerarAlbaranesSobrePedidosDeVenta) albaran = PasarPedidoAAlbaran(erpId, h["SERIEDOCUMENTO"]);
    out.imported = {id, numero, erpId, c.sent, c.leftOut, albaran, albaran ? "" : c.albaranError, mapped};
    return true;
}

// An empty result means either a null id or no ERP client with that id. A client whose code is
// blank also gives empty.
std::string OrderImport::erpClientCode(const Value& IdCliente) {
    if (IdCliente.isNull()) return {};
    auto& st = unit().erp("SELECT CODIGO FROM CLIENTES WHERE IDCLIENTES = ?", {IdCliente});
    std::string code = st.next() ? trimmedTrailingSpaces(st.value(0).asText()) : std::string();
    st.close();
    return code;
}

// Checks run in order: missing client id, missing code, client absent from the ERP, then a code
// mismatch. Only the first that applies is reported.
std::string OrderImport::clientCheckReason(const db::Row& h, const std::string& code, const std::string& erpCode) {
    const std::string idText = h["CLIENTE"].asText();
    if (h["CLIENTE"].isNull()) return "el pedido no lleva cliente";
    if (code.empty()) return "el pedido no lleva el código de su cliente (" + idText + ")";
    if (erpCode.empty())
        return "el cliente " + code + " (" + idText +
               ") no está en el ERP; si es nuevo de la tableta, importe antes los clientes nuevos";
    return "el cliente " + idText + " del ERP es el " + erpCode + ", no el " + code + " del pedido";
}

bool OrderImport::CargarLINEASPEDIDOSVENTA(long long IdPedido) {
    // Needs the header and lines that importOne's read step loaded.
    if (!current_) throw std::logic_error("no exchange order is current");
    Current& c = *current_;
    Unit& u = unit();
    for (const auto& line : c.lines.rows) {
        // A promoted-article line the tablet left without its flag is an ordinary line.
        const bool promoted = line["ARTICULO_PROMOCIONADO_SN"].asInt() != 0;
        // A line without a positive article, with zero ordered stock-1 quantity, or flagged as
        // promoted is skipped and counted as left out.
        if (!(line["ARTICULO"].asInt() > 0) || line["CANTIDADPEDIDASTOCK1"].asDouble() == 0 || promoted) {
            ++c.leftOut;
            continue;
        }
        // A line already in this ERP order with the same number and article is not inserted again
        // and counts as left out.
        auto& exists =
            u.erp("SELECT COUNT(*) FROM LINEASPEDIDOVENTA WHERE NUMEROLINEA = ? AND ARTICULO = ? AND PEDIDOVENTA = ?",
                  {line["NUMEROLINEA"], line["ARTICULO"], IdPedido});
        const bool already = exists.next() && exists.value(0).asInt() > 0;
        exists.close();
        if (already) {
            ++c.leftOut;
            continue;
        }
        bool inserted = false;
        // Each line is retried up to kAttempts times. Each failure is logged and kept as
        // lineError.
        for (int attempt = 1; attempt <= kAttempts && !inserted; ++attempt) {
            try {
                auto& proc = u.procedure("PRINSERTARLINEAPEDIDOVENTA");
                proc.clear();
                proc.setFromRow(line, c.lines.types, kLineNotPassed)
                    .set("PARPEDIDOVENTA", IdPedido)
                    .set("INSERTAR_ARTICULO_ASOCIADO", 1)
                    .set("PARCAUSADEVOLUCION", zeroToNull(line["CAUSADEVOLUCION"]))
                    .set("PARFORMATO", zeroToNull(line["FORMATO"]));
                proc.execute();  // a failed call is undone on its own
                inserted = true;
            } catch (const std::exception& e) {
                ErrorPedidosSN = true;
                c.lineError = e.what();
                logFailure("   Error al Insertar Lineas de Pedidos de Venta: Número = " + std::to_string(c.NUMERO) +
                           "/" + line["NUMEROLINEA"].asText() + " - " + e.what());
            }
        }
        // One line that fails every attempt stops the remaining lines and fails the order.
        if (!inserted) return false;
        ++c.sent;
    }
    return true;
}

bool OrderImport::PasarPedidoAAlbaran(long long IdPedido, const Value& IdSerie) {
    Unit& u = unit();
    // A positive fixed series from the options takes precedence over the order's own series.
    const Value serie = options_.IdSerieFijaAlbaranes > 0 ? Value(options_.IdSerieFijaAlbaranes) : IdSerie;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // A savepoint per attempt, so a failed conversion undoes only itself and keeps the booked
        // order and lines.
        u.savepoint("ALBARAN");
        try {
            auto& proc = u.procedure("PRPASOPEDIDOAALBARANVENTA");
            proc.clear();
            proc.set("ParPedidoVenta", IdPedido)
                .set("ParUSUARIO", datos_.sesion.ParIdUsuario)
                .set("PERMITIR_VENDER_SIN_STOCK", 1)  // the note is made even without stock
                .set("paridseriefija", serie);
            proc.execute();
            u.release("ALBARAN");
            return true;
        } catch (const std::exception& e) {
            u.undoTo("ALBARAN");
            ErrorPedidosSN = true;
            if (current_) current_->albaranError = e.what();
            logTitle(std::string("   Error al pasar Pedido a Albaran ... ") + e.what());
        }
    }
    return false;
}

IvaPortes OrderImport::ObtenerIVAPortes(long long IdEmpresa, const Value& IdRegimenIva) {
    // Inside an order's unit, or on its own when called alone.
    std::unique_ptr<db::Transaction> own;
    // Returns the first row's values, or an empty vector when there is no row. Inside an active
    // unit it reads through the unit; otherwise it uses one read-only transaction, opened lazily
    // and shared by both queries.
    auto first = [&](const std::string& sql, const std::vector<Value>& params) -> std::vector<Value> {
        db::Statement* st = nullptr;
        std::unique_ptr<db::Statement> mine;
        if (unit_ && unit_->active()) {
            st = &unit_->erp(sql, params);
        } else {
            if (!own) {
                db::TxOptions o = db::TxOptions::readCommittedWait();
                o.readOnly = true;
                own = datos_.BaseDatosKelmora5().begin(o);
            }
            mine = own->prepare(sql);
            mine->execute(params);
            st = mine.get();
        }
        std::vector<Value> row;
        if (st->next())
            for (std::size_t i = 0; i < st->columnCount(); ++i) row.push_back(st->value(i));
        st->close();
        return row;
    };
    auto fijo = first("SELECT TIPOIVAFIJO FROM REGIMENESIVA WHERE IDREGIMENESIVA = ?", {IdRegimenIva});
    // A regime with no row, or with a null fixed VAT type, falls back to the company's carriage
    // VAT entry. Otherwise the fixed type's percentages are used.
    auto t = fijo.empty() || fijo[0].isNull()
                 ? first(
                       "SELECT T.PORCENTAJEIVA, T.PORCENTAJERECARGO FROM EMPRESAS E "
                       "JOIN TABLAIVA T ON T.IDTABLAIVA = E.IVAPORTES WHERE E.IDEMPRESAS = ?",
                       {IdEmpresa})
                 : first("SELECT PORCENTAJEIVA, PORCENTAJERECARGO FROM TABLAIVA WHERE IDTABLAIVA = ?", {fijo[0]});
    if (own) own->commit();
    // No matching VAT row gives a default-constructed IvaPortes.
    if (t.empty()) return {};
    return {t[0], t[1]};
}

}  // namespace v5::intake
