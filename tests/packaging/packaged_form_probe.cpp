// Runs the packaged-form rule from wherever this executable has been copied
// and writes its answer to stdout as UTF-8: "icon:<path>" or "none".
// tst_packaged_form copies it into made-up install trees, because the rule
// depends on where the running executable lies.
#include "packaged_form.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::optional<QString> icon = packaged_icon_path();
  const QByteArray answer = icon ? QByteArray("icon:") + icon->toUtf8() : QByteArray("none");
  std::fwrite(answer.constData(), 1, static_cast<size_t>(answer.size()), stdout);
  return 0;
}
