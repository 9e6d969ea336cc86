/*
 * Constant word lists for the generated data, all in one namespace and evaluated at compile time.
 * Rows refer to other lists by position: a town's zone selects an entry of kZones, and a client
 * kind's type and group select entries of kClientTypes and kClientGroups. Reordering any of these
 * lists therefore changes the meaning of every row that points into it. Each std::array names its
 * length, so adding a word means raising that count too; an array given fewer words than its count
 * fills the rest with empty string_views.
 */
#pragma once
// Word lists of the stand-in's data: a beverage distributor of the Guadarrama
// mountains (Segovia, Ávila and the north of Madrid). Brands and firms are invented.

#include <array>
#include <string_view>

namespace v5::erp::names {

// Postcodes are kept as text, so the leading zero of 05001 survives.
struct Town {
    std::string_view name;
    std::string_view postcode;
    std::string_view province;
    std::string_view phonePrefix;
    // kZones has five entries, so a zone must be between 0 and 4.
    int zone;  // index into kZones
};

inline constexpr std::array<std::string_view, 5> kZones = {"Segovia capital", "Segovia norte", "Segovia sur",
                                                           "Sierra de Madrid", "Ávila y La Moraña"};

// The Segovia town appears four times, once for each postcode, so a town name is not unique in
// this table. The phone prefixes also differ in length (91 against 921).
inline constexpr std::array<Town, 20> kTowns = {{
    {"Segovia", "40001", "Segovia", "921", 0},
    {"Segovia", "40002", "Segovia", "921", 0},
    {"Segovia", "40003", "Segovia", "921", 0},
    {"Segovia", "40005", "Segovia", "921", 0},
    {"La Granja de San Ildefonso", "40100", "Segovia", "921", 2},
    {"Palazuelos de Eresma", "40194", "Segovia", "921", 2},
    {"El Espinar", "40400", "Segovia", "921", 2},
    {"San Rafael", "40410", "Segovia", "921", 2},
    {"Villacastín", "40150", "Segovia", "921", 2},
    {"Cuéllar", "40200", "Segovia", "921", 1},
    {"Cantalejo", "40320", "Segovia", "921", 1},
    {"Sepúlveda", "40300", "Segovia", "921", 1},
    {"Riaza", "40500", "Segovia", "921", 1},
    {"Carbonero el Mayor", "40270", "Segovia", "921", 1},
    {"Navacerrada", "28491", "Madrid", "91", 3},
    {"Cercedilla", "28470", "Madrid", "91", 3},
    {"Guadarrama", "28440", "Madrid", "91", 3},
    {"Collado Villalba", "28400", "Madrid", "91", 3},
    {"Ávila", "05001", "Ávila", "920", 4},
    {"Arévalo", "05200", "Ávila", "920", 4},
}};

// Twenty-four street names, used regardless of town, so any street may be paired with any town.
inline constexpr std::array<std::string_view, 24> kStreets = {
    "Calle Real",          "Plaza Mayor",          "Calle Juan Bravo",           "Avenida Fernández Ladreda",
    "Calle San Francisco", "Paseo del Salón",      "Calle José Zorrilla",        "Calle Cervantes",
    "Travesía del Carmen", "Calle de la Reina",    "Avenida de la Constitución", "Calle del Pinar",
    "Calle Santa Eulalia", "Plaza de España",      "Calle de los Herreros",      "Camino del Molino",
    "Calle Nueva",         "Calle de la Iglesia",  "Avenida de Madrid",          "Calle Ancha",
    "Calle del Peñascal",  "Ronda de Don Juan II", "Calle Doctor Velasco",       "Calle Ezequiel González"};

// Client kinds: name prefix, client type index (kClientTypes), client group index
// (kClientGroups), and whether the establishment serves drinks (hostelería).
struct ClientKind {
    std::string_view prefix;
    int type;
    int group;
    bool horeca;
};

// Order must match ClientKind::type. For example, 6 is "Ocio nocturno", which both Pub and
// Discoteca use.
inline constexpr std::array<std::string_view, 8> kClientTypes = {
    "Bar", "Cafetería", "Restaurante", "Hotel", "Supermercado", "Alimentación", "Ocio nocturno", "Colectividad"};
// Order must match ClientKind::group: 0 hostelería, 1 alimentación, 2 large accounts.
inline constexpr std::array<std::string_view, 3> kClientGroups = {"Hostelería", "Alimentación", "Grandes cuentas"};

// Type, group and horeca are set independently of one another. Hotel is in group 2 but Hostal is
// in group 0, and Pastelería takes the Cafetería type and the Alimentación group while still
// serving drinks. "Bar" is listed twice, so a uniform pick of an index lands on a Bar 2 times in
// 17.
inline constexpr std::array<ClientKind, 17> kClientKinds = {{
    {"Bar", 0, 0, true},
    {"Bar", 0, 0, true},
    {"Cafetería", 1, 0, true},
    {"Restaurante", 2, 0, true},
    {"Mesón", 2, 0, true},
    {"Taberna", 0, 0, true},
    {"Asador", 2, 0, true},
    {"Hotel", 3, 2, true},
    {"Hostal", 3, 0, true},
    {"Pub", 6, 0, true},
    {"Discoteca", 6, 0, true},
    {"Supermercado", 4, 1, false},
    {"Alimentación", 5, 1, false},
    {"Ultramarinos", 5, 1, false},
    {"Pastelería", 1, 1, true},
    {"Residencia", 7, 2, false},
    {"Colegio", 7, 2, false},
}};

// Names carry accents and ñ. In a UTF-8 source a string_view's size counts bytes, not letters: "El
// Rincón de Íñigo" has 18 letters but 21 bytes.
inline constexpr std::array<std::string_view, 48> kClientNames = {
    "La Peña",     "El Águila",          "Los Álamos",    "Casa Ramón",       "El Cañón",       "La Fuentecilla",
    "San Millán",  "El Acueducto",       "La Muralla",    "Doña Elvira",      "El Azoguejo",    "Los Castaños",
    "La Almuzara", "El Mirador",         "Santa Eulalia", "El Pinar",         "La Cañada",      "Niño Jesús",
    "El Espolón",  "Los Tilos",          "La Alameda",    "Peñalara",         "El Zoco",        "La Tahona",
    "Don Pelayo",  "Las Tres Señoritas", "Casa Pepe",     "Casa Julián",      "Casa Maruja",    "El Rincón de Íñigo",
    "Begoña",      "La Cigüeña",         "El Ñandú",      "Los Mellizos",     "La Góndola",     "El Sotillo",
    "San Lorenzo", "La Cruz Verde",      "El Refugio",    "Puerta de Madrid", "El Molino",      "La Estación",
    "Los Arcos",   "El Parque",          "La Plazuela",   "Villa Candelaria", "El Buen Yantar", "La Posada del Duque"};

inline constexpr std::array<std::string_view, 40> kFirstNames = {
    "María",  "José",   "Ana",     "Jesús",  "Beatriz", "Íñigo",   "Raúl",   "Lucía",    "Álvaro", "Carmen",
    "Félix",  "Tomás",  "Óscar",   "David",  "Begoña",  "Sonia",   "Julián", "Mercedes", "Ángel",  "Nuria",
    "Marisa", "Andrés", "Rocío",   "Sergio", "Elena",   "Rubén",   "Pilar",  "Gonzalo",  "Inés",   "Víctor",
    "Alicia", "Jorge",  "Yolanda", "Emilio", "Paloma",  "Ignacio", "Noelia", "Ramón",    "Eva",    "Martín"};

// "Llorente" appears twice, so two surname indices give the same text. "Martín" is both a first
// name and a surname.
inline constexpr std::array<std::string_view, 40> kSurnames = {
    "Martín",   "Gómez",    "Sanz",    "Herrero",  "de la Fuente", "Sáez",    "Núñez",     "Arranz",
    "Hernanz",  "Llorente", "Gil",     "Peñalosa", "Bermejo",      "García",  "López",     "Muñoz",
    "Velasco",  "Cuesta",   "Tapias",  "Matesanz", "Otero",        "Callejo", "Bartolomé", "Yagüe",
    "Llorente", "Pastor",   "Montero", "Rincón",   "Postigo",      "Marcos",  "Escudero",  "Herranz",
    "Sastre",   "Cáceres",  "Rubio",   "Ibáñez",   "Domínguez",    "Ortega",  "Álvarez",   "Benito"};

inline constexpr std::array<std::string_view, 7> kPositions = {
    "Propietario", "Encargado", "Jefe de cocina", "Gerente", "Administración", "Jefe de sala", "Compras"};

inline constexpr std::array<std::string_view, 10> kAgendaTexts = {"Llamar para confirmar el pedido de Navidad",
                                                                  "Revisar el grifo de cerveza: pierde presión",
                                                                  "Solicita visita del comercial",
                                                                  "Entregar expositor de vinos",
                                                                  "Factura pendiente de cobro: pasar el viernes",
                                                                  "Quiere probar la cerveza sin alcohol tostada",
                                                                  "Cambio de encargado desde este mes",
                                                                  "Recoger envases vacíos acumulados",
                                                                  "Presentar la promoción de aguas",
                                                                  "Cierra por vacaciones la segunda quincena"};

// "MEDIO" appears twice, so a uniform pick of an index returns it 2 times in 5.
inline constexpr std::array<std::string_view, 5> kConsumptionLevels = {"ALTO", "MEDIO", "BAJO", "NULO", "MEDIO"};

}  // namespace v5::erp::names
