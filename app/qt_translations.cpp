#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

int install_qt_translations(QCoreApplication& application) {
  // Qt asks the translator installed last first: European Portuguese goes
  // last so that it wins wherever it covers a text; the Brazilian catalogue
  // is newer and fills in what the older European one lacks.
  const char* const catalogues[] = {":/i18n/qtbase_pt_BR.qm", ":/i18n/qt_pt_PT.qm"};
  int installed = 0;
  for (const char* catalogue : catalogues) {
    auto* translator = new QTranslator(&application);
    if (translator->load(QString::fromUtf8(catalogue)) &&
        QCoreApplication::installTranslator(translator)) {
      ++installed;
    } else {
      delete translator;
    }
  }
  return installed;
}
