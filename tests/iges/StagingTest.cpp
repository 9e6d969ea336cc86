// Counting, deleting and marking staged rows, and the code look-ups with their defaults.

#include <gtest/gtest.h>

#include "IgesFixture.h"

namespace v5::test {
namespace {

using db::Value;

struct LookUpCase {
    int numero;
    Value code;
    long long expected;
};

TEST(IgesStaging, LookUpsFindByCodeElseTheirDefault) {
    IgesFixture f;
    const std::vector<LookUpCase> cases = {
        {6, Value(7), 5},   {6, Value(99), 1},  // unknown tariff: the lowest
        {7, Value(6), 4},   {7, Value(99), 3},  // unknown client group: the lowest
        {8, Value(30), 4},  {8, Value(), 1},    // empty payment method: the lowest
        {9, Value(30), 3},  {9, Value(), 1},    // and that method's portfolio
        {10, Value(), 1},   {11, Value(12), 6},  {11, Value(99), 1},
        {12, Value(99), 1}, {13, Value("B"), 3}, {13, Value("?"), 3},  // the highest series that is not internal
        {14, Value(8), 1},  {14, Value(2), 0},   {99, Value(1), 0},    // no such look-up
    };
    for (const auto& c : cases) {
        const Value got = f.staging.BuscarIdPorCodigo(c.numero, c.code);
        EXPECT_EQ(got.isNull() ? 0 : got.asInt(), c.expected) << "look-up " << c.numero << " of " << c.code.asText();
    }
}

TEST(IgesStaging, CountsDeletesAndMarksExactlyTheRowRead) {
    IgesFixture f;
    f.stageClient("7", "Primero");
    f.stageClient("7", "Segundo");  // the same code, another row
    f.run("INSERT INTO IG_AGENDA_NOTAS (ID, IDNOTA, NUMERO_TABLET, TIPO_ID) VALUES (100, 1, 2, 'CL')");
    auto read = f.rows("SELECT RDB$DB_KEY, CODIGO, NOMBRE FROM IG_CLIENTES ORDER BY NOMBRE");
    ASSERT_EQ(read.size(), 2u);
    const iges::StagedRowId primero{read[0][0].asText(), read[0][1]};
    const iges::StagedRowId segundo{read[1][0].asText(), read[1][1]};

    EXPECT_EQ(f.staging.ContarRegistros(1, false), 2);
    EXPECT_EQ(f.staging.ContarRegistros(3, false, 1), 0);
    EXPECT_EQ(f.staging.ContarRegistros(3, false, 2), 1);
    EXPECT_EQ(f.staging.ContarRegistros(6, false), 0);

    EXPECT_TRUE(f.staging.MarcarError_iGes(1, segundo, "sin tarifa"));
    EXPECT_EQ(f.staging.ContarRegistros(1, true), 1);
    auto errors = f.staging.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].reason, "sin tarifa");

    EXPECT_TRUE(f.staging.BorrarRegistro_iGes(1, primero));
    EXPECT_FALSE(f.staging.BorrarRegistro_iGes(1, primero));  // gone already
    auto left = f.rows("SELECT NOMBRE, IG_ERROR_SN FROM IG_CLIENTES");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0].asText(), "Segundo");
    EXPECT_EQ(left[0][1].asInt(), 1);
}

}  // namespace
}  // namespace v5::test
