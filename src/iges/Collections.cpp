/*
 * Books the collections that tablets stage in IG_DOCUMENTOSCOBRO against the ERP receivables in
 * DOCUMENTOSCOBRO. Comprobar_Cobros_iGes lists the staged rows, then hands each one to
 * intake::takeStaged with a set of steps. readAndRemoveStagedRow supplies the read and the delete.
 * book finds the receivable, checks that it is a draft, splits any unpaid rest into a new draft,
 * and runs the collect procedure. markFailed marks the row and tells the operator or the log. The
 * local failure value is shared by both lambdas: book sets it before each risky step, so
 * markFailed knows which kind of failure to report.
 */
#include "iges/Collections.h"

#include <cmath>

#include "intake/Staged.h"
#include "util/Text.h"

namespace v5::iges {

using db::Value;
using intake::Unit;

namespace {

// How a staged collection failed, for what the operator is told.
enum class Failure {
    NotFound,  // no receivable: logged, the run's result 0
    NotDraft,  // a receivable not in draft: logged, refused without failing the run
    Collect,   // the number, the remainder or the collect procedure: the "Aviso" box
    Other,     // anything else while handling the receivable: logged
};

// The prefix of every log line for a failure that is not a collect failure.
constexpr const char* kLogTitle = "   Error en Datos_iGes.DocumentosEmitidos.Post ->";
constexpr const char* kDraft = "B";
// The stored reason is compared with only this many leading characters of a new reason, so a long
// reason still matches its own earlier mark.
constexpr std::size_t kReasonColumn = 1024;  // IG_ERROR_MOTIVO, as the mark cuts the reason

// A null reads as empty text rather than going through asText.
std::string text(const Value& v) {
    return v.isNull() ? std::string() : v.asText();
}

// A null amount counts as 0, so a missing amount on either side still gives a remainder.
double amount(const Value& v) {
    return v.isNull() ? 0.0 : v.asDouble();
}

// The staged row's receivable: the one with its identifier and reference, else the first
// with its reference; 0 when there is none.
long long findDocument(Unit& u, const db::Row& staged) {
    const Value& id = staged["IDDOCUMENTOSCOBRO"];
    const Value& reference = staged["FACTURAVTO"];
    const auto same =
        u.erp("SELECT COUNT(*) FROM DOCUMENTOSCOBRO WHERE IDDOCUMENTOSCOBRO = ? AND FACTURAVTO = ?", {id, reference})
            .fetchAll();
    // A count of exactly 1 means the staged id and reference agree. Example: staged id 57 with
    // reference F-12 gives 57 if receivable 57 carries F-12; otherwise the lowest id carrying
    // F-12, such as 60; otherwise 0.
    if (same[0][0].asInt() == 1) return id.asInt();
    const auto first =
        u.erp("SELECT FIRST 1 IDDOCUMENTOSCOBRO FROM DOCUMENTOSCOBRO WHERE FACTURAVTO = ? ORDER BY IDDOCUMENTOSCOBRO",
              {reference})
            .fetchAll();
    return first.empty() || first[0][0].isNull() ? 0 : first[0][0].asInt();
}

// The columns a remainder draft takes from the receivable it is split from.
constexpr const char* kCopiedToRemainder[] = {"NOMBREBANCOTENEDOR",
                                              "CODIGOBANCOTENEDOR",
                                              "CODIGOSUCURSALTENEDOR",
                                              "DCBANCOTENEDOR",
                                              "NUMEROCUENTABANCOTENEDOR",
                                              "DIRECCIONBANCOTENEDOR",
                                              "LOCALIDADBANCOTENEDOR",
                                              "CPBANCOTENEDOR",
                                              "PROVINCIABANCOTENEDOR",
                                              "FECHAVTOREAL",
                                              "CARTERADOCUMENTO",
                                              "SERIEFACTURA",
                                              "FACTURAVTO",
                                              "AGENTEENCARGADODOCUMENTO",
                                              "CLIENTEORIGEN",
                                              "DIVISA"};

// AltaDocumentoCobroParcial: a new draft for the rest, numbered in the company; its id.
long long splitRemainder(Unit& u, const session::SessionValues& s, const db::Row& document, double remainder) {
    // The company's numbering procedure runs first, and its PARNUMERODOCUMENTO output becomes the
    // new draft's NUMERODOCUMENTO.
    auto& numbering = u.procedure("PROBTENERNUMERODOCUMENTOCOBRO");
    numbering.set("PAREMPRESA", s.IdEmpresaSesion);
    numbering.execute();
    const long long id = u.nextId("GENIDDOCUMENTOSCOBRO");
    const Value route = document["RUTA"];
    std::string names =
        "IDDOCUMENTOSCOBRO, NUMERODOCUMENTO, CONTABILIZADO, IMPORTEDOCUMENTO, EMPRESA, ESTADO, "
        "FECHAALTA, USUARIOALTA, OBSERVACIONES, RUTA";
    std::string marks = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
    std::vector<Value> values{id,
                              numbering.get("PARNUMERODOCUMENTO"),
                              0,
                              std::nearbyint(remainder * 100) / 100,  // ties to even
                              s.IdEmpresaSesion,
                              kDraft,
                              db::Timestamp::now(),
                              s.ParIdUsuario,
                              "Generado por cobro parcial PDA " + text(document["FACTURAVTO"]),
                              route.isNull() || route.asInt() == 0 ? Value() : route};
    // Each copied column adds a name, a mark and a value in the same order, so the three lists
    // stay aligned in the INSERT.
    for (const char* c : kCopiedToRemainder) {
        names += std::string(", ") + c;
        marks += ", ?";
        values.push_back(document[c]);
    }
    u.erp("INSERT INTO DOCUMENTOSCOBRO (" + names + ") VALUES (" + marks + ")", values);
    return id;
}

}  // namespace

// Only "T" gives the cheque text; any other form of payment, empty included, gives the cash text.
std::string collectRemark(std::string_view formaDeCobro, const std::string& facturaVto) {
    return (formaDeCobro == "T" ? "Cobro por iPAD por Talón de la Factura "
                                : "Cobro por iPAD en Metálico de la Factura ") +
           facturaVto;
}

Cobros_iGes::Cobros_iGes(session::TDatosSesion& datos, ports::Ports ports) : datos_(datos), ports_(ports) {}

CollectionsReport Cobros_iGes::Comprobar_Cobros_iGes(int numTableta) {
    const auto& s = datos_.sesion;
    // Opens the server connection with the session's user, password and path if it is not already
    // open.
    if (!datos_.servidorConectado()) datos_.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
    const StagingTable& t = *stagingTable(static_cast<int>(Kind::DocumentosCobro));
    Unit u(datos_.BaseDatosKelmora5());

    // The list is read in its own transaction and rolled back, since it only collects row keys;
    // each row is then taken one by one.
    u.begin();
    // A negative tablet number lists the staged rows of every tablet.
    const std::vector<db::Row> listed =
        u.staging(std::string("SELECT RDB$DB_KEY, IDDOCUMENTOSCOBRO FROM IG_DOCUMENTOSCOBRO") +
                      (numTableta < 0 ? "" : " WHERE NUMERO_TABLET = ?"),
                  numTableta < 0 ? std::vector<Value>{} : std::vector<Value>{numTableta})
            .fetchAll();
    u.rollback();

    CollectionsReport report;
    ports_.progress.setMaximum(static_cast<int>(listed.size()));
    const std::string readSql = "SELECT * FROM IG_DOCUMENTOSCOBRO" + stagedRowWhere(t);
    const std::string deleteSql = "DELETE FROM IG_DOCUMENTOSCOBRO" + stagedRowWhere(t);
    int position = 0;
    for (const auto& l : listed) {
        ports_.progress.setPosition(++position);
        ports_.progress.pump();
        // A staged row is identified by its database key as text together with its
        // IDDOCUMENTOSCOBRO.
        const StagedRowId id{l[0].asText(), l[1]};
        CollectedRow done{l[1].asText()};
        // Starts as Other, so a failure before book sets its own kind is logged as a general
        // error.
        Failure failure = Failure::Other;
        intake::StagedSteps<db::Row> steps;
        readAndRemoveStagedRow(steps, u, readSql, deleteSql, id);
        // Returns true once the collection is booked; any throw sends the row to markFailed with
        // the failure kind set just before.
        steps.book = [&](const db::Row& staged) {
            done.facturaVto = text(staged["FACTURAVTO"]);
            const std::string which = done.staged + "\r\nFactura/Vto: " + done.facturaVto;
            failure = Failure::NotFound;
            done.document = findDocument(u, staged);
            if (done.document == 0) throw std::runtime_error("No se encuentra el documento de Cobro " + which);
            failure = Failure::Other;
            const auto found =
                u.erp("SELECT * FROM DOCUMENTOSCOBRO WHERE IDDOCUMENTOSCOBRO = ?", {done.document}).fetchAll();
            const db::Row& document = found.at(0);
            if (util::trimmed(text(document["ESTADO"])) != kDraft) {
                failure = Failure::NotDraft;
                throw std::runtime_error("El documento de Cobro NO está en estado \"Borrador\" -> ID" + which);
            }
            // Example: a receivable of 100 with 60 collected leaves 40; above kRemainderTolerance,
            // the 40 becomes a new draft before the receivable is collected.
            const double remainder = amount(document["IMPORTEDOCUMENTO"]) - amount(staged["IMPORTECOBRADO"]);
            failure = Failure::Collect;
            // A remainder at or below the tolerance, including a negative one from overpaying,
            // makes no split.
            if (remainder > kRemainderTolerance) done.remainder = splitRemainder(u, s, document, remainder);
            // The day of the staged time: a time of day would not make a collection date.
            const Value& date = staged["FECHAALTA"];
            u.procedure("PRCOBRARDOCUMENTOPDA")
                .set("PARIDDOCUMENTOCOBRO", done.document)
                .set("PARFECHA", date.isNull() ? Value() : Value(date.asTimestamp().dateOnly()))
                .set("PAROBSERVACIONES",
                     collectRemark(util::trimmed(text(staged["FORMADECOBRO"])), text(document["FACTURAVTO"])))
                .execute();
            // Reset so that a failure while setting the progress label is logged as Other.
            failure = Failure::Other;
            ports_.progress.setLabel("Actualizando COBRO -> " + done.staged + " Factura/Vto: " + done.facturaVto);
            return true;
        };
        steps.markFailed = [&](const db::Row& staged, const std::string& reason) {
            markStagedRow(u, t, id, reason);
            // Unattended, a row is told of once per reason: its mark says whether it was.
            const bool told = !staged["IG_ERROR_SN"].isNull() && staged["IG_ERROR_SN"].asInt() == 1 &&
                              text(staged["IG_ERROR_MOTIVO"]) == reason.substr(0, kReasonColumn);
            const bool unattended = ports_.dialogs.unattended();
            // With an operator present, a collect failure shows the Aviso box. Unattended, it is
            // logged only the first time its reason appears.
            if (failure == Failure::Collect && !unattended)
                ports_.dialogs.AvisoError("Aviso", "Error al cobrar el documento:\r\n" + reason);
            else if (failure == Failure::Collect && !told)
                ports_.log.add(ports::nowText() + "   Aviso: ", "Error al cobrar el documento:\r\n" + reason);
            // Other failures are always logged when an operator is present, and only on a new
            // reason when unattended.
            if (failure != Failure::Collect && (!unattended || !told))
                ports_.log.add(ports::nowText() + kLogTitle + (failure == Failure::Other ? "" : " ") + reason, "");
        };
        std::string reason;
        const intake::Taken taken = intake::takeStaged(u, steps, &reason);
        if (taken == intake::Taken::Booked) report.collected.push_back(done);
        // A marked row is listed as failed; it zeroes the result unless the receivable was only
        // not a draft. Any other outcome of takeStaged leaves the report unchanged.
        if (taken == intake::Taken::Marked) {
            report.failed.push_back({done.staged, reason});
            if (failure != Failure::NotDraft) report.result = 0;
        }
    }
    return report;
}

}  // namespace v5::iges
