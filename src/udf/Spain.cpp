// Helpers for Spanish business rules: fixed payment days, working days,
// autonomous communities.
#include "Common.h"
#include "FreeUDFLib.h"

using namespace udf;

namespace {

// Enumerator values index kCommunityName directly, so both lists must keep the same order;
// kByProvince stores these values too.
enum Community {
    // Zero, so it selects the empty string that BuscarComunidadAutonoma returns for unknown input,
    // and it fills slot 0 of kByProvince.
    None,
    Andalucia,
    Aragon,
    Asturias,
    Baleares,
    Canarias,
    Cantabria,
    CastillaLeon,
    CastillaMancha,
    Cataluna,
    Valenciana,
    Extremadura,
    Galicia,
    Madrid,
    Murcia,
    Navarra,
    PaisVasco,
    Rioja,
    Ceuta,
    Melilla
};

// Windows-1252 bytes, as the rest of the database text.
const char* const kCommunityName[] = {"",
                                      "Andaluc\xED"
                                      "a",
                                      "Arag\xF3n",
                                      "Asturias",
                                      "Baleares",
                                      "Canarias",
                                      "Cantabria",
                                      "Castilla y Le\xF3n",
                                      "Castilla-La Mancha",
                                      "Catalu\xF1"
                                      "a",
                                      "Comunidad Valenciana",
                                      "Extremadura",
                                      "Galicia",
                                      "Madrid",
                                      "Murcia",
                                      "Navarra",
                                      "Pa\xEDs Vasco",
                                      "La Rioja",
                                      "Ceuta",
                                      "Melilla"};

// Province number = first two digits of the postal code (01 Álava .. 52 Melilla).
const Community kByProvince[53] = {
    None,           PaisVasco,    CastillaMancha, Valenciana,     Andalucia,  CastillaLeon,   Extremadura, Baleares,
    Cataluna,       CastillaLeon, Extremadura,    Andalucia,      Valenciana, CastillaMancha, Andalucia,   Galicia,
    CastillaMancha, Cataluna,     Andalucia,      CastillaMancha, PaisVasco,  Andalucia,      Aragon,      Andalucia,
    CastillaLeon,   Cataluna,     Rioja,          Galicia,        Madrid,     Andalucia,      Murcia,      Navarra,
    Galicia,        Asturias,     CastillaLeon,   Canarias,       Galicia,    CastillaLeon,   Canarias,    Cantabria,
    CastillaLeon,   Andalucia,    CastillaLeon,   Cataluna,       Aragon,     CastillaMancha, Valenciana,  CastillaLeon,
    PaisVasco,      CastillaLeon, Aragon,         Ceuta,          Melilla};

// lookup compares keys with strcmp against normalise's output, so a key only matches when written
// exactly as normalise would produce it; word order counts, which is why both "ARABA ALAVA" and
// "ALAVA ARABA" are listed.
struct NamedPlace {
    const char* key;  // upper case, unaccented, single blanks
    Community community;
};

// Province names in Spanish and co-official forms, a few capitals whose name
// differs from their province's, and the communities' own names.
const NamedPlace kPlaces[] = {{"ALAVA", PaisVasco},
                              {"ARABA", PaisVasco},
                              {"ARABA ALAVA", PaisVasco},
                              {"ALAVA ARABA", PaisVasco},
                              {"VITORIA", PaisVasco},
                              {"VITORIA GASTEIZ", PaisVasco},
                              {"ALBACETE", CastillaMancha},
                              {"ALICANTE", Valenciana},
                              {"ALACANT", Valenciana},
                              {"ALICANTE ALACANT", Valenciana},
                              {"ALMERIA", Andalucia},
                              {"AVILA", CastillaLeon},
                              {"BADAJOZ", Extremadura},
                              {"MERIDA", Extremadura},
                              {"BALEARES", Baleares},
                              {"ILLES BALEARS", Baleares},
                              {"ISLAS BALEARES", Baleares},
                              {"BALEARS", Baleares},
                              {"BALEARES ILLES", Baleares},
                              {"BALEARS ILLES", Baleares},
                              {"PALMA", Baleares},
                              {"PALMA DE MALLORCA", Baleares},
                              {"MALLORCA", Baleares},
                              {"MENORCA", Baleares},
                              {"IBIZA", Baleares},
                              {"EIVISSA", Baleares},
                              {"BARCELONA", Cataluna},
                              {"BURGOS", CastillaLeon},
                              {"CACERES", Extremadura},
                              {"CADIZ", Andalucia},
                              {"CASTELLON", Valenciana},
                              {"CASTELLO", Valenciana},
                              {"CASTELLON DE LA PLANA", Valenciana},
                              {"CASTELLON CASTELLO", Valenciana},
                              {"CIUDAD REAL", CastillaMancha},
                              {"CORDOBA", Andalucia},
                              {"A CORUNA", Galicia},
                              {"LA CORUNA", Galicia},
                              {"CORUNA", Galicia},
                              {"CORUNA A", Galicia},
                              {"CORUNA LA", Galicia},
                              {"SANTIAGO DE COMPOSTELA", Galicia},
                              {"CUENCA", CastillaMancha},
                              {"GIRONA", Cataluna},
                              {"GERONA", Cataluna},
                              {"GRANADA", Andalucia},
                              {"GUADALAJARA", CastillaMancha},
                              {"GIPUZKOA", PaisVasco},
                              {"GUIPUZCOA", PaisVasco},
                              {"SAN SEBASTIAN", PaisVasco},
                              {"DONOSTIA", PaisVasco},
                              {"HUELVA", Andalucia},
                              {"HUESCA", Aragon},
                              {"JAEN", Andalucia},
                              {"LEON", CastillaLeon},
                              {"LLEIDA", Cataluna},
                              {"LERIDA", Cataluna},
                              {"LA RIOJA", Rioja},
                              {"RIOJA", Rioja},
                              {"RIOJA LA", Rioja},
                              {"LOGRONO", Rioja},
                              {"LUGO", Galicia},
                              {"MADRID", Madrid},
                              {"COMUNIDAD DE MADRID", Madrid},
                              {"MALAGA", Andalucia},
                              {"MURCIA", Murcia},
                              {"REGION DE MURCIA", Murcia},
                              {"NAVARRA", Navarra},
                              {"NAFARROA", Navarra},
                              {"PAMPLONA", Navarra},
                              {"IRUNA", Navarra},
                              {"OURENSE", Galicia},
                              {"ORENSE", Galicia},
                              {"ASTURIAS", Asturias},
                              {"OVIEDO", Asturias},
                              {"PRINCIPADO DE ASTURIAS", Asturias},
                              {"PALENCIA", CastillaLeon},
                              {"LAS PALMAS", Canarias},
                              {"PALMAS LAS", Canarias},
                              {"LAS PALMAS DE GRAN CANARIA", Canarias},
                              {"GRAN CANARIA", Canarias},
                              {"PONTEVEDRA", Galicia},
                              {"VIGO", Galicia},
                              {"SALAMANCA", CastillaLeon},
                              {"SANTA CRUZ DE TENERIFE", Canarias},
                              {"TENERIFE", Canarias},
                              {"CANTABRIA", Cantabria},
                              {"SANTANDER", Cantabria},
                              {"SEGOVIA", CastillaLeon},
                              {"SEVILLA", Andalucia},
                              {"SORIA", CastillaLeon},
                              {"TARRAGONA", Cataluna},
                              {"TERUEL", Aragon},
                              {"TOLEDO", CastillaMancha},
                              {"VALENCIA", Valenciana},
                              {"VALLADOLID", CastillaLeon},
                              {"BIZKAIA", PaisVasco},
                              {"VIZCAYA", PaisVasco},
                              {"BILBAO", PaisVasco},
                              {"ZAMORA", CastillaLeon},
                              {"ZARAGOZA", Aragon},
                              {"CEUTA", Ceuta},
                              {"MELILLA", Melilla},
                              {"ANDALUCIA", Andalucia},
                              {"ARAGON", Aragon},
                              {"CANARIAS", Canarias},
                              {"ISLAS CANARIAS", Canarias},
                              {"CASTILLA Y LEON", CastillaLeon},
                              {"CASTILLA LEON", CastillaLeon},
                              {"CASTILLA LA MANCHA", CastillaMancha},
                              {"CATALUNA", Cataluna},
                              {"CATALUNYA", Cataluna},
                              {"COMUNIDAD VALENCIANA", Valenciana},
                              {"COMUNITAT VALENCIANA", Valenciana},
                              {"EXTREMADURA", Extremadura},
                              {"GALICIA", Galicia},
                              {"PAIS VASCO", PaisVasco},
                              {"EUSKADI", PaisVasco}};

// Upper case, accents removed, every run of other characters one blank.
// UTF-8 input (two-byte Latin letters) is tolerated as well.
std::size_t normalise(const char* in, char* out, std::size_t cap) {
    // The loop guard leaves room for a blank, a letter and the terminator, so out never overflows;
    // input beyond that is dropped without an error.
    std::size_t n = 0;
    // Set only once something has been written, so leading separators add no blank; since the
    // blank is written just before the next letter, trailing separators add none either: " -Las
    // Palmas- " gives "LAS PALMAS".
    bool gap = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p && n + 2 < cap; ++p) {
        unsigned char c = *p;
        // A UTF-8 lead byte 0xC3 with a continuation byte is folded to the single byte by adding
        // 0x40: 0xC3 0xB1 becomes 0xF1, the Windows-1252 ñ. A terminating NUL fails the range
        // test, so this never reads past the string.
        if (c == 0xC3 && p[1] >= 0x80 && p[1] <= 0xBF) c = static_cast<unsigned char>(*++p + 0x40);
        // baseLetter gives 0 for bytes it does not map to a letter; digits are then kept as they
        // are, so postal codes survive.
        char b = baseLetter(c);
        if (!b && c >= '0' && c <= '9') b = static_cast<char>(c);
        // Every other byte, blanks and punctuation alike, only marks a gap.
        if (!b) {
            gap = n > 0;
            continue;
        }
        if (gap) out[n++] = ' ';
        gap = false;
        out[n++] = b;
    }
    out[n] = '\0';
    return n;
}

