#include "operations/IgesCycle.h"

#include <cstdio>

#include "operations/IgesOperation.h"

namespace v5::operations {

namespace {

// The import of one kind, run over the session's ERP and ports.
void importKind(Server& server, iges::Kind kind, int tablet) {
    switch (kind) {
        case iges::Kind::Clientes: importIgesClients(server, tablet); break;
        case iges::Kind::AgendaNotas: importIgesNotes(server, tablet); break;
        case iges::Kind::Cabeceras: importIgesSalesNotes(server, tablet); break;
        case iges::Kind::DocumentosCobro: importIgesCollections(server, tablet); break;
        case iges::Kind::Lineas: break;  // with their headers
    }
}

// Counts every kind into `before`, or into `after` and `errorsAfter`; false (and the
// figures left as they were) when the ERP did not answer.
bool countKinds(Server& server, int tablet, IgesImportReport& report, bool after) {
    try {
        iges::TDatos_iGes staging(server.datos.BaseDatosKelmora5());
        std::vector<IgesKindResult> counted = report.kinds;
        for (auto& k : counted) {
            const int kind = static_cast<int>(k.kind);
            if (after) {
                k.after = staging.ContarRegistros(kind, false, tablet);
                k.errorsAfter = staging.ContarRegistros(kind, true, tablet);
            } else {
                k.before = staging.ContarRegistros(kind, false, tablet);
            }
        }
        report.kinds = std::move(counted);
        return true;
    } catch (const std::exception& e) {
        if (report.failure.empty()) report.failure = e.what();
        return false;
    }
}

}  // namespace

const std::vector<IgesImportStep>& igesImportSteps() {
    static const std::vector<IgesImportStep> steps = {
        {.kind = iges::Kind::Clientes, .stepText = "", .screenText = "Comprobando CLIENTES ..."},
        {.kind = iges::Kind::AgendaNotas,
         .stepText = "Comprobando la AGENDA de Clientes ...",
         .screenText = "Comprobando la AGENDA de Clientes ..."},
        {.kind = iges::Kind::Cabeceras,
         .stepText = "Comprobando NOTAS REALIZADAS a Clientes ...",
         .screenText = "Comprobando NOTAS REALIZADAS a Clientes ..."},
        {.kind = iges::Kind::DocumentosCobro,
         .stepText = "Comprobando COBROS de Clientes...",
         .screenText = "Comprobando COBROS de Clientes..."},
    };
    return steps;
}

bool IgesImportReport::ranAny() const {
    for (const auto& k : kinds)
        if (k.ran) return true;
    return false;
}

IgesImportReport importIges(Server& server, const IgesImportOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    IgesImportReport report;
    for (const auto& step : igesImportSteps()) report.kinds.push_back({.kind = step.kind});
    auto& datos = server.datos;
    try {
        // A fresh attachment: what the PC program committed meanwhile is seen by every
        // transaction of the session, kept ones included.
        const auto& s = datos.sesion;
        datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
    } catch (const std::exception& e) {
        report.failure = e.what();
    }
    if (report.failure.empty() && countKinds(server, options.tablet, report, false)) {
        const auto& steps = igesImportSteps();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const char* text = options.screenTexts ? steps[i].screenText : steps[i].stepText;
            if (options.onStep) options.onStep(text);
            IgesKindResult& k = report.kinds[i];
            if (k.before == 0) continue;
            try {
                k.ran = true;
                importKind(server, k.kind, options.tablet);
            } catch (const std::exception& e) {
                // The run ends here; what is left waits for the next one.
                report.failure = e.what();
                break;
            }
        }
    }
    // Unknown after-counts read as nothing imported, never as everything.
    for (auto& k : report.kinds) k.after = k.before;
    countKinds(server, options.tablet, report, true);
    if (!report.failure.empty() && options.logFailure) server.ports.log.add("Importación iGes: ", report.failure);
    report.elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    return report;
}

std::string igesDurationText(std::chrono::seconds elapsed) {
    const long long total = elapsed.count() < 0 ? 0 : elapsed.count();
    char text[64];
    std::snprintf(text, sizeof text, "Duración: %02lldhoras %02lldmin. %02lld seg.", total / 3600, total / 60 % 60,
                  total % 60);
    return text;
}

}  // namespace v5::operations
