// load AREA: the update screen's panels for scripts. Every configured agent (or the one
// given) on one engine, marking the rows written for the tablet as the periodic reload
// does (--no-mark: as the manual update screen); per-row errors go to the activity log.

#include "cli/Command.h"
#include "operations/LoadOperation.h"

namespace v5::cli {

namespace {

struct Options {
    std::string agent;
    std::string engine = "firebird";
    bool full = false;
    bool noMark = false;
    int day = 8;
    std::vector<std::string> skip;
};

void runLoad(Cli& cli, const std::string& area, const Options& o) {
    operations::Server& s = cli.signedIn();
    operations::LoadRequest request{.area = area,
                                    .engine = o.engine == "sqlite" ? db::Engine::Sqlite : db::Engine::Firebird,
                                    .agent = o.agent,
                                    .skip = o.skip,
                                    .full = o.full,
                                    .mark = !o.noMark,
                                    .day = o.day};
    operations::LoadReport report = operations::load(s, request);
    auto& progress = cli.shell().console.progress;
    progress.clearLine();
    for (const auto& a : report.agents) {
        cli.out << a.code << "\t" << a.name << "\t" << a.path << "\n";
        if (!a.error.empty()) {
            cli.err << a.code << ": " << a.error << "\n";
            continue;
        }
        cli.out << " ";
        for (const auto& t : a.tables) {
            cli.out << " " << t.table << " " << t.shown;
            if (t.shown != t.merge.written) cli.out << " (" << t.merge.written << " escritas)";
        }
        cli.out << "\n";
        if (a.failedRows() > 0)
            cli.out << "  " << a.failedRows() << " error(es) en " << cli.shell().log.path().string() << "\n";
    }
    if (!report.counters.empty()) {
        cli.out << "Reg. Act.:";
        for (const auto& [name, value] : report.counters) cli.out << " " << name << " " << value;
        cli.out << "\n";
    }
    if (report.failures() > 0) throw Failure(std::to_string(report.failures()) + " agente(s) con errores");
}

}  // namespace

void addLoadCommand(CLI::App& app, Cli& cli) {
    auto* load = app.add_subcommand("load", "load ERP data into the agents' exchange databases");
    for (const auto& area : operations::loadAreas()) {
        auto o = std::make_shared<Options>();
        std::vector<std::string> names;
        for (const auto& d : area.catalogue()) names.push_back(d.name);
        auto* sub = load->add_subcommand(area.name, "load the " + area.name + " data sets");
        sub->add_option("--agent", o->agent, "only this agent's code");
        sub->add_option("--engine", o->engine, "exchange database to load")
            ->check(CLI::IsMember({"firebird", "sqlite"}))
            ->capture_default_str();
        sub->add_flag("--full", o->full, "full update: empty the tables first and load everything");
        sub->add_flag("--no-mark", o->noMark, "do not mark the rows written for the tablet");
        if (area.byDay)
            sub->add_option("--day", o->day, "the routes' weekday, 1 Monday to 7 Sunday; 8 the whole week")
                ->check(CLI::Range(1, 8))
                ->capture_default_str();
        sub->add_option("--skip", o->skip, "data sets not to load")->check(CLI::IsMember(names, CLI::ignore_case));
        sub->callback([&cli, o, name = area.name] { runLoad(cli, name, *o); });
    }
    requireSubcommand(*load);
}

}  // namespace v5::cli
