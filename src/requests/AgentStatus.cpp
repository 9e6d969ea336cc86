/*
 * Reads and writes the two plain-text status files. Each agent gets a section headed by its code
 * in brackets, followed by KEY=value lines; the iGes file has a single [iGes] section. Writers
 * flatten line breaks so every value stays on one line, and replace each file whole through
 * platform::replaceFile. Readers accept CRLF endings and skip lines without '='. Numbers that
 * cannot be parsed are read as 0 or dropped. countPendingWork fills an agent's order and client
 * counts from its exchange database.
 */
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
    // A raw line break would end the KEY=value line early. The rest would come back as an unkeyed
    // line, which read skips, or as a bracketed line, which read would take for a new agent.
    for (auto& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Writes a status text whole, as both files are written.
void replaceStatus(const std::filesystem::path& file, const std::string& text) {
    // Figures for the eye, rewritten every poll: not worth a sync.
    if (!platform::replaceFile(file, text, 0660, platform::Durability::Unsynced))
        throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
}

// getline keeps leading and inner empty items but yields none for a trailing separator: "a;;b;"
// gives "a", "", "b", and an empty value gives no items.
std::vector<std::string> split(const std::string& value, char separator) {
    std::vector<std::string> out;
    std::istringstream items(value);
    std::string item;
    while (std::getline(items, item, separator)) out.push_back(item);
    return out;
}

// Text that stoll cannot read, such as "" or "x", or a value out of range, counts as 0. Leading
// digits are enough: "12abc" gives 12.
long long numberOf(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

// The type and class are joined with one blank after util::trimmedTrailingSpaces, giving the "E
// AR" key form that pendingRequests uses.
std::string requestClass(const std::string& tipo, const std::string& clase) {
    return util::trimmedTrailingSpaces(tipo) + " " + util::trimmedTrailingSpaces(clase);
}

void countPendingWork(db::Transaction& exchange, AgentStatus& status) {
    // Selecting both subqueries from RDB$DATABASE, Firebird's one-row system table, returns the
    // two counts as a single row.
    auto r = exchange.query(
        "SELECT (SELECT COUNT(*) FROM PEDIDOSVENTA WHERE XML_ENVIADO_SN = 0), "
        "(SELECT COUNT(*) FROM CLIENTES WHERE CLIENTE_NUEVO_SN = 1) FROM RDB$DATABASE");
    status.pendingOrders = static_cast<int>(r.at(0)[0].asInt());
    status.pendingClients = static_cast<int>(r.at(0)[1].asInt());
}

// Sections follow the order of agents. OCUPADO, ENCURSO and LECTURAS are left out when empty, and
// read then leaves those fields empty.
void StatusFile::write(const std::vector<AgentStatus>& agents) const {
    std::ostringstream out;
    for (const auto& a : agents) {
        out << "[" << oneLine(a.code) << "]\n";
        out << "NOMBRE=" << oneLine(a.name) << "\n";
        out << "BASEDATOS=" << oneLine(a.database) << "\n";
        out << "ULTIMACONSULTA=" << oneLine(a.lastPoll) << "\n";
        out << "PETICIONES=";
        bool first = true;
        // Items are written as "class:count" joined by ";". read splits each item at its last
        // colon, so a ':' inside a class name survives.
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
        if (!a.running.empty()) out << "ENCURSO=" << oneLine(a.running) << "\n";
        // The separators here are "; " and ": ". read finds ": " and strips the blank that "; "
        // leaves before each following table name.
        if (!a.reads.empty()) {
            out << "LECTURAS=";
            const char* separator = "";
            for (const auto& [table, how] : a.reads) {
                out << separator << oneLine(table) << ": " << oneLine(how);
                separator = "; ";
            }
            out << "\n";
        }
    }
    replaceStatus(file_, out.str());
}

// REGISTROS holds name:waiting:inError triples joined by ";", for example "VENTAS:3:1;COBROS:0:0".
void IgesStatusFile::write(const IgesStatus& st) const {
    std::ostringstream out;
    out << "[iGes]\n";
    out << "ULTIMOCICLO=" << oneLine(st.lastCycle) << "\n";
    out << "REGISTROS=";
    bool first = true;
    for (const auto& k : st.kinds) {
        out << (first ? "" : ";") << oneLine(k.name) << ":" << k.waiting << ":" << k.inError;
        first = false;
    }
    out << "\n";
    out << "ULTIMOERROR=" << oneLine(st.lastError) << "\n";
    if (!st.syncing.empty()) out << "SINCRONIZANDO=" << oneLine(st.syncing) << "\n";
    replaceStatus(file_, out.str());
}

// A file that cannot be opened gives nullopt, while an existing empty file gives an IgesStatus
// with every field empty. A later line overwrites an earlier value, except REGISTROS, whose kinds
// accumulate.
std::optional<IgesStatus> IgesStatusFile::read() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::nullopt;
    IgesStatus st;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "ULTIMOCICLO") st.lastCycle = value;
        if (key == "ULTIMOERROR") st.lastError = value;
        if (key == "SINCRONIZANDO") st.syncing = value;
        if (key != "REGISTROS") continue;
        for (const auto& item : split(value, ';')) {
            auto parts = split(item, ':');  // name:waiting:in error
            // Resizing to three parts lets short items load: "VENTAS:3" gives waiting 3 and
            // inError 0, because the empty text reads as 0. Parts beyond the third are dropped.
            parts.resize(3);
            st.kinds.push_back({.name = parts[0], .waiting = numberOf(parts[1]), .inError = numberOf(parts[2])});
        }
    }
    return st;
}

// A missing file yields an empty list, because the failed stream reads no lines. Any bracketed
// line starts a section. Key lines before the first section, and unknown keys, are ignored.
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
        // Counts that are not numbers become 0 instead of ending the read.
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
        else if (key == "ENCURSO")
            a.running = value;
        else if (key == "LECTURAS") {
            for (const auto& item : split(value, ';')) {
                const auto colon = item.find(": ");
                if (colon == std::string::npos) continue;
                // start skips the blank left by the "; " separator, so "T1: x; T2: y" gives the
                // keys "T1" and "T2".
                const auto start = item.find_first_not_of(' ');
                a.reads[item.substr(start, colon - start)] = item.substr(colon + 2);
            }
        } else if (key == "PETICIONES") {
            for (const auto& item : split(value, ';')) {
                // rfind keeps any ':' inside the class name. An item whose count is not a number
                // is dropped, not stored as 0.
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
