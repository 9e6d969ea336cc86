/*
 * Seeds the exchange database with a small fixed data set when the object is built, and counts a
 * table's rows on request. The constructor runs every insert in one transaction and commits only
 * after the last one, so tests start with all rows present together. count then opens its own
 * transaction and reads COUNT(*) back as an integer. Both work through conn(), the connection
 * supplied by the ExchangeFirebird base.
 */
#include "TabletExchange.h"

namespace v5::test {

// Articles 12 and 13 leave UNIDADESCAJA unset, and article 13 has no TARIFASARTICULOS row, so a
// price lookup for it in tariff 3 finds nothing. Generic tariff rows carry CLIENTE_ID 0. Only the
// beer row for client 50 names a client, at 0.65 against the tariff's 0.80. Water costs 0.50 in
// the band from 1 to 11 and 0.45 with a discount of 5 in the band starting at 12.
TabletExchange::TabletExchange() {
    // One transaction covers every insert below, and the commit after the loop is the only point
    // at which these rows become visible to the transactions that count opens.
    auto tx = conn().begin();
    // Each string is executed in the listed order. The ids set here are the ones later rows and
    // tests refer to: tariff 3, route 7, articles 10 to 13 and clients 50, 60, 70 and 80. The
    // series counters start at 900 for the internal series and 40 for pre-sale.
    for (const char* sql : {
             "INSERT INTO EMPRESAS (IDEMPRESAS, CODIGO, NOMBRE, MONEDAEMPRESA_ID, MONEDAEMPRESA_CODIGO, "
             "MONEDAEMPRESA_NOMBRE) VALUES (1, 'E1', 'Distribuciones Norte', 2, 'EUR', 'Euro')",
             "INSERT INTO ALMACENES (IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION) VALUES (1, 'CAM1', 'Camion "
             "1', 1)",
             "INSERT INTO ALMACENES (IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION) VALUES (2, 'CEN', 'Central', "
             "0)",
             "INSERT INTO SERIESDOCUMENTOS (IDSERIESDOCUMENTOS, CODIGO, NOMBRE, CONTADOR, DOCUMENTOINTERNO) "
             "VALUES (1, 'INT', 'Interna', 900, 1)",
             "INSERT INTO SERIESDOCUMENTOS (IDSERIESDOCUMENTOS, CODIGO, NOMBRE, CONTADOR, DOCUMENTOINTERNO) "
             "VALUES (2, 'PV', 'Preventa', 40, 0)",
             "INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE) VALUES (3, 'T3', 'Hosteleria')",
             "INSERT INTO RUTAS (IDRUTAS, CODIGO, NOMBRE, TIPORUTA) VALUES (7, 'R7', 'Centro', 'P')",
             "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, AFECTASTOCK, GRUPOEMPRESAS, IVA_ID, IVA_CODIGO, "
             "IVA_NOMBRE, IVA_PORCENTAJE, IVA_PORCENTAJE_REC, UNIDADESCAJA) "
             "VALUES (10, 'AGUA15', 'Agua 1,5 l', 1, 1, 1, 'R', 'Reducido', 10.0, 1.4, 6)",
             "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, AFECTASTOCK, GRUPOEMPRESAS, IVA_ID, IVA_CODIGO, "
             "IVA_NOMBRE, IVA_PORCENTAJE, IVA_PORCENTAJE_REC, UNIDADESCAJA) "
             "VALUES (11, 'CERV33', 'Cerveza 33 cl', 1, 1, 2, 'G', 'General', 21.0, 5.2, 24)",
             "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, AFECTASTOCK, GRUPOEMPRESAS, IVA_ID, IVA_CODIGO, "
             "IVA_NOMBRE, IVA_PORCENTAJE, IVA_PORCENTAJE_REC) "
             "VALUES (12, 'ZUMO', 'Zumo naranja', 1, 1, 2, 'G', 'General', 21.0, 5.2)",
             "INSERT INTO ARTICULOS (IDARTICULOS, CODIGO, NOMBRE, AFECTASTOCK, GRUPOEMPRESAS, IVA_ID, IVA_CODIGO, "
             "IVA_NOMBRE, IVA_PORCENTAJE, IVA_PORCENTAJE_REC) "
             "VALUES (13, 'VINO75', 'Vino tinto', 1, 1, 2, 'G', 'General', 21.0, 5.2)",
             // Water in two bands, the second with a discount; juice on offer in May; beer
             // at the client's own price, below the tariff's.
             "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE, ARTICULO_ID, ARTICULO_CODIGO, "
             "ARTICULO_NOMBRE, CLIENTE_ID, DESDE, HASTA, PVP, DESCUENTO) "
             "VALUES (3, 'T3', 'Hosteleria', 10, 'AGUA15', 'Agua 1,5 l', 0, 1, 11, 0.50, 0)",
             "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE, ARTICULO_ID, ARTICULO_CODIGO, "
             "ARTICULO_NOMBRE, CLIENTE_ID, DESDE, HASTA, PVP, DESCUENTO) "
             "VALUES (3, 'T3', 'Hosteleria', 10, 'AGUA15', 'Agua 1,5 l', 0, 12, 9999999, 0.45, 5)",
             "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE, ARTICULO_ID, ARTICULO_CODIGO, "
             "ARTICULO_NOMBRE, CLIENTE_ID, DESDE, HASTA, PVP, DESCUENTO) "
             "VALUES (3, 'T3', 'Hosteleria', 11, 'CERV33', 'Cerveza 33 cl', 0, 1, 9999999, 0.80, 0)",
             "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE, ARTICULO_ID, ARTICULO_CODIGO, "
             "ARTICULO_NOMBRE, CLIENTE_ID, CLIENTE_CODIGO, DESDE, HASTA, PVP, DESCUENTO) "
             "VALUES (3, 'T3', 'Hosteleria', 11, 'CERV33', 'Cerveza 33 cl', 50, 'C50', 1, 9999999, 0.65, 0)",
             "INSERT INTO TARIFASARTICULOS (TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE, ARTICULO_ID, ARTICULO_CODIGO, "
             "ARTICULO_NOMBRE, CLIENTE_ID, DESDE, HASTA, PVP, DESCUENTO, PVP_OFERTA, FECHA_INICIO_OFERTA, "
             "FECHA_FIN_OFERTA) VALUES (3, 'T3', 'Hosteleria', 12, 'ZUMO', 'Zumo naranja', 0, 1, 9999999, 1.20, 0, "
             "1.00, '2024-05-01', '2024-05-31')",
             // The address is longer than an order's client address column.
             "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, RAZONSOCIAL, DIRECCION, LOCALIDAD, PROVINCIA, "
             "CODIGOPOSTAL, NIF, TARIFA_ID, TARIFA_CODIGO, TARIFA_NOMBRE, FORMAPAGO_ID, FORMAPAGO_CODIGO, "
             "FORMAPAGO_NOMBRE, REGIMENIVA_ID, REGIMENIVA_CODIGO, REGIMENIVA_NOMBRE, RUTA_ID, RUTA_CODIGO, "
             "RUTA_NOMBRE, APLICAR_RECARGO, COMISION, FECHA_ENTREGA) VALUES (50, 'C50', 'Bar Pepe', "
             "'Pepe e Hijos SL', 'Calle Mayor 12, esquina con la Plaza del Ayuntamiento, bajo', 'Burgos', "
             "'Burgos', '09001', 'B09000001', 3, 'T3', 'Hosteleria', 4, 'CO', 'Contado', 1, 'G', 'General', 7, "
             "'R7', 'Centro', 1, 2.0, '2024-05-03')",
             // A code that is another client's id.
             "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA_ID, TARIFA_CODIGO) "
             "VALUES (60, '50', 'Cafe Sol', 3, 'T3')",
             "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE) VALUES (70, 'C70', 'Sin tarifa')",
             "INSERT INTO CLIENTES (IDCLIENTES, CODIGO, NOMBRE, TARIFA_ID, TARIFA_CODIGO) "
             "VALUES (80, 'C80', 'Kiosco Luz', 3, 'T3')",
             "INSERT INTO CLIENTES_RUTAS (CLIENTE_ID, CLIENTE_CODIGO, RUTA_ID, RUTA_CODIGO, LUNES) "
             "VALUES (50, 'C50', 7, 'R7', 1)",
         })
        tx->execute(sql);
    // Reached only if every execute returned. Client 70 has no tariff, client 80 uses tariff 3
    // with no prices of its own, and only client 50 has a CLIENTES_RUTAS row, on route 7 with
    // LUNES set.
    tx->commit();
}

// Precondition: table is appended straight into the SQL text, so it must be a bare table name such
// as CLIENTES. Each call opens its own transaction and sees what the constructor committed. An
// empty table gives 0.
std::int64_t TabletExchange::count(const std::string& table) {
    auto tx = conn().begin();
    return tx->scalar("SELECT COUNT(*) FROM " + table).asInt();
}

}  // namespace v5::test
