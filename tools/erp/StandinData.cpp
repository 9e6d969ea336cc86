/*
 * Fills an ERP database with a deterministic data set whose size is chosen by name. It writes
 * masters, the catalogue with tariffs, clients with routes and conditions, promotions, a history
 * of delivery notes with invoices and collections, a few pending orders and the counters.
 * generateStandinData checks the size and runs a Generator, whose steps share one transaction and
 * a list of BulkInsert buffers. Later steps read what earlier ones stored in member vectors and
 * maps, such as articles, tariff prices and client baskets. All randomness comes from one seeded
 * Rng drawn in a fixed order, so the same options reproduce the same rows, and any added or
 * reordered draw changes everything generated after it.
 */
#include "StandinData.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>

#include "BulkInsert.h"
#include "StandinNames.h"
#include "loaders/clients/ErpClientColumns.h"

namespace v5::erp {

using db::Timestamp;
using db::Value;

// Known sizes by name, or nullopt for any other name. Fields not set here keep the StandinSize
// defaults. bench-large doubles the articles and clients of bench and adds two route slots for the
// one agent and two agenda notes per client.
std::optional<StandinSize> standinSize(std::string_view name) {
    if (name == "demo") {
        StandinSize s;
        s.name = "demo";
        s.articles = 300;
        s.clients = 240;
        s.historyDays = 180;
        return s;
    }
    if (name == "bench" || name == "bench-large") {
        const int factor = name == "bench" ? 1 : 2;
        StandinSize s;
        s.name = std::string(name);
        s.articles = 20000 * factor;
        s.clients = 3000 * factor;
        s.contactsPerClient = 2;
        s.addressesPerClient = 2;
        s.notesPerClient = 5;
        s.linesPerNote = 10;
        s.specialPricesPerClient = 3;
        s.historyDays = 60;
        s.oneAgent = true;
        if (factor == 2) {
            // A route slot the size of a large distributor's: 3,000 clients.
            s.oneAgentRoutes = 2;
            s.agendaNotesPerClient = 2;
        }
        return s;
    }
    return std::nullopt;
}

// The names standinSize() accepts.
std::vector<std::string> standinSizeNames() {
    return {"demo", "bench", "bench-large"};
}

// Table, id column and generator for each table whose ids the generator writes itself. counters()
// raises each generator to its table's largest id, so later inserts through the generators do not
// reuse those ids. Names are spelled out because some do not follow the pattern; AGENDA_NOTAS uses
// IDNOTA.
const std::vector<IdTable>& standinIdTables() {
    static const std::vector<IdTable> tables = {
        {"GRUPOSEMPRESAS", "IDGRUPOSEMPRESAS", "GENIDGRUPOSEMPRESAS"},
        {"MONEDAS", "IDMONEDAS", "GENIDMONEDAS"},
        {"TABLAIVA", "IDTABLAIVA", "GENIDTABLAIVA"},
        {"EMPRESAS", "IDEMPRESAS", "GENIDEMPRESAS"},
        {"REGIMENESIVA", "IDREGIMENESIVA", "GENIDREGIMENESIVA"},
        {"CARTERAS", "IDCARTERAS", "GENIDCARTERAS"},
        {"FORMASPAGO", "IDFORMASPAGO", "GENIDFORMASPAGO"},
        {"ZONAS", "IDZONAS", "GENIDZONAS"},
        {"TIPOSCLIENTES", "IDTIPOSCLIENTES", "GENIDTIPOSCLIENTES"},
        {"GRUPOSCLIENTES", "IDGRUPOSCLIENTES", "GENIDGRUPOSCLIENTES"},
        {"RADIALES", "IDRADIALES", "GENIDRADIALES"},
        {"ASUNTOS", "IDASUNTOS", "GENIDASUNTOS"},
        {"BANCOS", "IDBANCOS", "GENIDBANCOS"},
        {"REMESAS", "IDREMESAS", "GENIDREMESAS"},
        {"AGENCIASTRANSPORTE", "IDAGENCIASTRANSPORTE", "GENIDAGENCIASTRANSPORTE"},
        {"USUARIOS", "IDUSUARIOS", "GENIDUSUARIOS"},
        {"PREFERENCIASUSUARIOS", "IDPREFERENCIASUSUARIOS", "GENIDPREFERENCIASUSUARIOS"},
        {"AGENTESVENTA", "IDAGENTESVENTA", "GENIDAGENTESVENTA"},
        {"RUTAS", "IDRUTAS", "GENIDRUTAS"},
        {"ALMACENES", "IDALMACENES", "GENIDALMACENES"},
        {"SERIESDOCUMENTOS", "IDSERIESDOCUMENTOS", "GENIDSERIESDOCUMENTOS"},
        {"TARIFAS", "IDTARIFAS", "GENIDTARIFAS"},
        {"FAMILIASARTICULOS", "IDFAMILIASARTICULOS", "GENIDFAMILIASARTICULOS"},
        {"GAMAS", "IDGAMAS", "GENIDGAMAS"},
        {"MARCAS", "IDMARCAS", "GENIDMARCAS"},
        {"FORMATOS", "IDFORMATOS", "GENIDFORMATOS"},
        {"CAUSASDEVOLUCION", "IDCAUSASDEVOLUCION", "GENIDCAUSASDEVOLUCION"},
        {"ARTICULOS", "IDARTICULOS", "GENIDARTICULOS"},
        {"CARACTERISTICASARTICULOS", "IDCARACTERISTICASARTICULOS", "GENIDCARACTERISTICASARTICULOS"},
        {"ARTICULOSALMACENES", "IDARTICULOSALMACENES", "GENIDARTICULOSALMACENES"},
        {"TARIFASARTICULOS", "IDTARIFASARTICULOS", "GENIDTARIFASARTICULOS"},
        {"INTERVALOSTARIFASARTICULOS", "IDINTERVALOSTARIFASARTICULOS", "GENIDINTERVALOSTARIFASARTICULOS"},
        {"CLIENTES", "IDCLIENTES", "GENIDCLIENTES"},
        {"CLIENTESRUTAS", "IDCLIENTESRUTAS", "GENIDCLIENTESRUTAS"},
        {"CLIENTES_COMPETENCIA", "IDCLIENTES_COMPETENCIA", "GENIDCLIENTES_COMPETENCIA"},
        {"PERSONASCONTACTO", "IDPERSONASCONTACTO", "GENIDPERSONASCONTACTO"},
        {"DIRECCIONESENVIO", "IDDIRECCIONESENVIO", "GENIDDIRECCIONESENVIO"},
        {"RUTASDIRECCIONES", "IDRUTASDIRECCIONES", "GENIDRUTASDIRECCIONES"},
        {"AGENDA_NOTAS", "IDNOTA", "GENIDAGENDA_NOTAS"},
        {"PRECIOSESPARTVENTA", "IDPRECIOSESPARTVENTA", "GENIDPRECIOSESPARTVENTA"},
        {"PRECIOSESPFAMVENTA", "IDPRECIOSESPFAMVENTA", "GENIDPRECIOSESPFAMVENTA"},
        {"PROMOCIONES", "IDPROMOCIONES", "GENIDPROMOCIONES"},
        {"PROMOCIONES_ARTICULOS_PROM", "IDPROMOCIONESARTICULOS_PROM", "GENIDPROMOCIONES_ARTICULOS_PROM"},
        {"PROMOCIONES_ARTICULOS_REG", "IDPROMOCIONESARTICULOS_REG", "GENIDPROMOCIONES_ARTICULOS_REG"},
        {"PEDIDOSVENTA", "IDPEDIDOSVENTA", "GENIDPEDIDOSVENTA"},
        {"LINEASPEDIDOVENTA", "IDLINEASPEDIDOVENTA", "GENIDLINEASPEDIDOVENTA"},
        {"AGENTESPEDIDOSVENTA", "IDAGENTESPEDIDOSVENTA", "GENIDAGENTESPEDIDOSVENTA"},
        {"ALBARANESVENTA", "IDALBARANESVENTA", "GENIDALBARANESVENTA"},
        {"LINEASALBARANVENTA", "IDLINEASALBARANVENTA", "GENIDLINEASALBARANVENTA"},
        {"AGENTESALBARANESVENTA", "IDAGENTESALBARANESVENTA", "GENIDAGENTESALBARANESVENTA"},
        {"FACTURASVENTA", "IDFACTURASVENTA", "GENIDFACTURASVENTA"},
        {"DOCUMENTOSCOBRO", "IDDOCUMENTOSCOBRO", "GENIDDOCUMENTOSCOBRO"},
        {"MOVIMIENTOSCOBRO", "IDMOVIMIENTOSCOBRO", "GENIDMOVIMIENTOSCOBRO"},
    };
    return tables;
}

namespace {

// ----------------------------------------------------------------- helpers

// Deterministic on every platform: only the engine's raw output is used.
class Rng {
public:
    // std::mt19937_64's output sequence is fixed by the standard, while the std distributions may
    // differ between libraries, so only next() and the arithmetic below are used.
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t next() { return engine_(); }
    // Inclusive on both ends: range(1, 6) takes next() % 6 and adds 1. hi must be at least lo.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    // Keeps the top 53 bits and multiplies by 2^-53, giving a value in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // chance(0.15) is true for about 15 calls in 100; a p of 0 is never true and a p of 1 always.
    bool chance(double p) { return unit() < p; }
    template <class C>
    const auto& pick(const C& c) {
        // c must not be empty, since a size of 0 would divide by zero.
        return c[next() % c.size()];
    }

private:
    std::mt19937_64 engine_;
};

double round2(double x) {
    // x * 100 is rounded in binary before std::round, which rounds half away from zero. A value
    // typed with a 5 in the third decimal may therefore go either way.
    return std::round(x * 100.0) / 100.0;
}

Timestamp addDays(const Timestamp& t, long days) {
    // Moves the date by its modified Julian day number and copies the time of t back, so only the
    // date changes.
    Timestamp r = Timestamp::fromModifiedJulianDay(t.modifiedJulianDay() + days);
    r.hour = t.hour;
    r.minute = t.minute;
    r.second = t.second;
    return r;
}

Timestamp at(const Timestamp& day, int hour, int minute) {
    // The day of day at the given hour and minute.
    Timestamp r = day.dateOnly();
    r.hour = hour;
    r.minute = minute;
    return r;
}

// 1 Monday to 7 Sunday; day zero of the scale (1858-11-17) was a Wednesday.
int weekday(const Timestamp& t) {
    // Worked: MJD 0, a Wednesday, gives (0 + 2) % 7 + 1 = 3; MJD 5, a Monday, gives 7 % 7 + 1 = 1.
    return static_cast<int>((t.modifiedJulianDay() + 2) % 7) + 1;
}

std::string cut(std::string s, std::size_t max) {
    if (s.size() <= max) return s;
    // keep whole UTF-8 characters: the limit counts characters, the string bytes
    std::size_t chars = 0, i = 0;
    // Characters are counted by their UTF-8 lead byte: below 0x80 one byte, 110xxxxx two, 1110xxxx
    // three, anything else four. Continuation bytes are stepped over with their lead byte.
    while (i < s.size() && chars < max) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        ++chars;
    }
    // min() covers a last character whose lead byte claims more bytes than remain. Trailing spaces
    // are then dropped, so the result can be shorter than max characters.
    s.resize(std::min(i, s.size()));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string padNumber(long n, int width) {
    std::string s = std::to_string(n);
    // Left-pads with zeros to width and keeps longer numbers whole: padNumber(42, 5) is 00042, and
    // padNumber(123456, 5) stays 123456.
    return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

std::string ean13(long seq) {
    // Twelve digits: a fixed seven-digit prefix, then seq modulo 100000 padded to five. Ids 7 and
    // 100007 therefore get the same code.
    std::string digits = "8412345" + padNumber(seq % 100000, 5);
    int sum = 0;
    // EAN-13 check digit: digits at even offsets weigh 1 and odd offsets 3, and the check digit
    // brings the sum up to a multiple of 10.
    for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    return digits + std::to_string((10 - sum % 10) % 10);
}

std::string dni(Rng& rng) {
    static const char* letters = "TRWAGMYFPDXBNJZSQVHLCKE";
    long n = rng.range(10000000, 79999999);
    // The letter is picked from the table by n % 23, so each number always gets the same letter.
    return std::to_string(n) + letters[n % 23];
}

// A company tax code of the province of Segovia with its control digit.
std::string cif(Rng& rng) {
    // Seven digits: the fixed prefix, then five random ones. Digits at even offsets are doubled
    // and the digits of each product added; odd-offset digits are added as they are. The control
    // digit brings the sum up to a multiple of 10. Worked: 4000000 sums to 8, giving B40000002.
    std::string digits = "40" + padNumber(rng.range(0, 99999), 5);
    int sum = 0;
    for (int i = 0; i < 7; ++i) {
        int d = digits[static_cast<std::size_t>(i)] - '0';
        if (i % 2 == 0) {
            int x = d * 2;
            sum += x / 10 + x % 10;
        } else {
            sum += d;
        }
    }
    return "B" + digits + std::to_string((10 - sum % 10) % 10);
}

std::string slug(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // ASCII letters and digits are kept, lower-cased. Other bytes are dropped, except two-byte
        // UTF-8 sequences that start with 0xC3.
        if (std::isalnum(c)) {
            out += static_cast<char>(std::tolower(c));
        } else if (c == 0xC3 && i + 1 < text.size()) {  // Latin-1 letters in UTF-8
            unsigned char d = static_cast<unsigned char>(text[++i]);
            static const char* map = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
            // The second byte is folded onto 0 to 31 and looked up in map. '/' entries and bytes
            // that fall outside that range add nothing.
            d = static_cast<unsigned char>(d >= 0xA0 ? d - 0xA0 : d - 0x80);
            if (d < 32 && map[d] != '/') out += map[d];
        }
    }
    return out;
}

std::string phone(Rng& rng, std::string_view prefix) {
    // Random digits follow the prefix up to nine, grouped 3-3-3. A prefix of nine or more digits
    // is used as given, and anything past nine joins the last group.
    std::string digits = std::string(prefix);
    while (digits.size() < 9) digits += static_cast<char>('0' + rng.range(0, 9));
    return digits.substr(0, 3) + " " + digits.substr(3, 3) + " " + digits.substr(6);
}

std::string mobile(Rng& rng) {
    // Nine digits starting with 6 or 7, about half each.
    return phone(rng, rng.chance(0.5) ? "6" : "7");
}

// Amounts of one line, as the ERP's line calculation does them.
struct LineAmounts {
    // Gross, discount amount, discount percentage, taxable base, VAT, surcharge and line total.
    double bruto, descuentos, porcentajeDescuentos, base, iva, recargo, total;
};

// Worked: 4 units at 2.50 with a 10 % discount and 10 % VAT give bruto 10.00, base 9.00,
// descuentos 1.00, iva 0.90 and total 9.90. bruto, base, VAT and surcharge are each rounded to
// cents. The total and the discount amount are sums and differences of rounded amounts.
LineAmounts lineAmounts(double quantity, double price, double discount, double vat, double surcharge,
                        bool applySurcharge) {
    LineAmounts a{};
    double factor = 1 - discount / 100;
    a.bruto = round2(quantity * price);
    a.base = round2(a.bruto * factor);
    a.descuentos = a.bruto - a.base;
    // The percentage is left unrounded: 10 for a 10 % discount, within binary rounding.
    a.porcentajeDescuentos = (1 - factor) * 100;
    a.iva = round2(a.base * vat / 100);
    // Without applySurcharge the surcharge is 0, whatever its rate.
    a.recargo = applySurcharge ? round2(a.base * surcharge / 100) : 0;
    a.total = a.base + a.iva + a.recargo;
    return a;
}

// ---------------------------------------------------------------- catalogue

struct VatType {
    int id;
    const char* code;
    const char* name;
    double vat, surcharge;
};
// The order must follow the ids, since amounts look types up as kVat[id - 1].
constexpr std::array<VatType, 4> kVat = {{{1, "1", "General", 21, 5.2},
                                          {2, "2", "Reducido", 10, 1.4},
                                          {3, "3", "Superreducido", 4, 0.5},
                                          {4, "4", "Exento", 0, 0}}};

struct Container {
    const char* name;
    // Written as the container article's TIPOARTICULO.
    char type;
    double price;
};
// Returnable containers; the formats below name them by index.
constexpr std::array<Container, 6> kContainers = {{
    {"Caja retornable 24 botellines 1/3", 'S', 3.00},
    {"Caja retornable 30 botellines 1/5", 'S', 3.00},
    {"Barril retornable 30 l", 'B', 30.00},
    {"Barril retornable 50 l", 'B', 40.00},
    {"Caja retornable 12 botellas 1 l", 'S', 2.50},
    {"Caja retornable 24 botellines 20 cl", 'S', 2.50},
}};

struct Format {
    const char* text;
    double unitsPerCase;  // units in a box: 1 when the article is itself the case
    int container;        // index into kContainers, -1 none
    double price;         // typical price of one unit of sale
    double weight;        // kg
    double litres;        // for the alcohol duty
};

// One family of the catalogue. Its position in families() plus one is its FAMILIASARTICULOS id.
// Its position alone is the family index used by familyArticles_, the basket weights and the
// generic promotions.
struct Family {
    const char* code;
    const char* name;
    int vat;  // VAT type id
    // Written as the family's ENVIAR_A_VENDALTA flag.
    bool toTablets;
    std::vector<const char*> brands;
    std::vector<std::pair<const char*, double>> variants;  // name, alcohol degree
    std::vector<Format> formats;
    const char* product;  // first word of the article name
    int range;            // default GAMAS id
};

// Built once on first use. Reordering it changes every family id and index used elsewhere (0
// beers, 2 soft drinks, 3 waters, 9 coffee).
const std::vector<Family>& families() {
    static const std::vector<Family> f = {
        {"CER",
         "Cervezas",
         1,
         true,
         {"Peñalara", "Guadarrama", "Sierra Norte", "Eresma", "Montejo", "Cumbre Alta"},
         {{"Especial", 5.5},
          {"Lager", 4.8},
          {"Tostada", 6.0},
          {"Negra", 5.5},
          {"Extra", 6.5},
          {"Pilsen", 5.0},
          {"Abadía", 7.0},
          {"IPA", 6.5},
          {"Radler", 2.0}},
         {{"1/3 ret. caja 24", 1, 0, 14.50, 13.5, 7.92},
          {"1/5 ret. caja 30", 1, 1, 13.20, 11.0, 6.00},
          {"lata 33 cl pack 24", 1, -1, 15.90, 8.5, 7.92},
          {"barril 30 l", 1, 2, 68.00, 32.0, 30.0},
          {"barril 50 l", 1, 3, 105.00, 55.0, 50.0},
          {"botella 1 l caja 12", 12, -1, 1.35, 1.4, 1.0}},
         "Cerveza",
         2},
        {"CSA",
         "Cervezas sin alcohol",
         1,
         true,
         {"Peñalara", "Guadarrama"},
         {{"sin alcohol", 0.0}, {"0,0 tostada", 0.0}, {"sin gluten", 4.5}},
         {{"1/3 ret. caja 24", 1, 0, 13.90, 13.5, 7.92}, {"lata 33 cl pack 24", 1, -1, 15.20, 8.5, 7.92}},
         "Cerveza",
         2},
        {"REF",
         "Refrescos",
         1,
         true,
         {"Cumbre", "Frescor", "Chispa", "Valle Verde"},
         {{"cola", 0},
          {"cola zero", 0},
          {"naranja", 0},
          {"limón", 0},
          {"tónica", 0},
          {"gaseosa", 0},
          {"té al limón", 0},
          {"bitter", 0}},
         {{"lata 33 cl pack 24", 1, -1, 13.40, 8.5, 0},
          {"vidrio 20 cl ret. caja 24", 1, 5, 11.80, 9.0, 0},
          {"botella 2 l pack 6", 1, -1, 8.40, 12.5, 0},
          {"post-mix 20 l", 1, -1, 45.00, 21.0, 0}},
         "Refresco",
         2},
        {"AGU",
         "Aguas",
         2,
         true,
         {"Fuente Fría", "Manantial del Pinar", "Riofrío"},
         {{"mineral", 0}, {"con gas", 0}},
         {{"1,5 l pack 6", 1, -1, 2.40, 9.2, 0},
          {"50 cl pack 24", 1, -1, 5.90, 12.4, 0},
          {"vidrio 1 l ret. caja 12", 1, 4, 6.20, 18.0, 0}},
         "Agua",
         3},
        {"ZUM",
         "Zumos y néctares",
         2,
         true,
         {"Huerta Segoviana", "Frutal"},
         {{"melocotón", 0}, {"piña", 0}, {"naranja", 0}, {"tomate", 0}, {"manzana", 0}},
         {{"20 cl vidrio caja 24", 1, -1, 12.50, 8.0, 0}, {"1 l brik caja 6", 1, -1, 6.30, 6.3, 0}},
         "Zumo",
         2},
        {"VIT",
         "Vinos tintos",
         1,
         true,
         {"Ribera Alta", "Viña Castellana", "Pago del Duero", "Señorío de Cuéllar"},
         {{"joven", 13.5}, {"roble", 14.0}, {"crianza", 14.0}, {"reserva", 14.5}},
         {{"75 cl", 6, -1, 6.20, 1.3, 0.75}, {"magnum 1,5 l", 1, -1, 19.80, 2.6, 1.5}},
         "Vino tinto",
         1},
        {"VIB",
         "Vinos blancos y rosados",
         1,
         true,
         {"Rueda Verde", "Viña Castellana", "Bodegas Eresma"},
         {{"verdejo", 12.5}, {"sauvignon", 12.5}, {"rosado", 12.5}},
         {{"75 cl", 6, -1, 5.40, 1.3, 0.75}, {"magnum 1,5 l", 1, -1, 16.90, 2.6, 1.5}},
         "Vino",
         1},
        {"CAV",
         "Cavas y espumosos",
         1,
         true,
         {"Burbuja Real", "Serrano"},
         {{"brut", 11.5}, {"brut nature", 11.5}, {"semiseco", 11.5}},
         {{"75 cl", 6, -1, 7.90, 1.6, 0.75}, {"benjamín 20 cl caja 24", 1, -1, 38.00, 9.5, 4.8}},
         "Cava",
         1},
        {"LIC",
         "Licores y destilados",
         1,
         true,
         {"Guadarrama", "Valle del Eresma", "Nevada", "Antillano"},
         {{"orujo blanco", 40},
          {"orujo de hierbas", 30},
          {"ginebra", 37.5},
          {"ron añejo", 37.5},
          {"whisky 8 años", 40},
          {"pacharán", 25},
          {"vermut rojo", 15}},
         {{"70 cl", 6, -1, 14.50, 1.2, 0.7}, {"1 l", 6, -1, 18.90, 1.6, 1.0}},
         "",
         4},
        {"CAF",
         "Cafés e infusiones",
         2,
         true,
         {"El Acueducto", "Tostadero Real"},
         {{"natural", 0}, {"mezcla", 0}, {"descafeinado", 0}},
         {{"grano 1 kg", 1, -1, 14.80, 1.0, 0}, {"monodosis caja 100", 1, -1, 19.50, 0.8, 0}},
         "Café",
         4},
        {"LAC",
         "Lácteos",
         3,
         true,
         {"Granja La Lastrilla", "Leche del Valle"},
         {{"entera", 0}, {"semidesnatada", 0}, {"desnatada", 0}, {"sin lactosa", 0}},
         {{"1 l caja 6", 1, -1, 4.90, 6.3, 0}},
         "Leche",
         3},
        {"ALI",
         "Alimentación",
         2,
         true,
         {"Almazara del Sur", "Crujientes", "Conservas Montaña"},
         {{"aceite de oliva virgen extra", 0}, {"patatas fritas", 0}, {"aceitunas rellenas", 0}, {"frutos secos", 0}},
         {{"caja 12", 1, -1, 21.00, 6.0, 0}, {"caja 24", 1, -1, 16.00, 4.0, 0}},
         "",
         3},
    };
    return f;
}

constexpr int kFamilyContainers = 13;  // FAMILIASARTICULOS ids: families above 1..12, then these
// The PLV family id, after the containers' family.
constexpr int kFamilyPlv = 14;

// What later steps need of one generated article. Its id is its position in articles_ plus one.
struct Article {
    int id = 0;
    std::string code, name;
    int family = 0;     // FAMILIASARTICULOS id, 0 none
    int vat = 1;        // TABLAIVA id, 0 none
    int container = 0;  // article id of the container, 0 none
    double price = 0, cost = 0, unitsPerCase = 1;
    bool sellable = true;  // not a container, marked for tablets and not discontinued
    // Beer, soft-drink and water articles get two price bands, with 3 % off from 10 units.
    bool twoBands = false;
};

// ---------------------------------------------------------------- generator

class Generator {
public:
    // today_ is reduced to its date, so generated times are set on a clean day.
    Generator(db::FirebirdConnection& conn, const GenerateOptions& options)
        : conn_(conn), opt_(options), size_(options.size), rng_(options.seed), today_(options.today.dateOnly()) {}

