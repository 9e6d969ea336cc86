#pragma once
// What every loader module works with: the session and its connections, the ports, the
// shared load switches, the sign-in choices, the agent record the caller positioned, and
// the loaders' own transaction on the exchange database.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"
#include "loaders/ErpChanges.h"
#include "loaders/LoaderState.h"
#include "loaders/PackedRows.h"
#include "loaders/TableMerge.h"
#include "ports/Ports.h"
#include "session/Agentes.h"
#include "session/DatosSesion.h"
#include "session/Settings.h"

namespace v5::loaders {

// The transaction the loaders write the exchange database in. A loader starts it when none
// is active and commits it only if it started it, so that a loader called by another one
// writes inside the caller's transaction.
class ExchangeTransaction {
public:
    explicit ExchangeTransaction(session::TDatosSesion& datos) : datos_(datos) {}
    ~ExchangeTransaction();

    bool active() const { return tx_ && tx_->active(); }
    // Starts one on the session's current exchange database unless one is active; true when
    // this call started it.
    bool begin();
    db::Transaction& tx();  // the active transaction; throws when there is none
    void commit();
    // Drops what is left (rolled back) before the exchange connection is re-pointed.
    void discard() noexcept;

private:
    session::TDatosSesion& datos_;
    std::unique_ptr<db::Transaction> tx_;
    const db::Connection* connection_ = nullptr;
};

// A data set's ERP rows, read whole or by their changes, and what its watermark becomes once
// they are merged.
struct SourceRead {
    PackedRows rows;
    ReadPlan plan;
    bool tracked = false;  // the source has a change test and a watermark
    std::string key;       // the watermark's data set key
    Watermark next;        // what the watermark becomes

    // The rows merged by `merger`: only the target rows they name are read when they are
    // only the changes.
    MergeResult mergeInto(TableMerger& merger, const std::vector<db::Value>& targetParams = {}) const {
        return plan.path == ReadPath::Changes ? merger.mergeChanges(rows, targetParams)
                                              : merger.merge(rows, targetParams);
    }
};

class LoaderContext {
public:
    LoaderContext(session::TDatosSesion& datos, ports::Ports ports, LoaderState& state)
        : datos(datos), ports(ports), state(state), exchange(datos) {}

    session::TDatosSesion& datos;
    ports::Ports ports;
    LoaderState& state;
    session::ConnectionSettings conexion;     // UltimaEmpresa, UltimoUsuario, UltimaClave of the sign-in
    const session::Agente* agente = nullptr;  // the agent record to load, positioned by the caller
    ExchangeTransaction exchange;

    const session::Agente& agenteActual() const;

    // Every entry point's opening: the agent's exchange database on the given engine, then
    // the ERP database unless it is connected. Failures reach the caller.
    void abrirBDs(db::Engine engine, const std::string& RutaBDAgente);
    // All rows of an ERP query, in a read-committed transaction of their own.
    std::vector<db::Row> leerServidor(std::string_view sql, const std::vector<db::Value>& params = {});
    // The same kept packed, for a table too large to hold as values.
    PackedRows readServerPacked(std::string_view sql, const std::vector<db::Value>& params = {});
    // A read-only read-committed ERP transaction for the statements a load keeps.
    std::unique_ptr<db::Transaction> lecturaServidor();
    // For a module that keeps statements over many calls: when `erp` is not active, `drop`
    // lets go of the old statements and a new transaction begins (true: prepare them again).
    bool renovarLectura(std::unique_ptr<db::Transaction>& erp, const std::function<void()>& drop);
    // The loaders' exchange transaction, begun when none is active; when it is not the one
    // in `current`, `drop` lets go of the merges made in the earlier one.
    db::Transaction& seguirIntercambio(const db::Transaction*& current, const std::function<void()>& drop);
    // A data set's source as its watermark allows: only the rows changed since the previous
    // load of `key` (the data set's name, and the parameters that choose its rows) into this
    // agent's exchange database, or everything. A test without tables reads everything.
    SourceRead readSource(const std::string& key, std::string_view source, const ChangeTest& test,
                          const std::vector<db::Value>& params = {});
    // The same without the rows, for a source the caller reads in pieces in `erp` (begun
    // before this call, or the mark would be later than what it reads): the path, the
    // mark to ask for changes since, and the watermark to keep. `changed` is the query with
    // its change condition (changedRowsSql), which the watermark holds for.
    SourceRead planSource(const std::string& key, std::string_view changed, db::Transaction& erp);
    // After the merge of what readSource read: the read's figures into `r`, and the watermark
    // into the loaders' exchange transaction (committed with the rows) unless a row failed or
    // the target was not read, so that those rows are read again next time.
    void keepRead(const SourceRead& read, MergeResult& r) { keepRead(read, read.rows.size(), r); }
    // The same for a source read in pieces: `rows` ERP rows read in all.
    void keepRead(const SourceRead& read, std::size_t rows, MergeResult& r);
    // A full update's emptying statements, in order, in the loaders' transaction.
    void vaciar(const std::vector<std::string>& statements);
    // A written count for the update screen's "Reg. Act." label; nothing when no screen
    // listens, and a failure to show it changes nothing.
    void mostrarRegAct(const std::string& name, std::size_t count) noexcept;
};

}  // namespace v5::loaders
