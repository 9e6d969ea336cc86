// signin: signs in through the administration database and remembers the choices.

#include <filesystem>

#include "cli/Command.h"
#include "platform/PasswordFile.h"

namespace v5::cli {

namespace {

// Where the service's unit takes the server's password from (LoadCredential=).
constexpr const char* kServiceCredential = "/etc/vendalta5/clave-servidor";

// The two commands that give the request service the same password: its credential file,
// readable by root only (systemd hands the service a copy), then the service (re)started.
void printServiceSetup(std::ostream& out, const std::string& passwordFile) {
    std::error_code ec;
    // The error_code overload does not throw. A path that is missing, cannot be inspected or is
    // not a regular file (a pipe, for instance) gives false, and the printed command then carries
    // a placeholder to replace.
    const bool plainFile = std::filesystem::is_regular_file(passwordFile, ec);
    // Made absolute so that the printed install command still finds the file when it is run from
    // another directory.
    const std::string source = plainFile ? std::filesystem::absolute(passwordFile).string() : "FICHERO_DE_LA_CLAVE";
    out << "Para que el servicio vendalta5-serve entre con esta clave, como administrador:\n"
        << "  install -D -o root -g root -m 0600 '" << source << "' " << kServiceCredential << "\n"
        << "  systemctl enable --now vendalta5-serve && systemctl restart vendalta5-serve\n";
}

// Filled by the option parser while the command line is read, then consumed by runSignIn from the
// subcommand's callback; company 0 means it was not given.
struct Options {
    std::string server, drive, passwordFile, database;
    int company = 0;
    bool remember = false;
};

void runSignIn(Cli& cli, const Options& o) {
    operations::Server& s = cli.shell().server;
    // Starts from the stored connection so that every field this command does not set keeps its
    // remembered value.
    auto c = s.settings.readConnection();
    c.UltimoServidor = o.server;
    c.UltimaUnidad = o.drive;
    c.UltimoUsuario = "SYSDBA";
    try {
        c.UltimaClave = platform::readPasswordFile(o.passwordFile);
    } catch (const platform::PasswordFileError& e) {
        // Rethrown as a validation error on the option, so an unreadable password file is reported
        // as a usage problem rather than as a failed sign-in.
        throw CLI::ValidationError("--password-file", e.what());
    }
    c.UltimaBaseDatos = o.database;
    // Only a positive id replaces the remembered company.
    if (o.company > 0) c.UltimaEmpresa = o.company;
    c.RecordarClave = o.remember ? 1 : 0;
    s.signIn(c);
    // Saves, and then prints, s.conexion (the server's connection after signIn) rather than the
    // request c. If signIn throws, nothing is saved and no setup advice is printed.
    s.settings.writeConnection(s.conexion);
    cli.out << "Conectado a \"" << s.conexion.UltimaBaseDatos << "\" (" << s.datos.sesion.rutaServidor()
            << "), empresa " << s.conexion.UltimaEmpresa << "\n";
    printServiceSetup(cli.out, o.passwordFile);
}

}  // namespace

void addSignInCommand(CLI::App& app, Cli& cli) {
    // Held by a shared pointer that the callback captures, because the options below store
    // references into this object and these must stay valid after this function returns. cli is
    // captured by reference and must live as long as app.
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
