#pragma once
// How the tests' Qt values print in googletest's messages and case names. The test support
// puts this header before every test file: a printer seen by some files and not by others
// would leave it to the linker which of googletest's printers a name is made with, and the
// names would change from build to build.
#include <QSize>
#include <QString>

#include <ostream>
#include <string>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }
