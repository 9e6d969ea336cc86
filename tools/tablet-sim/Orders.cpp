// Orders, as the tablet writes them: header with the client's data and totals, lines through
// the exchange database's own procedure, and the order request.

#include <charconv>
#include <cmath>

#include "Internal.h"

namespace v5::tabletsim {

using db::Row;
using db::Timestamp;
using db::Value;

namespace {

// Like parseWholeNumber but for doubles. It also rejects "inf" and "nan", which std::from_chars
// would otherwise accept.
std::optional<double> parseNumber(std::string_view text) {
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Rounds to cents, halves away from zero: 12.3456 becomes 1234.56, then 1235, then 12.35.
double round2(double x) {
    return std::round(x * 100.0) / 100.0;
}

// Runs the whole query and copies only the first row out. No rows gives nullopt.
std::optional<Row> firstRow(db::Transaction& tx, std::string_view sql, const std::vector<Value>& params) {
    auto rows = tx.query(sql, params);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

constexpr const char* kClientColumns =
    "IDCLIENTES, CODIGO, NOMBRE, RAZONSOCIAL, DIRECCION, LOCALIDAD, PROVINCIA, CODIGOPOSTAL, NIF, "
    "NIF_CLAVE_IDENT_PAIS_RESI, NIF_CODIGOPAIS, NIF_NUM_IDENT_PAIS_RESI, NIF_EXTRANJERO, APLICARDTOSOBREIVA, "
    "APLICAR_RECARGO, COMISION, FORMAPAGO_ID, FORMAPAGO_CODIGO, FORMAPAGO_NOMBRE, REGIMENIVA_ID, "
    "REGIMENIVA_CODIGO, REGIMENIVA_NOMBRE, RUTA_ID, RUTA_CODIGO, RUTA_NOMBRE, TARIFA_ID, TARIFA_CODIGO, "
    "DIRECCIONENVIO_ID, FECHA_ENTREGA, CLIENTE_NUEVO_SN, BLOQUEADO_SN";

// By code first: client codes are often numbers themselves.
Row findClient(db::Transaction& tx, const std::string& client) {
    // With FIRST 1 and ORDER BY IDCLIENTES, the lowest id wins among clients sharing a code. The
    // id fallback runs only when no code matches and the text is a whole number: "123" first tries
    // CODIGO '123', then IDCLIENTES 123.
    const std::string select = std::string("SELECT FIRST 1 ") + kClientColumns + " FROM CLIENTES ";
    if (auto r = firstRow(tx, select + "WHERE CODIGO = ? ORDER BY IDCLIENTES", {client})) return *r;
    if (auto id = detail::parseWholeNumber(client))
        if (auto r = firstRow(tx, select + "WHERE IDCLIENTES = ?", {*id})) return *r;
    throw InputError("el cliente '" + client + "' no está en la base de datos de intercambio");
}

// As with clients, the lowest IDARTICULOS wins among duplicate codes.
Row findArticle(db::Transaction& tx, const std::string& code) {
    auto r = firstRow(tx,
                      "SELECT FIRST 1 IDARTICULOS, CODIGO, NOMBRE, IVA_ID, IVA_CODIGO, IVA_NOMBRE, IVA_PORCENTAJE, "
                      "IVA_PORCENTAJE_REC, UNIDADESCAJA, LARGO, ANCHO, ALTO, UNIDADES, TIPODIMENSIONARTICULO "
                      "FROM ARTICULOS WHERE CODIGO = ? ORDER BY IDARTICULOS",
                      {code});
    if (!r) throw InputError("el artículo '" + code + "' no está en la base de datos de intercambio");
    return *r;
}

// A unit price and its discount as a percentage.
struct Price {
    double price = 0;
    double discount = 0;
};

// Each tariff row holds one quantity band; a row whose band holds the quantity wins, else
// the lowest band (after a load only one band per article and tariff is left).
std::optional<Price> bestPrice(const std::vector<Row>& rows, double quantity, const Timestamp& date) {
    // Rows arrive ordered by DESDE. The first row is the starting choice and is replaced only by
    // the first in-band row. With bands [1,9] and [10,99], a quantity of 12 picks the second band,
    // while 500 keeps the first.
    const Row* best = nullptr;
    for (const auto& r : rows) {
        const bool inBand = r["DESDE"].asDouble() <= quantity && quantity <= r["HASTA"].asDouble();
        if (!best) best = &r;
        const bool bestInBand = (*best)["DESDE"].asDouble() <= quantity && quantity <= (*best)["HASTA"].asDouble();
        if (inBand && !bestInBand) best = &r;
    }
    if (!best) return std::nullopt;
    const Row& r = *best;
    Price p{r["PVP"].asDouble(), r["DESCUENTO"].asDouble()};
    // The offer price replaces PVP only when it is positive and the order date lies between both
    // offer dates, compared by date only and inclusively. The band's discount is kept.
    const bool offer = r["PVP_OFERTA"].asDouble() > 0 && !r["FECHA_INICIO_OFERTA"].isNull() &&
                       !r["FECHA_FIN_OFERTA"].isNull() &&
                       r["FECHA_INICIO_OFERTA"].asTimestamp().dateOnly() <= date.dateOnly() &&
                       date.dateOnly() <= r["FECHA_FIN_OFERTA"].asTimestamp().dateOnly();
    if (offer) p.price = r["PVP_OFERTA"].asDouble();
    return p;
}

// The client's own price first, then the client's tariff.
Price priceFor(db::Transaction& tx, const Row& client, const Row& article, double quantity, const Timestamp& date) {
    // The prefix ends in AND so each query below appends its own condition.
    constexpr const char* columns =
        "SELECT DESDE, HASTA, PVP, DESCUENTO, PVP_OFERTA, FECHA_INICIO_OFERTA, FECHA_FIN_OFERTA "
        "FROM TARIFASARTICULOS WHERE ARTICULO_ID = ? AND ";
    const Value articleId = article["IDARTICULOS"];
    // bestPrice returns nullopt only for an empty list. So any client-specific row at all wins,
    // even one whose band does not hold the quantity. Only a client with no rows for the article
    // falls back to tariff rows that belong to no client.
    if (auto p = bestPrice(tx.query(std::string(columns) + "CLIENTE_ID = ? ORDER BY DESDE, IDTARIFASARTICULOS",
                                    {articleId, client["IDCLIENTES"]}),
                           quantity, date))
        return *p;
    if (auto p = bestPrice(tx.query(std::string(columns) + "TARIFA_ID = ? AND COALESCE(CLIENTE_ID, 0) = 0 "
                                                           "ORDER BY DESDE, IDTARIFASARTICULOS",
                                    {articleId, client["TARIFA_ID"]}),
                           quantity, date))
        return *p;
    // With no price in either place the order cannot be priced, and the message points to giving
    // the price on the line.
    throw InputError("el artículo '" + article["CODIGO"].asText() + "' no tiene precio en la tarifa '" +
                     client["TARIFA_CODIGO"].asText() + "' del cliente; indique el precio: ARTÍCULO:CANTIDAD:PRECIO");
}

struct Line {
    Row article;
    double quantity = 0;
    Price price;
    // Amounts, worked out as the tablet shows them; the ERP recalculates its own.
    double gross = 0, discountAmount = 0, base = 0, vat = 0, surcharge = 0, commission = 0;
};

Line makeLine(db::Transaction& tx, const Row& client, const OrderLineInput& input, const Timestamp& date) {
    // An explicit price is used as given with a zero discount, and the tariff lookup is skipped.
    Line l{findArticle(tx, input.article), input.quantity, {}};
    l.price = input.price ? Price{*input.price, 0} : priceFor(tx, client, l.article, input.quantity, date);
    const bool surcharge = client["APLICAR_RECARGO"].asInt() == 1;
    // Each line is rounded on its own. For quantity 3 at 2.50 with 10% discount, 21% VAT, 5.2%
    // surcharge and 4% commission: gross 7.50, discount 0.75, base 6.75, VAT 1.42, surcharge 0.35,
    // commission 0.27.
    l.gross = round2(l.quantity * l.price.price);
    l.discountAmount = round2(l.gross * l.price.discount / 100.0);
    l.base = round2(l.gross - l.discountAmount);
    l.vat = round2(l.base * l.article["IVA_PORCENTAJE"].asDouble() / 100.0);
    l.surcharge = surcharge ? round2(l.base * l.article["IVA_PORCENTAJE_REC"].asDouble() / 100.0) : 0.0;
    l.commission = round2(l.base * client["COMISION"].asDouble() / 100.0);
    return l;
}

// Without a code this takes the first non-internal series by id. That may be none, in which case
// the header's series columns become null. A code that is given but unknown is an InputError.
std::optional<Row> findSeries(db::Transaction& tx, const std::optional<std::string>& code) {
    constexpr const char* select = "SELECT FIRST 1 IDSERIESDOCUMENTOS, CODIGO, NOMBRE, CONTADOR FROM SERIESDOCUMENTOS ";
    if (!code)
        return firstRow(tx, std::string(select) + "WHERE COALESCE(DOCUMENTOINTERNO, 0) = 0 ORDER BY IDSERIESDOCUMENTOS",
                        {});
    if (auto r = firstRow(tx, std::string(select) + "WHERE CODIGO = ? ORDER BY IDSERIESDOCUMENTOS", {*code})) return r;
    throw InputError("la serie '" + *code + "' no está en la base de datos de intercambio");
}

// Every line needs a warehouse; a pre-sale tablet takes the company's, not a truck's.
Row findWarehouse(db::Transaction& tx, const std::optional<std::string>& code) {
    constexpr const char* select = "SELECT FIRST 1 IDALMACENES, CODIGO, NOMBRE FROM ALMACENES ";
    if (code) {
        if (auto r = firstRow(tx, std::string(select) + "WHERE CODIGO = ? ORDER BY IDALMACENES", {*code})) return *r;
        throw InputError("el almacén '" + *code + "' no está en la base de datos de intercambio");
    }
    // Ordering by the truck flag puts warehouses whose flag is 0 or null first, lowest id among
    // them. If every warehouse is a truck, one is still chosen.
    if (auto r = firstRow(tx, std::string(select) + "ORDER BY COALESCE(ALMACEN_REPARTO_CAMION, 0), IDALMACENES", {}))
        return *r;
    throw InputError("la base de datos de intercambio no tiene almacenes: cargue antes los datos maestros");
}

std::int64_t nextNumber(db::Transaction& tx, const std::optional<Row>& series) {
    // Takes the higher of the highest pending order number and the series counter: 41 pending and
    // counter 57 give 58. With no series the counter counts as 0.
    const auto pending = tx.scalar("SELECT MAX(NUMERO) FROM PEDIDOSVENTA").asInt();
    const auto counter = series ? (*series)["CONTADOR"].asInt() : 0;
    return std::max(pending, counter) + 1;
}

}  // namespace

// Splits at every colon. "A1:2" has two parts, "A1:2:1.5" has three, and "A1:2:" has three with an
// empty price, which parseNumber refuses.
OrderLineInput parseOrderLine(std::string_view text) {
    auto fail = [&](const char* why) {
        return UsageError("línea '" + std::string(text) + "' no válida (" + why + "): ARTÍCULO:CANTIDAD[:PRECIO]");
    };
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto colon = text.find(':', start);
        // At the last part colon is npos, so substr takes the rest of the text.
        parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) throw fail("faltan o sobran partes");
    if (parts[0].empty()) throw fail("falta el artículo");
    OrderLineInput line;
    line.article = std::string(parts[0]);
    auto quantity = parseNumber(parts[1]);
    // The quantity must be above 0, while the price below may be 0.
    if (!quantity || *quantity <= 0) throw fail("la cantidad ha de ser un número mayor que 0");
    line.quantity = *quantity;
    if (parts.size() == 3) {
        auto price = parseNumber(parts[2]);
        if (!price || *price < 0) throw fail("el precio ha de ser un número no negativo");
        line.price = *price;
    }
    return line;
}

OrderResult writeOrder(db::Transaction& tx, const OrderInput& input) {
    // The lines are checked again because an OrderInput can be built without parseOrderLine.
    // Writing !(quantity > 0) also refuses NaN.
    if (input.lines.empty()) throw UsageError("un pedido necesita al menos una línea");
    for (const auto& l : input.lines)
        if (l.article.empty() || !(l.quantity > 0) || (l.price && *l.price < 0))
            throw UsageError("línea no válida para el artículo '" + l.article + "'");

    // Everything is looked up before the first write.
    const Timestamp date = input.date.value_or(Timestamp::now());
    const Row client = findClient(tx, input.client);
    // A client without a tariff is refused even when every line carries its own price.
    if (client["TARIFA_ID"].isNull())
        throw InputError("el cliente '" + client["CODIGO"].asText() + "' no tiene tarifa");
    std::vector<Line> lines;
    // Lines are priced before any insert, so an unknown article or a missing price aborts with
    // nothing written.
    for (const auto& l : input.lines) lines.push_back(makeLine(tx, client, l, date));
    const auto series = findSeries(tx, input.series);
    const Row warehouse = findWarehouse(tx, input.warehouse);
    // The company is optional. With no EMPRESAS row, companyValue leaves the header's company and
    // currency columns null.
    const auto company = firstRow(tx,
                                  "SELECT FIRST 1 IDEMPRESAS, CODIGO, NOMBRE, MONEDAEMPRESA_ID, MONEDAEMPRESA_CODIGO, "
                                  "MONEDAEMPRESA_NOMBRE FROM EMPRESAS ORDER BY IDEMPRESAS",
                                  {});
    const std::int64_t number = input.number.value_or(nextNumber(tx, series));
    // The number must not already be used by an order still in PEDIDOSVENTA, whether it was given
    // or computed.
    if (!tx.scalar("SELECT FIRST 1 IDPEDIDOSVENTA FROM PEDIDOSVENTA WHERE NUMERO = ?", {number}).isNull())
        throw InputError("ya hay un pedido pendiente con el número " + std::to_string(number));
    // The explicit delivery date wins, else the client's FECHA_ENTREGA, which may be null. The
    // same value goes to every line.
    const Value delivery = input.delivery ? Value(*input.delivery) : client["FECHA_ENTREGA"];

    OrderResult result;
    result.number = number;
    // Warnings are only collected; they never stop the write.
    if (client["CLIENTE_NUEVO_SN"].asInt() == 1)
        result.warnings.push_back("el cliente '" + client["CODIGO"].asText() +
                                  "' es nuevo de la tableta: su IDCLIENTES no es un cliente del ERP");
    if (client["BLOQUEADO_SN"].asInt() == 1)
        result.warnings.push_back("el cliente '" + client["CODIGO"].asText() + "' está bloqueado");

    // Header totals are sums of the already rounded line amounts, rounded again in the header to
    // clear float drift. For the single line traced in makeLine, IMPORTEPEDIDO is 6.75 + 1.42 +
    // 0.35 = 8.52.
    double gross = 0, discounts = 0, base = 0, vat = 0, surcharge = 0, commission = 0;
    for (const auto& l : lines) {
        gross += l.gross;
        discounts += l.discountAmount;
        base += l.base;
        vat += l.vat;
        surcharge += l.surcharge;
        commission += l.commission;
    }
    auto companyValue = [&](const char* column) { return company ? (*company)[column] : Value(); };
    auto seriesValue = [&](const char* column) { return series ? (*series)[column] : Value(); };

    // The currency is the company's: the tablet sells in it at rate 1.
    const std::vector<std::pair<const char*, Value>> header = {
        {"NUMERO", number},
        {"FECHAPEDIDO", date},
        {"FECHAENTREGA", delivery},
        {"NOMBRECLIENTE", client["NOMBRE"]},
        {"RAZONSOCIALCLIENTE", client["RAZONSOCIAL"]},
        {"DOMICILIOCLIENTE",
         client["DIRECCION"].isNull() ? Value() : Value(detail::truncateChars(client["DIRECCION"].asText(), 50))},
        {"LOCALIDADCLIENTE", client["LOCALIDAD"]},
        {"PROVINCIACLIENTE", client["PROVINCIA"]},
        {"CODIGOPOSTALCLIENTE", client["CODIGOPOSTAL"]},
        {"NIFCLIENTE", client["NIF"]},
        {"ESTADO", "P"},
        {"CAMBIODIVISA", 1.0},
        {"PORTES", 0.0},
        {"GASTOS", 0.0},
        {"IMPORTEENTREGADOINICIAL", 0.0},
        {"PORCENTAJEFINANCIACION", 0.0},
        {"IMPORTEFINANCIACION", 0.0},
        {"PORCENTAJEIVAPORTESGASTOS", 0.0},
        {"PORCENTAJERECARGOPORTESGA", 0.0},
        {"TIPODESCUENTOPP", "P"},
        {"IMPORTEDESCUENTOPP", 0.0},
        {"PORCENTAJEDESCUENTOPP", 0.0},
        {"TIPODESCUENTOCOMERCIAL", "P"},
        {"IMPORTEDESCUENTOCOMERCIAL", 0.0},
        {"PORCENTAJEDESCUENTOCOMER", 0.0},
        {"IMPORTEDESCUENTOLINEAS", round2(discounts)},
        {"IMPORTEDESCUENTOS", round2(discounts)},
        {"IMPORTEGASTOS", 0.0},
        {"IMPORTECOMISIONES", round2(commission)},
        {"IMPORTEBRUTO", round2(gross)},
        {"BASEIMPONIBLE", round2(base)},
        {"IMPORTEIVA", round2(vat)},
        {"IMPORTERECARGO", round2(surcharge)},
        {"IMPORTEPEDIDO", round2(base + vat + surcharge)},
        {"PRECIOSCONIVA", 0},
        {"APLICARIVASN", 1},
        {"APLICARRECARGOSN", client["APLICAR_RECARGO"].asInt() == 1 ? 1 : 0},
        {"APLICARDTOSOBREIVA", client["APLICARDTOSOBREIVA"].asInt() == 1 ? 1 : 0},
        {"APLICARFINCSOBREIVA", 0},
        {"EMPRESA_ID", companyValue("IDEMPRESAS")},
        {"EMPRESA_CODIGO", companyValue("CODIGO")},
        {"EMPRESA_NOMBRE", companyValue("NOMBRE")},
        {"SERIEDOCUMENTO_ID", seriesValue("IDSERIESDOCUMENTOS")},
        {"SERIEDOCUMENTO_CODIGO", seriesValue("CODIGO")},
        {"SERIEDOCUMENTO_NOMBRE", seriesValue("NOMBRE")},
        {"FORMAPAGO_ID", client["FORMAPAGO_ID"]},
        {"FORMAPAGO_CODIGO", client["FORMAPAGO_CODIGO"]},
        {"FORMAPAGO_NOMBRE", client["FORMAPAGO_NOMBRE"]},
        {"ALMACEN_ID", warehouse["IDALMACENES"]},
        {"ALMACEN_CODIGO", warehouse["CODIGO"]},
        {"ALMACEN_NOMBRE", warehouse["NOMBRE"]},
        {"CLIENTE_ID", client["IDCLIENTES"]},
        {"CLIENTE_CODIGO", client["CODIGO"]},
        {"CLIENTE_NOMBRE", client["NOMBRE"]},
        {"DIVISA_ID", companyValue("MONEDAEMPRESA_ID")},
        {"DIVISA_CODIGO", companyValue("MONEDAEMPRESA_CODIGO")},
        {"DIVISA_NOMBRE", companyValue("MONEDAEMPRESA_NOMBRE")},
        {"MONEDAEMPRESA_ID", companyValue("MONEDAEMPRESA_ID")},
        {"MONEDAEMPRESA_CODIGO", companyValue("MONEDAEMPRESA_CODIGO")},
        {"MONEDAEMPRESA_NOMBRE", companyValue("MONEDAEMPRESA_NOMBRE")},
        {"REGIMENIVA_ID", client["REGIMENIVA_ID"]},
        {"REGIMENIVA_CODIGO", client["REGIMENIVA_CODIGO"]},
        {"REGIMENIVA_NOMBRE", client["REGIMENIVA_NOMBRE"]},
        {"RUTA_ID", client["RUTA_ID"]},
        {"RUTA_CODIGO", client["RUTA_CODIGO"]},
        {"RUTA_NOMBRE", client["RUTA_NOMBRE"]},
        {"DIRECCIONENVIO_ID", client["DIRECCIONENVIO_ID"]},
        {"XML_ENVIADO_SN", 0},
        {"NIF_CLAVE_IDENT_PAIS_RESI", client["NIF_CLAVE_IDENT_PAIS_RESI"]},
        {"NIF_CODIGOPAIS", client["NIF_CODIGOPAIS"]},
        {"NIF_NUM_IDENT_PAIS_RESI", client["NIF_NUM_IDENT_PAIS_RESI"]},
        {"NIF_EXTRANJERO", client["NIF_EXTRANJERO"].asInt() == 1 ? 1 : 0},
    };
    // Column names and placeholders are built in the same order as the values. Names come only
    // from the fixed list above, while values go through parameters. RETURNING gives back the
    // generated order id.
    std::string names, marks;
    std::vector<Value> values;
    for (const auto& [column, value] : header) {
        names += (names.empty() ? "" : ", ") + std::string(column);
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(value);
    }
    result.orderId =
        tx.scalar("INSERT INTO PEDIDOSVENTA (" + names + ") VALUES (" + marks + ") RETURNING IDPEDIDOSVENTA", values)
            .asInt();

    // The procedure numbers the lines and gives them the client's tariff.
    db::StoredProcedure insertLine(tx, "PRINSERTARLINEAPEDIDOVENTA");
    // The one StoredProcedure object is reused for every line. clear() runs before each line so
    // that no parameter carries over from the previous one.
    for (const auto& l : lines) {
        const Row& a = l.article;
        const double unitsPerBox = a["UNIDADESCAJA"].asDouble();
        // With 26 units at 12 per box: 2 full boxes, 3 packages (rounded up) and 2 loose units.
        // With no units per box, there are 0 boxes and 0 packages, and the whole quantity is
        // loose.
        const double boxes = unitsPerBox > 0 ? std::floor(l.quantity / unitsPerBox) : 0.0;
        insertLine.clear();
        insertLine.set("PARPEDIDOVENTA_ID", result.orderId)
            .set("PARNOMBREARTICULO", a["NOMBRE"])
            .set("PARCANTIDADPEDIDASTOCK1", l.quantity)
            .set("PARCANTIDADPEDIDASTOCK2", 0.0)
            .set("PARCANTIDADSERVIDASTOCK1", 0.0)
            .set("PARCANTIDADSERVIDASTOCK2", 0.0)
            .set("PARPRECIO", l.price.price)
            .set("PARPRECIODIVISA", l.price.price)
            .set("PARPRECIO_MAS_IVA", l.price.price * (1.0 + a["IVA_PORCENTAJE"].asDouble() / 100.0))
            .set("PARPORCENTAJEIVA", a["IVA_PORCENTAJE"])
            .set("PARPORCENTAJERECARGO", client["APLICAR_RECARGO"].asInt() == 1 ? a["IVA_PORCENTAJE_REC"] : Value(0.0))
            .set("PARDESCUENTO1", l.price.discount)
            .set("PARDESCUENTO2", 0.0)
            .set("PARDESCUENTO3", 0.0)
            .set("PARPORCENTAJEDESCUENTOS", l.price.discount)
            .set("PARIMPORTEDESCUENTOS", l.discountAmount)
            .set("PARIMPORTEIVA", l.vat)
            .set("PARIMPORTERECARGO", l.surcharge)
            .set("PARIMPORTEBRUTO", l.gross)
            .set("PARBASEIMPONIBLE", l.base)
            .set("PARIMPORTELINEA", l.base)
            .set("PARBASECOMISION", l.base)
            .set("PARIMPORTECOMISIONES", l.commission)
            .set("PARCANTIDADCAJAS", boxes)
            .set("PARUNIDADESCAJA", unitsPerBox)
            .set("PARNUMEROBULTOS", unitsPerBox > 0 ? std::ceil(l.quantity / unitsPerBox) : 0.0)
            .set("PARUNIDADESSUELTAS", l.quantity - boxes * unitsPerBox)
            .set("PARESTADO", "A")
            .set("PARPRECIOMEDIOCOSTE", 0.0)
            .set("PARARTICULO_ID", a["IDARTICULOS"])
            .set("PARARTICULO_CODIGO", a["CODIGO"])
            .set("PARARTICULO_NOMBRE", a["NOMBRE"])
            .set("PARIVA_ID", a["IVA_ID"])
            .set("PARIVA_CODIGO", a["IVA_CODIGO"])
            .set("PARIVA_NOMBRE", a["IVA_NOMBRE"])
            .set("PARIVA_PORCENTAJE", a["IVA_PORCENTAJE"])
            .set("PARALMACEN_ID", warehouse["IDALMACENES"])
            .set("PARALMACEN_CODIGO", warehouse["CODIGO"])
            .set("PARALMACEN_NOMBRE", warehouse["NOMBRE"])
            .set("PARLARGO", a["LARGO"])
            .set("PARANCHO", a["ANCHO"])
            .set("PARALTO", a["ALTO"])
            .set("PARUNIDADES", a["UNIDADES"])
            .set("PARTIPODIMENSIONARTICULO",
                 a["TIPODIMENSIONARTICULO"].isNull() ? Value("A") : a["TIPODIMENSIONARTICULO"])
            .set("PARFECHAENTREGA", delivery)
            .set("PARALBARANARLINEASN", 1)
            // The server sends only lines whose flag is 0: null would leave the line out.
            .set("PARARTICULO_PROMOCIONADO_SN", 0);
        insertLine.execute();
        // After execute, the output parameter holds the id of the line just inserted.
        result.lineIds.push_back(insertLine.get("PARIDLINEAPEDIDOVENTA").asInt());
    }

    // One request per order: its number is the code, so it never meets another pending one.
    result.requestId = leaveRequest(tx, {"R", "PE", std::to_string(number), 0, std::nullopt, date}).id;
    // The request is written in the same transaction, after the lines, so the order and its PE
    // request are committed together.
    return result;
}

// Opens its own transaction and commits it once the order is written. The client subcommand calls
// the Transaction overload instead, so that its order shares the client's transaction.
OrderResult writeOrder(db::Connection& conn, const OrderInput& input) {
    return detail::inOneTransaction(conn, [&](db::Transaction& tx) { return writeOrder(tx, input); });
}

}  // namespace v5::tabletsim