    GenerateReport run();

private:
    // Reports progress only when a callback was given.
    void step(const std::string& text) {
        if (opt_.progress) opt_.progress(text);
    }
    // Each call makes a new buffer on the shared transaction. flushAll() flushes them in creation
    // order, so a table that others refer to must be created first.
    BulkInsert& table(const std::string& name, std::vector<std::string> columns) {
        inserts_.push_back(std::make_unique<BulkInsert>(*tx_, name, std::move(columns)));
        return *inserts_.back();
    }
    // Writes each buffer's remainder, adds its count to the report and drops every buffer, so
    // references returned by table() are invalid afterwards.
    void flushAll() {
        for (auto& b : inserts_) {
            b->flush();
            report_.rows[b->table()] += b->count();
        }
        inserts_.clear();
    }

    // Steps in the order run() calls them; each relies on what earlier steps left in the members
    // below.
    void masters();
    void catalogue();
    void clients();
    void promotions();
    void history();
    void pendingOrders();
    void counters();

    db::FirebirdConnection& conn_;
    GenerateOptions opt_;
    StandinSize size_;
    // The only source of randomness; see Rng.
    Rng rng_;
    Timestamp today_;
    // Open from run() until the final commit; every step writes through it.
    std::unique_ptr<db::Transaction> tx_;
    std::vector<std::unique_ptr<BulkInsert>> inserts_;
    GenerateReport report_;

