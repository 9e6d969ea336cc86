/*
 * Opens the help document at a page through the system viewer, or warns the operator.
 */
#include "operations/Manual.h"

#include "platform/SystemViewer.h"

namespace v5::operations {

bool AbrirManual(const std::filesystem::path& manual, const std::string& page, ports::MessageDialogs& dialogs) {
    std::error_code ec;
    // A missing file and a viewer that fails give the same warning.
    if (std::filesystem::is_regular_file(manual, ec) && platform::openDocumentAtPage(manual, page)) return true;
    dialogs.showMessage("AVISO - No es posible visualizar el fichero de Ayuda ...");
    return false;
}

}  // namespace v5::operations
