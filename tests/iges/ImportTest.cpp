// Staged clients and agenda notes into the ERP: new and existing clients, codes looked up,
// numbering within the session's group, the registration kept on edits, rows with one
// code told apart, failures marked and kept.

#include <gtest/gtest.h>

#include "IgesFixture.h"

namespace v5::test {
namespace {

using db::Value;

// Stages one new client whose tariff, payment method, client group, agent and registering user are
// given as tablet codes, then reads the ERP row back to see what each code was turned into;
// CARTERA and REGIMENIVA are not staged at all, yet the import fills them.
TEST(IgesImport, ANewClientIsNumberedInTheGroupWithItsCodesLookedUp) {
    IgesFixture f;
    f.stageClient("7", "Bar Nuevo",
                  {{"TARIFA", 99}, {"FORMAPAGO", 30}, {"GRUPOCLIENTES", 6}, {"AGENTEVENTA", 12}, {"USUARIOALTA", 55}});
    const auto r = f.importClients();
    ASSERT_EQ(r.imported.size(), 1u);
    EXPECT_TRUE(r.lastWentIn);
    EXPECT_FALSE(r.imported[0].updated);
    // 41 is the greatest whole number of group 1: "X9" is not one, 900 is another group's.
    EXPECT_EQ(r.imported[0].erpCodigo, "42");
    auto c = f.rows(
        "SELECT CODIGO, NOMBRE, GRUPOEMPRESAS, TARIFA, FORMAPAGO, CARTERA, GRUPOCLIENTES, AGENTEVENTA, REGIMENIVA, "
        "USUARIOALTA, FECHAALTA FROM CLIENTES WHERE IDCLIENTES = ?",
        {r.imported[0].erpId});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["NOMBRE"].asText(), "Bar Nuevo");
    EXPECT_EQ(c[0]["GRUPOEMPRESAS"].asInt(), 1);
    EXPECT_EQ(c[0]["TARIFA"].asInt(), 1);  // unknown tariff: the lowest
    EXPECT_EQ(c[0]["FORMAPAGO"].asInt(), 4);
    EXPECT_EQ(c[0]["CARTERA"].asInt(), 3);
    EXPECT_EQ(c[0]["GRUPOCLIENTES"].asInt(), 4);
    EXPECT_EQ(c[0]["AGENTEVENTA"].asInt(), 6);
    EXPECT_EQ(c[0]["REGIMENIVA"].asInt(), 1);
    // The staged USUARIOALTA of 55 is not kept: the registering user is the session's user, which
    // signInTo sets to 1.
    EXPECT_EQ(c[0]["USUARIOALTA"].asInt(), 1);
    EXPECT_FALSE(c[0]["FECHAALTA"].isNull());
    // With the one row gone into the ERP, tablet 1 has nothing left staged.
    EXPECT_EQ(f.staging.ContarRegistros(1, false), 0);
}

// Code 41 already exists in group 1 as client 100, so the staged row updates that client instead
// of adding one.
TEST(IgesImport, AnExistingClientKeepsItsRegistrationAndLosesZeroDates) {
    IgesFixture f;
    f.stageClient("41", "Bar Renovado", {{"USUARIOALTA", 55}, {"FECHANACIMIENTO", db::Timestamp{2001, 1, 1}}});
    const auto r = f.importClients();
    ASSERT_EQ(r.imported.size(), 1u);
    EXPECT_TRUE(r.imported[0].updated);
    EXPECT_EQ(r.imported[0].erpId, 100);
    auto c = f.rows(
        "SELECT CODIGO, NOMBRE, FECHAALTA, USUARIOALTA, FECHANACIMIENTO, FECHAALTACLIENTE, FECHAMODIFICACION, "
        "USUARIOMODIFICACION FROM CLIENTES WHERE IDCLIENTES = 100");
    EXPECT_EQ(c[0]["CODIGO"].asText(), "41");
    EXPECT_EQ(c[0]["NOMBRE"].asText(), "Bar Renovado");
    // The registration date and user stay as the ERP had them (2020, user 7); neither the staged
    // 55 nor the session user replaces them.
    EXPECT_EQ(c[0]["FECHAALTA"].asTimestamp().year, 2020);
    EXPECT_EQ(c[0]["USUARIOALTA"].asInt(), 7);
    EXPECT_TRUE(c[0]["FECHANACIMIENTO"].isNull());  // the zero date cleared, the staged one not copied
    EXPECT_EQ(c[0]["FECHAALTACLIENTE"].asTimestamp().year, 2019);
    EXPECT_FALSE(c[0]["FECHAMODIFICACION"].isNull());
    // Only the modification stamp takes the session user, 1.
    EXPECT_EQ(c[0]["USUARIOMODIFICACION"].asInt(), 1);
}

// Code 900 is used by client 102 of group 2; the session's group is 1, so a new client is made and
// client 102 keeps its group and name.
TEST(IgesImport, AClientOfAnotherGroupIsNotTakenOver) {
    IgesFixture f;
    f.stageClient("900", "Otro del norte");
    const auto r = f.importClients();
    ASSERT_EQ(r.imported.size(), 1u);
    EXPECT_FALSE(r.imported[0].updated);
    auto sur = f.rows("SELECT GRUPOEMPRESAS, NOMBRE FROM CLIENTES WHERE IDCLIENTES = 102");
    EXPECT_EQ(sur[0][0].asInt(), 2);
    EXPECT_EQ(sur[0][1].asText(), "Cliente del sur");
}

// Neither row overwrites the other, even though both carry code 7: two clients of group 1 come
// out.
TEST(IgesImport, TwoStagedClientsWithOneCodeAreBothImported) {
    IgesFixture f;
    f.stageClient("7", "Uno");
    f.stageClient("7", "Dos");
    const auto r = f.importClients();
    ASSERT_EQ(r.imported.size(), 2u);
    EXPECT_EQ(
        f.rows("SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE IN ('Uno', 'Dos') AND GRUPOEMPRESAS = 1")[0][0].asInt(), 2);
    EXPECT_EQ(f.staging.ContarRegistros(1, false), 0);
}

TEST(IgesImport, AFailedClientIsMarkedAndKeptBesideAnImportedOneOfTheSameCode) {
    IgesFixture f;
    f.stageClient("7", "Bien");
    f.stageClient("7", "Mal", {{"BLOQUEADO_SN", 5}});  // the ERP refuses the value
    f.stageClient("8", "Tras");
    // Staged order Bien, Mal, Tras: Bien takes 42, Mal is refused, and Tras then takes 43.
    const auto r = f.importClients();
    ASSERT_EQ(r.imported.size(), 2u);
    // The code the refused client was given is free again: the numbering leaves no gap.
    EXPECT_EQ(r.imported[0].erpCodigo, "42");
    EXPECT_EQ(r.imported[1].erpCodigo, "43");
    // Only the refused row stays staged, marked IG_ERROR_SN = 1 with the very reason the report
    // gives, and the one failure is logged once.
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_FALSE(r.failed[0].reason.empty());
    auto left = f.rows("SELECT NOMBRE, IG_ERROR_SN, IG_ERROR_MOTIVO FROM IG_CLIENTES");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0].asText(), "Mal");
    EXPECT_EQ(left[0][1].asInt(), 1);
    EXPECT_EQ(left[0][2].asText(), r.failed[0].reason);
    EXPECT_EQ(f.rows("SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE = 'Mal'")[0][0].asInt(), 0);
    EXPECT_EQ(f.ports.callsOf("log").size(), 1u);
}

