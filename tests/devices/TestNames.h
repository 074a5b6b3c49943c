#pragma once
#include <QString>
#include <ostream>
#include <string>

// A test name part: ASCII letters and digits, everything else "_".
inline std::string safeName(const QString& s) {
  std::string out;
  for (QChar c : s) out += (c.unicode() < 128 && c.isLetterOrNumber()) ? char(c.unicode()) : '_';
  return out.empty() ? "empty" : out;
}
