#include "requests/AgentStatus.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/Files.h"
#include "util/Text.h"

namespace v5::requests {

namespace {

// One line per value: line breaks of error texts become blanks.
std::string oneLine(std::string s) {
    for (auto& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

}  // namespace

std::string requestClass(const std::string& tipo, const std::string& clase) {
    return util::trimmedTrailingSpaces(tipo) + " " + util::trimmedTrailingSpaces(clase);
}

void countPendingWork(db::Transaction& exchange, AgentStatus& status) {
    auto r = exchange.query(
        "SELECT (SELECT COUNT(*) FROM PEDIDOSVENTA WHERE XML_ENVIADO_SN = 0), "
        "(SELECT COUNT(*) FROM CLIENTES WHERE CLIENTE_NUEVO_SN = 1) FROM RDB$DATABASE");
    status.pendingOrders = static_cast<int>(r.at(0)[0].asInt());
    status.pendingClients = static_cast<int>(r.at(0)[1].asInt());
}

void StatusFile::write(const std::vector<AgentStatus>& agents) const {
    std::ostringstream out;
    for (const auto& a : agents) {
        out << "[" << oneLine(a.code) << "]\n";
        out << "NOMBRE=" << oneLine(a.name) << "\n";
        out << "BASEDATOS=" << oneLine(a.database) << "\n";
        out << "ULTIMACONSULTA=" << oneLine(a.lastPoll) << "\n";
        out << "PETICIONES=";
        bool first = true;
        for (const auto& [cls, n] : a.pendingRequests) {
            out << (first ? "" : ";") << oneLine(cls) << ":" << n;
            first = false;
        }
        out << "\n";
        out << "PEDIDOS=" << a.pendingOrders << "\n";
        out << "CLIENTESNUEVOS=" << a.pendingClients << "\n";
        out << "ULTIMARESPUESTA=" << oneLine(a.lastAnswered) << "\n";
        out << "ULTIMOERROR=" << oneLine(a.lastError) << "\n";
        if (!a.busy.empty()) out << "OCUPADO=" << oneLine(a.busy) << "\n";
    }
    // Figures for the eye, rewritten every poll: not worth a sync.
    if (!platform::replaceFile(file_, out.str(), 0660, platform::Durability::Unsynced))
        throw std::system_error(errno, std::generic_category(), "cannot write " + file_.string());
}

std::vector<AgentStatus> StatusFile::read() const {
    std::vector<AgentStatus> out;
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            out.push_back({});
            out.back().code = line.substr(1, line.size() - 2);
            continue;
        }
        auto eq = line.find('=');
        if (out.empty() || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        AgentStatus& a = out.back();
        auto number = [&] {
            try {
                return std::stoi(value);
            } catch (const std::exception&) {
                return 0;
            }
        };
        if (key == "NOMBRE")
            a.name = value;
        else if (key == "BASEDATOS")
            a.database = value;
        else if (key == "ULTIMACONSULTA")
            a.lastPoll = value;
        else if (key == "PEDIDOS")
            a.pendingOrders = number();
        else if (key == "CLIENTESNUEVOS")
            a.pendingClients = number();
        else if (key == "ULTIMARESPUESTA")
            a.lastAnswered = value;
        else if (key == "ULTIMOERROR")
            a.lastError = value;
        else if (key == "OCUPADO")
            a.busy = value;
        else if (key == "PETICIONES") {
            std::istringstream items(value);
            std::string item;
            while (std::getline(items, item, ';')) {
                auto colon = item.rfind(':');
                if (colon == std::string::npos) continue;
                try {
                    a.pendingRequests[item.substr(0, colon)] = std::stoi(item.substr(colon + 1));
                } catch (const std::exception&) {}
            }
        }
    }
    return out;
}

}  // namespace v5::requests
