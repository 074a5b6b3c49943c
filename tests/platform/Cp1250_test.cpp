/*
 * Checks the CP1250 codec against the system's iconv converter byte by byte, then checks Polish
 * round trips, refusal of text outside the code page, lossy replacement and the joining of
 * decomposed accents.
 */
#include "platform/core/Cp1250.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

// Decodes through iconv; an empty result means the byte has no character in the code page, and the
// caller skips that byte.
QString iconvDecode(const QByteArray& in) {
  iconv_t cd = iconv_open("UTF-8", "CP1250");
  QByteArray src = in;
  // UTF-8 takes at most four bytes per character, so four per input byte plus a little slack
  // always fits.
  QByteArray out(in.size() * 4 + 4, '\0');
  char* ip = src.data();
  char* op = out.data();
  size_t il = size_t(src.size()), ol = size_t(out.size());
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1)) return QString();
  // After the call ol holds the room left unused, so the text written is the buffer size minus ol.
  return QString::fromUtf8(out.constData(), int(out.size() - int(ol)));
}

TEST(Cp1250, EveryDefinedByteMatchesTheSystemConverter) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    const QByteArray one(1, char(b));
    const QString expected = iconvDecode(one);
    if (expected.isEmpty()) continue;  // undefined in the code page
    EXPECT_EQ(platform::cp1250::decode(one), expected) << std::hex << b;
    EXPECT_EQ(platform::cp1250::encode(expected).value_or(QByteArray()), one) << std::hex << b;
  }
}

TEST(Cp1250, PolishLettersRoundTripAndForeignTextIsRefused) {
  const QString pl = QStringLiteral("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
  const auto bytes = platform::cp1250::encode(pl);
  ASSERT_TRUE(bytes.has_value());
  // Every Polish letter takes a single byte, so byte count equals character count.
  EXPECT_EQ(bytes->size(), pl.size());
  EXPECT_EQ(platform::cp1250::decode(*bytes), pl);
  EXPECT_FALSE(platform::cp1250::encode(QStringLiteral("日本")).has_value());
  EXPECT_FALSE(platform::cp1250::canEncode(QStringLiteral("a😀")));
  // Each character the code page lacks becomes one '?', the two-unit emoji included, while the
  // Polish letter keeps its own byte.
  EXPECT_EQ(platform::cp1250::encodeLossy(QStringLiteral("a😀ł")), QByteArray("a?\xB3"));
  // Decomposed letters (a base and a combining accent) are the code page's letters.
  EXPECT_EQ(platform::cp1250::encodeLossy(QStringLiteral("Z\u0307o\u0301\u0142w a\u0328 e\u0328 n\u0301")),
            QByteArray("\xAF\xF3\xB3w \xB9 \xEA \xF1"));
}

}  // namespace
