// agents: the configured agents of the remembered database and company.

#include "cli/Command.h"

namespace v5::cli {

// The callback signs in and loads the agent list through signedIn before printing each agent's
// code, name and both database paths.
void addAgentsCommand(CLI::App& app, Cli& cli) {
    auto* sub = app.add_subcommand("agents", "list the configured agents of the remembered database and company");
    sub->callback([&cli] {
        const auto& lista = cli.signedIn().agentes;
        for (const auto& a : lista.agentes.rows()) {
            cli.out << a.Codigo << "\t" << a.Nombre << "\n  " << a.RutaBD << "\n  " << a.RutaBD_SQLite << "\n";
            // Slots are numbered from 1 to routeSlotCount while rutas is indexed from 0, hence k -
            // 1; an unused slot prints nothing.
            for (int k = 1; k <= session::routeSlotCount; ++k) {
                if (!a.slotUsado(k)) continue;
                const auto& s = a.rutas[static_cast<std::size_t>(k - 1)];
                cli.out << "  ruta " << k << ": preventa " << s.IdRutaPreventa << " " << s.CodigoRutaPreventa << " "
                        << s.NombreRutaPreventa << ", reparto " << s.IdRutaReparto << " " << s.CodigoRutaReparto << " "
                        << s.NombreRutaReparto << ", "
                        << (s.TipoCargaClientes == 1 ? "Preventa = Reparto" : "Preventa + Reparto") << "\n";
            }
        }
        // Checked after the loop, so an empty list prints only this line.
        if (lista.agentes.empty()) cli.out << "(ningún agente configurado)\n";
    });
}

}  // namespace v5::cli