// Note 5 names its client through ID 100; note 6 has ID 0 and is skipped rather than failed, so it
// stays staged with no error mark.
TEST(IgesImport, NotesGoInWithANewIdAndThoseWithoutClientStay) {
    IgesFixture f;
    f.run(
        "INSERT INTO IG_AGENDA_NOTAS (ID, IDNOTA, TIPO_ID, ESTADO, REFERENCIANOTA, TEXTO_TAREA, NUMERO_TABLET) "
        "VALUES (100, 5, 'CL', 'P', 'Llamar', 'Pedir muestras', 1)");
    f.run("INSERT INTO IG_AGENDA_NOTAS (ID, IDNOTA, TIPO_ID, NUMERO_TABLET) VALUES (0, 6, 'CL', 1)");
    const auto r = f.importNotes();
    ASSERT_EQ(r.imported.size(), 1u);
    EXPECT_EQ(r.skipped, 1);
    // The note is looked up by the ERP's own IDNOTA from the report, not by the staged 5, while
    // its ID column still holds 100.
    auto n = f.rows("SELECT ID, REFERENCIANOTA, TEXTO_TAREA, USUARIOALTA, FECHAALTA FROM AGENDA_NOTAS WHERE IDNOTA = ?",
                    {r.imported[0].erpId});
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0][0].asInt(), 100);
    EXPECT_EQ(n[0][2].asText(), "Pedir muestras");
    EXPECT_EQ(n[0][3].asInt(), 1);
    auto left = f.rows("SELECT IDNOTA, IG_ERROR_SN FROM IG_AGENDA_NOTAS");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0].asInt(), 6);
    EXPECT_TRUE(left[0][1].isNull());
}

}  // namespace
}  // namespace v5::test
