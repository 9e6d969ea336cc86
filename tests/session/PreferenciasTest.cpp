// The user preferences of the order import, read from a copy of the stand-in ERP.

#include <gtest/gtest.h>

#include "IntakeFixture.h"
#include "session/Preferencias.h"

using namespace v5;

TEST(Preferencias, AValueThatIsNotAWholeNumberIsZero) {
    test::IntakeFixture f;  // SYSDBA is user 1
    f.erpRun("INSERT INTO PREFERENCIASUSUARIOS (USUARIO, EMPRESA, PREFERENCIA, VALOR) VALUES (1, 1, 7, '')");
    f.erpRun("INSERT INTO PREFERENCIASUSUARIOS (USUARIO, EMPRESA, PREFERENCIA, VALOR) VALUES (1, 1, 8, ' 12 ')");
    struct Case {
        int preferencia;
        long long empresa;
        int value;
    };
    for (const Case& c : {Case{100, 1, 3}, Case{31, 1, 0}, Case{100, 2, 0} /* "serie R" */, Case{100, 5, 0},
                          Case{7, 1, 0}, Case{8, 1, 12}, Case{55, 1, 0}}) {
        EXPECT_EQ(session::LeerPreferenciaUsuario(f.datos, c.preferencia, c.empresa), c.value)
            << c.preferencia << " of company " << c.empresa;
    }
    auto p = session::LeerPreferencias(f.datos, 1);
    EXPECT_EQ(p.PreciosConIVAVentas, 0);
    EXPECT_EQ(p.IdSerieFijaAlbaranes, 3);
    f.erpRun("UPDATE PREFERENCIASUSUARIOS SET VALOR = '1' WHERE PREFERENCIA = 31 AND EMPRESA = 1");
    EXPECT_EQ(session::LeerPreferencias(f.datos, 1).PreciosConIVAVentas, 1);

    // Without an ERP to read from, 0.
    test::RecordingPorts ports;
    session::TDatosSesion closed(ports, ports);
    EXPECT_EQ(session::LeerPreferenciaUsuario(closed, 100, 1), 0);
}
