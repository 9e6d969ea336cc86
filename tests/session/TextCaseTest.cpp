/*
 * Checks the configuration prefix built from a company name and number, and the comparison of
 * names that ignores case, each against fixed expected strings.
 */
#include "session/Settings.h"
#include "session/TextCase.h"

#include <gtest/gtest.h>

namespace v5::session {
namespace {

TEST(PrefijoConfiguracion, UpperCaseWithBlanksMadeUnderscores) {
    struct Case {
        std::string name;
        int company;
        std::string prefix;
    };
    // Each expected prefix is the name upper-cased with every space turned into '_', then the
    // number and '_': "Demo Bebidas" with 12 gives "DEMO_BEBIDAS_12_". Tabs, dots and dashes stay
    // as they are, an empty name gives "_0_", and a byte that is not valid UTF-8 is kept
    // unchanged.
    const Case cases[] = {
        {"Demo Bebidas", 1, "DEMO_BEBIDAS_1_"},
        {"Demo Bebidas", 12, "DEMO_BEBIDAS_12_"},
        {"Distribuciones Peñalara", 1, "DISTRIBUCIONES_PEÑALARA_1_"},
        {"àéíóú üç øþ", 3, "ÀÉÍÓÚ_ÜÇ_ØÞ_3_"},
        {"œuvre šž ÿ", 2, "ŒUVRE_ŠŽ_Ÿ_2_"},
        {"Straße µ", 1, "STRAßE_µ_1_"},  // no single upper-case letter in the code page
        {"  two  blanks ", 4, "__TWO__BLANKS__4_"},
        {"S.A. - 2024\tx", 5, "S.A._-_2024\tX_5_"},  // only blanks change
        {"", 0, "_0_"},
        {"Demo", -1, "DEMO_-1_"},
        {"日本 語", 1, "日本_語_1_"},
        {std::string("caf\xE9 bar"), 1, std::string("CAF\xE9_BAR_1_")},  // not UTF-8: byte kept
    };
    for (const auto& c : cases) EXPECT_EQ(buildPrefijoConfiguracion(c.name, c.company), c.prefix) << c.name;
}

TEST(TextCase, ComparesNamesWithoutRegardToCase) {
    EXPECT_TRUE(equalsIgnoreCase("Distribuciones_Peñalara_1_general", "DISTRIBUCIONES_PEÑALARA_1_GENERAL"));
    EXPECT_TRUE(equalsIgnoreCase("idrutapreventa_1", "IdRutaPreventa_1"));
    // Ñ and N count as different letters, and a name never equals a longer name that starts with
    // it.
    EXPECT_FALSE(equalsIgnoreCase("PENALARA", "PEÑALARA"));
    EXPECT_FALSE(equalsIgnoreCase("AGENTES_1", "AGENTES_10"));
}

}  // namespace
}  // namespace v5::session
