/*
 * Keeps the loaders' shared connections and read bookkeeping. ExchangeTransaction holds one
 * transaction on the exchange database; it is restarted across loads and dropped when that
 * connection changes. LoaderContext opens the databases and hands out read-only transactions on
 * the ERP server. readSource gets a ReadPlan from planSource, using the stored watermark and the
 * ERP's current mark. It then reads, in one snapshot, either the whole source or only its change
 * queries. keepRead later counts the read and saves the next watermark, but only when the merge
 * reports no failure.
 */
#include "loaders/LoaderContext.h"

#include <chrono>
#include <stdexcept>

#include "loaders/TableMerge.h"

namespace v5::loaders {

ExchangeTransaction::~ExchangeTransaction() {
    discard();
}

// Returns true only when this call started the transaction, so callers commit only what they
// began. A transaction held for another connection is discarded first, and an inactive one is
// restarted rather than replaced.
bool ExchangeTransaction::begin() {
    db::Connection& conn = datos_.SQLConnectionK5Tablet();
    if (tx_ && connection_ != &conn) discard();
    if (active()) return false;
    if (tx_) {
        tx_->start();
    } else {
        // As the loaders' driver connection: read committed, waiting on locks.
        tx_ = conn.begin(db::TxOptions::readCommittedWait());
        connection_ = &conn;
    }
    return true;
}

db::Transaction& ExchangeTransaction::tx() {
    if (!active()) throw std::logic_error("no exchange transaction is active");
    return *tx_;
}

void ExchangeTransaction::commit() {
    tx().commit();
}

// The destructor calls this, so a failing rollback is swallowed. The handle and connection are
// dropped in every case, and the next begin() creates a new transaction.
void ExchangeTransaction::discard() noexcept {
    try {
        if (active()) tx_->rollback();
    } catch (...) {}
    tx_.reset();
    connection_ = nullptr;
}

const session::Agente& LoaderContext::agenteActual() const {
    if (!agente) throw std::logic_error("no agent record is positioned");
    return *agente;
}

void LoaderContext::abrirBDs(db::Engine engine, const std::string& RutaBDAgente) {
    // Any exchange transaction belongs to the connection about to be reopened, so it is dropped
    // first.
    exchange.discard();
    const auto& s = datos.sesion;
    if (engine == db::Engine::Firebird)
        datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, RutaBDAgente);
    else
        datos.AbrirBD_Tablet(RutaBDAgente);
    if (!datos.servidorConectado()) datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
    // Databases made before the watermarks existed get their table now.
    WatermarkTable::ensure(datos.SQLConnectionK5Tablet());
}

std::unique_ptr<db::Transaction> LoaderContext::lecturaServidor() {
    db::TxOptions options = db::TxOptions::readCommittedWait();
    options.readOnly = true;
    return datos.SQLConnectionServidor().begin(options);
}

// A live ERP transaction is kept. Otherwise drop runs first, for whatever the caller holds on the
// old transaction, and the return value tells whether the transaction was replaced.
bool LoaderContext::renovarLectura(std::unique_ptr<db::Transaction>& erp, const std::function<void()>& drop) {
    if (erp && erp->active()) return false;
    drop();
    erp = lecturaServidor();
    return true;
}

// current records the transaction the caller's state was built on; when the exchange transaction
// is a different one, drop clears that state before current is updated.
db::Transaction& LoaderContext::seguirIntercambio(const db::Transaction*& current, const std::function<void()>& drop) {
    exchange.begin();
    db::Transaction& tx = exchange.tx();
    if (current != &tx) {
        drop();
        current = &tx;
    }
    return tx;
}

std::vector<db::Row> LoaderContext::leerServidor(std::string_view sql, const std::vector<db::Value>& params) {
    // Each read gets its own read-only transaction, committed once the rows are in hand.
    auto tx = lecturaServidor();
    auto rows = tx->query(sql, params);
    tx->commit();
    return rows;
}

PackedRows LoaderContext::readServerPacked(std::string_view sql, const std::vector<db::Value>& params) {
    auto tx = lecturaServidor();
    auto rows = PackedRows::query(*tx, sql, params);
    tx->commit();
    return rows;
}

