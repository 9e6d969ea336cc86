#pragma once
// The staged rows as the operator inspects and corrects them: the four views (clients,
// agenda notes, sales notes with their lines, collections) of one tablet or of all, with
// their columns declared once, the footers and the general totals, and the correction of a
// staged row (one cell written, or the row deleted). Cells are edited as text: the column's
// kind turns that text into the value written, always a bound parameter.

#include <optional>
#include <string>
#include <vector>

#include "db/Firebird.h"
#include "iges/Staging.h"

namespace v5::iges {

// The detail window's tabs, in their order.
enum class StagedView { Clientes = 0, Visitas = 1, Ventas = 2, Cobros = 3 };

enum class CellKind { Text, Integer, Amount, Date };

struct StagedColumn {
    const char* field;      // the column of the view's result
    const char* title;      // the grid's heading
    int width;              // in characters
    CellKind cell;          // how it is shown and read back
    bool editable = false;  // a column of the staging table the operator may correct
};

struct StagedViewDecl {
    StagedView view;
    Kind kind;                          // the staging table
    const char* title;                  // the tab's caption
    std::vector<StagedColumn> columns;  // in the grid's order
};

const std::vector<StagedViewDecl>& stagedViews();
const StagedViewDecl& stagedView(StagedView view);
// The read-only columns of a sales note's lines.
const std::vector<StagedColumn>& stagedLineColumns();

struct StagedRow {
    StagedRowId id;                 // where the staged row lies, and its key
    bool inError = false;           // IG_ERROR_SN = 1
    std::vector<db::Value> values;  // in the view's columns' order
};

struct StagedTotals {
    long long notes = 0;           // staged sales notes (CUENTA), all tablets
    double notesAmount = 0;        // their IMPORTEPEDIDO (TOTALPEDIDOS)
    long long collections = 0;     // staged collections, all tablets
    double collectionsAmount = 0;  // their IMPORTEDOCUMENTO (TOTALCOBROS)
};

// A cell as the grids show it: dates "dd/mm/yyyy" (with the time when it has one),
// amounts with two decimals and a decimal comma, null as "".
std::string cellText(CellKind cell, const db::Value& v);
// The value an edited cell's text stands for; "" is null for all but text. Throws
// std::invalid_argument with the operator's message when the text is not of the kind.
db::Value cellValue(CellKind cell, const std::string& text);

class StagedRows {
public:
    explicit StagedRows(db::FirebirdConnection& erp) : erp_(erp) {}

    // The rows of a view, of one tablet or of all (-1).
    std::vector<StagedRow> rows(StagedView view, int numTableta);
    // The lines of one staged sales note (its IDPEDIDOSVENTA), by line number.
    std::vector<StagedRow> lines(long long idPedidosVenta);
    // The footer of a view for the same filter: the amount of the sales notes or of the
    // collections; none for the other views.
    std::optional<double> footer(StagedView view, int numTableta);
    // Over all tablets whatever the filter.
    StagedTotals totals();

    // Writes one editable cell of the row and commits; false when the row is not there
    // any more. Throws std::invalid_argument for a column that is not editable or a text
    // that is not of its kind, and the database's error when the ERP refuses the value.
    bool update(StagedView view, const StagedRowId& id, std::size_t column, const std::string& text);
    // Deletes the staged row and commits; false when it is not there any more.
    bool remove(StagedView view, const StagedRowId& id);

private:
    db::FirebirdConnection& erp_;
};

}  // namespace v5::iges
