#include "platform/ui/TouchDialog.h"

#include "platform/ui/ScreenMetrics.h"

#include <QPushButton>
#include <algorithm>

namespace platform::ui {

TouchDialog::TouchDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
}

void TouchDialog::reject() { done(Cancelled); }

void TouchDialog::showEvent(QShowEvent* event) {
  for (QPushButton* b : findChildren<QPushButton*>()) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  // A dialog laid out for a larger screen takes no more than the whole of a smaller one.
  const QRect area = ScreenMetrics::available();
  if (width() > area.width() || height() > area.height())
    setFixedSize(std::min(width(), area.width()), std::min(height(), area.height()));
  centreOnScreen(this);
  QDialog::showEvent(event);
}

QFont touchFont(int pixels, bool bold) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

}  // namespace platform::ui