    // What later steps need of earlier ones.
    std::vector<Article> articles_;                 // index = id - 1
    std::vector<std::vector<int>> familyArticles_;  // sellable article ids per family index
    std::vector<int> presaleRoutes_;                // route ids of company 1 pre-sale
    // Per pre-sale route: its agent, its zone as a 0-based index into names::kZones, and its
    // weekday from 1 to 5.
    std::map<int, int> routeAgent_, routeZone_, routeDay_;
    std::map<int, int> deliveryDriver_;  // delivery route -> driver agent id
    // SERIESDOCUMENTOS ids, inserted with these values by masters().
    int seriesA_ = 1, seriesT_ = 2, seriesR_ = 3, seriesFA_ = 4;

    // What later steps need of one generated client.
    struct Client {
        int id = 0;
        std::string code, name, razon, nif, address, town, province, postcode;
        // day and deliveryDay are weekdays, 1 Monday to 7 Sunday. presale and delivery are route
        // ids, and agent is the pre-sale route's agent.
        int tariff = 1, payment = 1, regime = 1, agent = 0, presale = 0, delivery = 0, day = 1;
        int deliveryDay = 2, cartera = 1, address1 = 0;
        double discount = 0;
        bool blocked = false, horeca = true;
        // Sorted, distinct ids of sellable articles the client usually buys, taken from a
        // std::set.
        std::vector<int> basket;
        std::map<int, double> special;  // article id -> unit price
    };
    std::vector<Client> clients_;
    std::map<int, std::array<double, 4>> tariffPrice_;  // article -> price per tariff id (1..3)
    std::map<int, int> tariffRowBase_;                  // article -> its row of tariff 1; 2 and 3 follow
};

GenerateReport Generator::run() {
    // Times the whole run, index work included.
    auto started = std::chrono::steady_clock::now();
    // Plain indexes are built once after the load instead of row by row.
    std::vector<std::string> indexes;
    {
        // Only active indexes named IDX_ are switched off, and that same list is switched back on,
        // so indexes that were inactive before stay inactive.
        auto ddl = conn_.begin();
        for (const auto& r : ddl->query("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$INDEX_NAME "
                                        "STARTING WITH 'IDX_' AND RDB$INDEX_INACTIVE = 0"))
            indexes.push_back(r[0].asText());
        for (const auto& i : indexes) ddl->execute("ALTER INDEX " + i + " INACTIVE");
        // Committed before the load begins, so the load's transaction finds the indexes inactive.
        ddl->commit();
    }
    // also when the load fails: a database without its indexes would be slow to use
    struct Reactivate {
        Reactivate(db::FirebirdConnection& c, const std::vector<std::string>& i) : conn(c), indexes(i) {}
        Reactivate(const Reactivate&) = delete;
        // Errors while reactivating are swallowed. This destructor may run while a load error
        // unwinds, and an exception escaping it then would end the program.
        ~Reactivate() {
            try {
                auto ddl = conn.begin();
                for (const auto& i : indexes) ddl->execute("ALTER INDEX " + i + " ACTIVE");
                ddl->commit();
            } catch (...) {}
        }
        db::FirebirdConnection& conn;
        // A reference is enough: indexes is declared before the optional in run(), so it is
        // destroyed after it.
        const std::vector<std::string>& indexes;
    };
    // Built in place because Reactivate can be neither copied nor moved. reset() further down
    // reactivates at a chosen point.
    std::optional<Reactivate> reactivate(std::in_place, conn_, indexes);
    tx_ = conn_.begin();
    // These steps only buffer rows; blocks are written as they fill.
    masters();
    catalogue();
    clients();
    promotions();
    history();
    // Everything buffered is written before pendingOrders(), whose procedures read clients and
    // articles from the database, and before counters(), whose queries take maxima over the loaded
    // tables.
    flushAll();
    pendingOrders();
    counters();
    tx_->commit();
    tx_.reset();
    // The indexes are rebuilt only after the commit, from the full tables. If an exception is
    // thrown before this line, the optional's destructor does the same.
    reactivate.reset();
    // Selectivities as a maintained database has them: indexes built on empty tables read
    // 0, and the optimizer then scans every delivery-note line for one client's consumptions.
    {
        auto ddl = conn_.begin();
        // Every non-system index gets its statistics recomputed, including indexes that were never
        // switched off.
        for (const auto& r :
             ddl->query("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))
            ddl->execute("SET STATISTICS INDEX " + r[0].asText());
        ddl->commit();
    }
    // Seconds from the start of run(), the statistics pass included.
    report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report_;
}

// Fixed master rows with explicit ids from 1. Later steps refer to these rows by those numbers.
void Generator::masters() {
    step("maestros");
    // The values of each add() follow the order of the columns given to table(); BulkInsert checks
    // only their count.
    table("GRUPOSEMPRESAS", {"IDGRUPOSEMPRESAS", "CODIGO", "NOMBRE"}).add({1, "1", "Grupo Peñalara"});
    auto& monedas = table("MONEDAS", {"IDMONEDAS", "CODIGO", "NOMBRE", "SIMBOLO", "DECIMALES", "CAMBIO"});
    monedas.add({1, "PTA", "Peseta", "Pts", 0, 166.386});
    monedas.add({2, "EUR", "Euro", "€", 2, 1.0});
    monedas.add({3, "USD", "Dólar estadounidense", "$", 2, 1.08});
    auto& iva =
        table("TABLAIVA", {"IDTABLAIVA", "CODIGO", "NOMBRE", "PORCENTAJEIVA", "PORCENTAJERECARGO", "GRUPOEMPRESAS"});
    // One row per kVat entry, so TABLAIVA ids match kVat positions plus one.
    for (const auto& v : kVat) iva.add({v.id, v.code, v.name, v.vat, v.surcharge, 1});
    auto& empresas = table("EMPRESAS", {"IDEMPRESAS", "CODIGO", "NOMBRE", "RAZONSOCIAL", "NIF", "DIRECCION",
                                        "LOCALIDAD", "CODIGOPOSTAL", "PROVINCIA", "TELEFONO1", "EMAIL1",
                                        "GRUPOEMPRESAS", "MONEDABASE", "IVAPORTES", "CONTADORDOCUMENTOSCOBRO"});
    empresas.add({1, "1", "Distribuciones Peñalara", "Distribuciones Peñalara S.L.", "B40123457",
                  "Polígono El Cerro, parcela 14", "Segovia", "40006", "Segovia", "921 430 210",
                  "pedidos@distribucionespenalara.es", 1, 2, 1, 0});
    empresas.add({2, "2", "Peñalara Hostelería", "Peñalara Hostelería S.L.", "B40987651", "Calle Gremios Segovianos, 3",
                  "Segovia", "40195", "Segovia", "921 430 299", "hosteleria@distribucionespenalara.es", 1, 2, 1, 0});
    auto& regimenes = table(
        "REGIMENESIVA", {"IDREGIMENESIVA", "CODIGO", "NOMBRE", "TIPOREGIMENIVA", "APLICARRECARGOSN", "TIPOIVAFIJO"});
    // Regime 2 applies the surcharge and regime 3 fixes VAT type 4. history() does the same for
    // every line: surcharge for regime 2, type 4 for regime 3.
    regimenes.add({1, "1", "Régimen general", 1, 0, nullptr});
    regimenes.add({2, "2", "Recargo de equivalencia", 2, 1, nullptr});
    regimenes.add({3, "3", "Exento", 3, 0, 4});
    auto& carteras = table("CARTERAS", {"IDCARTERAS", "CODIGO", "NOMBRE"});
    carteras.add({1, "1", "Cartera general"});
    carteras.add({2, "2", "Efectos a cobrar"});
    auto& formas = table("FORMASPAGO", {"IDFORMASPAGO", "CODIGO", "NOMBRE", "CARTERA", "EXENTA_DE_RIESGO",
                                        "NUMEROVENCIMIENTOS", "DIASPRIMERVENCIMIENTO", "DIASENTREVENCIMIENTOS"});
    // Payment ids 1 to 5 are used by number in clients() and history(). 1 is cash, due at once; 3
    // splits into two maturities 30 days apart; 4 is due after 15 days; 5 after 60; 2 after 30.
    formas.add({1, "1", "Contado", 1, 1, 1, 0, 0});
    formas.add({2, "2", "Recibo a 30 días", 2, 0, 1, 30, 0});
    formas.add({3, "3", "Recibo 30-60 días", 2, 0, 2, 30, 30});
    formas.add({4, "4", "Transferencia 15 días", 1, 0, 1, 15, 0});
    formas.add({5, "5", "Pagaré a 60 días", 2, 0, 1, 60, 0});
    auto& zonas = table("ZONAS", {"IDZONAS", "CODIGO", "NOMBRE"});
    // ZONAS, TIPOSCLIENTES and GRUPOSCLIENTES ids are list positions plus one, so a 0-based index
    // n is written as n + 1 elsewhere.
    for (std::size_t i = 0; i < names::kZones.size(); ++i)
        zonas.add({static_cast<int>(i + 1), std::to_string(i + 1), std::string(names::kZones[i])});
    auto& tipos = table("TIPOSCLIENTES", {"IDTIPOSCLIENTES", "CODIGO", "NOMBRE"});
    for (std::size_t i = 0; i < names::kClientTypes.size(); ++i)
        tipos.add({static_cast<int>(i + 1), std::to_string(i + 1), std::string(names::kClientTypes[i])});
    auto& grupos = table("GRUPOSCLIENTES", {"IDGRUPOSCLIENTES", "CODIGO", "NOMBRE"});
    for (std::size_t i = 0; i < names::kClientGroups.size(); ++i)
        grupos.add({static_cast<int>(i + 1), std::to_string(i + 1), std::string(names::kClientGroups[i])});
    auto& radiales = table("RADIALES", {"IDRADIALES", "CODIGO", "NOMBRE", "IMPORTE"});
    radiales.add({1, "1", "Radio urbano", 0.0});
    radiales.add({2, "2", "Hasta 30 km", 3.50});
    radiales.add({3, "3", "Más de 30 km", 6.00});
    auto& asuntos = table("ASUNTOS", {"IDASUNTOS", "CODIGO", "NOMBRE"});
    asuntos.add({1, "1", "Pedido habitual"});
    asuntos.add({2, "2", "Reposición urgente"});
    asuntos.add({3, "3", "Evento o fiesta"});
    auto& bancos = table("BANCOS", {"IDBANCOS", "CODIGO", "NOMBRE", "SUCURSAL", "DC", "NUMEROCUENTA", "IBAN"});
    bancos.add({1, "3060", "Caja Rural del Guadarrama", "0021", "45", "2200114512", "ES4530600021452200114512"});
    bancos.add({2, "2108", "Banco Castellano", "1140", "61", "0100453321", "ES6121081140610100453321"});
    table("AGENCIASTRANSPORTE", {"IDAGENCIASTRANSPORTE", "CODIGO", "NOMBRE", "TELEFONO1"})
        .add({1, "1", "Transportes Eresma", "921 441 300"});
    auto& usuarios = table("USUARIOS", {"IDUSUARIOS", "USUARIO", "NOMBRE", "BLOQUEADO_SN"});
    usuarios.add({1, "SYSDBA", "Administrador de la base de datos", 0});
    usuarios.add({2, "ADMIN", "Administración", 0});
    usuarios.add({3, "VENTAS", "Departamento de ventas", 0});
    auto& formatos = table("FORMATOS", {"IDFORMATOS", "CODIGO", "NOMBRE", "UNIDADES"});
    formatos.add({1, "C24", "Caja de 24", 24.0});
    formatos.add({2, "P6", "Pack de 6", 6.0});
    formatos.add({3, "UD", "Unidad", 1.0});
    auto& causas = table("CAUSASDEVOLUCION", {"IDCAUSASDEVOLUCION", "CODIGO", "NOMBRE"});
    causas.add({1, "1", "Producto caducado"});
    causas.add({2, "2", "Rotura en el reparto"});
    causas.add({3, "3", "Error en el pedido"});

    // Agents: pre-sale agents 1-5, drivers 6-8 and assistants 9-10 of the first company,
    // a small team for the second. Codes are plain numbers, unique across companies.
    auto& agentes = table("AGENTESVENTA", {"IDAGENTESVENTA", "CODIGO", "NOMBRE", "TIPOAGENTE", "EMPRESA", "NIF",
                                           "TELEFONO1", "EMAIL1", "COMISION"});
    // One name per agent id, 1 to 13 in order.
    const std::array<const char*, 13> agentNames = {
        "Ana Martín Sanz",      "Jesús Gómez Herrero",   "Beatriz de la Fuente", "Íñigo Sáez Peñalosa",
        "Raúl Núñez Bermejo",   "Félix Arranz Llorente", "Tomás Hernanz Gil",    "Óscar Yagüe Otero",
        "David Gil Matesanz",   "Rocío Callejo Pastor",  "Lucía Velasco Cuesta", "Álvaro Rincón Marcos",
        "Gonzalo Sastre Ibáñez"};
    for (int i = 1; i <= 13; ++i) {
        // Agents 1-5 are pre-sale, 6-8 drivers and 9-10 assistants of company 1; 11-12 are
        // pre-sale and 13 a driver of company 2.
        const char* kind = i <= 5    ? "Preventa"
                           : i <= 8  ? "Conductor"
                           : i <= 10 ? "Ayudante"
                           : i <= 12 ? "Preventa"
                                     : "Conductor";
        int company = i <= 10 ? 1 : 2;
        // Company 2's agents get codes 21 to 23, after company 1's codes 1 to 10.
        std::string code = company == 1 ? std::to_string(i) : std::to_string(10 + i);
        std::string first = agentNames[i - 1];
        // Elements of a braced list are evaluated left to right, so dni() always draws before
        // mobile(). The email uses the slug of the name's first word. Only pre-sale agents get a
        // commission of 2.5.
        agentes.add({i, code, first, kind, company, dni(rng_), mobile(rng_),
                     slug(first.substr(0, first.find(' '))) + "@distribucionespenalara.es",
                     std::string(kind) == "Preventa" ? 2.5 : 0.0});
    }

    // Routes: three pre-sale routes per agent on different weekdays, three delivery routes.
    auto& rutas = table("RUTAS", {"IDRUTAS", "CODIGO", "NOMBRE", "TIPORUTA", "EMPRESA", "AGENTEVENTA"});
    const std::array<const char*, 5> weekdays = {"lunes", "martes", "miércoles", "jueves", "viernes"};
    int id = 0;
    for (int agent = 1; agent <= 5; ++agent)
        for (int k = 0; k < 3; ++k) {
            ++id;
            // Worked: agent 1 gets weekdays 1, 3 and 5, and agent 2 gets 2, 4 and 1, so each
            // agent's three routes fall on different days. Route ids run 1 to 15, three per agent
            // in agent order.
            int day = (agent + k * 2 - 1) % 5 + 1;
            // All of agent a's routes sit in zone a - 1.
            std::string zone(names::kZones[agent - 1]);
            rutas.add({id, "P" + std::to_string(agent) + std::to_string(k + 1),
                       cut("Preventa " + zone + " " + weekdays[day - 1], 35), "P", 1, agent});
            presaleRoutes_.push_back(id);
            routeAgent_[id] = agent;
            routeZone_[id] = agent - 1;
            routeDay_[id] = day;
        }
    const std::array<const char*, 3> deliveryNames = {"Reparto Segovia", "Reparto Sierra de Madrid",
                                                      "Reparto Ávila y norte"};
    // Delivery routes take ids 16 to 18 and are driven by agents 6 to 8. clients() picks them by
    // these numbers.
    for (int k = 0; k < 3; ++k) {
        ++id;
        rutas.add({id, "R" + std::to_string(k + 1), deliveryNames[k], "R", 1, 6 + k});
        deliveryDriver_[id] = 6 + k;
    }
    // Company 2's routes take ids 19 and 20; no client is put on them.
    rutas.add({++id, "P21", "Preventa hostelería Segovia", "P", 2, 11});
    rutas.add({++id, "R21", "Reparto hostelería", "R", 2, 13});

    auto& almacenes = table("ALMACENES", {"IDALMACENES", "CODIGO", "NOMBRE", "ALMACEN_REPARTO_CAMION", "EMPRESA"});
    almacenes.add({1, "1", "Almacén central", 0, 1});
    almacenes.add({2, "2", "Camión 1 (4352 KLM)", 1, 1});
    almacenes.add({3, "3", "Camión 2 (8710 JBX)", 1, 1});
    almacenes.add({4, "4", "Almacén hostelería", 0, 2});

    // Series: counters are set after the history (counters()).
    auto& series = table("SERIESDOCUMENTOS", {"IDSERIESDOCUMENTOS", "CODIGO", "NOMBRE", "EMPRESA", "PEDIDOVENTASN",
                                              "PEDIDOVENTA", "ALBARANVENTA", "FACTURAVENTA", "DOCUMENTOINTERNO",
                                              "SERIEFACTURAOFICIAL", "MODELOPEDIDOSVENTA", "MODELOPEDIDOSVENTAP"});
    // Series A, T and R invoice through series FA, and series B through FB (id 7).
    series.add({seriesA_, "A", "Serie general", 1, 1, 0, 0, 0, 0, seriesFA_, 1, 1});
    series.add({seriesT_, "T", "Pedidos de tableta", 1, 1, 0, 0, 0, 0, seriesFA_, 1, 1});
    series.add({seriesR_, "R", "Albaranes de reparto", 1, 0, 0, 0, 0, 0, seriesFA_, 1, 1});
    series.add({seriesFA_, "FA", "Facturas", 1, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr});
    series.add({5, "I", "Documentos internos", 1, 1, 0, 0, 0, 1, nullptr, 1, 1});
    series.add({6, "B", "Serie hostelería", 2, 1, 0, 0, 0, 0, 7, 1, 1});
    series.add({7, "FB", "Facturas hostelería", 2, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr});

    // User preferences: prices without VAT, tablet orders delivered in series R.
    auto& pref =
        table("PREFERENCIASUSUARIOS", {"IDPREFERENCIASUSUARIOS", "USUARIO", "EMPRESA", "PREFERENCIA", "VALOR"});
    // Four preference rows per user, for users 1 and 2, with ids 1 to 8.
    int p = 0;
    for (int user : {1, 2}) {
        pref.add({++p, user, 1, 31, "0"});
        pref.add({++p, user, 1, 100, std::to_string(seriesR_)});
        pref.add({++p, user, 2, 31, "1"});
        pref.add({++p, user, 2, 100, ""});
    }

    // Tariff ids 1 to 3 match tariffFactor in catalogue() and the per-client tariff chosen in
    // clients().
    auto& tarifas = table("TARIFAS", {"IDTARIFAS", "CODIGO", "NOMBRE", "GRUPOEMPRESAS"});
    tarifas.add({1, "1", "Tarifa general", 1});
    tarifas.add({2, "2", "Tarifa hostelería", 1});
    tarifas.add({3, "3", "Tarifa alimentación", 1});
}

void Generator::catalogue() {
    // Every article gets a stock row; priced articles outside PLV also get three tariff rows with
    // their price bands.
    step("artículos y tarifas");
    const auto& fams = families();
    auto& familias =
        table("FAMILIASARTICULOS", {"IDFAMILIASARTICULOS", "CODIGO", "NOMBRE", "ENVIAR_A_VENDALTA", "GRUPOEMPRESAS"});
    // Family ids are positions in families() plus one; the containers' and PLV families take the
    // fixed ids after them.
    for (std::size_t i = 0; i < fams.size(); ++i)
        familias.add({static_cast<int>(i + 1), fams[i].code, fams[i].name, fams[i].toTablets ? 1 : 0, 1});
    familias.add({kFamilyContainers, "ENV", "Envases retornables", 1, 1});
    familias.add({kFamilyPlv, "PLV", "Material publicitario", 0, 1});

    auto& gamas = table("GAMAS", {"IDGAMAS", "CODIGO", "NOMBRE"});
    gamas.add({1, "1", "Premium"});
    gamas.add({2, "2", "Estándar"});
    gamas.add({3, "3", "Económica"});
    gamas.add({4, "4", "Hostelería"});
    std::map<std::string, int> brandIds;
    auto& marcas = table("MARCAS", {"IDMARCAS", "CODIGO", "NOMBRE"});
    // A brand shared by several families gets one MARCAS row. emplace succeeds only for a new
    // name, which takes the next id.
    for (const auto& f : fams)
        for (const char* b : f.brands)
            if (brandIds.emplace(b, static_cast<int>(brandIds.size() + 1)).second)
                marcas.add({brandIds[b], std::to_string(brandIds[b]), b});

    // 37 columns; addArticle's value list follows them one for one.
    auto& art = table("ARTICULOS", {"IDARTICULOS",
                                    "CODIGO",
                                    "NOMBRE",
                                    "NOMBRELARGO",
                                    "CODIGOEAN",
                                    "REFERENCIAPROVEEDOR",
                                    "NUMEROSSERIE",
                                    "LOTES",
                                    "PESOUNIDAD",
                                    "UNIDADESCAJA",
                                    "UNIDADESPAQUETE",
                                    "UNIDADMEDIDAVENTAS",
                                    "OBSERVACIONES",
                                    "DOBLESTOCK",
                                    "CANTIDADMINIMOPEDIDO",
                                    "ARTICULOSVARIOS",
                                    "AFECTASTOCK",
                                    "TIPOARTICULO",
                                    "VOLUMEN",
                                    "GRUPOEMPRESAS",
                                    "IVA",
                                    "FAMILIA",
                                    "ENVASEASOCIADO",
                                    "GAMA",
                                    "MARCA",
                                    "DESCATALOGADO",
                                    "ENVIAR_A_VENDALTA",
                                    "PRECIOCOSTE",
                                    "FECHAALTA",
                                    "USUARIOALTA",
                                    "TIPODIMENSIONARTICULO",
                                    "ALCOHOL_PRECIOIMPUESTO",
                                    "ALCOHOL_GRADO",
                                    "ALCOHOL_CAPACIDAD",
                                    "ALCOHOL_TIPO",
                                    "TIPOARTICULOENVASE",
                                    "TEXTOTICKET"});
    // Assigns the next id, writes the ARTICULOS row, records the article and returns its id.
    // Alcohol columns are filled only for a degree above 0, and a degree above 20 selects the
    // first of the two ALCOHOL_TIPO texts.
    auto addArticle = [&](Article a, const Value& longName, const Value& type, int range, int brand, double weight,
                          const Value& degree, double litres, bool discontinued, bool toTablets,
                          const Value& containerType) {
        a.id = static_cast<int>(articles_.size() + 1);
        // isNull() is tested first, so asDouble() is never asked of a null degree.
        bool alcohol = !degree.isNull() && degree.asDouble() > 0;
        // A zero VAT type, family, container, range or brand is written as an empty Value().
        art.add({a.id,
                 a.code,
                 a.name,
                 longName,
                 ean13(a.id),
                 "PRV-" + padNumber(a.id, 6),
                 0,
                 0,
                 weight,
                 a.unitsPerCase,
                 a.unitsPerCase,
                 a.unitsPerCase > 1 ? "Unidad" : "Caja",
                 nullptr,
                 0,
                 1.0,
                 0,
                 1,
                 type,
                 weight / 10,
                 1,
                 a.vat ? Value(a.vat) : Value(),
                 a.family ? Value(a.family) : Value(),
                 a.container ? Value(a.container) : Value(),
                 range ? Value(range) : Value(),
                 brand ? Value(brand) : Value(),
                 discontinued ? 1 : 0,
                 toTablets ? 1 : 0,
                 a.cost,
                 addDays(today_, -rng_.range(200, 3000)),
                 1,
                 "A",
                 alcohol ? Value(9.98) : Value(),
                 alcohol ? degree : Value(),
                 alcohol ? Value(litres) : Value(),
                 alcohol ? Value(degree.asDouble() > 20 ? "Bebida derivada" : "Cerveza y vino") : Value(),
                 containerType,
                 cut(a.name, 20)});
        // A sellable article also has to be neither discontinued nor kept off tablets. Only such
        // articles enter familyArticles_, and through it the baskets, specials and promotions.
        a.sellable = a.sellable && !discontinued && toTablets;
        articles_.push_back(a);
        return a.id;
    };

    // Containers first: the articles that carry one point at them.
    std::vector<int> containerIds;
    // The containers are created first, so their ids are 1 to 6 in kContainers order and
    // Format::container indexes containerIds directly.
    for (std::size_t i = 0; i < kContainers.size(); ++i) {
        Article a;
        a.code = "9000" + padNumber(static_cast<long>(i + 1), 2);
        a.name = kContainers[i].name;
        a.family = kFamilyContainers;
        a.price = kContainers[i].price;
        a.cost = kContainers[i].price;
        a.sellable = false;
        containerIds.push_back(
            addArticle(a, nullptr, std::string(1, kContainers[i].type), 0, 0, 1.5, nullptr, 0, false, true, nullptr));
    }

    // Sellable articles: the families take turns, so that a small catalogue still has a
    // bit of everything; once every combination is used, numbered editions follow.
    struct Combo {
        std::size_t family, brand, variant, format;
    };
    std::vector<std::vector<Combo>> perFamily(fams.size());
    // Every format, variant and brand of each family, with brand changing fastest.
    for (std::size_t f = 0; f < fams.size(); ++f)
        for (std::size_t fo = 0; fo < fams[f].formats.size(); ++fo)
            for (std::size_t v = 0; v < fams[f].variants.size(); ++v)
                for (std::size_t b = 0; b < fams[f].brands.size(); ++b) perFamily[f].push_back({f, b, v, fo});
    std::vector<Combo> combos;
    // Interleaves the families: pass k takes element k of every family that still has one, until
    // none do. The first 12 articles are therefore one of each family.
    for (std::size_t k = 0;; ++k) {
        bool any = false;
        for (const auto& list : perFamily)
            if (k < list.size()) {
                combos.push_back(list[k]);
                any = true;
            }
        if (!any) break;
    }
    familyArticles_.assign(fams.size(), {});
    std::vector<int> familySeq(fams.size(), 0);
    for (int made = 0; made < size_.articles; ++made) {
        // Once all N combinations are used, the list starts over with the next edition: article N
        // + 1 repeats combination 0 as edition 2.
        const Combo c = combos[static_cast<std::size_t>(made) % combos.size()];
        const int edition = made / static_cast<int>(combos.size()) + 1;
        const Family& fam = fams[c.family];
        const Format& fo = fam.formats[c.format];
        const auto& variant = fam.variants[c.variant];
        std::string brand = fam.brands[c.brand];
        std::string name = std::string(fam.product);
        if (!name.empty()) name += " ";
        name += brand + " " + variant.first + " " + fo.text;
        // The base name is cut to 44 characters before the suffix, so the name stays within the 50
        // below for editions up to 999.
        if (edition > 1) name = cut(name, 44) + " (" + std::to_string(edition) + ")";
        Article a;
        // Two-digit family number and four-digit sequence within the family: 010001 is the first
        // beer.
        a.code = padNumber(static_cast<long>(c.family + 1), 2) + padNumber(++familySeq[c.family], 4);
        a.name = cut(name, 50);
        a.family = static_cast<int>(c.family + 1);
        a.vat = fam.vat;
        a.unitsPerCase = fo.unitsPerCase;
        a.container = fo.container >= 0 ? containerIds[static_cast<std::size_t>(fo.container)] : 0;
        // brandFactor takes 0.85, 0.95, 1.05, 1.15 or 1.25 from (brand * 7 + variant * 3) % 5, and
        // variants add 0, 4, 8 or 12 %. Worked: brand 0, variant 1 gives 3, so factor 1.15 times
        // 1.04.
        double brandFactor = 0.85 + 0.1 * static_cast<double>((c.brand * 7 + c.variant * 3) % 5);
        a.price = round2(fo.price * brandFactor * (1 + 0.04 * static_cast<double>(c.variant % 4)));
        // Cost is 68 % of the price, rounded to cents.
        a.cost = round2(a.price * 0.68);
        a.twoBands = c.family <= 3;  // beers, soft drinks and water sell by volume
        // Three draws per article in this order: discontinued, kept off tablets, long name.
        bool discontinued = rng_.chance(0.04);
        bool toTablets = !rng_.chance(0.03);
        std::string v = variant.first;
        // Reserva and Abadía variants go to range 1, the lowest brand factor (0.85) to range 3,
        // and the rest keep the family's default range.
        int range = v == "reserva" || v == "Abadía" ? 1 : brandFactor < 0.9 ? 3 : fam.range;
        Value longName =
            rng_.chance(0.2) ? Value(std::string(fam.name) + ", " + brand + ". Formato " + fo.text + ".") : Value();
        // TIPOARTICULO stays empty for these articles. Containers pass their type letter, and the
        // service rows below pass V.
        int id = addArticle(a, longName, nullptr, range, brandIds[brand], fo.weight,
                            variant.second > 0 ? Value(variant.second) : Value(), fo.litres, discontinued, toTablets,
                            a.container ? Value("S") : Value());
        if (articles_.back().sellable) familyArticles_[c.family].push_back(id);
    }
    // The odd rows every real catalogue has: no family, no VAT type, not for tablets.
    Article portes;
    // Portes and the tap installation keep VAT type 1 and no family. Only the gift has no VAT
    // type, and it sits in the PLV family.
    portes.code = "990001";
    portes.name = "Portes";
    portes.price = 6.0;
    portes.sellable = false;
    addArticle(portes, nullptr, "V", 0, 0, 0, nullptr, 0, false, true, nullptr);
    Article grifo;
    grifo.code = "990002";
    grifo.name = "Instalación de grifo de cerveza";
    grifo.price = 45.0;
    grifo.sellable = false;
    addArticle(grifo, nullptr, "V", 0, 0, 0, nullptr, 0, false, true, nullptr);
    Article regalo;
    regalo.code = "990003";
    regalo.name = "Regalo publicitario sin IVA asignado";
    regalo.vat = 0;
    regalo.family = kFamilyPlv;
    regalo.sellable = false;
    addArticle(regalo, nullptr, nullptr, 0, 0, 0.2, nullptr, 0, false, true, nullptr);
    for (const char* plv : {"Sombrilla de terraza Peñalara", "Pizarra de menú", "Mesa alta de barril"}) {
        Article a;
        // Codes use the article count so far: after 100 articles the code is 990100.
        a.code = "99" + padNumber(static_cast<long>(articles_.size()), 4);
        a.name = plv;
        a.family = kFamilyPlv;
        a.price = 25.0;
        a.sellable = false;
        // Not sent to tablets and, being PLV, given no tariff.
        addArticle(a, nullptr, nullptr, 0, 0, 4.0, nullptr, 0, false, false, nullptr);
    }

    auto& caract = table("CARACTERISTICASARTICULOS", {"IDCARACTERISTICASARTICULOS", "ARTICULO", "CODIGO", "NOMBRE"});
    auto& stock = table("ARTICULOSALMACENES", {"IDARTICULOSALMACENES", "ARTICULO", "ALMACEN", "STOCK1", "STOCK2"});
    auto& tarifas = table("TARIFASARTICULOS", {"IDTARIFASARTICULOS", "TARIFA", "ARTICULO"});
    auto& bandas =
        table("INTERVALOSTARIFASARTICULOS",
              {"IDINTERVALOSTARIFASARTICULOS", "TARIFAARTICULO", "DESDE", "HASTA", "IMPORTEVENTA", "IMPORTEVENTACONIVA",
               "PORCENTAJEDESCUENTO", "IMPORTEOFERTA", "IMPORTEOFERTACONIVA", "FECHAINICIOOFERTA", "FECHAFINOFERTA"});
    // Bands point at tariff rows, so every flush of the bands first writes the pending tariff
    // rows.
    bandas.after(tarifas);
    // Slot 0 is unused; tariffs 2 and 3 are 4 % and 8 % below tariff 1.
    const std::array<double, 4> tariffFactor = {0, 1.0, 0.96, 0.92};
    int tariffRow = 0, band = 0, stockRow = 0, caractRow = 0;
    for (const Article& a : articles_) {
        stockRow++;
        stock.add({stockRow, a.id, 1, static_cast<double>(rng_.range(40, 600)), 0.0});
        // Per-unit characteristics only for articles sold by the box, at most 2000 rows in all.
        if (a.unitsPerCase > 1 && caractRow < 2000)
            caract.add({++caractRow, a.id, a.code + "-U", cut(a.name + " (unidad)", 50)});
        // PLV articles and the unpriced gift get stock but no tariff, so they have no tariffPrice_
        // entry.
        if (a.family == kFamilyPlv || a.price <= 0) continue;
        double vat = a.vat ? kVat[a.vat - 1].vat : 0;
        std::array<double, 4> prices{};
        for (int t = 1; t <= 3; ++t) {
            double price = round2(a.price * tariffFactor[t]);
            prices[t] = price;
            tarifas.add({++tariffRow, t, a.id});
            // An article's three tariff rows are consecutive, so clients() finds tariff t at
            // tariffRowBase_ + t - 1.
            if (t == 1) tariffRowBase_[a.id] = tariffRow;
            // One article in 20 (ids 7, 27, 47, ...) has an offer on tariff 1: 10 % off, from a
            // week ago to three weeks ahead.
            bool offer = t == 1 && a.id % 20 == 7;
            Value offerPrice = offer ? Value(round2(price * 0.9)) : Value();
            Value offerVat = offer ? Value(round2(price * 0.9 * (1 + vat / 100))) : Value();
            Value from = offer ? Value(addDays(today_, -7)) : Value();
            Value to = offer ? Value(addDays(today_, 21)) : Value();
            // Two bands: 1 to 9 units at the plain price, carrying the offer, and 10 or more at 3
            // % off. Other articles get one band from 1 unit. 9999999 is the top of the last band.
            if (a.twoBands) {
                bandas.add({++band, tariffRow, 1.0, 9.0, price, round2(price * (1 + vat / 100)), 0.0, offerPrice,
                            offerVat, from, to});
                bandas.add({++band, tariffRow, 10.0, 9999999.0, price, round2(price * (1 + vat / 100)), 3.0, nullptr,
                            nullptr, nullptr, nullptr});
            } else {
                bandas.add({++band, tariffRow, 1.0, 9999999.0, price, round2(price * (1 + vat / 100)), 0.0, offerPrice,
                            offerVat, from, to});
            }
        }
        tariffPrice_[a.id] = prices;
    }
}

void Generator::clients() {
    // Each client draws its fields, route rows, contacts, addresses, notes, survey, basket and
    // special prices in a fixed order, then is kept in clients_ for the promotions and the
    // history.
    step("clientes");
    // A client's values below follow these columns' stand-in places.
    const auto clientColumns = loaders::erpClientColumnsAt(&loaders::ErpClientColumn::standin);
    // The values in cli.add() below must stay in the order and number of these columns.
    auto& cli = table("CLIENTES", {clientColumns.begin(), clientColumns.end()});
    auto& rutas = table("CLIENTESRUTAS", {"IDCLIENTESRUTAS", "CLIENTE", "RUTA", "POSICION", "LUNES", "MARTES",
                                          "MIERCOLES", "JUEVES", "VIERNES", "SABADO", "DOMINGO"});
    auto& contactos = table("PERSONASCONTACTO", {"IDPERSONASCONTACTO", "CLIENTE", "NOMBRE", "CARGO", "EXTENSION",
                                                 "EMAIL1", "TELEFONOMOVIL", "FAX", "OBSERVACIONES", "PRINCIPAL"});
    auto& direcciones =
        table("DIRECCIONESENVIO", {"IDDIRECCIONESENVIO", "CLIENTE", "NOMBRE", "DIRECCION", "LOCALIDAD", "CODIGOPOSTAL",
                                   "PROVINCIA", "PAIS", "TELEFONO1", "EMAIL1", "OBSERVACIONES", "PRINCIPALSN"});
    auto& rutasDir = table("RUTASDIRECCIONES", {"IDRUTASDIRECCIONES", "DIRECCIONENVIO", "RUTA", "PRINCIPAL"});
    // Route rows of an address are written after the address rows they point at.
    rutasDir.after(direcciones);
    auto& notas = table("AGENDA_NOTAS", {"IDNOTA", "ID", "TIPO_ID", "ESTADO", "REFERENCIANOTA", "TEXTO_TAREA",
                                         "FECHAALTA", "FECHAINICIO", "USUARIOALTA", "TIPO_NOTA"});
    std::vector<std::string> competitionColumns = {"IDCLIENTES_COMPETENCIA",
                                                   "CLIENTE",
                                                   "LOCAL_TIPO",
                                                   "LOCAL_CATEGORIA",
                                                   "LOCAL_TERRAZA",
                                                   "LOCAL_CADENA_SN",
                                                   "CERV_MARCA_BARRIL",
                                                   "CERV_CONSUMO_BARRIL",
                                                   "CERV_MARCA_CAJA",
                                                   "CERV_CONSUMO_CAJA",
                                                   "AGUA_MARCA_PET_150CL",
                                                   "AGUA_CONSUMO_PET_150CL",
                                                   "VINO_CONSUMO_RIOJA_CRIANZA",
                                                   "VINO_CONSUMO_MESA",
                                                   "CAFE_MARCA",
                                                   "CAFE_CONSUMO",
                                                   "CAFE_CONTRATO_EXCLUSIVIDAD",
                                                   "ZUMO_MARCA",
                                                   "ZUMO_CONSUMO",
                                                   "VERMUT_MARCA",
                                                   "VERMUT_CONSUMO",
                                                   "VINO_CONSUMO_RUEDA_VERDEJO"};
    auto& competencia = table("CLIENTES_COMPETENCIA", competitionColumns);
    auto& especiales = table("PRECIOSESPARTVENTA", {"IDPRECIOSESPARTVENTA", "CLIENTE", "ARTICULO", "TARIFAARTICULO",
                                                    "DIRECCIONENVIO", "VALORIMPORTEESPECIAL", "PORCENTAJEDTOESPECIAL",
                                                    "FECHADESDEESPECIAL", "FECHAHASTAESPECIAL"});
    auto& familiasEsp = table("PRECIOSESPFAMVENTA",
                              {"IDPRECIOSESPFAMVENTA", "CLIENTE", "FAMILIA", "TARIFAFAMILIA", "PORCENTAJECOMISION",
                               "PORCENTAJEDESCUENTO", "TIPOCALCULOPRECIOESPECIAL", "PRECIOUNICO"});

    const auto& fams = families();
    // Next position on each route, indexed by route id; the ids reach 20.
    std::vector<int> routePosition(64, 0);
    int contactId = 0, addressId = 0, routeRow = 0, addressRoute = 0, noteId = 0, competitionId = 0;
    int specialId = 0, familyCondId = 0;
    std::set<std::string> usedNames;
    std::vector<int> routes = presaleRoutes_;
    // With oneAgent only the first oneAgentRoutes pre-sale routes are used. These belong to agent
    // 1 while the count is at most 3. The count must be at least 1, since clients are spread over
    // the routes by modulo.
    if (size_.oneAgent) routes.assign(presaleRoutes_.begin(), presaleRoutes_.begin() + size_.oneAgentRoutes);

    for (int i = 1; i <= size_.clients; ++i) {
        Client c;
        c.id = i;
        c.code = std::to_string(10000 + i);
        // Clients take the routes in turn: with 15 routes, client 16 is back on route 1.
        c.presale = routes[static_cast<std::size_t>(i - 1) % routes.size()];
        c.agent = routeAgent_[c.presale];
        int zone = routeZone_[c.presale];
        c.day = routeDay_[c.presale];
        // Delivery route by zone index: zone 3 goes to route 17, zones 1 and 4 to route 18, the
        // rest to route 16.
        c.delivery = zone == 3 ? 17 : zone == 4 || zone == 1 ? 18 : 16;
        // Delivery is the weekday after the visit, so a Friday visit delivers on Saturday (6).
        c.deliveryDay = c.day + 1;
        // a town of the route's zone
        std::vector<const names::Town*> towns;
        for (const auto& t : names::kTowns)
            if (t.zone == zone) towns.push_back(&t);
        // The route's zone needs at least one town in names::kTowns; an empty list would divide by
        // zero.
        const names::Town& town = *towns[rng_.next() % towns.size()];
        const names::ClientKind& kind = rng_.pick(names::kClientKinds);
        c.horeca = kind.horeca;
        std::string name = std::string(kind.prefix) + " " + std::string(rng_.pick(names::kClientNames));
        // A repeated name gets the town appended, and if that was used too, the client number.
        if (!usedNames.insert(name).second) {
            name += " (" + std::string(town.name) + ")";
            if (!usedNames.insert(name).second) name += " " + std::to_string(i);
        }
        c.name = cut(name, 50);
        bool person = rng_.chance(0.35);
        std::string surname1(rng_.pick(names::kSurnames)), surname2(rng_.pick(names::kSurnames));
        // About 35 % are people, with a DNI; the rest are companies, with a CIF.
        c.razon = cut(person ? std::string(rng_.pick(names::kFirstNames)) + " " + surname1 + " " + surname2
                             : surname1 + " y " + surname2 + " S.L.",
                      35);
        c.nif = person ? dni(rng_) : cif(rng_);
        c.address = std::string(rng_.pick(names::kStreets)) + ", " + std::to_string(rng_.range(1, 120));
        c.town = town.name;
        c.province = town.province;
        c.postcode = town.postcode;
        // Kind group 1 takes tariff 3, other hospitality kinds tariff 2, and the rest tariff 1.
        c.tariff = kind.group == 1 ? 3 : kind.horeca ? 2 : 1;
        // Hospitality pays cash or at 30 days, others at 30-60 days or by transfer. Payments 1 and
        // 4 go to cartera 1, the others to cartera 2.
        c.payment = kind.horeca ? (rng_.chance(0.5) ? 1 : 2) : (rng_.chance(0.5) ? 3 : 4);
        c.cartera = c.payment == 1 || c.payment == 4 ? 1 : 2;
        // Regime 2 (surcharge) for kind type 5, regime 3 for clients 60, 180, 300 and so on, and
        // regime 1 for the rest.
        c.regime = kind.type == 5 ? 2 : (i % 120 == 60 ? 3 : 1);
        c.blocked = rng_.chance(0.04);
        // One client in ten gets a 2 or 3 % commercial discount.
        c.discount = rng_.chance(0.1) ? rng_.range(2, 3) : 0;
        bool twiceAWeek = kind.horeca && rng_.chance(0.3);
        int position = ++routePosition[c.presale];
        std::array<int, 7> presaleDays{}, deliveryDays{};
        presaleDays[c.day - 1] = 1;
        deliveryDays[c.deliveryDay - 1] = 1;
        // A second visit two weekdays later, wrapping past Friday, delivered the weekday after it.
        // Worked: day 4 gives second = 6 % 5 + 1 = 2, a Tuesday; index 2 marks Wednesday's
        // delivery.
        if (twiceAWeek) {
            int second = (c.day + 2) % 5 + 1;
            presaleDays[second - 1] = 1;
            deliveryDays[second] = 1;
        }
        // The first 20 bytes of the name's slug.
        const std::string email = slug(c.name).substr(0, 20) + "@correo.es";
        // Values follow clientColumns. Braced-list elements are evaluated left to right, so the
        // Rng draws inside keep their order.
        cli.add({c.id,
                 c.code,
                 c.name,
                 c.razon,
                 c.address,
                 c.town,
                 c.postcode,
                 c.province,
                 "España",
                 phone(rng_, town.phonePrefix),
                 rng_.chance(0.6) ? Value(mobile(rng_)) : Value(),
                 rng_.chance(0.7) ? Value(email) : Value(),
                 c.nif,
                 c.discount,
                 0.0,
                 0.0,
                 static_cast<double>(rng_.range(3, 20) * 1000),
                 c.payment == 1 ? Value() : Value(rng_.range(1, 28)),
                 rng_.chance(0.2) ? Value("Horario de descarga de 8:00 a 11:00") : Value(),
                 c.blocked ? Value("Impagados: no servir sin cobrar") : Value(),
                 1,
                 1,
                 addDays(today_, -rng_.range(60, 4000)),
                 0,
                 0.0,
                 addDays(today_, -rng_.range(60, 4000)),
                 1,
                 c.presale,
                 zone + 1,
                 c.payment == 1 ? Value() : Value(1 + (i % 2)),
                 c.tariff,
                 c.payment,
                 1,
                 1,
                 1,
                 c.cartera,
                 1,
                 c.regime,
                 kind.type + 1,
                 kind.group + 1,
                 2,
                 c.agent,
                 1,
                 c.blocked ? 1 : 0,
                 0,
                 0,
                 zone == 0   ? 1
                 : zone == 4 ? 3
                             : 2,
                 nullptr,
                 0.0,
                 kind.horeca ? Value(rng_.range(1, 7)) : Value(),
                 c.regime == 2 ? 1 : 0,
                 kind.horeca && rng_.chance(0.3) ? Value(addDays(today_, -rng_.range(30, 900))) : Value()});
        // Pre-sale row with the client's place on that route, then a delivery row with the next
        // place on the delivery route.
        rutas.add({++routeRow, c.id, c.presale, position, presaleDays[0], presaleDays[1], presaleDays[2],
                   presaleDays[3], presaleDays[4], presaleDays[5], presaleDays[6]});
        rutas.add({++routeRow, c.id, c.delivery, ++routePosition[c.delivery], deliveryDays[0], deliveryDays[1],
                   deliveryDays[2], deliveryDays[3], deliveryDays[4], deliveryDays[5], deliveryDays[6]});

        // A size that fixes contacts per client draws nothing here; 0 draws one or two. Addresses
        // below work the same way.
        int contacts = size_.contactsPerClient ? size_.contactsPerClient : rng_.range(1, 2);
        for (int k = 0; k < contacts; ++k) {
            std::string first(rng_.pick(names::kFirstNames));
            std::string full = first + " " + std::string(rng_.pick(names::kSurnames));
            contactos.add({++contactId, c.id, cut(full, 35), std::string(rng_.pick(names::kPositions)),
                           rng_.chance(0.2) ? Value(std::to_string(rng_.range(10, 99))) : Value(),
                           slug(first) + "." + slug(c.name).substr(0, 12) + "@correo.es", mobile(rng_), nullptr,
                           nullptr, k == 0 ? 1 : 0});
        }
        int addresses = size_.addressesPerClient ? size_.addressesPerClient : rng_.range(1, 2);
        for (int k = 0; k < addresses; ++k) {
            ++addressId;
            // The first address is the principal one and is kept as address1 for the delivery
            // notes.
            if (k == 0) c.address1 = addressId;
            direcciones.add(
                {addressId, c.id, k == 0 ? c.name : cut(c.name + (kind.horeca ? " - terraza" : " - almacén"), 50),
                 k == 0 ? c.address
                        : std::string(rng_.pick(names::kStreets)) + ", " + std::to_string(rng_.range(1, 120)),
                 c.town, c.postcode, c.province, "España", phone(rng_, town.phonePrefix), nullptr,
                 k == 0 ? Value() : Value("Entrar por la puerta trasera"), k == 0 ? 1 : 0});
            // About half the principal addresses also get the delivery route.
            if (k == 0 && rng_.chance(0.5)) rutasDir.add({++addressRoute, addressId, c.delivery, 1});
        }
        // A non-negative agendaNotesPerClient fixes the count. Otherwise sizes with fixed notes
        // give one note to every third client, and random sizes zero to three.
        int agenda = size_.agendaNotesPerClient >= 0 ? size_.agendaNotesPerClient
                     : size_.notesPerClient          ? (i % 3 == 0 ? 1 : 0)
                                                     : rng_.range(0, 3);
        for (int k = 0; k < agenda; ++k) {
            // States are drawn from P, P, C, F and V, so P comes up twice as often.
            const char* states = "PPCFV";
            notas.add({++noteId, c.id, "CL", std::string(1, states[rng_.range(0, 4)]), cut("Visita " + c.name, 50),
                       std::string(rng_.pick(names::kAgendaTexts)), at(addDays(today_, -rng_.range(1, 40)), 9, 30),
                       at(addDays(today_, rng_.range(-20, 20)), 10, 0), 1, rng_.range(0, 1)});
        }
        // About half the clients get a competition survey. brand(f) picks a brand of family index
        // f: 0 beers, 3 waters, 9 coffee, 4 juices.
        if (rng_.chance(0.5)) {
            auto brand = [&](int f) { return Value(std::string(fams[f].brands[rng_.next() % fams[f].brands.size()])); };
            auto level = [&] { return Value(std::string(rng_.pick(names::kConsumptionLevels))); };
            competencia.add({++competitionId,
                             c.id,
                             std::string(names::kClientTypes[kind.type]),
                             rng_.chance(0.5) ? "A" : "B",
                             rng_.chance(0.4) ? Value("Sí") : Value("No"),
                             rng_.chance(0.1) ? 1 : 0,
                             brand(0),
                             level(),
                             brand(0),
                             level(),
                             brand(3),
                             level(),
                             level(),
                             level(),
                             brand(9),
                             level(),
                             rng_.chance(0.2) ? 1 : 0,
                             brand(4),
                             level(),
                             Value("Vermut de la casa"),
                             level(),
                             level()});
        }

        // The articles the client usually buys, by what the establishment is.
        std::vector<std::pair<int, int>> weights =
            kind.horeca ? std::vector<std::pair<int, int>>{{0, 30}, {1, 5}, {2, 18}, {3, 12}, {4, 5}, {5, 8},
                                                           {6, 5},  {7, 3}, {8, 6},  {9, 6},  {10, 2}}
                        : std::vector<std::pair<int, int>>{{0, 15}, {2, 15}, {3, 20},  {4, 10},
                                                           {5, 8},  {6, 4},  {10, 15}, {11, 13}};
        // Both weight lists add up to 100, so in the hospitality list family 0 is drawn 30 times
        // in 100.
        int totalWeight = 0;
        for (auto& w : weights) totalWeight += w.second;
        // Fixed sizes want linesPerNote + 4 distinct articles; random sizes want 6 to 18.
        int basketSize = size_.linesPerNote ? size_.linesPerNote + 4 : rng_.range(6, 18);
        std::set<int> basket;
        // Drawing stops after 20 tries per wanted article, so a catalogue with few sellable
        // articles gives a smaller basket instead of looping. The set absorbs repeats.
        for (int tries = 0; static_cast<int>(basket.size()) < basketSize && tries < basketSize * 20; ++tries) {
            int r = rng_.range(1, totalWeight), f = 0;
            for (auto& w : weights) {
                // Subtracts each weight until r reaches zero. Worked: r = 33 in the hospitality
                // list passes family 0 (30) and stops at family 1 (5).
                if ((r -= w.second) <= 0) {
                    f = w.first;
                    break;
                }
            }
            // A family without sellable articles uses up the try and adds nothing.
            if (familyArticles_[f].empty()) continue;
            basket.insert(familyArticles_[f][rng_.next() % familyArticles_[f].size()]);
        }
        c.basket.assign(basket.begin(), basket.end());

        // A non-negative specialPricesPerClient fixes the count; otherwise 40 % of clients get one
        // to four.
        int specials = size_.specialPricesPerClient >= 0 ? size_.specialPricesPerClient
                                                         : (rng_.chance(0.4) ? rng_.range(1, 4) : 0);
        // Specials go on the first basket articles, so never more than the basket holds.
        for (int k = 0; k < specials && k < static_cast<int>(c.basket.size()); ++k) {
            int article = c.basket[k];
            double tariffPrice = tariffPrice_[article][c.tariff];
            // 85 % to 97 % of the client's tariff price, in steps of 2 %.
            double price = round2(tariffPrice * (0.85 + 0.02 * rng_.range(0, 6)));
            // Only random sizes with more than one address give some prices to the last address
            // created. Those are not kept in special, so history() charges the tariff price for
            // them.
            bool forAddress = size_.specialPricesPerClient < 0 && rng_.chance(0.15) && addresses > 1;
            bool dated = size_.specialPricesPerClient < 0 && rng_.chance(0.2);
            // TARIFAARTICULO points at this article's row for the client's tariff, found from
            // tariffRowBase_.
            especiales.add({++specialId, c.id, article, tariffRowBase_[article] + c.tariff - 1,
                            forAddress ? Value(addressId) : Value(), price, rng_.chance(0.2) ? 2.0 : 0.0,
                            dated ? Value(addDays(today_, -60)) : Value(),
                            dated ? Value(addDays(today_, 90)) : Value()});
            if (!forAddress) c.special[article] = price;
        }
        // A family condition for 10 % of clients in fixed sizes or 15 % otherwise. Kind N comes up
        // twice as often, and only kind C gets a single price of 3.00 to 8.00.
        if (rng_.chance(size_.specialPricesPerClient >= 0 ? 0.1 : 0.15)) {
            int family = rng_.range(1, static_cast<int>(fams.size()));
            const char* kinds = "NNAC";
            char k = kinds[rng_.range(0, 3)];
            // When set, the tariff is the one after the client's: 1 gives 2, 2 gives 3, and 3
            // gives 1.
            familiasEsp.add({++familyCondId, c.id, family, rng_.chance(0.3) ? Value(1 + (c.tariff % 3)) : Value(), 2.0,
                             static_cast<double>(rng_.range(2, 8)), std::string(1, k),
                             k == 'C' ? round2(3 + rng_.range(0, 500) / 100.0) : 0.0});
        }
        // Moved only after everything above has read it.
        clients_.push_back(std::move(c));
    }
}

void Generator::promotions() {
    step("promociones");
    auto& promo = table("PROMOCIONES", {"IDPROMOCIONES", "CODIGO", "NOMBRE", "CLIENTE", "FECHA_INICIO", "FECHA_FIN",
                                        "PROMOCION_ACTIVA_SN", "OBSERVACIONES"});
    auto& prom = table("PROMOCIONES_ARTICULOS_PROM",
                       {"IDPROMOCIONESARTICULOS_PROM", "PROMOCION", "ARTICULO", "CANTIDAD", "PROPORCIONAL_SN"});
    auto& reg = table("PROMOCIONES_ARTICULOS_REG",
                      {"IDPROMOCIONESARTICULOS_REG", "PROMOCION", "ARTICULO", "CANTIDAD", "PRECIO", "DESCUENTO"});
    // Both article lists point at the promotion, so their flushes write pending promotions first.
    prom.after(promo);
    reg.after(promo);
    int id = 0, promId = 0, regId = 0;
    // The k-th sellable article of a family index, wrapping around. 0 when the family has none,
    // which skips the promotion.
    auto first = [&](int family, std::size_t k) {
        const auto& list = familyArticles_[family];
        return list.empty() ? 0 : list[k % list.size()];
    };
    // family and giftFamily are family indexes. gift is the quantity given away, and price and
    // discount apply to that gift.
    struct Generic {
        const char* code;
        const char* name;
        int family;
        double quantity;
        int proportional;
        int giftFamily;
        double gift, price, discount;
        bool active;
    };
    const std::array<Generic, 7> generic = {{
        {"G01", "Cerveza: 10 cajas + 1 de regalo", 0, 10, 1, 0, 1, 0, 0, true},
        {"G02", "Agua: 5 packs + 1 de regalo", 3, 5, 1, 3, 1, 0, 0, true},
        {"G03", "Refrescos: 3 cajas, tónica al 50 %", 2, 3, 0, 2, 1, 0, 50, true},
        {"G04", "Vino crianza: 12 botellas, cava a precio especial", 5, 12, 0, 7, 6, 4.5, 0, true},
        {"G05", "Café: 2 kg + 1 caja de leche", 9, 2, 1, 10, 1, 0, 0, true},
        {"G06", "Verano: barril + caja de refresco", 0, 1, 0, 2, 1, 0, 0, false},
        {"G07", "Navidad: licores 6 + 1", 8, 6, 1, 8, 1, 0, 0, false},
    }};
    for (const auto& g : generic) {
        // G06 takes the fourth beer (wrapping around) instead of the first, which G01 uses.
        int trigger = first(g.family, g.family == 0 && std::string(g.code) == "G06" ? 3 : 0);
        // The gift is the second article of the gift family.
        int gift = first(g.giftFamily, 1);
        if (!trigger || !gift) continue;
        ++id;
        // Active promotions run from 30 days ago to 60 days ahead; inactive ones ended 300 days
        // ago.
        promo.add({id, g.code, g.name, nullptr, addDays(today_, g.active ? -30 : -400),
                   addDays(today_, g.active ? 60 : -300), g.active ? 1 : 0, nullptr});
        prom.add({++promId, id, trigger, g.quantity, g.proportional});
        reg.add({++regId, id, gift, g.gift, g.price, g.discount});
    }
    // Promotions agreed with single clients; some no longer active. The large benchmark
    // gives every client one, so that the client load's promotion step has work to measure.
    const bool everyClient = size_.name == "bench-large";
    int number = 0;
    for (const Client& c : clients_) {
        if (c.basket.empty()) continue;
        // Otherwise about 8 % of clients with a basket get one, at most 999, so the codes C001 to
        // C999 stay distinct.
        if (!everyClient && (number >= 999 || !rng_.chance(0.08))) continue;
        ++id;
        ++number;
        bool active = !rng_.chance(0.25);
        // The trigger is a basket article, and the gift below is one unit of that same article.
        int trigger = c.basket[rng_.next() % c.basket.size()];
        promo.add({id, "C" + padNumber(number % 1000, 3), cut("Acuerdo " + c.name, 50), c.id, addDays(today_, -90),
                   addDays(today_, rng_.range(10, 200)), active ? 1 : 0,
                   active ? Value() : Value("Suspendida por el cliente")});
        prom.add({++promId, id, trigger, static_cast<double>(rng_.range(3, 10)), 1});
        reg.add({++regId, id, trigger, 1.0, 0.0, 0.0});
    }
}

void Generator::history() {
    // Every delivery is planned and sorted by date, then written with its lines, its invoice and
    // collection documents, and its agent row.
    step("albaranes, facturas y cobros");
    auto& alb = table("ALBARANESVENTA",
                      // columns left out take the defaults of the table and its trigger
                      {"IDALBARANESVENTA",
                       "NUMERO",
                       "REFERENCIAALBARAN",
                       "FECHAALBARAN",
                       "NOMBRECLIENTE",
                       "RAZONSOCIALCLIENTE",
                       "DOMICILIOCLIENTE",
                       "LOCALIDADCLIENTE",
                       "PROVINCIACLIENTE",
                       "CODIGOPOSTALCLIENTE",
                       "NIFCLIENTE",
                       "ENVIOA",
                       "ESTADO",
                       "PORCENTAJEIVAPORTESGASTOS",
                       "PORCENTAJERECARGOPORTESGA",
                       "IMPORTEDESCUENTOCOMERCIAL",
                       "PORCENTAJEDESCUENTOCOMER",
                       "IMPORTEDESCUENTOLINEAS",
                       "IMPORTEDESCUENTOS",
                       "IMPORTEBRUTO",
                       "BASEIMPONIBLE",
                       "IMPORTEIVA",
                       "IMPORTERECARGO",
                       "IMPORTEALBARAN",
                       "APLICARRECARGOSN",
                       "EMPRESA",
                       "SERIEDOCUMENTO",
                       "FORMAPAGO",
                       "ALMACEN",
                       "CLIENTE",
                       "DIVISA",
                       "MONEDAEMPRESA",
                       "REGIMENIVA",
                       "RUTA",
                       "DIRECCIONENVIO",
                       "CARTERA",
                       "FACTURAVENTA",
                       "FECHAALTA",
                       "USUARIOALTA",
                       "REPARTIDOR",
                       "FECHAREPARTO"});
    auto& lin = table("LINEASALBARANVENTA",
                      // columns left out take their defaults (0, 'P', 'A'): fewer values, faster load
                      {"IDLINEASALBARANVENTA",
                       "NUMEROLINEA",
                       "NOMBREARTICULO",
                       "CANTIDADSTOCK1",
                       "PRECIO",
                       "PRECIODIVISA",
                       "PORCENTAJEIVA",
                       "PORCENTAJERECARGO",
                       "DESCUENTO1",
                       "PORCENTAJEDESCUENTOS",
                       "IMPORTEDESCUENTOS",
                       "IMPORTEIVA",
                       "IMPORTERECARGO",
                       "IMPORTEBRUTO",
                       "BASEIMPONIBLE",
                       "IMPORTELINEA",
                       "BASECOMISION",
                       "CANTIDADCAJAS",
                       "UNIDADESCAJA",
                       "PRECIOMEDIOCOSTE",
                       "ALBARANVENTA",
                       "ARTICULO",
                       "IVA",
                       "ALMACEN",
                       "TARIFA",
                       "LINEAORIGEN"});
    auto& agentes =
        table("AGENTESALBARANESVENTA", {"IDAGENTESALBARANESVENTA", "ALBARANVENTA", "AGENTEVENTA", "AGENTEPRINCIPAL"});
    auto& fac = table("FACTURASVENTA",
                      {"IDFACTURASVENTA", "NUMERO", "FECHAFACTURA", "EMPRESA", "SERIEDOCUMENTO", "CLIENTE",
                       "NOMBRECLIENTE", "NIFCLIENTE", "FORMAPAGO", "DIVISA", "IMPORTEBRUTO", "IMPORTEDESCUENTOS",
                       "BASEIMPONIBLE", "IMPORTEIVA", "IMPORTERECARGO", "IMPORTEFACTURA", "FECHAALTA", "USUARIOALTA"});
    auto& doc = table("DOCUMENTOSCOBRO", {"IDDOCUMENTOSCOBRO",
                                          "NUMERODOCUMENTO",
                                          "FECHAVTOREAL",
                                          "IMPORTEDOCUMENTO",
                                          "ESTADO",
                                          "OBSERVACIONES",
                                          "FECHAALTA",
                                          "USUARIOALTA",
                                          "BANCOREMESA",
                                          "CARTERADOCUMENTO",
                                          "AGENTEENCARGADODOCUMENTO",
                                          "RUTA",
                                          "EMPRESA",
                                          "SERIEFACTURA",
                                          "DIVISA",
                                          "CLIENTEORIGEN",
                                          "CONTABILIZADO",
                                          "FACTURAVTO",
                                          "IMPORTECOBRADO",
                                          "FECHARECEPCION",
                                          "FACTURAVENTA"});
    auto& mov = table("MOVIMIENTOSCOBRO", {"IDMOVIMIENTOSCOBRO", "DOCUMENTOCOBRO", "FECHA", "IMPORTE", "ESTADO",
                                           "OBSERVACIONES", "FECHAALTA"});
    // Lines and agent rows point at notes, and movements at collection documents, so each of those
    // flushes writes its parent's pending rows first.
    lin.after(alb);
    agentes.after(alb);
    mov.after(doc);

    // Every delivery is planned first, then numbered per series in date order.
    struct Planned {
        std::size_t client;
        Timestamp date;
        int series;
    };
    std::vector<Planned> plan;
    // One plan entry per delivery. Numbers are given only after sorting, so they rise with the
    // dates within each series.
    for (std::size_t ci = 0; ci < clients_.size(); ++ci) {
        const Client& c = clients_[ci];
        // Clients with an empty basket get no history.
        if (c.basket.empty()) continue;
        // the last delivery weekday before today, then back week by week
        Timestamp last = addDays(today_, -1);
        while (weekday(last) != c.deliveryDay) last = addDays(last, -1);
        // Fixed sizes give notesPerClient notes a week apart. Otherwise historyDays / every slots,
        // weekly for hospitality and fortnightly for others, with 15 % skipped: 180 days give 25
        // or 12 slots.
        int notes = size_.notesPerClient;
        int every = c.horeca ? 7 : 14;
        if (!notes) notes = size_.historyDays / every;
        if (size_.notesPerClient) every = 7;
        for (int k = 0; k < notes; ++k) {
            if (!size_.notesPerClient && rng_.chance(0.15)) continue;  // a week without order
            Timestamp d = at(addDays(last, -k * every), rng_.range(8, 13), rng_.range(0, 59));
            // Fixed sizes put every note in series R without a draw. Otherwise the draw sends
            // about 70 % to R and the rest to A.
            plan.push_back({ci, d, size_.notesPerClient || rng_.chance(0.7) ? seriesR_ : seriesA_});
        }
    }
    // stable_sort keeps plan order for equal timestamps, so numbering does not depend on the sort
    // implementation.
    std::stable_sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) { return a.date < b.date; });

    std::map<int, int> lastNumber;
    int noteId = 0, lineId = 0, agentRow = 0, invoiceId = 0, invoiceNumber = 0, docId = 0, docNumber = 0, movId = 0;
    // Notes dated more than 30 days before today are invoiced; later ones stay uninvoiced.
    const long invoiceBefore = today_.modifiedJulianDay() - 30;
    for (const Planned& p : plan) {
        const Client& c = clients_[p.client];
        ++noteId;
        // Numbers start at 1 in each series and follow the sorted plan.
        int number = ++lastNumber[p.series];
        bool surcharge = c.regime == 2;
        int vatOverride = c.regime == 3 ? 4 : 0;

        // lines
        std::map<std::pair<double, double>, double> groups;  // (vat, surcharge) -> sum of bases
        // Note totals gathered line by line by addLine.
        double bruto = 0, dtoLineas = 0, sumBase = 0;
        int wanted = size_.linesPerNote ? size_.linesPerNote : rng_.range(3, 12);
        std::vector<int> chosen = c.basket;
        // A Fisher-Yates shuffle of the basket on raw Rng output, so the order is the same on
        // every platform.
        for (std::size_t k = chosen.size(); k > 1; --k) std::swap(chosen[k - 1], chosen[rng_.next() % k]);
        int lineNumber = 0;
        std::vector<std::vector<Value>> noteLines;  // written after their header
        // Computes one line, queues it and adds its base to its (VAT, surcharge) group for the
        // totals. It returns the line id, so a container line can point back through LINEAORIGEN.
        // Articles without a VAT type are charged type 1, and regime 3 forces type 4.
        auto addLine = [&](const Article& a, double qty, double price, double discount, int origin) {
            int vatId = vatOverride ? vatOverride : a.vat ? a.vat : 1;
            const VatType& vt = kVat[vatId - 1];
            LineAmounts am = lineAmounts(qty, price, discount, vt.vat, vt.surcharge, surcharge);
            ++lineId;
            // The base is written twice, as BASEIMPONIBLE and BASECOMISION. CANTIDADCAJAS is the
            // quantity in boxes for articles sold by the unit.
            noteLines.push_back({lineId,         ++lineNumber,
                                 a.name,         qty,
                                 price,          price,
                                 vt.vat,         vt.surcharge,
                                 discount,       am.porcentajeDescuentos,
                                 am.descuentos,  am.iva,
                                 am.recargo,     am.bruto,
                                 am.base,        am.total,
                                 am.base,        a.unitsPerCase > 1 ? qty / a.unitsPerCase : qty,
                                 a.unitsPerCase, a.cost,
                                 noteId,         a.id,
                                 vatId,          1,
                                 c.tariff,       origin ? Value(origin) : Value()});
            // Without surcharge the key carries 0, so lines of one VAT rate share a group.
            groups[{vt.vat, surcharge ? vt.surcharge : 0}] += am.base;
            bruto += am.bruto;
            dtoLineas += am.descuentos;
            sumBase += am.base;
            return lineId;
        };
        for (int article : chosen) {
            // wanted counts lines, container lines included, so a note can hold fewer distinct
            // articles than wanted.
            if (lineNumber >= wanted) break;
            const Article& a = articles_[article - 1];
            // Articles sold by the unit come in 1 to 4 whole boxes. Articles with a container
            // priced over 50 (the barrels) come in 1 to 3. Others take 1 to 10 for hospitality, or
            // 1 to 14.
            double qty = a.unitsPerCase > 1            ? a.unitsPerCase * rng_.range(1, 4)
                         : a.container && a.price > 50 ? rng_.range(1, 3)
                                                       : rng_.range(1, c.horeca ? 10 : 14);
            double price, discount = 0;
            // A special price replaces the tariff price and its band discount. Otherwise two-band
            // articles ordered at 10 or more get 3 %, as in their second band.
            if (auto s = c.special.find(article); s != c.special.end()) {
                price = s->second;
            } else {
                price = tariffPrice_[article][c.tariff];
                if (a.twoBands && qty >= 10) discount = 3;
            }
            int id = addLine(a, qty, price, discount, 0);
            // An article with a returnable container adds a line for the same quantity of the
            // container, at the client's tariff, pointing back to the article's line.
            if (a.container && lineNumber < wanted) {
                const Article& e = articles_[a.container - 1];
                addLine(e, qty, tariffPrice_[e.id][c.tariff], 0, id);
            }
        }

        // totals as the ERP's recalculation gives them
        double dtoComercial = round2(sumBase * c.discount / 100);
        // A note with no base keeps factor 1 instead of dividing by zero.
        double factor = sumBase != 0 ? (sumBase - dtoComercial) / sumBase : 1;
        double base = 0, iva = 0, recargo = 0;
        for (const auto& [rates, groupBase] : groups) {
            double b = round2(groupBase * factor);
            base += b;
            iva += round2(b * rates.first / 100);
            recargo += round2(b * rates.second / 100);
        }
        double total = base + iva + recargo;
        bool invoiced = p.date.modifiedJulianDay() < invoiceBefore;
        Value invoice;
        if (invoiced) {
            // One invoice per invoiced note, at 18:00 of the note's day, in series FA, numbered
            // consecutively in date order.
            invoice = ++invoiceId;
            ++invoiceNumber;
            Timestamp invoiceDate = at(p.date, 18, 0);
            fac.add({invoiceId, invoiceNumber, invoiceDate, 1, seriesFA_, c.id, c.name, c.nif, c.payment, 2, bruto,
                     dtoLineas + dtoComercial, base, iva, recargo, total, invoiceDate, 1});
            // Payment 3 splits into two maturities 30 days apart. The last maturity takes the
            // total minus the rounded earlier ones, so the parts add up to the total exactly.
            int maturities = c.payment == 3 ? 2 : 1;
            int firstDays = c.payment == 1 ? 0 : c.payment == 4 ? 15 : c.payment == 5 ? 60 : 30;
            double paid = 0;
            for (int m = 1; m <= maturities; ++m) {
                double amount = m < maturities ? round2(total / maturities) : total - paid;
                paid += amount;
                Timestamp due = addDays(invoiceDate, firstDays + (m - 1) * 30);
                // A maturity more than 5 days past is collected, and 2 % of those come back from
                // the bank. The state is F for returned, X for collected and B for pending.
                bool collected = due.modifiedJulianDay() < today_.modifiedJulianDay() - 5;
                bool returned = collected && rng_.chance(0.02);
                std::string state = returned ? "F" : collected ? "X" : "B";
                ++docId;
                std::string reference = "FA/" + std::to_string(invoiceNumber) + "-" + std::to_string(m);
                // Cash documents have no remittance bank, and only collected ones carry the amount
                // and date received.
                doc.add({docId,
                         ++docNumber,
                         due,
                         amount,
                         state,
                         returned ? Value("Devuelto por el banco") : Value(),
                         invoiceDate,
                         1,
                         c.payment == 1 ? Value() : Value(1),
                         c.cartera,
                         c.agent,
                         c.delivery,
                         1,
                         seriesFA_,
                         2,
                         c.id,
                         0,
                         reference,
                         collected && !returned ? Value(amount) : Value(0.0),
                         collected && !returned ? Value(due) : Value(),
                         invoiceId});
                // Only collected documents get a collection movement, dated on their due date.
                if (collected && !returned) mov.add({++movId, docId, due, amount, "C", "Cobro de " + reference, due});
            }
        }
        // The delivery address block, with CRLF between its lines.
        std::string envio = c.name + "\r\n" + c.address + "\r\n" + c.town + "\r\nCP: " + c.postcode + "\r\n" +
                            c.province + "\r\nEspaña";
        // ESTADO is F when invoiced and C otherwise. The driver comes from the client's delivery
        // route, and the delivery date equals the note's date.
        alb.add({noteId,
                 number,
                 "T" + std::to_string(100000 + noteId),
                 p.date,
                 c.name,
                 c.razon,
                 cut(c.address, 50),
                 c.town,
                 c.province,
                 c.postcode,
                 c.nif,
                 envio,
                 invoiced ? "F" : "C",
                 21.0,
                 5.2,
                 dtoComercial,
                 c.discount,
                 dtoLineas,
                 dtoLineas + dtoComercial,
                 bruto,
                 base,
                 iva,
                 recargo,
                 total,
                 surcharge ? 1 : 0,
                 1,
                 p.series,
                 c.payment,
                 1,
                 c.id,
                 2,
                 2,
                 c.regime,
                 c.delivery,
                 c.address1,
                 c.cartera,
                 invoice,
                 p.date,
                 1,
                 deliveryDriver_[c.delivery],
                 p.date});
        // Lines are queued after their header, so with lin.after(alb) a flush of lines never goes
        // out before its note.
        for (auto& l : noteLines) lin.add(std::move(l));
        // One agent row per note, with the client's agent as principal.
        agentes.add({++agentRow, noteId, c.agent, 1});
    }
}

// A few orders taken today that wait to be delivered, made through the ERP's own
// procedures as a tablet's orders would be.
void Generator::pendingOrders() {
    // Sizes with fixed notes get no pending orders.
    if (size_.notesPerClient) return;
    step("pedidos pendientes");
    // The procedures run in the load's transaction after flushAll(), so they see the clients and
    // articles.
    db::StoredProcedure header(*tx_, "PRINSERTARPEDIDOVENTA");
    db::StoredProcedure line(*tx_, "PRINSERTARLINEAPEDIDOVENTA");
    int made = 0;
    for (const Client& c : clients_) {
        // At most 8 orders, from clients of the first pre-sale route that are not blocked and have
        // at least three basket articles.
        if (made >= 8 || c.blocked || c.basket.size() < 3 || c.presale != presaleRoutes_.front()) continue;
        ++made;
        // Parameters are cleared and set anew for each order.
        header.clear();
        header.set("PAREMPRESA", 1)
            .set("PARSERIEDOCUMENTO", seriesT_)
            .set("PARCLIENTE", c.id)
            .set("PARALMACEN", 1)
            .set("PARFORMAPAGO", c.payment)
            .set("PARFECHAPEDIDO", at(today_, 9, 10 + made))
            .set("PARFECHAENTREGA", addDays(today_, 1))
            .set("PARRUTA", c.presale)
            .set("PARREFERENCIAPEDIDO", "TAB-" + std::to_string(made))
            .set("PARUSUARIOALTA", 1);
        header.execute();
        // The new order's id comes back through PARIDPEDIDOVENTA and keys its three lines.
        int order = static_cast<int>(header.get("PARIDPEDIDOVENTA").asInt());
        for (std::size_t k = 0; k < 3; ++k) {
            line.clear();
            line.set("PARPEDIDOVENTA", order)
                .set("PARARTICULO", c.basket[k])
                .set("PARCANTIDADPEDIDASTOCK1", static_cast<double>(rng_.range(1, 6)))
                .set("INSERTAR_ARTICULO_ASOCIADO", 1);
            line.execute();
        }
    }
    // Orders are counted here because they bypass BulkInsert; their lines are not counted.
    report_.rows["PEDIDOSVENTA"] += made;
}

void Generator::counters() {
    step("contadores y generadores");
    // Each series' counters become the highest number used in it, or 0 when none.
    tx_->execute(
        "UPDATE SERIESDOCUMENTOS S SET "
        "PEDIDOVENTA = (SELECT COALESCE(MAX(NUMERO), 0) FROM PEDIDOSVENTA P WHERE P.SERIEDOCUMENTO = "
        "S.IDSERIESDOCUMENTOS), "
        "ALBARANVENTA = (SELECT COALESCE(MAX(NUMERO), 0) FROM ALBARANESVENTA A WHERE A.SERIEDOCUMENTO = "
        "S.IDSERIESDOCUMENTOS), "
        "FACTURAVENTA = (SELECT COALESCE(MAX(NUMERO), 0) FROM FACTURASVENTA F WHERE F.SERIEDOCUMENTO = "
        "S.IDSERIESDOCUMENTOS)");
    // The company's collection counter becomes its highest document number.
    tx_->execute(
        "UPDATE EMPRESAS E SET CONTADORDOCUMENTOSCOBRO = "
        "(SELECT COALESCE(MAX(NUMERODOCUMENTO), 0) FROM DOCUMENTOSCOBRO D WHERE D.EMPRESA = E.IDEMPRESAS)");
    // Each generator is set to its table's largest id, so the next value it gives follows the
    // loaded rows.
    for (const IdTable& t : standinIdTables()) {
        std::int64_t max =
            tx_->scalar(std::string("SELECT COALESCE(MAX(") + t.idColumn + "), 0) FROM " + t.table).asInt();
        tx_->execute(std::string("SET GENERATOR ") + t.generator + " TO " + std::to_string(max));
    }
}

}  // namespace

// Rejects a size without articles or clients before touching the database.
GenerateReport generateStandinData(db::FirebirdConnection& conn, const GenerateOptions& options) {
    if (options.size.articles <= 0 || options.size.clients <= 0)
        throw std::invalid_argument("the stand-in size needs articles and clients");
    Generator g(conn, options);
    return g.run();
}

}  // namespace v5::erp
