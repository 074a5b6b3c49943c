#pragma once
// Typing a pass number on the pass window's keypad: the digits 1 to 9 are
// JvTransparentButton2 to 10, the digit 0 is JvTransparentButton11.

#include "platform/ui/ModalDriver.h"

#include <QString>

namespace testokna {

inline int przycisk_cyfry(QChar cyfra) { return cyfra == QLatin1Char('0') ? 11 : cyfra.digitValue() + 1; }

// The keypad clicks of the number, as the next steps of the driver's window.
inline platform::ui::ModalDriver& wpisz_karnet(platform::ui::ModalDriver& d, const QString& numer) {
  for (QChar c : numer) d.click(QStringLiteral("JvTransparentButton%1").arg(przycisk_cyfry(c)));
  return d;
}

}  // namespace testokna
