#include "platform/core/Cp1250.h"

#include <array>
#include <unordered_map>

namespace platform::cp1250 {
namespace {

// Code points of bytes 0x80..0xFF; 0 marks a byte with no character.
constexpr std::array<char16_t, 128> kHigh = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

const std::unordered_map<char16_t, char>& reverse() {
  static const auto map = [] {
    std::unordered_map<char16_t, char> m;
    for (int i = 0; i < 128; ++i)
      if (kHigh[i]) m.emplace(kHigh[i], static_cast<char>(0x80 + i));
    return m;
  }();
  return map;
}

// A byte the code page leaves undefined is kept as a private-use character of its own,
// so a text read with one is written back unchanged.
constexpr char16_t kUndefinedBase = 0xF700;

bool encodeChar(char16_t c, char& out) {
  if (c < 0x80) {
    out = static_cast<char>(c);
    return true;
  }
  if (c >= kUndefinedBase + 0x80 && c <= kUndefinedBase + 0xFF && !kHigh[c - kUndefinedBase - 0x80]) {
    out = static_cast<char>(c - kUndefinedBase);
    return true;
  }
  auto it = reverse().find(c);
  if (it == reverse().end()) return false;
  out = it->second;
  return true;
}

}  // namespace

QString decode(const QByteArray& bytes) {
  QString s;
  s.reserve(bytes.size());
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    if (u < 0x80)
      s.append(QChar(u));
    else
      s.append(QChar(kHigh[u - 0x80] ? kHigh[u - 0x80] : char16_t(kUndefinedBase + u)));
  }
  return s;
}

std::optional<QByteArray> encode(const QString& text) {
  QByteArray out(text.size(), Qt::Uninitialized);
  if (!encodeTo(text, out.data())) return std::nullopt;
  return out;
}

bool encodeTo(QStringView text, char* out) {
  for (QChar c : text)
    if (!encodeChar(c.unicode(), *out++)) return false;
  return true;
}

QByteArray encodeLossy(const QString& raw, char replacement) {
  // A letter stored as its base and a combining accent is one letter of the code page.
  const QString text = raw.normalized(QString::NormalizationForm_C);
  QByteArray out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    char b;
    if (encodeChar(text[i].unicode(), b)) {
      out.append(b);
    } else {
      out.append(replacement);
      if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    }
  }
  return out;
}

bool canEncode(const QString& text) {
  char b;
  for (QChar c : text)
    if (!encodeChar(c.unicode(), b)) return false;
  return true;
}

namespace {

// Calls f(character, fits) for each character, a surrogate pair as one.
template <typename F>
void eachCharacter(const QString& text, F f) {
  char b;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const QString character = text.mid(i, pair ? 2 : 1);
    f(character, !pair && encodeChar(text[i].unicode(), b));
    if (pair) ++i;
  }
}

}  // namespace

QString fitting(const QString& text, QChar replacement) {
  if (canEncode(text)) return text;
  QString out;
  out.reserve(text.size());
  eachCharacter(text, [&](const QString& c, bool fits) { out += fits ? c : QString(replacement); });
  return out;
}

QString unencodable(const QString& text) {
  QString out;
  eachCharacter(text, [&](const QString& c, bool fits) {
    if (!fits && !out.contains(c)) out += c;
  });
  return out;
}

}  // namespace platform::cp1250
