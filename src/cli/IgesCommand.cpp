// iges sync | counts | import clients|agenda|notes|collections | cycle: the other tablet product's connector. sync
// runs its PC program for every tablet number and prints how many were synchronised;
// counts prints the staged rows and those in error per kind, with the reasons; import
// takes the staged clients, agenda notes, sales notes or collections into the ERP; cycle runs
// the automatic cycle once. Exit 1 when rows stayed in
// error (their reasons on stderr) or the program could not run.

#include "cli/Command.h"
#include "operations/IgesOperation.h"
#include "requests/IgesService.h"

namespace v5::cli {

namespace {

// Options shared by every iges subcommand; tablet stays -1 and program stays empty when --tablet
// or --program is not given, and both are passed on unchanged to the operations.
struct IgesOptions {
    int tablet = -1;
    std::string program;
};

// One stderr line per staged row in error: the kind is cast to int to look up its staging table's
// name, followed by the row's key, its tablet and the reason.
void printErrors(Cli& cli, const std::vector<iges::ErrorRow>& errors) {
    for (const auto& e : errors)
        cli.err << iges::stagingTable(static_cast<int>(e.kind))->name << " " << e.key << " (tableta " << e.tablet
                << "): " << e.reason << "\n";
}

// The progress line is wiped before anything is printed, and a sync failure is thrown before the
// counts, so a failed run prints no figures and exits 1 with the failure text.
void runSync(Cli& cli, const IgesOptions& o) {
    operations::Server& s = cli.signedIn();
    const iges::SyncReport r = operations::syncIges(s, o.program);
    cli.shell().console.progress.clearLine();
    if (!r.failure.empty()) throw Failure(r.failure);
    cli.out << r.launches() << " ejecución(es), " << r.synchronised << " tableta(s) sincronizada(s)\n";
}

// Prints one tab-separated line per kind and adds up the rows in error, then lists their reasons
// on stderr; for example kinds with 3 and 0 rows in error end with the Failure "3 registro(s) con
// error".
void runCounts(Cli& cli, const IgesOptions& o) {
    operations::Server& s = cli.signedIn();
    const operations::IgesCounts c = operations::countIges(s, o.tablet);
    long long inError = 0;
    for (const auto& k : c.kinds) {
        cli.out << k.table->table << "\t" << k.rows << " registro(s)\t" << k.inError << " con error\n";
        inError += k.inError;
    }
    printErrors(cli, c.errors);
    if (inError > 0) throw Failure(std::to_string(inError) + " registro(s) con error");
}

// The clients flag picks the operation and the wording: clients show the ERP code and whether it
// was new or updated, while agenda notes show the ERP id. Rows skipped are counted as lacking a
// code (clients) or a client (notes).
void runImport(Cli& cli, const IgesOptions& o, bool clients) {
    operations::Server& s = cli.signedIn();
    const iges::ImportReport r =
        clients ? operations::importIgesClients(s, o.tablet) : operations::importIgesNotes(s, o.tablet);
    cli.shell().console.progress.clearLine();
    for (const auto& i : r.imported) {
        if (clients)
            cli.out << "  importado: cliente " << i.staged << " -> cliente " << i.erpCodigo << " del ERP ("
                    << (i.updated ? "actualizado" : "nuevo") << ")\n";
        else
            cli.out << "  importada: nota " << i.staged << " -> nota " << i.erpId << " del ERP\n";
    }
    // Failed rows go to stderr and the summary still prints; only then does any failed row turn
    // into exit 1.
    for (const auto& f : r.failed) cli.err << (clients ? "cliente " : "nota ") << f.staged << ": " << f.reason << "\n";
    cli.out << r.imported.size() << " importado(s), " << r.failed.size() << " con error, " << r.skipped << " sin "
            << (clients ? "código" : "cliente") << "\n";
    if (!r.failed.empty()) throw Failure(std::to_string(r.failed.size()) + " registro(s) con error");
}

void runCollections(Cli& cli, const IgesOptions& o) {
    operations::Server& s = cli.signedIn();
    // Each collected row names the ERP document it settled; a nonzero remainder names the other
    // document that kept the rest.
    const iges::CollectionsReport r = operations::importIgesCollections(s, o.tablet);
    cli.shell().console.progress.clearLine();
    for (const auto& c : r.collected) {
        cli.out << "  cobrado: cobro " << c.staged << " -> documento " << c.document << " del ERP";
        if (c.remainder != 0) cli.out << " (resto en el documento " << c.remainder << ")";
        cli.out << "\n";
    }
    for (const auto& f : r.failed) cli.err << "cobro " << f.staged << ": " << f.reason << "\n";
    cli.out << r.collected.size() << " cobrado(s), " << r.failed.size() << " con error\n";
    if (!r.failed.empty()) throw Failure(std::to_string(r.failed.size()) + " registro(s) con error");
}

// The order flag decides between "pedido" and "albarán", and a nonzero invoice adds "facturado".
void runImportSalesNotes(Cli& cli, const IgesOptions& o) {
    operations::Server& s = cli.signedIn();
    const iges::NotesReport r = operations::importIgesSalesNotes(s, o.tablet);
    cli.shell().console.progress.clearLine();
    for (const auto& i : r.imported) {
        cli.out << "  importada: nota " << i.staged << " -> " << (i.order ? "pedido " : "albarán ") << i.numero
                << " del ERP, " << i.lines << " línea(s)";
        if (i.invoice != 0) cli.out << ", facturado";
        cli.out << "\n";
        // A note left uninvoiced is reported on stderr but is not a failure: only r.failed makes
        // the command exit 1.
        if (!i.notInvoiced.empty())
            cli.err << "nota de venta " << i.staged << " sin facturar: " << i.notInvoiced << "\n";
    }
    for (const auto& f : r.failed) cli.err << "nota de venta " << f.staged << ": " << f.reason << "\n";
    cli.out << r.imported.size() << " importada(s), " << r.failed.size() << " con error\n";
    if (!r.failed.empty()) throw Failure(std::to_string(r.failed.size()) + " registro(s) con error");
}

// One automatic cycle by hand, waiting for the PC program as long as it runs.
void runCycle(Cli& cli, const IgesOptions& o) {
    operations::Server& s = cli.signedIn();
    requests::IgesService service(s);
    service.setProgram(o.program);
    // The program is checked before the cycle starts, so a missing program exits 1 with its
    // resolved path and runs nothing.
    if (!service.programPresent())
        throw Failure("no se encuentra " + operations::igesProgram(s, o.program).string() + ": no hay ciclo");
    // The cycle is given 24 * 365 hours (8760), so its wait on the PC program is in practice not
    // cut short.
    const requests::IgesCycleReport r = service.Procesar_iGes(std::chrono::hours(24 * 365));
    cli.shell().console.progress.clearLine();
    cli.out << r.sync.launches() << " ejecución(es), " << r.sync.synchronised << " tableta(s) sincronizada(s)\n";
    long long inError = 0;
    for (const auto& k : r.import.kinds) {
        cli.out << requests::igesKindName(k.kind) << "\t" << k.before << " antes\t" << k.imported() << " importado(s)\t"
                << k.after << " pendiente(s)\t" << k.errorsAfter << " con error\n";
        inError += k.errorsAfter;
    }
    // A cycle error is thrown before the per-kind errors are looked at, so its text is the one
    // reported.
    if (!r.error.empty()) throw Failure(r.error);
    if (inError > 0) {
        // The reasons are read again with countIges called without a tablet, because the cycle
        // report itself carries only the counts.
        printErrors(cli, operations::countIges(s).errors);
        throw Failure(std::to_string(inError) + " registro(s) con error");
    }
}

}  // namespace

void addIgesCommand(CLI::App& app, Cli& cli) {
    // Held by shared_ptr because the parser writes the options into it and the callbacks read it
    // after addIgesCommand has returned; every subcommand binds to this same struct.
    auto options = std::make_shared<IgesOptions>();
    CLI::App* iges = app.add_subcommand("iges", "tabletas iGes: sincronizar, contar, importar");
    auto* sync = iges->add_subcommand("sync", "ejecuta iGesPC para cada tableta");
    sync->add_option("--program", options->program, "ruta de iGesPC (por defecto la de la configuración o /opt)");
    sync->callback([&cli, options] { runSync(cli, *options); });
    auto* counts = iges->add_subcommand("counts", "registros pendientes y con error por tipo");
    counts->add_option("--tablet", options->tablet, "solo esta tableta");
    counts->callback([&cli, options] { runCounts(cli, *options); });
    auto* import = iges->add_subcommand("import", "importa los clientes, las notas de agenda o los cobros");
    auto* clients = import->add_subcommand("clients", "clientes");
    auto* agenda = import->add_subcommand("agenda", "notas de agenda");
    auto* notes = import->add_subcommand("notes", "notas de venta (pedidos, albaranes, albaranes a facturar)");
    auto* collections = import->add_subcommand("collections", "cobros");
    // Each import subcommand binds its own --tablet to the same field.
    for (auto* sub : {clients, agenda, notes, collections})
        sub->add_option("--tablet", options->tablet, "solo esta tableta");
    clients->callback([&cli, options] { runImport(cli, *options, true); });
    agenda->callback([&cli, options] { runImport(cli, *options, false); });
    notes->callback([&cli, options] { runImportSalesNotes(cli, *options); });
    collections->callback([&cli, options] { runCollections(cli, *options); });
    auto* cycle = iges->add_subcommand("cycle", "un ciclo automático: sincronizar e importar todo, en su orden");
    cycle->add_option("--program", options->program, "ruta de iGesPC (por defecto la de la configuración o /opt)");
    cycle->callback([&cli, options] { runCycle(cli, *options); });
    requireSubcommand(*import);
    requireSubcommand(*iges);
}

}  // namespace v5::cli