Community lookup(const char* key, std::size_t len) {
    // An empty key counts as non-numeric and falls through to the name search, where no key
    // matches it.
    bool digits = len > 0;
    for (std::size_t i = 0; i < len; ++i) digits = digits && key[i] >= '0' && key[i] <= '9';
    if (digits) {
        // A postal code (its leading zero may have been lost) or a province number.
        if (len != 5 && len != 4 && len > 2) return None;
        long v = 0;
        for (std::size_t i = 0; i < len; ++i) v = v * 10 + (key[i] - '0');
        // Keeps the province part of a postal code: 28013 / 1000 is 28, Madrid, and 8001 / 1000 is
        // 8, Cataluna.
        if (len >= 4) v /= 1000;
        // Zero, as from "00123", and anything above 52 give None.
        return v >= 1 && v <= 52 ? kByProvince[v] : None;
    }
    // Linear scan for an exact match against the normalised key.
    for (const NamedPlace& place : kPlaces)
        if (std::strcmp(place.key, key) == 0) return place.community;
    return None;
}

}  // namespace

extern "C" {

// The first date on or after `date` whose day of the month is one of the
// client's fixed payment days (0 = unused). A fixed day past the end of a
// month falls on that month's last day. No fixed day: the date itself.
ISC_TIMESTAMP* FechaDiaFijo(const ISC_TIMESTAMP* date, const ISC_LONG* day1, const ISC_LONG* day2,
                            const ISC_LONG* day3) {
    const ISC_TIMESTAMP ts = timestamp(date);
    const std::int64_t from = clampDate(ts.timestamp_date);
    const std::int64_t days[] = {integer(day1), integer(day2), integer(day3)};
    const Civil c = civilFromDays(from);
    // Holds the earliest qualifying day number found so far; -1 means none yet.
    std::int64_t best = -1;
    // Scans the current month, then the next; once clamped, any valid fixed day exists in every
    // month and all of next month's dates lie after from, so a second pass always suffices.
    for (int ahead = 0; ahead < 2; ++ahead) {
        // Months are counted from year 0 so December rolls over: December 2023 with ahead 1 gives
        // 2023*12 + 11 + 1 = 2024*12, which is January 2024.
        const std::int64_t monthIndex = static_cast<std::int64_t>(c.year) * 12 + (c.month - 1) + ahead;
        const std::int64_t year = monthIndex / 12;
        const int month = static_cast<int>(monthIndex % 12) + 1;
        for (std::int64_t d : days) {
            // 0 marks an unused day; any other value outside 1..31 is skipped the same way.
            if (d < 1 || d > 31) continue;
            const int last = daysInMonth(year, month);
            // A day past the month's end takes the last day: 31 in April gives the 30th, 30 in
            // February 2024 the 29th.
            const std::int64_t candidate = daysFromCivil(year, month, d > last ? last : static_cast<int>(d));
            // The >= test lets the date itself qualify. With fixed days 5 and 25, the 20th gives
            // the 25th; the 26th finds nothing this month and takes the 5th of the next.
            if (candidate >= from && (best < 0 || candidate < best)) best = candidate;
        }
        if (best >= 0) break;
    }
    // The time of day is carried over unchanged.
    return best < 0 ? dateResult(from, ts.timestamp_time) : dateResult(best, ts.timestamp_time);
}

// Adds working days (Monday to Friday); negative counts go back. A weekend
// start counts from the Friday before (forward) or the Monday after (back).
ISC_TIMESTAMP* SumarComercial(const ISC_TIMESTAMP* date, const ISC_LONG* days) {
    const ISC_TIMESTAMP ts = timestamp(date);
    std::int64_t d = clampDate(ts.timestamp_date);
    // Zero matches neither branch, so the date comes back as given even when it falls on a
    // weekend.
    const std::int64_t n = integer(days);
    if (n > 0) {
        const int wd = isoWeekday(d);
        // Saturday (6) moves back one day and Sunday (7) two, both onto Friday.
        if (wd > 5) d -= wd - 5;
        const int weekday = isoWeekday(d) - 1;  // Monday = 0
        const int rest = static_cast<int>(n % 5);
        // Each group of five working days adds seven calendar days; the remaining 0..4 add two
        // more when they cross a weekend. Wednesday (2) + 7: one week plus rest 2, and 2 + 2 is
        // not above 4, so 9 days on, the next Friday. Friday (4) + 1: 4 + 1 > 4, so 3 days on,
        // Monday.
        d += (n / 5) * 7 + rest + (weekday + rest > 4 ? 2 : 0);
    } else if (n < 0) {
        const int wd = isoWeekday(d);
        // Saturday moves forward two days and Sunday one, both onto Monday.
        if (wd > 5) d += 8 - wd;
        const int weekday = isoWeekday(d) - 1;
        const int rest = static_cast<int>(-n % 5);
        // Mirrors the forward case: Monday (0) - 1 gives 0 - 1 < 0, so 3 days back, the Friday
        // before.
        d -= (-n / 5) * 7 + rest + (weekday - rest < 0 ? 2 : 0);
    }
    return dateResult(d, ts.timestamp_time);
}

// The upper end an open interval (amount or quantity band "from X on") stores.
double TopeIntervalo(void) {
    return 999999999.0;
}

// The autonomous community of a Spanish province, given its name (Spanish or
// co-official, any case, with or without accents), its number, or a postal
// code. Unknown input gives an empty string.
char* BuscarComunidadAutonoma(const char* provinceOrPostalCode) {
    // Per-thread result buffer, overwritten by the next call on the same thread.
    static thread_local char out[kShortText + 1];
    char key[kShortText + 1];
    // Over-long input is cut short by normalise, so it simply fails to match any place.
    const std::size_t len = normalise(text(provinceOrPostalCode), key, sizeof key);
    // lookup's result indexes kCommunityName directly; None yields the empty string.
    const char* found = kCommunityName[lookup(key, len)];
    return put(out, sizeof out, found, std::strlen(found));
}

}  // extern "C"
