#include "intake/ClientImport.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "intake/Staged.h"
#include "intake/Unit.h"
#include "loaders/clients/ErpClientColumns.h"
#include "util/Text.h"

namespace v5::intake {

using db::Value;

namespace {

// Tablet columns written to the ERP, and the ERP column each goes to. The tablet's dates
// never reach the ERP; nor does its company group: the client is looked up, numbered and
// written in the session's group.
const std::vector<std::pair<const char*, const char*>> kCopied = [] {
    std::vector<std::pair<const char*, const char*>> out;
    for (const auto& c : loaders::kErpClientColumns)
        if (c.imported) out.emplace_back(c.exchangeName(), c.erp);
    return out;
}();

// The ERP client's columns a new row is written with; those left unset are written null
// (the ERP's own rules fill what they must).
const std::vector<const char*> kInserted = loaders::erpClientColumnsAt(&loaders::ErpClientColumn::inserted);

// Dates an updated ERP client loses when they hold the zero date.
const std::vector<const char*> kZeroDates = {
    "FECHAALTACLIENTE",           "FECHA_ALTA_CAJAS",           "FECHA_BAJA_CAJAS",
    "FECHA_ALTA_BARRIL",          "FECHA_BAJA_BARRIL",          "FECHANACIMIENTO",
    "TERCERO_FECHANACIMIENTO",    "TERCERO_FECHAANTIGUEDAD",    "FECHAREDUCCIONCREDITOCAUC",
    "FECHAREDUCCIONCREDITOCAUC2", "FECHAREDUCCIONCREDITOCAUC3", "FECHAREDUCCIONCREDITOCAUC4",
    "FECHAREDUCCIONCREDITOCAUC5", "FECHAMODIFICACION"};

// Attempts at a client while another importer numbers in the group.
constexpr int kNumberingAttempts = 20;

// Day 0 of the date scale the ERP's programs count from.
const db::Timestamp kZeroDate{1899, 12, 30};

std::string tabletQuery() {
    std::string sql = "SELECT IDCLIENTES";
    for (const auto& [tablet, erp] : kCopied) sql += std::string(", ") + tablet;
    return sql + " FROM CLIENTES WHERE IDCLIENTES = ? AND CODIGO = ? AND CLIENTE_NUEVO_SN = 1";
}

std::string insertStatement() {
    std::string names, marks;
    for (const char* c : kInserted) {
        names += (names.empty() ? "" : ", ") + std::string(c);
        marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT INTO CLIENTES (" + names + ") VALUES (" + marks + ")";
}

std::string updateStatement() {
    std::string sets;
    for (const auto& [tablet, erp] : kCopied) sets += std::string(erp) + " = ?, ";
    sets += "FECHAALTA = ?, USUARIOALTA = ?";
    for (const char* d : kZeroDates) sets += std::string(", ") + d + " = NULLIF(" + d + ", ?)";
    return "UPDATE CLIENTES SET " + sets + " WHERE IDCLIENTES = ?";
}

using ports::nowText;
using util::trimmed;

}  // namespace

std::string nextClientCode(const std::vector<std::string>& codes) {
    unsigned long long greatest = 0;
    for (const auto& raw : codes) {
        const std::string c(trimmed(raw));
        if (c.empty() || c.size() > 18 ||
            !std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            continue;
        greatest = std::max(greatest, std::stoull(c));
    }
    return std::to_string(greatest + 1);
}

ClientImport::ClientImport(session::TDatosSesion& datos, ports::Ports ports) : datos_(datos), ports_(ports) {}

ClientReport ClientImport::AltaNUEVOSCLIENTES(const std::string&) {
    const auto& s = datos_.sesion;
    if (!datos_.servidorConectado()) datos_.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());

    std::vector<PendingClient> fresh;
    {
        db::TxOptions o = db::TxOptions::readCommittedWait();
        o.readOnly = true;
        auto tx = datos_.BaseDatosK5Tablet().begin(o);
        for (const auto& r : tx->query("SELECT IDCLIENTES, CODIGO, NOMBRE FROM CLIENTES WHERE CLIENTE_NUEVO_SN = 1"))
            fresh.push_back({r[0].asInt(), r[1].asText(), r[2].asText(), ""});
        tx->commit();
    }

    ClientReport report;
    Unit u(datos_.BaseDatosKelmora5(), datos_.BaseDatosK5Tablet());
    for (auto& c : fresh) {
        if (trimmed(c.CODIGO).empty()) {
            c.reason = "no tiene código";
            report.pending.push_back(c);
            continue;
        }
        try {
            // Another importer numbering in the group: once it has committed, this client
            // starts afresh and sees its code.
            for (int attempt = 1;; ++attempt) {
                try {
                    if (auto done = importOne(u, c)) report.imported.push_back(std::move(*done));
                    if (!c.reason.empty()) report.pending.push_back(c);
                    break;
                } catch (const NumberingBusy& busy) {
                    u.rollback();
                    if (attempt < kNumberingAttempts) continue;
                    c.reason = std::string("la numeración de clientes del grupo está ocupada: ") + busy.what();
                    report.pending.push_back(c);
                    break;
                }
            }
        } catch (const UnitInDoubt&) {
            throw;
        } catch (const std::exception& e) {
            u.rollback();
            ports_.dialogs.showMessage(std::string("DatosVentas.tCliente.Post; = ") + e.what());
            // Unattended, the service logs the reason once per change, not at every poll.
            if (!ports_.dialogs.unattended())
                ports_.log.add(nowText() + "   Error DatosVentas.IBSQLUpdate.ExecQuery ->" + e.what(), "");
            c.reason = e.what();
            report.pending.push_back(c);
        }
    }
    return report;
}

std::string ClientNumbering::next(Unit& u) {
    // The group's row, held until this unit ends, numbers one client at a time across
    // every importer (the service and a manual import at once).
    try {
        u.erp("SELECT IDGRUPOSEMPRESAS FROM GRUPOSEMPRESAS WHERE IDGRUPOSEMPRESAS = ? WITH LOCK", {group_}).fetchAll();
    } catch (const std::exception& e) {
        if (db::isLockConflict(e)) throw NumberingBusy(e.what());
        throw;
    }
    if (from_.empty()) {
        // The greatest whole-number code is found by the server: reading every code of the
        // group for each new client made a large import quadratic. A code is at most 7
        // characters, so INTEGER holds any of them.
        std::vector<std::string> codes;
        for (const auto& r :
             u.erp("SELECT MAX(CAST(TRIM(CODIGO) AS INTEGER)) FROM CLIENTES WHERE GRUPOEMPRESAS = ? AND "
                   "TRIM(CODIGO) SIMILAR TO '[0-9]+'",
                   {group_})
                 .fetchAll())
            if (!r[0].isNull()) codes.push_back(r[0].asText());
        from_ = nextClientCode(codes);
    }
    std::string code = from_;
    for (;;) {  // never a code the group already has
        auto& taken = u.erp("SELECT COUNT(*) FROM CLIENTES WHERE GRUPOEMPRESAS = ? AND CODIGO = ?", {group_, code});
        const bool used = taken.next() && taken.value(0).asInt() > 0;
        taken.close();
        if (!used) break;
        code = std::to_string(std::stoull(code) + 1);
    }
    // The next call starts here: taken by then if this unit committed, free again if not.
    from_ = code;
    return code;
}

std::string newClientCode(Unit& u, const Value& group) {
    return ClientNumbering(group).next(u);
}

std::optional<ImportedClient> ClientImport::importOne(Unit& u, PendingClient& c) {
    static const std::string readTablet = tabletQuery();
    static const std::string insertErp = insertStatement();
    static const std::string updateErp = updateStatement();
    const auto& s = datos_.sesion;
    const Value group = s.IdGrupoEmpresasSesion;
    ImportedClient done;

    StagedSteps<db::Row> steps;
    // The tablet numbers its clients on its own: the id alone may be a loaded ERP
    // client's too, the id with the code is this one.
    steps.read = [&]() -> std::optional<db::Row> {
        auto rows = u.exchange(readTablet, {c.IDCLIENTES, c.CODIGO}).fetchAll();
        if (rows.size() > 1)
            c.reason = "hay " + std::to_string(rows.size()) + " clientes nuevos con el id " +
                       std::to_string(c.IDCLIENTES) + " y el código " + c.CODIGO;
        if (rows.size() != 1) return std::nullopt;  // none: taken in meanwhile
        return std::move(rows.front());
    };
    steps.remove = [&](const db::Row&) {
        u.exchange(
            "UPDATE CLIENTES SET CLIENTE_NUEVO_SN = 0 WHERE IDCLIENTES = ? AND CODIGO = ? AND CLIENTE_NUEVO_SN = 1",
            {c.IDCLIENTES, c.CODIGO});
        return u.changed() == 1;
    };
    steps.book = [&](const db::Row& t) {
        done = {c.IDCLIENTES, t["CODIGO"].asText(), t["NOMBRE"].asText(), 0, "", false, 0};
        auto existing = u.erp("SELECT IDCLIENTES, CODIGO FROM CLIENTES WHERE CODIGO = ? AND GRUPOEMPRESAS = ?",
                              {t["CODIGO"], group})
                            .fetchAll();
        if (!existing.empty()) {
            done.updated = true;
            done.erpId = existing[0][0].asInt();
            done.erpCodigo = existing[0][1].asText();
            std::vector<Value> params;
            for (const auto& [tablet, erp] : kCopied)
                params.push_back(std::string_view(erp) == "CODIGO" ? Value(done.erpCodigo) : t[tablet]);
            params.emplace_back(db::Timestamp::now());
            params.emplace_back(s.ParIdUsuario);
            for (std::size_t i = 0; i < kZeroDates.size(); ++i) params.emplace_back(kZeroDate);
            params.emplace_back(done.erpId);
            u.erp(updateErp, params);
        } else {
            const std::string code = newClientCode(u, group);
            done.erpId = u.nextId("GENIDCLIENTES");
            done.erpCodigo = code;
            std::vector<Value> params(kInserted.size());
            auto set = [&](std::string_view column, Value v) {
                for (std::size_t i = 0; i < kInserted.size(); ++i)
                    if (column == kInserted[i]) params[i] = std::move(v);
            };
            for (const auto& [tablet, erp] : kCopied) set(erp, t[tablet]);
            set("IDCLIENTES", done.erpId);
            set("CODIGO", code);
            set("GRUPOEMPRESAS", group);
            set("FECHAALTA", db::Timestamp::now());
            set("USUARIOALTA", s.ParIdUsuario);
            u.erp(insertErp, params);
        }

        // The tablet keeps knowing the client by its own id and code, and may write further
        // orders for it: which ERP client it became is kept beside it.
        u.exchange(
            "UPDATE OR INSERT INTO CLIENTES_TABLETA_ERP (TABLETA_ID, TABLETA_CODIGO, ERP_ID, ERP_CODIGO, FECHA) "
            "VALUES (?, ?, ?, ?, ?) MATCHING (TABLETA_ID, TABLETA_CODIGO)",
            {c.IDCLIENTES, done.CODIGO, done.erpId, done.erpCodigo, db::Timestamp::now()});
        // The tablet's orders of this client carry the tablet's id: they go to the ERP client.
        u.exchange(
            "UPDATE PEDIDOSVENTA SET CLIENTE_ID = ?, CLIENTE_CODIGO = ? "
            "WHERE CLIENTE_ID = ? AND CLIENTE_CODIGO = ? AND XML_ENVIADO_SN = 0",
            {done.erpId, done.erpCodigo, c.IDCLIENTES, c.CODIGO});
        done.ordersRepointed = static_cast<int>(u.changed());
        return true;
    };
    if (takeStaged(u, steps) != Taken::Booked) return std::nullopt;
    return done;
}

}  // namespace v5::intake
