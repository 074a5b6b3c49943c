#pragma once
// Whether a shown window fits the screen area with every control inside it and every text
// of its labels, buttons and fields whole.

#include "platform/ui/ScreenMetrics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include <ostream>

// Screen sizes as test parameters print as "800x600".
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }

namespace testokna {

inline QString nazwa(const QWidget* w) {
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

inline int najszerszy_wiersz(const QFontMetrics& fm, QString tekst) {
  tekst.remove(QLatin1Char('&'));
  int m = 0;
  for (const QString& w : tekst.split(QLatin1Char('\n'))) m = qMax(m, fm.horizontalAdvance(w));
  return m;
}

// What does not fit; empty when the window fits.
inline QStringList co_sie_nie_miesci(QWidget* okno) {
  QApplication::processEvents();
  QStringList bledy;
  const QRect ekran = platform::ui::ScreenMetrics::available();
  if (!ekran.contains(okno->frameGeometry()))
    bledy << QStringLiteral("window %1 at %2,%3 %4x%5 outside the screen")
                 .arg(nazwa(okno))
                 .arg(okno->frameGeometry().x())
                 .arg(okno->frameGeometry().y())
                 .arg(okno->frameGeometry().width())
                 .arg(okno->frameGeometry().height());
  const QRect wnetrze = okno->rect();
  for (QWidget* w : okno->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(okno) || w->width() <= 0) continue;
    const QRect g(w->mapTo(okno, QPoint(0, 0)), w->size());
    if (!wnetrze.contains(g)) bledy << nazwa(w) + QStringLiteral(" outside the window");
    int potrzeba = 0, jest = 0;
    if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->pixmap().isNull()) {
      potrzeba = najszerszy_wiersz(l->fontMetrics(), l->text());
      jest = l->contentsRect().width();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      potrzeba = najszerszy_wiersz(b->fontMetrics(), b->text());
      jest = b->width() - 4;
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      potrzeba = e->fontMetrics().horizontalAdvance(e->text());
      jest = e->width() - 8;
    }
    if (potrzeba > jest) bledy << QStringLiteral("%1 cut: needs %2, has %3").arg(nazwa(w)).arg(potrzeba).arg(jest);
  }
  return bledy;
}

}  // namespace testokna
