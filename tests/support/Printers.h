#pragma once
// How the tests' Qt values print in googletest's messages and case names. The test support
// puts this header before every test file: a printer seen by some files and not by others
// would leave it to the linker which of googletest's printers a name is made with, and the
// names would change from build to build.
#include <QSize>
#include <QString>

#include <ostream>
#include <string>

// A text as part of a case's name: on one line, cut to at most `most` characters.
inline std::string nameText(QString t, int most = 60) {
  t.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  if (t.size() > most) t = t.left(most - 3) + QStringLiteral("...");
  return t.toStdString();
}

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }
