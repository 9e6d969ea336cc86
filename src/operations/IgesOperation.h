#pragma once
// The other tablet product's connector as the CLI, the window and the cycle call it: run
// its PC program for every tablet, count what is staged (and in error), import the staged
// clients and agenda notes. The ERP is the signed-in session's.

#include <filesystem>
#include <string>
#include <vector>

#include "iges/Collections.h"
#include "iges/Imports.h"
#include "iges/SalesNotes.h"
#include "iges/StagedRows.h"
#include "iges/Staging.h"
#include "iges/Sync.h"
#include "operations/Server.h"

namespace v5::operations {

// Where the PC program is: the given path, else the settings file's [IGES] RUTAIGESPC,
// else its fixed place under /opt.
std::filesystem::path igesProgram(const Server& server, const std::string& given = "");

iges::SyncReport syncIges(Server& server, const std::string& program = "");

struct IgesCounts {
    std::vector<iges::KindCount> kinds;
    std::vector<iges::ErrorRow> errors;  // the rows in error, with their reasons
};
// Of one tablet, or of all (-1).
IgesCounts countIges(Server& server, int tablet = -1);

iges::ImportReport importIgesClients(Server& server, int tablet = -1);
iges::ImportReport importIgesNotes(Server& server, int tablet = -1);
iges::CollectionsReport importIgesCollections(Server& server, int tablet = -1);
iges::NotesReport importIgesSalesNotes(Server& server, int tablet = -1);

// The staged rows as the detail window reads and corrects them, on the session's ERP.
iges::StagedRows igesStagedRows(Server& server);

}  // namespace v5::operations
