#include "app/tracker/ask.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include "app/words/texts.h"

bool ask(QWidget* parent, const std::string& text, const std::string& details,
         Default preselected) {
  QMessageBox question(QMessageBox::Question, QString::fromUtf8(texts::title),
                       QString::fromStdString(text), QMessageBox::NoButton, parent);
  QPushButton* yes = question.addButton(QString::fromUtf8(texts::answer_yes), QMessageBox::YesRole);
  QPushButton* no = question.addButton(QString::fromUtf8(texts::answer_no), QMessageBox::NoRole);
  question.setDefaultButton(preselected == Default::yes ? yes : no);
  question.setEscapeButton(no);
  if (!details.empty()) question.setDetailedText(QString::fromStdString(details));
  question.exec();
  return question.clickedButton() == yes;
}
