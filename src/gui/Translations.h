#pragma once
// Qt's own texts in Spanish: the standard buttons ("Aceptar", "Cancelar"), the print and
// file dialogs, the context menus. Installed by the application object, so that the
// program and its window tests read the same.

class QCoreApplication;

namespace v5::gui {

// Loads Qt's Spanish catalogue from Qt's translations folder; false when it is missing (the
// texts then stay in English).
bool installSpanishTranslations(QCoreApplication& app);

}  // namespace v5::gui
