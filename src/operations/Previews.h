#pragma once
// The update screen's record previews: for the current agent and each data set of a panel,
// how many rows the ERP holds ("Total Reg.", counted over the loader's own source query)
// and how many rows of the agent's exchange database the tablet has not yet taken ("Reg.
// Ptes."). The rows are named by the labels' suffix (LabelTotalReg_Empresas: "Empresas"):
// masters Empresas, Agentes, RutasAgentes, Almacenes, Tarifas, SeriesDocumentos; articles
// Familias, Articulos, TarifasArticulos; clients Clientes, Consumos, HistoricoVentas (an
// estimate: HistoricoAlbaranes per client), Promociones, PreciosEspArticulos,
// PreciosEspFamilias. Read only: a SQLite copy that does not exist is not opened (it would be created
// empty). A failure is in the result, with every figure left at 0.

#include <string>
#include <vector>

#include "operations/UpdateRun.h"

namespace v5::operations {

struct PreviewRow {
    std::string name;       // the label suffix: "Empresas", "Articulos", "HistoricoVentas"
    long long total = 0;    // Total Reg.
    long long pending = 0;  // Reg. Ptes.
};

struct PreviewRequest {
    UpdatePanel panel = UpdatePanel::Masters;
    std::string agent;     // the current agent's code
    bool firebird = true;  // CheckBox_BD_FDB
    bool sqlite = false;   // CheckBox_DB_SQLITE (counted only when it alone is ticked)
    int day = 1;           // 1 Monday .. 7 Sunday, 8 the whole week
};

struct PreviewResult {
    std::vector<PreviewRow> rows;  // the panel's rows, in the screen's order
    std::string error;             // why the counts could not be made ("" made)
};

PreviewResult preview(Server& server, const PreviewRequest& request);

}  // namespace v5::operations
