/*
 * Checks ProfileText, the in-memory form of INI-style settings text. parse builds it from a
 * string, get, getInt and getBool read values, set changes one key, and str gives the text back.
 * Reads ignore case in names, take the first match, and strip blanks and one pair of quotes. set
 * must keep every other byte of the parsed text and quote values that reading would otherwise
 * alter. It throws std::invalid_argument, leaving the text untouched, for names or values that
 * could not be read back.
 */
#include "session/ProfileText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace v5::session {
namespace {

// Each line tests one parse rule: a key before any section, a blank-padded name and value, quoted
// values, a commented key, a line without '=', an empty key, '=' inside a value, a repeated key, a
// repeated [conexion] section, and a header with text after its ']'.
const std::string sample =
    "; settings of the PC server\n"
    "orphan=before any section\n"
    "[CONEXION]\n"
    "UltimoUsuario=ANA\n"
    "  UltimoServidor =  192.168.1.10  \n"
    "UltimaUnidad=\"D\"\n"
    "UltimaBaseDatos=' Demo '\n"
    "; UltimaEmpresa=9\n"
    "no key on this line\n"
    "=no key\n"
    "Copia=uno=dos\n"
    "UltimoUsuario=SECOND\n"
    "\n"
    "[Demo_Bebidas_1_General]\n"
    "numeroagentes=2\n"
    "CARPETABD=/srv/datos/\n"
    "[conexion]\n"
    "UltimaEmpresa=7\n"
    "[ Peñalara_1_GENERAL ]  trailing text\n"
    "CarpetaBD=\n";

TEST(ProfileText, ReadsAsTheWindowsProfileFunctions) {
    const ProfileText text = ProfileText::parse(sample);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"CONEXION", "UltimoUsuario", "ANA"},
        {"conexion", "ULTIMOUSUARIO", "ANA"},            // names ignore case; the first key counts
        {"CONEXION", "UltimoServidor", "192.168.1.10"},  // blanks around names and values go
        {"CONEXION", "UltimaUnidad", "D"},               // one pair of quotes goes
        {"CONEXION", "UltimaBaseDatos", " Demo "},
        {"CONEXION", "UltimaEmpresa", std::nullopt},  // a comment is no key; a later duplicate section is not read
        {"CONEXION", "Copia", "uno=dos"},
        {"CONEXION", "no key on this line", std::nullopt},
        {"CONEXION", "orphan", std::nullopt},
        {"DEMO_BEBIDAS_1_GENERAL", "NUMEROAGENTES", "2"},
        {"DEMO_BEBIDAS_1_GENERAL", "UltimoUsuario", std::nullopt},  // keys belong to their section
        {"PEÑALARA_1_GENERAL", "CARPETABD", ""},
        {"peñalara_1_general", "carpetabd", ""},
        {"MISSING", "UltimoUsuario", std::nullopt},
    };
    // get gives std::nullopt for an absent key and an empty string for a key present with no
    // value, as CarpetaBD= shows.
    for (const auto& c : cases) EXPECT_EQ(text.get(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(ProfileText, IntegersMustBeWholeDecimalNumbers) {
    struct Case {
        const char* value;
        int expected;  // with default 99
    };
    // Only an optional sign followed by decimal digits, possibly with blanks around, is accepted.
    // 2147483648 is one past the int maximum, so it falls back to the default like any other
    // unreadable text.
    const Case cases[] = {
        {"5", 5},           {" 7 ", 7},    {"-3", -3},  {"+4", 4}, {"0", 0},     {"2147483647", 2147483647},
        {"2147483648", 99}, {"12abc", 99}, {"abc", 99}, {"", 99},  {"0x10", 99}, {"1.5", 99},
        {"- 1", 99},
    };
    for (const auto& c : cases) {
        auto text = ProfileText::parse(std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(text.getInt("S", "K", 99), c.expected) << '"' << c.value << '"';
    }
    // A default-constructed ProfileText has no sections, so every read returns the default.
    EXPECT_EQ(ProfileText().getInt("S", "K", 5), 5) << "missing key";
}

TEST(ProfileText, BooleansAreAnyNonZeroInteger) {
    struct Case {
        const char* value;
        bool whenDefaultFalse, whenDefaultTrue;
    };
    // A readable integer gives true when it is non-zero. Text that is not an integer, even an
    // empty value, gives the caller's default.
    const Case cases[] = {{"1", true, true},   {"2", true, true},   {"-1", true, true},
                          {"0", false, false}, {"si", false, true}, {"", false, true}};
    for (const auto& c : cases) {
        auto text = ProfileText::parse(std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(text.getBool("S", "K", false), c.whenDefaultFalse) << c.value;
        EXPECT_EQ(text.getBool("S", "K", true), c.whenDefaultTrue) << c.value;
    }
}

TEST(ProfileText, AWriteChangesOnlyWhatItMust) {
    // The text combines CRLF ends, three leading bytes before the comment, blanks around '=' and
    // no final line end. Each case shows that a single set keeps all of them.
    const std::string original =
        "\xEF\xBB\xBF; comment\r\n"
        "[CONEXION]\r\n"
        "UltimoUsuario = ANA\r\n"
        "Unknown=kept\r\n"
        "\r\n"
        "; about the next section\r\n"
        "[DEMO_1_GENERAL]\r\n"
        "NUMEROAGENTES=1";
    struct Case {
        const char* what;
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    };
    // An existing key keeps its spelling and the blank before '='. New lines take the file's CRLF;
    // one is added first when the last line had none, and a new section is preceded by an empty
    // line.
    const Case cases[] = {
        {"existing key, other case", "conexion", "ultimousuario", "LUIS",
         "\xEF\xBB\xBF; comment\r\n[CONEXION]\r\nUltimoUsuario =LUIS\r\nUnknown=kept\r\n\r\n"
         "; about the next section\r\n[DEMO_1_GENERAL]\r\nNUMEROAGENTES=1"},
        {"new key after the section's last key", "CONEXION", "UltimaUnidad", "C",
         "\xEF\xBB\xBF; comment\r\n[CONEXION]\r\nUltimoUsuario = ANA\r\nUnknown=kept\r\nUltimaUnidad=C\r\n\r\n"
         "; about the next section\r\n[DEMO_1_GENERAL]\r\nNUMEROAGENTES=1"},
        {"new key in the last section, which has no final line end", "DEMO_1_GENERAL", "CARPETABD", "/srv/",
         "\xEF\xBB\xBF; comment\r\n[CONEXION]\r\nUltimoUsuario = ANA\r\nUnknown=kept\r\n\r\n"
         "; about the next section\r\n[DEMO_1_GENERAL]\r\nNUMEROAGENTES=1\r\nCARPETABD=/srv/\r\n"},
        {"new section at the end", "DEMO_1_AGENTES_1", "CODIGO", "001",
         "\xEF\xBB\xBF; comment\r\n[CONEXION]\r\nUltimoUsuario = ANA\r\nUnknown=kept\r\n\r\n"
         "; about the next section\r\n[DEMO_1_GENERAL]\r\nNUMEROAGENTES=1\r\n\r\n[DEMO_1_AGENTES_1]\r\nCODIGO=001\r\n"},
    };
    for (const auto& c : cases) {
        auto text = ProfileText::parse(original);
        EXPECT_EQ(text.str(), original) << "parsing alone changes nothing";
        text.set(c.section, c.key, c.value);
        EXPECT_EQ(text.str(), c.expected) << c.what;
        EXPECT_EQ(text.get(c.section, c.key), c.value) << c.what;
    }
}

TEST(ProfileText, NewFileAndEmptySections) {
    ProfileText text;
    // Without parsed text, lines end in a plain \n and each later section is preceded by an empty
    // line.
    text.set("CONEXION", "RecordarClave", "0");
    text.set("CONEXION", "UltimoUsuario", "SYSDBA");
    text.set("DEMO_1_GENERAL", "NUMEROAGENTES", "0");
    EXPECT_EQ(text.str(), "[CONEXION]\nRecordarClave=0\nUltimoUsuario=SYSDBA\n\n[DEMO_1_GENERAL]\nNUMEROAGENTES=0\n");

    auto withEmptySection = ProfileText::parse("[A]\n[B]\nx=1\n");
    // [A] has no keys, so the new key goes right after its header, and no empty line is added
    // before [B].
    withEmptySection.set("A", "k", "v");
    EXPECT_EQ(withEmptySection.str(), "[A]\nk=v\n[B]\nx=1\n");
}

TEST(ProfileText, EveryValueReadsBackAsWritten) {
    struct Case {
        std::string value;
        std::string line;  // as the file holds it
    };
    // In these cases quotes are added only when a value starts or ends with a blank or tab, or
    // starts and ends with the same quote character, since reading would strip those. A lone or
    // unmatched quote is written bare.
    const Case cases[] = {
        {"plain", "K=plain"},
        {"'9'", "K=\"'9'\""},  // an ERP code in quotes
        {"\"q\"", "K=\"\"q\"\""},
        {"\"\"", "K=\"\"\"\""},
        {"  leading", "K=\"  leading\""},
        {"/srv/datos ", "K=\"/srv/datos \""},
        {"\ttab", "K=\"\ttab\""},
        {" ", "K=\" \""},
        {"", "K="},
        {"\"", "K=\""},
        {"'", "K='"},
        {"a\"b'", "K=a\"b'"},
        {"'half", "K='half"},
        {"uno=dos", "K=uno=dos"},
        {"peña €", "K=peña €"},
    };
    // Each value is checked both when it replaces an existing key and when it is added as a new
    // key, and both must parse back unchanged.
    for (const auto& c : cases) {
        auto text = ProfileText::parse("[S]\nK=old\n");
        text.set("S", "K", c.value);
        EXPECT_EQ(text.str(), "[S]\n" + c.line + "\n") << '[' << c.value << ']';
        EXPECT_EQ(ProfileText::parse(text.str()).get("S", "K"), c.value) << '[' << c.value << ']';
        auto added = ProfileText::parse("[S]\n");
        added.set("S", "K", c.value);
        EXPECT_EQ(ProfileText::parse(added.str()).get("S", "K"), c.value) << '[' << c.value << ']';
    }
}

TEST(ProfileText, RefusesWhatCouldNotBeReadBack) {
    struct Case {
        const char* what;
        std::string section, key, value;
    };
    // Each would be parsed differently: a line break splits the line, ']' ends the header, '='
    // ends the key, ';' starts a comment, and blanks around a key are stripped.
    const Case cases[] = {
        {"line break in a value", "S", "K", "a\nb"},
        {"carriage return in a value", "S", "K", "a\rb"},
        {"] in a section", "DEMO]X_1_GENERAL", "K", "v"},
        {"empty section", "", "K", "v"},
        {"= in a key", "S", "A=B", "v"},
        {"empty key", "S", "", "v"},
        {"comment-like key", "S", ";K", "v"},
        {"blank around a key", "S", " K", "v"},
        {"line break in a section", "S\nT", "K", "v"},
    };
    for (const auto& c : cases) {
        auto text = ProfileText::parse("[S]\nK=old\n");
        // The check happens before any change, so the text stays exactly as parsed.
        EXPECT_THROW(text.set(c.section, c.key, c.value), std::invalid_argument) << c.what;
        EXPECT_EQ(text.str(), "[S]\nK=old\n") << c.what;
    }
}

}  // namespace
}  // namespace v5::session
