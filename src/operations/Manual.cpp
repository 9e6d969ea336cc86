#include "operations/Manual.h"

#include "platform/ProgramFolder.h"
#include "platform/SystemViewer.h"

namespace v5::operations {

bool AbrirManual(const std::string& page, ports::MessageDialogs& dialogs) {
    if (platform::openDocumentAtPage(platform::programFolder() / manualFileName, page)) return true;
    dialogs.showMessage("AVISO - No es posible visualizar el fichero de Ayuda ...");
    return false;
}

}  // namespace v5::operations
