#pragma once
// What the commands of vendalta5-cli share. Each command lives in its own file and adds
// itself to the CLI11 application with an add...Command function (listed in Cli.cpp); its
// callback runs the command over a Shell and sets the exit status. A new command is one
// new file and one line in Cli.cpp.

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/ConsolePorts.h"
#include "operations/ActivityLogFile.h"
#include "operations/Configuration.h"
#include "operations/Server.h"

namespace v5::cli {

// The operation failed: exit 1 with the reason on stderr.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program folder's log, the console ports and the server core of one command run.
class Shell {
public:
    Shell(std::ostream& err, operations::ActivityLogFile::Start start, const platform::Paths& paths);

    operations::ActivityLogFile log;
    ConsolePorts console;
    operations::Server server;
};

// One run of the command line: its streams, the global options, the chosen command's status.
class Cli {
public:
    Cli(std::ostream& out, std::ostream& err) : out(out), err(err) {}

    std::ostream& out;
    std::ostream& err;
    std::string home;          // --home: the program folder
    std::string passwordFile;  // --password-file: the password instead of the remembered one
    platform::Paths paths;     // of this run, once --home has been taken
    int waitSeconds = 600;     // --wait: how long a command waits for an agent another process holds
    std::string what;          // this command line, for those who wait for what it holds
    int status = 0;

    // Takes --home (and the environment, the installed layout): the paths of everything after.
    void applyHome();

    // The shell of this run, created at the first call (after --home has been taken). A
    // one-shot command appends to the activity log; the long-running service starts it.
    Shell& shell(operations::ActivityLogFile::Start start = operations::ActivityLogFile::Start::Append);
    // The shell, signed in from the remembered choices (the password from --password-file
    // when given) and with the agent list loaded.
    operations::Server& signedIn();
    // Signed in as signedIn() is, without loading the agent list.
    operations::Server& signedInOnly();

private:
    std::unique_ptr<Shell> shell_;
};

// An option's check by a function that says why a value is refused (or throws saying so):
// a usage error, found before anything runs.
inline CLI::Validator checkedBy(std::function<std::optional<std::string>(const std::string&)> reason,
                                std::string name) {
    return CLI::Validator(
        [reason = std::move(reason)](std::string& value) -> std::string {
            try {
                auto r = reason(value);
                return r ? *r : std::string();
            } catch (const std::exception& e) {
                return e.what();
            }
        },
        "", std::move(name));
}

// Saves the configuration as closing the tablet configuration screen does; the databases it
// could not create on stderr, and a failure when any part failed.
void saveConfiguration(Cli& cli, operations::Server& server, const operations::TabletConfiguration& configuration);

void addSignInCommand(CLI::App& app, Cli& cli);
void addConfigureCommand(CLI::App& app, Cli& cli);
void addAgentsCommand(CLI::App& app, Cli& cli);
void addConfigureAgentCommand(CLI::App& app, Cli& cli);
void addCreateExchangeCommand(CLI::App& app, Cli& cli);
void addLoadCommand(CLI::App& app, Cli& cli);
void addImportCommand(CLI::App& app, Cli& cli);
void addServiceCommands(CLI::App& app, Cli& cli);
void addRefreshCommand(CLI::App& app, Cli& cli);
void addIgesCommand(CLI::App& app, Cli& cli);

// After its subcommands are added: one of them is required, and a missing or unknown one is
// named with the list of those there are (a usage error).
void requireSubcommand(CLI::App& parent);

// The command line in-process: the exit status (0 success, 1 failure, 2 usage).
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace v5::cli
