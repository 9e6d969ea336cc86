#include <iostream>

#include "cli/Command.h"
#include "platform/ProgramFolder.h"

namespace v5::cli {

Shell::Shell(std::ostream& err, operations::ActivityLogFile::Start start)
    : log(operations::ActivityLogFile::defaultPath(), {}, start),
      console(log, err, &err == &std::cerr && ConsoleProgress::stderrIsTerminal()),
      server(console.ports(), session::Settings(session::Settings::defaultPath(),
                                                platform::SecretProtection::forCurrentUser())) {
    console.dialogs.setBeforeOutput([this] { console.progress.clearLine(); });
    console.listening.setBeforeOutput([this] { console.progress.clearLine(); });
}

Shell& Cli::shell(operations::ActivityLogFile::Start start) {
    if (!shell_) {
        if (!home.empty()) platform::setProgramFolder(home);
        shell_ = std::make_unique<Shell>(err, start);
    }
    return *shell_;
}

operations::Server& Cli::signedIn() {
    operations::Server& s = shell().server;
    s.signInFromStored();
    s.loadAgents();
    return s;
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Cli cli(out, err);
    CLI::App app{"Vendalta5 Server, command line"};
    app.set_version_flag("--version", std::string("vendalta5-cli ") + V5_VERSION);
    app.add_option("--home", cli.home, "program folder (settings file, activity log)");
    app.require_subcommand(0, 1);

    addSignInCommand(app, cli);
    addAgentsCommand(app, cli);
    addConfigureAgentCommand(app, cli);
    addCreateExchangeCommand(app, cli);
    addLoadCommand(app, cli);
    addImportCommand(app, cli);
    addServiceCommands(app, cli);
    addRefreshCommand(app, cli);

    try {
        app.parse(argc, argv);
        if (app.get_subcommands().empty()) {
            err << app.help();
            return 2;
        }
        return cli.status;
    } catch (const CLI::ParseError& e) {
        return app.exit(e, out, err) == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        err << "vendalta5-cli: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace v5::cli
