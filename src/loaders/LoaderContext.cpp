#include "loaders/LoaderContext.h"

#include <stdexcept>

namespace v5::loaders {

ExchangeTransaction::~ExchangeTransaction() {
    discard();
}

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
    exchange.discard();
    const auto& s = datos.sesion;
    if (engine == db::Engine::Firebird)
        datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, RutaBDAgente);
    else
        datos.AbrirBD_Tablet(RutaBDAgente);
    if (!datos.servidorConectado()) datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
}

std::unique_ptr<db::Transaction> LoaderContext::lecturaServidor() {
    db::TxOptions options = db::TxOptions::readCommittedWait();
    options.readOnly = true;
    return datos.SQLConnectionServidor().begin(options);
}

bool LoaderContext::renovarLectura(std::unique_ptr<db::Transaction>& erp, const std::function<void()>& drop) {
    if (erp && erp->active()) return false;
    drop();
    erp = lecturaServidor();
    return true;
}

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

void LoaderContext::vaciar(const std::vector<std::string>& statements) {
    exchange.begin();
    for (const auto& sql : statements)
        if (!sql.empty()) exchange.tx().execute(sql);
}

void LoaderContext::mostrarRegAct(const std::string& name, std::size_t count) noexcept {
    try {
        ports.counters.setRegAct(name, static_cast<long long>(count));
    } catch (...) {}
}

}  // namespace v5::loaders
