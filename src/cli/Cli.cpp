/*
 * Sets up one command-line run: the global options, every subcommand and the parse, ending in
 * status 0, 1 or 2. Cli holds the options and creates its Shell on first use, after --home has
 * fixed the paths, so the activity log, console ports and server exist only for commands that ask
 * for them. signedInOnly signs the server in from the stored choices, and signedIn also loads the
 * agents. CLI11 usage errors map to status 2, and any other exception to 1 with its message on
 * stderr.
 */
#include <iostream>

#include "cli/Command.h"
#include "platform/PasswordFile.h"

namespace v5::cli {

// Members are built in declaration order (log, console, server), and each takes an earlier one:
// the console writes to the log and the server gets the console's ports. The progress line is
// drawn only when err is std::cerr and stderr is a terminal.
Shell::Shell(std::ostream& err, operations::ActivityLogFile::Start start, const platform::Paths& paths)
    : log(paths.activityLog, {}, start), console(log, err, &err == &std::cerr && ConsoleProgress::stderrIsTerminal()),
      server(console.ports(), session::Settings(paths.settingsFile, platform::SecretProtection::forCurrentUser()),
             paths) {
    // Before a dialog or the listening state prints, the partly drawn progress line is wiped so
    // the message starts on a clean line.
    console.dialogs.setBeforeOutput([this] { console.progress.clearLine(); });
    console.listening.setBeforeOutput([this] { console.progress.clearLine(); });
}

void Cli::applyHome() {
    // Resolves only while programFolder is still empty, so later calls keep the paths already
    // taken.
    if (paths.programFolder.empty()) paths = platform::pathsOfThisProcess(home);
}

// start matters only on the first call; later calls return the existing shell whatever start is.
Shell& Cli::shell(operations::ActivityLogFile::Start start) {
    if (!shell_) {
        applyHome();
        shell_ = std::make_unique<Shell>(err, start, paths);
        auto& locks = shell_->server.locks;
        // The lock settings come from the global options: --wait gives the patience (0 with
        // --no-wait), and what names this command line to other processes that wait.
        locks.patience = std::chrono::seconds(waitSeconds);
        locks.what = what;
        locks.onWait = [this](const std::string& text) {
            // While waiting for a busy agent, the progress line is cleared first so the waiting
            // text gets its own line on stderr.
            shell_->console.progress.clearLine();
            err << text << "\n" << std::flush;
        };
    }
    return *shell_;
}

operations::Server& Cli::signedIn() {
    operations::Server& s = signedInOnly();
    s.loadAgents();
    return s;
}

operations::Server& Cli::signedInOnly() {
    operations::Server& s = shell().server;
    // Without --password-file the stored password is used. An unreadable password file becomes a
    // Failure naming the option, which run reports with status 1.
    if (passwordFile.empty()) {
        s.signInFromStored();
    } else {
        try {
            s.signInFromStored(platform::readPasswordFile(passwordFile));
        } catch (const platform::PasswordFileError& e) {
            throw Failure(std::string("--password-file: ") + e.what());
        }
    }
    return s;
}

void requireSubcommand(CLI::App& parent) {
    // Zero or one subcommand is allowed and extras are kept, so this callback, not CLI11, reports
    // a missing or unknown name.
    parent.require_subcommand(0, 1);
    parent.allow_extras();
    parent.callback([&parent] {
        if (!parent.get_subcommands().empty()) return;
        std::string names;
        // The always-true filter lists every defined subcommand, not only the parsed ones; for
        // subcommands a and b, names becomes "a, b".
        for (const CLI::App* sub : parent.get_subcommands([](CLI::App*) { return true; }))
            names += (names.empty() ? "" : ", ") + sub->get_name();
        const auto extras = parent.remaining();
        // The first leftover word is named as the unknown one; with none, the message asks for one
        // of the list.
        throw CLI::ValidationError(parent.get_name(), extras.empty()
                                                          ? "falta uno de: " + names
                                                          : "\"" + extras.front() + "\" no es ninguno de: " + names);
    });
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Cli cli(out, err);
    CLI::App app{"Vendalta5 Server, command line"};
    app.set_version_flag("--version", std::string("vendalta5-cli ") + V5_VERSION);
    app.add_option("--home", cli.home,
                   "program folder (settings file, activity log); default $VENDALTA5_HOME, "
                   "else /var/lib/vendalta5 when installed, else the executable's folder");
    app.add_option("--password-file", cli.passwordFile,
                   "file whose first line is the server's password, instead of the remembered one (the service's "
                   "credential)");
    app.add_option("--wait", cli.waitSeconds, "seconds to wait for an agent that another process works on")
        ->check(CLI::Range(0, 86400))
        ->capture_default_str();
    app.add_flag_callback(
        "--no-wait", [&cli] { cli.waitSeconds = 0; }, "do not wait for a busy agent (--wait 0)");
    cli.what = "vendalta5-cli";
    // Arguments are appended only while what is under 80 characters, so the last one appended can
    // still carry it past 80.
    for (int i = 1; i < argc && cli.what.size() < 80; ++i) cli.what += std::string(" ") + argv[i];
    app.require_subcommand(0, 1);
    // One line says what is wrong (the subcommands inherit it).
    app.failure_message(
        [](const CLI::App*, const CLI::Error& e) { return "vendalta5-cli: " + std::string(e.what()) + "\n"; });

    addSignInCommand(app, cli);
    addAgentsCommand(app, cli);
    addConfigureAgentCommand(app, cli);
    addConfigureCommand(app, cli);
    addCreateExchangeCommand(app, cli);
    addLoadCommand(app, cli);
    addImportCommand(app, cli);
    addServiceCommands(app, cli);
    addRefreshCommand(app, cli);
    addIgesCommand(app, cli);

    try {
        app.parse(argc, argv);
        // No subcommand was given: help goes to stderr and the run counts as a usage error.
        if (app.get_subcommands().empty()) {
            err << app.help();
            return 2;
        }
        // The status is whatever the chosen command's callback set.
        return cli.status;
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or error; its 0 (as for --help) is kept, and any other
        // code becomes the usage status 2.
        return app.exit(e, out, err) == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        // Failure and any other exception thrown by a command callback end here with status 1.
        err << "vendalta5-cli: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace v5::cli
