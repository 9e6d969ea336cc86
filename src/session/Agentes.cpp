#include "session/Agentes.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "session/TextCase.h"

namespace v5::session {

namespace fs = std::filesystem;

Agente& RxAgentes::post(Agente agent) {
    rows_.push_back(std::move(agent));
    RxAgentesAfterPost(rows_.back());
    return rows_.back();
}

void RxAgentes::sortByCodigo() {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Agente& a, const Agente& b) { return upperCase(a.Codigo) < upperCase(b.Codigo); });
}

const Agente* RxAgentes::find(const std::string& codigo) const {
    for (const auto& a : rows_)
        if (equalsIgnoreCase(a.Codigo, codigo)) return &a;
    return nullptr;
}

namespace {

std::string carpetaConSeparador(const std::string& carpeta) {
    if (carpeta.empty() || carpeta.back() == fs::path::preferred_separator) return carpeta;
    return carpeta + static_cast<char>(fs::path::preferred_separator);
}

}  // namespace

std::string rutaBDAgente(const std::string& carpetaBD, const std::string& codigo) {
    return carpetaConSeparador(carpetaBD) + codigo + static_cast<char>(fs::path::preferred_separator) +
           kFicheroBDFirebird;
}

std::string rutaBDSQLiteAgente(const std::string& carpetaBD, const std::string& codigo) {
    return carpetaConSeparador(carpetaBD) + codigo + static_cast<char>(fs::path::preferred_separator) +
           kFicheroBDSQLite;
}

void RxAgentesAfterPost(const Agente& agent) {
    if (agent.RutaBD.empty()) return;
    fs::path folder = fs::path(agent.RutaBD).parent_path();
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::exists(folder, ec)) return;
    if (::mkdir(folder.c_str(), 0770) != 0) return;
    if (const group* g = ::getgrnam("firebird")) {
        if (::chown(folder.c_str(), static_cast<uid_t>(-1), g->gr_gid) == 0)
            ::chmod(folder.c_str(), 02770);  // new files keep the server's group
    }
}

db::Timestamp RestarMeses(int meses, const db::Timestamp& fecha) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = fecha.year;
    int month = fecha.month - meses;
    while (month <= 0) {
        month += 12;
        --year;
    }
    bool bisiesto = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int maxDia = dias[month - 1] + (month == 2 && bisiesto ? 1 : 0);
    return db::Timestamp{year, month, std::min(fecha.day, maxDia), 0, 0, 0, 0};
}

namespace {

db::Timestamp menosDias(const db::Timestamp& t, int dias) {
    db::Timestamp r = db::Timestamp::fromModifiedJulianDay(t.modifiedJulianDay() - dias);
    r.hour = t.hour;
    r.minute = t.minute;
    r.second = t.second;
    r.fraction = t.fraction;
    return r;
}

}  // namespace

void CargarFechasConsumos(int periodo, PeriodoConsumo& p, const db::Timestamp& ahora) {
    switch (periodo) {
        case 0: p.FechaInicial = menosDias(p.FechaFinal, 7); break;
        case 1: p.FechaInicial = menosDias(p.FechaFinal, 15); break;
        case 2: p.FechaInicial = RestarMeses(1, p.FechaFinal); break;
        case 3:
            p.FechaInicial = menosDias(ahora, 30);
            p.FechaFinal = ahora;
            break;
        default: break;
    }
}

void CargarAgentes(const Settings& settings, const std::string& prefijo, ListaAgentes& lista, PeriodoConsumo& periodo,
                   const db::Timestamp& ahora) {
    lista.agentes.clear();
    auto [general, agentes] = settings.readGeneralAndAgents(prefijo);
    lista.general = general;
    CargarFechasConsumos(general.ConsumoPeriodoAnterior, periodo, ahora);
    for (auto& a : agentes) {
        Agente row;
        static_cast<AgentSettings&>(row) = std::move(a);
        row.ActualizaSN = 1;
        lista.agentes.post(std::move(row));
    }
    if (!lista.agentes.empty()) lista.agentes.sortByCodigo();
}

}  // namespace v5::session
