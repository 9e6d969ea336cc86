#include "gui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace v5::gui {

bool installSpanishTranslations(QCoreApplication& app) {
    // Spanish whatever the desktop's language: every other text of the program is.
    auto* qt = new QTranslator(&app);
    if (!qt->load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    return QCoreApplication::installTranslator(qt);
}

}  // namespace v5::gui
