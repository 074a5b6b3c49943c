#pragma once
// Keys a window's hidden code box has no use for, as a keyboard, a scanner's prefix or a
// stray touch of the operator gives them: a lone Shift, a function key, an arrow and
// PageDown. Each is pressed and released where the keyboard sends it (the widget with the
// focus) and at the window itself.

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace testokna {

struct KlawiszBezUzytku {
  int klawisz;
  Qt::KeyboardModifiers modyfikatory;
};

inline const std::vector<KlawiszBezUzytku>& klawisze_bez_uzytku() {
  static const std::vector<KlawiszBezUzytku> k{{Qt::Key_Shift, Qt::ShiftModifier},
                                               {Qt::Key_F5, Qt::NoModifier},
                                               {Qt::Key_Down, Qt::NoModifier},
                                               {Qt::Key_PageDown, Qt::NoModifier}};
  return k;
}

// Every key at the focused widget of the window, at the window and at another of its
// widgets when one is named; a window that closed on the way gets no more.
inline void nacisnij_klawisze_bez_uzytku(QWidget* okno, QWidget* inny = nullptr) {
  const QPointer<QWidget> o(okno);
  const QPointer<QWidget> i(inny);
  for (const KlawiszBezUzytku& k : klawisze_bez_uzytku()) {
    for (int cel = 0; cel < 3 && o; ++cel) {
      QWidget* w = cel == 0 ? o->focusWidget() : cel == 1 ? o.data() : i.data();
      if (!w) continue;
      const QPointer<QWidget> wp(w);
      QKeyEvent wcisniety(QEvent::KeyPress, k.klawisz, k.modyfikatory);
      QApplication::sendEvent(w, &wcisniety);
      if (!wp) continue;
      QKeyEvent puszczony(QEvent::KeyRelease, k.klawisz, k.modyfikatory);
      QApplication::sendEvent(wp, &puszczony);
    }
  }
}

}  // namespace testokna
