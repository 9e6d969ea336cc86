// load AREA: the update screen's run for scripts. Every configured agent (or the one given)
// on one engine, without the "continue?" question, marking the rows written for the tablet
// as the periodic reload does (--no-mark: as the manual update screen); --full makes the
// backup copy and leaves the notice row as the screen does. Per-row errors go to the
// activity log; the articles and clients stop at the first agent that fails, as on the screen.

#include "cli/Command.h"
#include "operations/LoadOperation.h"
#include "operations/UpdateRun.h"
#include "session/TextCase.h"

namespace v5::cli {

namespace {

// One set per load area; engine defaults to firebird and day to 8, which the --day help calls the
// whole week.
struct Options {
    std::string agent;
    std::string engine = "firebird";
    bool full = false;
    bool noMark = false;
    bool wholeRead = false;
    int day = 8;
    std::vector<std::string> skip;
};

// Any area other than articles and clients maps to the masters panel.
operations::UpdatePanel panelOf(const std::string& area) {
    if (area == "articles") return operations::UpdatePanel::Articles;
    if (area == "clients") return operations::UpdatePanel::Clients;
    return operations::UpdatePanel::Masters;
}

void runLoad(Cli& cli, const std::string& area, const Options& o) {
    operations::Server& s = cli.signedIn();
    const operations::LoadArea& loadArea = operations::loadArea(area);
    // The skip names are checked against this area's catalogue before anything is loaded, so an
    // unknown name stops the run with nothing written.
    for (const auto& name : o.skip)
        if (!loaders::findDataSet(loadArea.catalogue(), name))
            throw operations::OperationError("no hay datos '" + name + "' que cargar");
    if (!o.agent.empty() && !s.agentes.agentes.find(o.agent))
        throw operations::OperationError("el agente " + o.agent + " no está configurado");
    // The update screen's run for one engine, without its question.
    operations::UpdateRunRequest request{.panel = panelOf(area),
                                         .agents = {},
                                         .firebird = o.engine != "sqlite",
                                         .sqlite = o.engine == "sqlite",
                                         .skip = o.skip,
                                         .day = o.day,
                                         .full = o.full,
                                         .ask = false,
                                         .mark = !o.noMark,
                                         .wholeRead = o.wholeRead};
    // The agent code is compared ignoring case; an empty code selects every configured agent in
    // their configured order.
    for (const auto& a : s.agentes.agentes.rows())
        if (o.agent.empty() || session::equalsIgnoreCase(a.Codigo, o.agent)) request.agents.push_back(a.Codigo);
    const operations::UpdateRunResult result = operations::runUpdate(s, request);
    auto& progress = cli.shell().console.progress;
    progress.clearLine();
    std::size_t failures = 0;
    // Any agent whose report is not ok counts as a failure, but only one with an error text skips
    // its table line; an agent that is not ok without error text still prints its tables.
    for (const auto& step : result.steps) {
        const operations::AgentReport& a = step.load;
        if (!step.backup.empty()) cli.out << a.code << ": copia de seguridad " << step.backup << "\n";
        if (!step.backupError.empty()) cli.err << a.code << ": sin copia de seguridad: " << step.backupError << "\n";
        if (!step.noticeError.empty()) cli.err << a.code << ": sin aviso a la tableta: " << step.noticeError << "\n";
        cli.out << a.code << "\t" << a.name << "\t" << a.path << "\n";
        if (!a.ok()) ++failures;
        if (!a.error.empty()) {
            cli.err << a.code << ": " << a.error << "\n";
            continue;
        }
        cli.out << " ";
        for (const auto& t : a.tables) {
            cli.out << " " << t.table << " " << t.shown;
            // When the shown count differs from the rows written both appear, for example "
            // ARTICULOS 120 (100 escritas)".
            if (t.shown != t.merge.written) cli.out << " (" << t.merge.written << " escritas)";
        }
        cli.out << "\n";
        std::string reads;
        // Only tables whose read text is not empty are listed: the first is prefixed with the
        // label and the others are joined with "; ".
        for (const auto& t : a.tables)
            if (const std::string how = loaders::readText(t.merge.read); !how.empty())
                reads += (reads.empty() ? "  lectura del ERP: " : "; ") + t.table + " " + how;
        if (!reads.empty()) cli.out << reads << "\n";
        // Row errors are not printed here; the count points to the activity log's path, where they
        // are.
        if (a.failedRows() > 0)
            cli.out << "  " << a.failedRows() << " error(es) en " << cli.shell().log.path().string() << "\n";
    }
    // All counters go on one "Reg. Act.:" line as name-value pairs, and nothing is printed when
    // there are none.
    if (!result.counters.empty()) {
        cli.out << "Reg. Act.:";
        for (const auto& [name, value] : result.counters) cli.out << " " << name << " " << value;
        cli.out << "\n";
    }
    if (failures > 0) throw Failure(std::to_string(failures) + " agente(s) con errores");
}

}  // namespace

void addLoadCommand(CLI::App& app, Cli& cli) {
    auto* load = app.add_subcommand("load", "load ERP data into the agents' exchange databases");
    // One subcommand per load area, each with its own Options, so the flags of different areas
    // never share storage.
    for (const auto& area : operations::loadAreas()) {
        auto o = std::make_shared<Options>();
        std::vector<std::string> names;
        // The catalogue's data set names form the --skip check, matched ignoring case.
        for (const auto& d : area.catalogue()) names.push_back(d.name);
        auto* sub = load->add_subcommand(area.name, "load the " + area.name + " data sets");
        sub->add_option("--agent", o->agent, "only this agent's code");
        sub->add_option("--engine", o->engine, "exchange database to load")
            ->check(CLI::IsMember({"firebird", "sqlite"}))
            ->capture_default_str();
        sub->add_flag("--full", o->full, "full update: empty the tables first and load everything");
        sub->add_flag("--no-mark", o->noMark, "do not mark the rows written for the tablet");
        sub->add_flag("--whole-read", o->wholeRead,
                      "read every ERP row, not only those written since the last load (as --full does)");
        // --day is offered only on areas that load by day; elsewhere day stays 8.
        if (area.byDay)
            sub->add_option("--day", o->day, "the routes' weekday, 1 Monday to 7 Sunday; 8 the whole week")
                ->check(CLI::Range(1, 8))
                ->capture_default_str();
        sub->add_option("--skip", o->skip, "data sets not to load")->check(CLI::IsMember(names, CLI::ignore_case));
        // The area name is captured by value so that the callback still holds it after the loop.
        sub->callback([&cli, o, name = area.name] { runLoad(cli, name, *o); });
    }
    requireSubcommand(*load);
}

}  // namespace v5::cli
