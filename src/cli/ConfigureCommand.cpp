// configure: the general options of the tablet configuration for scripts (data folder,
// reload and poll intervals, sales history, consumption period, what becomes of the
// tablets' orders), saved as closing the configuration screen saves. Every value is checked
// before anything is written; the options not given keep their values.

#include <charconv>
#include <filesystem>
#include <limits>

#include "cli/Command.h"
#include "session/ConfiguracionAgente.h"

namespace v5::cli {

namespace {

// Each field holds the option's raw text, already checked by its validator; an empty string means
// the option was not given. dataFolder is the exception, since runConfigure asks the parser
// whether it appeared.
struct Options {
    std::string dataFolder, hours, seconds, history, consumption, orders;
};

// Consumption periods the command names (the specified one lives only in a session).
template <class T>
using Names = std::vector<std::pair<std::string, T>>;
// The numbers are the values stored in ConsumoPeriodoAnterior; runConfigure prints 3 as specified,
// which no option can set.
const Names<int> kConsumos = {{"week", 0}, {"fortnight", 1}, {"month", 2}};
// order+note stores true in GenerarAlbaranesSobrePedidosDeVenta.
const Names<bool> kPedidos = {{"order", false}, {"order+note", true}};

// Linear lookup by exact, case-sensitive name, returning nullptr for an unknown one; the pointer
// refers into the table itself.
template <class T>
const T* named(const Names<T>& names, const std::string& name) {
    for (const auto& [n, value] : names)
        if (n == name) return &value;
    return nullptr;
}

// Only digits pass, so signs, spaces and empty text are refused before parsing. Parsing into long
// long and then checking the range catches values past int: "99999999999" parses but exceeds any
// int maximum, while a value too big for long long makes from_chars report an error.
std::optional<int> wholeNumber(const std::string& text, int min, int max) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    long long n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < min || n > max) return std::nullopt;
    return static_cast<int>(n);
}

// Runs while the command line is parsed, so a bad number is a usage error raised before any
// sign-in.
CLI::Validator numberFrom(int min, int max, std::string what) {
    return checkedBy(
        [=](const std::string& v) -> std::optional<std::string> {
            if (wholeNumber(v, min, max)) return std::nullopt;
            return what + " debe ser un número de " + std::to_string(min) + " a " + std::to_string(max);
        },
        "N");
}

// The list is built once; kConsumos gives "week, fortnight, month". The validator refers to the
// table, which must outlive it.
template <class T>
CLI::Validator oneOf(const Names<T>& names, std::string what) {
    std::string list;
    for (const auto& [name, _] : names) list += (list.empty() ? "" : ", ") + name;
    return checkedBy(
        [&names, what, list](const std::string& v) -> std::optional<std::string> {
            if (named(names, v)) return std::nullopt;
            return what + " debe ser uno de: " + list;
        },
        "NAME");
}

// The data folder is checked before signing in, so a bad folder fails as a usage error without
// touching the server. Then the saved configuration is read, only the given options are
// overwritten, and the whole is saved at once.
void runConfigure(Cli& cli, CLI::App& sub, const Options& o) {
    std::string carpeta;
    if (sub.count("--data-folder") > 0) {
        // Made absolute and normalised, so a/../b under /srv becomes /srv/b, and it is stored with
        // a trailing separator.
        std::filesystem::path p = std::filesystem::absolute(o.dataFolder).lexically_normal();
        if (auto motivo = session::motivoCarpetaDatosNoValida(p)) throw CLI::ValidationError("--data-folder", *motivo);
        carpeta = session::withTrailingSeparator(p.string());
    }
    operations::Server& s = cli.signedInOnly();
    operations::TabletConfiguration c = operations::configuracionGuardada(s);
    session::GeneralSettings& g = c.general;
    if (!carpeta.empty()) g.Ruta_DB = carpeta;
    // The validators already accepted these texts, so wholeNumber and named return a value here.
    if (!o.hours.empty()) g.ActualizarCada_Horas = *wholeNumber(o.hours, 0, 23);
    if (!o.seconds.empty()) g.ActualizarCada_Segundos = *wholeNumber(o.seconds, 0, std::numeric_limits<int>::max());
    if (!o.history.empty()) g.HistoricoAlbaranes = *wholeNumber(o.history, 0, 10);
    if (!o.consumption.empty()) g.ConsumoPeriodoAnterior = *named(kConsumos, o.consumption);
    if (!o.orders.empty()) g.GenerarAlbaranesSobrePedidosDeVenta = *named(kPedidos, o.orders);
    saveConfiguration(cli, s, c);

    // Printed from g after saving, so every general option shows its resulting value, including
    // those not given; a period outside 0 to 3 prints "?".
    const char* periodos[] = {"week", "fortnight", "month", "specified"};
    const int p = g.ConsumoPeriodoAnterior;
    cli.out << "data folder\t" << session::withTrailingSeparator(g.Ruta_DB) << "\nreload hours\t"
            << g.ActualizarCada_Horas << "\npoll seconds\t" << g.ActualizarCada_Segundos << "\nhistory\t"
            << g.HistoricoAlbaranes << "\nconsumption\t" << (p >= 0 && p <= 3 ? periodos[p] : "?") << "\norders\t"
            << (g.GenerarAlbaranesSobrePedidosDeVenta ? "order+note" : "order") << "\n";
}

}  // namespace

// Throws when the settings file could not be written. Otherwise each agent's two databases are
// reported on out and each failure on err, and any failure becomes a Failure even though the
// settings are already saved.
void saveConfiguration(Cli& cli, operations::Server& server, const operations::TabletConfiguration& configuration) {
    const auto report = operations::GuardarConfiguracion(server, configuration);
    if (!report.escrito()) throw Failure(report.errorEscritura);
    for (const auto& a : report.creacion.agentes)
        for (const exchange::InformeBD* bd : {&a.firebird, &a.sqlite})
            cli.out << a.Codigo << ": " << exchange::textoEstado(bd->estado) << " " << bd->ruta << "\n";
    for (const auto& f : report.fallos) cli.err << f << "\n";
    if (!report.fallos.empty())
        throw Failure("configuración guardada; " + std::to_string(report.fallos.size()) +
                      " fallo(s) al crear las bases de datos");
}

// Options is shared with the callback so the parsed values outlive this function; sub is passed so
// runConfigure can ask whether --data-folder appeared.
void addConfigureCommand(CLI::App& app, Cli& cli) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand("configure", "change the general options of the remembered database and company");
    sub->add_option("--data-folder", o->dataFolder, "folder under which new agents get their databases");
    sub->add_option("--reload-hours", o->hours, "hours between reloads of every agent (0-23)")
        ->check(numberFrom(0, 23, "las horas"));
    sub->add_option("--poll-seconds", o->seconds, "seconds between polls of the tablets' requests")
        ->check(numberFrom(0, std::numeric_limits<int>::max(), "los segundos"));
    sub->add_option("--history", o->history, "past delivery notes loaded per client (0-10)")
        ->check(numberFrom(0, 10, "el histórico"));
    sub->add_option("--consumption", o->consumption, "consumption period: week, fortnight or month")
        ->check(oneOf(kConsumos, "el periodo de consumos"));
    sub->add_option("--orders", o->orders,
                    "tablets' orders stay orders (order) or get their delivery note (order+note)")
        ->check(oneOf(kPedidos, "--orders"));
    sub->callback([&cli, sub, o] { runConfigure(cli, *sub, *o); });
}

}  // namespace v5::cli
