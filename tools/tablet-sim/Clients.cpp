// New clients, as the tablet registers them: a CLIENTES row marked new and its request.

#include <algorithm>

#include "Internal.h"

namespace v5::tabletsim {

using db::Value;

namespace {

// What the tablet's own database gives a client it creates: its column defaults, and the
// flags the server later copies to the ERP as 0 rather than null.
std::vector<std::pair<std::string, Value>> tabletDefaults() {
    return {
        {"NIF_EXTRANJERO", 0},
        {"BLOQUEADO_SN", 0},
        {"PORCENTAJERETENCIONIRPF", 0.0},
        {"PRECIOSIVAINCLUIDOSN", 0},
        {"DESCUENTO1", 0.0},
        {"DESCUENTO2", 0.0},
        {"COMISION", 0.0},
        {"RIESGOCONCEDIDO", 0.0},
        {"ALBARANVALORADO", 0},
        {"FECHAALTACLIENTE", db::Timestamp::now()},
        {"APLICARDTOSOBREIVA", 0},
        {"DTOTOTALPIEFACTURA", 0.0},
        {"COPIASPEDIDO", 1},
        {"COPIASALBARAN", 1},
        {"COPIASFACTURA", 1},
        {"TARIFA_ID", 1},
        {"FORMAPAGO_ID", 1},
        {"CARTERA_ID", 1},
        {"GRUPOEMPRESAS_ID", 1},
        {"REGIMENIVA_ID", 1},
        {"MONEDA_ID", 2},
        {"TERCERO_SALARIOMENSUAL", 0.0},
        {"POSICION", 0},
        {"PEDIDO_REALIZADO", 0},
        {"APLICAR_RECARGO", 0},
        {"ACTUALIZARSN", 0},
    };
}

// References the tablet picks from its own lists: code and name go with the id.
struct Reference {
    const char* prefix;
    const char* table;
    const char* id;
};
constexpr Reference kReferences[] = {
    {"TARIFA", "TARIFAS", "IDTARIFAS"},
    {"RUTA", "RUTAS", "IDRUTAS"},
    {"AGENTEVENTA", "AGENTESVENTA", "IDAGENTESVENTA"},
};

// The command itself sets these; a field must not contradict it.
constexpr const char* kReserved[] = {"CODIGO", "NOMBRE", "CLIENTE_NUEVO_SN"};

class Columns {
public:
    void set(const std::string& name, Value v) {
        auto it = std::find_if(values_.begin(), values_.end(), [&](const auto& p) { return p.first == name; });
        if (it == values_.end())
            values_.emplace_back(name, std::move(v));
        else
            it->second = std::move(v);
    }
    const Value* get(const std::string& name) const {
        for (const auto& [n, v] : values_)
            if (n == name) return &v;
        return nullptr;
    }
    const std::vector<std::pair<std::string, Value>>& values() const { return values_; }

private:
    std::vector<std::pair<std::string, Value>> values_;
};

}  // namespace

std::pair<std::string, std::string> parseField(std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0)
        throw UsageError("campo '" + std::string(text) + "' no válido: COLUMNA=VALOR");
    auto name = detail::upper(text.substr(0, eq));
    for (const char* reserved : kReserved)
        if (name == reserved) throw UsageError("el campo " + name + " lo fija la orden (--code, --name)");
    return {std::move(name), std::string(text.substr(eq + 1))};
}

ClientResult writeNewClient(db::Transaction& tx, const ClientInput& input) {
    if (input.code.empty()) throw UsageError("falta el código del cliente");
    if (input.name.empty()) throw UsageError("falta el nombre del cliente");
    for (const auto& [name, value] : input.fields) parseField(name + "=" + value);  // same rules as the command line

    const auto columns = detail::tableColumns(tx, "CLIENTES");
    if (columns.empty()) throw InputError("la base de datos no tiene la tabla CLIENTES");
    auto column = [&](const std::string& name) -> const detail::ColumnInfo& {
        if (const auto* c = detail::findColumn(columns, name)) return *c;
        throw InputError("CLIENTES no tiene la columna '" + name + "'");
    };

    Columns row;
    row.set("CODIGO", detail::convertForColumn(column("CODIGO"), input.code));
    row.set("NOMBRE", detail::convertForColumn(column("NOMBRE"), input.name));
    row.set("CLIENTE_NUEVO_SN", 1);
    for (auto& [name, value] : tabletDefaults()) row.set(name, value);
    std::vector<std::string> given;
    for (const auto& [name, text] : input.fields) {
        const auto& c = column(detail::upper(name));  // the real column name, safe in the statement
        row.set(c.name, detail::convertForColumn(c, text));
        given.push_back(c.name);
    }
    auto isGiven = [&](const std::string& n) { return std::find(given.begin(), given.end(), n) != given.end(); };
    for (const auto& ref : kReferences) {
        const std::string prefix = ref.prefix;
        const Value* id = row.get(prefix + "_ID");
        if (!id || id->isNull() || isGiven(prefix + "_CODIGO") || isGiven(prefix + "_NOMBRE")) continue;
        auto found =
            tx.query(std::string("SELECT CODIGO, NOMBRE FROM ") + ref.table + " WHERE " + ref.id + " = ?", {*id});
        if (found.empty()) continue;  // an ERP id the exchange database lacks: the server needs only the id
        row.set(prefix + "_CODIGO", found[0][0]);
        row.set(prefix + "_NOMBRE", found[0][1]);
    }

    if (!tx.scalar("SELECT FIRST 1 IDCLIENTES FROM CLIENTES WHERE CODIGO = ?", {input.code}).isNull())
        throw InputError("ya hay un cliente con el código '" + input.code + "'");

    std::string names, marks;
    std::vector<Value> values;
    for (const auto& [name, value] : row.values()) {
        names += (names.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(value);
    }
    ClientResult result;
    result.clientId =
        tx.scalar("INSERT INTO CLIENTES (" + names + ") VALUES (" + marks + ") RETURNING IDCLIENTES", values).asInt();
    // The client's code keeps its request apart from the requests of earlier new clients,
    // which the server answers without marking them received.
    result.requestId = leaveRequest(tx, {"R", "CL", input.code, 0, std::nullopt, std::nullopt}).id;
    return result;
}

ClientResult writeNewClient(db::Connection& conn, const ClientInput& input) {
    return detail::inOneTransaction(conn, [&](db::Transaction& tx) { return writeNewClient(tx, input); });
}

}  // namespace v5::tabletsim
