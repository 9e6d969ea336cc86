// vendalta5-tablet-sim as a script calls it: arguments, password, exit status and output.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TabletExchange.h"
#include "TabletSim.h"

using namespace v5;

namespace {

// The cases run in order against one database, so each row count includes what earlier cases
// wrote. PETICIONES reaches 1 with the first request, stays 1 when that request is repeated, then
// becomes 2 with the order and 3 with the new client. CLIENTES goes from its 4 seeded rows to 5
// and stays there after a refused client.
TEST(TabletCommand, ExitStatusOutputAndEffectOfEachCommand) {
    test::TabletExchange fb;
    test::TempDir dir;
    const auto writeFile = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    };
    // Only the first line of a password file counts, so the trailing line must not matter.
    const auto goodFile = writeFile("good", test::sysdbaPassword() + "\nsecond line ignored\n");
    const auto wrongFile = writeFile("wrong", "not-the-password\n");
    const std::string db = fb.file().string();

    // How each case hands over the SYSDBA password: a --password-file holding the right or a wrong
    // password, the V5_SYSDBA_PASSWORD variable, or nothing at all.
    enum class Password { File, Environment, WrongFile, None };
    struct Case {
        const char* what;
        Password password;
        std::vector<std::string> args;
        int status;
        const char* out;    // expected part of stdout
        const char* err;    // expected part of stderr
        const char* table;  // and its row count afterwards
        std::int64_t rows;
    };
    // Status 0 is success. Status 2 is a malformed command line: a missing command or password, or
    // a bad --type, --line, --date, --field or --order-number. Status 1 is a well-formed command
    // that fails against the database: a wrong password, a missing database, or an unknown client
    // or field. An empty expected string always matches, since find("") returns 0.
    const Case cases[] = {
        {"help", Password::None, {"--help"}, 0, "request", "", "PETICIONES", 0},
        {"no command", Password::None, {}, 2, "", "", "PETICIONES", 0},
        {"no password",
         Password::None,
         {"request", "--db", db, "--type", "E", "--class", "AR"},
         2,
         "",
         "V5_SYSDBA_PASSWORD",
         "PETICIONES",
         0},
        {"wrong password",
         Password::WrongFile,
         {"request", "--db", db, "--type", "E", "--class", "AR"},
         1,
         "",
         "",
         "PETICIONES",
         0},
        {"no such database",
         Password::File,
         {"marked", "--db", (dir / "none.fdb").string()},
         1,
         "",
         "none.fdb",
         "PETICIONES",
         0},
        {"bad type",
         Password::File,
         {"request", "--db", db, "--type", "X", "--class", "AR"},
         2,
         "",
         "--type",
         "PETICIONES",
         0},
        {"request",
         Password::File,
         {"request", "--db", db, "--type", "E", "--class", "AR"},
         0,
         "1\n",
         "",
         "PETICIONES",
         1},
        {"same request, password from the environment",
         Password::Environment,
         {"request", "--db", db, "--type", "E", "--class", "AR", "--day", "8"},
         0,
         "1\n",
         "",
         "PETICIONES",
         1},
        {"malformed line",
         Password::File,
         {"order", "--db", db, "--client", "C50", "--line", "AGUA15:6", "CERV33"},
         2,
         "",
         "CERV33",
         "PEDIDOSVENTA",
         0},
        {"malformed date",
         Password::File,
         {"order", "--db", db, "--client", "C50", "--line", "AGUA15:6", "--date", "2024-13-01"},
         2,
         "",
         "--date",
         "PEDIDOSVENTA",
         0},
        {"unknown client",
         Password::File,
         {"order", "--db", db, "--client", "NADIE", "--line", "AGUA15:6"},
         1,
         "",
         "NADIE",
         "PEDIDOSVENTA",
         0},
        {"order",
         Password::File,
         {"order", "--db", db, "--client", "C50", "--line", "AGUA15:6", "--line", "CERV33:24:0.7", "--date",
          "2024-05-02 10:30", "--series", "PV", "--warehouse", "CEN"},
         0,
         "NUMERO=41 LINEAS=2 IDPETICIONES=2",
         "",
         "LINEASPEDIDOVENTA",
         2},
        {"unknown field",
         Password::File,
         {"client", "--db", db, "--code", "N1", "--name", "Bar", "--field", "COLOR=1"},
         1,
         "",
         "COLOR",
         "CLIENTES",
         4},
        {"malformed field",
         Password::File,
         {"client", "--db", db, "--code", "N1", "--name", "Bar", "--field", "COLOR"},
         2,
         "",
         "COLOR",
         "CLIENTES",
         4},
        {"new client",
         Password::File,
         {"client", "--db", db, "--code", "N1", "--name", "Bar Nuevo", "--field", "TELEFONO1=600111222"},
         0,
         "IDCLIENTES=1 IDPETICIONES=3",
         "",
         "CLIENTES",
         5},
        {"marked",
         Password::File,
         {"marked", "--db", db, "--table", "PEDIDOSVENTA", "--table", "CLIENTES", "--rows"},
         0,
         "PEDIDOSVENTA\t1\n  IDPEDIDOSVENTA=1\nCLIENTES\t0\n",
         "",
         "PETICIONES",
         3},
        {"receive", Password::File, {"receive", "--db", db}, 0, "0\n", "", "PETICIONES", 3},
        {"order number without lines",
         Password::File,
         {"client", "--db", db, "--code", "N2", "--name", "Bar Dos", "--order-number", "77"},
         2,
         "",
         "--order-number",
         "CLIENTES",
         5},
        {"new client with its first order, in one transaction",
         Password::File,
         {"client", "--db", db, "--code", "N2", "--name", "Bar Dos", "--order-line", "AGUA15:6:0.5", "--order-number",
          "77"},
         0,
         "NUMERO=77 LINEAS=1",
         "",
         "PEDIDOSVENTA",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // argv[0] is the program name, as a shell would pass it; the command name follows at index
        // 1. The "marked" case expects the order written earlier and 0 for CLIENTES, because the
        // tablet's new client is written with ACTUALIZARSN 0. "receive" prints 0 because no
        // request was answered in this test.
        std::vector<std::string> args = {"vendalta5-tablet-sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The connection options belong to the command, after its name.
        if (c.password == Password::File) args.insert(args.begin() + 2, {"--password-file", goodFile});
        // Inserting at index 2 puts the option after the command name, e.g. "request
        // --password-file FILE --db ...".
        if (c.password == Password::WrongFile) args.insert(args.begin() + 2, {"--password-file", wrongFile});
        // The variable is set only for the environment case and removed otherwise, so a value left
        // by an earlier case cannot supply the password.
        if (c.password == Password::Environment)
            setenv("V5_SYSDBA_PASSWORD", test::sysdbaPassword().c_str(), 1);
        else
            unsetenv("V5_SYSDBA_PASSWORD");

        // runCommand takes a C-style argv, whose pointers stay valid because args outlives the
        // call.
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        std::ostringstream out, err;
        // stderr is printed when the status is wrong, to show why.
        EXPECT_EQ(tabletsim::runCommand(static_cast<int>(argv.size()), argv.data(), out, err), c.status) << err.str();
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        // Every failing status must come with a message on stderr, even where no particular text
        // is expected.
        if (c.status != 0) {
            EXPECT_FALSE(err.str().empty());
        }
        // The table's row count afterwards shows what the command wrote, or that a refused command
        // wrote nothing.
        EXPECT_EQ(fb.count(c.table), c.rows);
    }
    // Leaves the process without the variable, whichever case ran last.
    unsetenv("V5_SYSDBA_PASSWORD");
}

}  // namespace
