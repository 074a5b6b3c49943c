/*
 * Shows a frameless, always-on-top startup window of fixed size that centres itself when shown. It
 * closes after a timed delay, or as soon as any other modal window is shown, so it never sits
 * above a dialog.
 */
#include "common/dialogs/powitanie_.h"

#include "platform/core/Clock.h"
#include "platform/ui/ScreenMetrics.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

Tpowitanie* powitanie = nullptr;

Tpowitanie::Tpowitanie(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Tpowitanie"));
  setWindowTitle(QStringLiteral("Ostrelia"));
  setFixedSize(398, 240);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 398, 240);
  Panel1->setFrameShape(QFrame::Box);
  Panel1->setStyleSheet(QStringLiteral("QFrame#Panel1{background:white;border:1px solid black;}"));

  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setScaledContents(true);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setText(QStringLiteral("<b style=\"font-size:28pt;color:#1f4e8c\">Ostrelia</b>"));
  auto* uklad = new QVBoxLayout(Panel1);
  uklad->setContentsMargins(1, 1, 1, 1);
  uklad->addWidget(Image1);

  j = new QTimer(this);
  j->setObjectName(QStringLiteral("j"));
  j->setSingleShot(true);
  connect(j, &QTimer::timeout, this, &Tpowitanie::jTimer);
}

void Tpowitanie::showEvent(QShowEvent* event) {
  platform::ui::centreOnScreen(this);
  // The single-shot timer restarts on every show.
  j->start(platform::clock::scaled(10000));
  // While the window is visible it watches every object's events, and hideEvent removes the filter
  // again.
  qApp->installEventFilter(this);
  QWidget::showEvent(event);
}

void Tpowitanie::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  QWidget::hideEvent(event);
}

bool Tpowitanie::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
    const auto* okno = static_cast<QWidget*>(watched);
    // Only top-level modal windows count; its own Show and non-window widgets are ignored.
    if (okno->isWindow() && okno->isModal()) jTimer();
  }
  return QWidget::eventFilter(watched, event);
}

void Tpowitanie::jTimer() {
  // Stopping first keeps a pending timeout from firing after an early close.
  j->stop();
  close();
}
