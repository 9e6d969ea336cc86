// signin: signs in through the administration database and remembers the choices.

#include "cli/Command.h"
#include "platform/PasswordFile.h"

namespace v5::cli {

namespace {

struct Options {
    std::string server, drive, passwordFile, database;
    int company = 0;
    bool remember = false;
};

void runSignIn(Cli& cli, const Options& o) {
    operations::Server& s = cli.shell().server;
    auto c = s.settings.readConnection();
    c.UltimoServidor = o.server;
    c.UltimaUnidad = o.drive;
    c.UltimoUsuario = "SYSDBA";
    try {
        c.UltimaClave = platform::readPasswordFile(o.passwordFile);
    } catch (const platform::PasswordFileError& e) {
        throw CLI::ValidationError("--password-file", e.what());
    }
    c.UltimaBaseDatos = o.database;
    if (o.company > 0) c.UltimaEmpresa = o.company;
    c.RecordarClave = o.remember ? 1 : 0;
    s.signIn(c);
    s.settings.writeConnection(s.conexion);
    cli.out << "Conectado a \"" << s.conexion.UltimaBaseDatos << "\" (" << s.datos.sesion.rutaServidor()
            << "), empresa " << s.conexion.UltimaEmpresa << "\n";
}

}  // namespace

void addSignInCommand(CLI::App& app, Cli& cli) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand("signin", "sign in through the administration database and remember the choices");
    sub->add_option("--server", o->server, "database server (\"localHost (Mi PC)\" for this PC)")->required();
    sub->add_option("--drive", o->drive, "drive letter of the administration database")->required();
    sub->add_option("--password-file", o->passwordFile, "file whose first line is the password")->required();
    sub->add_option("--database", o->database, "ERP database name, as the administration database lists it")
        ->required();
    sub->add_option("--company", o->company, "company id (default: the remembered one, or the first)");
    sub->add_flag("--remember", o->remember, "remember the password (stored protected)");
    sub->callback([&cli, o] { runSignIn(cli, *o); });
}

}  // namespace v5::cli
