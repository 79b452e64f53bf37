#include "app/words/qt_translations.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

namespace {

// Our own words for the few texts of Qt's that its catalogues give
// otherwise: the message box's details button reads, in the European
// catalogue, "Mostrar Detalhes..." and, with an accent, "Nao Mostrar
// Detalhes...".
class OwnWords final : public QTranslator {
 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override {
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (qstrcmp(context, "QMessageBox") != 0 || source == nullptr) return {};
    if (qstrcmp(source, "Show Details...") == 0) return QStringLiteral("Mostrar detalhes");
    if (qstrcmp(source, "Hide Details...") == 0) return QStringLiteral("Ocultar detalhes");
    return {};
  }

  bool isEmpty() const override { return false; }
};

}  // namespace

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
  // Last, so that Qt asks it first.
  QCoreApplication::installTranslator(new OwnWords(&application));
  return installed;
}
