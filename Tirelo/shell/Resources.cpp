#include "Tirelo/shell/Resources.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>

// Outside any namespace, as Qt's resource registration asks.
static void registerShellResources() { Q_INIT_RESOURCE(shell); }

namespace tirelo {

// The icons live in a static library: nothing would pull them in without this call.
void initShellResources() {
    static const bool done = (registerShellResources(), true);
    (void)done;
}

void useFrenchForQt() {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    static QTranslator* translator = nullptr;
    if (translator) return;
    translator = new QTranslator(QCoreApplication::instance());
    // Debian's qt6-translations-l10n; without it Qt's few texts stay in English.
    if (translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

}  // namespace tirelo
