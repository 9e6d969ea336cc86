/*
 * Opens the manual from the program folder at the given page; when that fails it tells the
 * operator through the dialogs and returns false.
 */
#include "app/Manual.h"

#include "platform/ProgramFolder.h"
#include "platform/SystemViewer.h"

namespace v5::app {

bool AbrirManual(const std::string& page, MessageDialogs& dialogs)
{
    if (platform::openDocumentAtPage(platform::programFolder() / manualFileName, page))
        return true;
    dialogs.showMessage("AVISO - No es posible visualizar el fichero de Ayuda ...");
    return false;
}

} // namespace v5::app
