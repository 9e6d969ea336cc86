#pragma once
// A client's sales history for the tablet: its last N delivery notes (most recent delivery
// date first) and their lines, loaded once per client by the client load. Notes that drop
// out of the last N stay; only a full update or the refresh of the client removes them.
// One algorithm for both exchange engines; HistoryPolicy holds what differs. Statements
// are prepared once per load; the exchange notes and lines that the ERP's rows may match
// are read through their primary keys, on both engines. Everything is written in the
// loaders' exchange transaction.

#include <memory>

#include "db/Database.h"
#include "loaders/DataSet.h"
#include "loaders/EnginePolicy.h"
#include "loaders/LoaderContext.h"

namespace v5::loaders {

// The rows of the history load's differences between the two engines.
struct HistoryPolicy {
    db::Engine engine;
    DifferenceRule rule;  // when a difference in a note or a line counts
    // The exchange lines are read once per client for all its notes (through the index on
    // the note id), else per note by the range of the note's line ids (the table's primary
    // key).
    bool linesReadPerClient;

    const EnginePolicy& exchange() const { return EnginePolicy::of(engine); }

    static const HistoryPolicy& firebird();
    static const HistoryPolicy& sqlite();
    static const HistoryPolicy& of(db::Engine engine);
};

class SalesHistory {
public:
    // The counter is the client loader's: each written delivery note adds one.
    SalesHistory(LoaderContext& ctx, db::Engine engine, long long& Reg_Act_HistoricoVentas);
    ~SalesHistory();
    SalesHistory(const SalesHistory&) = delete;
    SalesHistory& operator=(const SalesHistory&) = delete;

    // "history": the notes and their lines, which a full update of the clients empties.
    static const Catalogue& catalogue();

    // The client's last Numero delivery notes and the lines of each, written or not; the
    // result counts the notes. Numero 0 or less loads nothing.
    MergeResult CargarALBARANESVENTA(long long IdCliente, int Numero);
    // The lines of one delivery note.
    MergeResult CargarLINEASALBARANESVENTA(long long IdAlbaran);

    // For a reload by changes: the clients among `clients` (a query of client ids, its
    // parameters the caller's) whose last notes a read may find otherwise than before: a row
    // of the notes' or the lines' query written since the mark (changedClientsTest).
    static std::string changedClientsSql(const std::string& clients);
    static const ChangeTest& changedClientsTest();

    const HistoryPolicy& policy() const { return policy_; }

private:
    struct Load;
    Load& load();

    LoaderContext& ctx_;
    const HistoryPolicy& policy_;
    long long& historico_;
    std::unique_ptr<Load> load_;
};

}  // namespace v5::loaders
