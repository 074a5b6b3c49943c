#include "platform/ui/TouchDialog.h"

#include "platform/ui/ScreenMetrics.h"

#include <QPushButton>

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
  centreOnScreen(this);
  QDialog::showEvent(event);
}

}  // namespace platform::ui
