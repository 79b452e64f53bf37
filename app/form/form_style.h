// FormStyle: the toolkit's Fusion style for one control of the form, with the
// two things it would draw in the platform's light colours drawn in the
// window's palette instead: the check box's indicator (a NAVY2 box with a
// visible border and a WHITE tick, in every state) and the progress bar (a
// flat NAVY2 trough with an AZURE fill, no frame). Sizes, margins and every
// other element stay the underlying style's.
//
// Ownership: set on single widgets with QWidget::setStyle, never on the
// application, so that dialogs keep the platform's look; the caller parents
// it to the widget it styles. UI thread only.
#pragma once

#include <QProxyStyle>

class FormStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // Over the toolkit's Fusion style.
  FormStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};
