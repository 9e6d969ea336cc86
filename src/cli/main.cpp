// vendalta5-cli: the server's core from the command line, for scripts and machines
// without a desktop. Exit status: 0 success, 1 the operation failed, 2 wrong usage.

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"Vendalta5 Server, command line"};
    app.set_version_flag("--version", std::string("vendalta5-cli ") + V5_VERSION);
    std::string home;
    app.add_option("--home", home, "program folder (settings file, activity log)");
    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return e.get_exit_code() == 0 ? 0 : (rc == 0 ? 0 : 2);
    }
    if (app.get_subcommands().empty()) {
        std::cout << app.help();
        return 0;
    }
    return 0;
}