SourceRead LoaderContext::readSource(const std::string& key, std::string_view source, const ChangeTest& test,
                                     const std::vector<db::Value>& params) {
    // An empty test has no tables to watch, so everything is read. The read is left untracked, and
    // keepRead saves no watermark for it.
    if (test.empty()) {
        SourceRead read;
        read.plan.why = why::procedure;
        read.rows = readServerPacked(source, params);
        return read;
    }
    const std::string changed = changedRowsText(source, test);
    // One snapshot: the queries of a read by changes see the same ERP.
    db::TxOptions options = db::TxOptions::snapshotWait();
    options.readOnly = true;
    auto erp = datos.SQLConnectionServidor().begin(options);
    SourceRead read = planSource(key, changed, *erp);
    if (read.plan.path == ReadPath::Changes) {
        // Only the tables somebody wrote take part; none: there is nothing to read.
        for (const auto& q : liveChangeQueries(*erp, source, test, params, read.plan.since))
            read.rows.appendQuery(*erp, q.sql, q.params);
    } else {
        read.rows = PackedRows::query(*erp, source, params);
    }
    erp->commit();
    return read;
}

SourceRead LoaderContext::planSource(const std::string& key, std::string_view changed, db::Transaction& erp) {
    SourceRead read;
    read.tracked = true;
    read.key = key;
    const std::string query = queryFingerprint(changed);
    // Without a positioned agent, the watermark is kept under an empty agent code.
    const std::string agent = agente ? agente->Codigo : std::string();
    // In the loaders' transaction when one runs (SQLite has one at a time); the loader's
    // own begin() still tells it whether it commits.
    const bool began = exchange.begin();
    const auto stored = WatermarkTable::find(exchange.tx(), agent, key);
    if (began) exchange.commit();
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The mark before the rows: whatever was not committed yet is read again next time.
    const ErpMark mark = readErpMark(erp);
    // The choice depends on the stored watermark, the ERP's mark, the fingerprint, whether this is
    // a full update, the read settings and the current time.
    read.plan = planRead(stored, mark, query, state.ActualizarTodoSN, state.lectura, now);
    // A whole read restarts the age count from now. A read by changes carries forward the time of
    // the last whole read from the stored watermark.
    read.next = {.transaction = mark.oldestActive,
                 .erpNext = mark.nextTransaction,
                 .erpCreated = mark.created,
                 .query = query,
                 .wholeReadAt = read.plan.path == ReadPath::Whole ? now : stored->wholeReadAt};
    return read;
}

void LoaderContext::keepRead(const SourceRead& read, std::size_t rows, MergeResult& r) {
    // Each read counts once, as either whole or by changes; only a whole read records its reason.
    ReadFigures f{.rows = rows, .whole = 0, .changes = 0, .why = {}};
    if (read.plan.path == ReadPath::Changes) {
        f.changes = 1;
    } else {
        f.whole = 1;
        f.why = read.plan.why;
    }
    r.read += f;
    // The watermark is saved only for a tracked read whose merge had no failures and read its
    // target. Otherwise the stored watermark stays, and the next load starts from it again.
    if (!read.tracked || r.failed > 0 || !r.targetRead) return;
    const bool began = exchange.begin();
    WatermarkTable::save(exchange.tx(), agente ? agente->Codigo : std::string(), read.key, read.next);
    if (began) exchange.commit();
}

void LoaderContext::vaciar(const std::vector<std::string>& statements) {
    // The transaction is opened but not committed: the emptying statements wait in it for the
    // loader's own commit. Empty statements are skipped.
    exchange.begin();
    for (const auto& sql : statements)
        if (!sql.empty()) exchange.tx().execute(sql);
}

void LoaderContext::mostrarRegAct(const std::string& name, std::size_t count) noexcept {
    // A failure to show the count is swallowed and never stops the load.
    try {
        ports.counters.setRegAct(name, static_cast<long long>(count));
    } catch (...) {}
}

}  // namespace v5::loaders
