/*
 * Tests the encoding and scrambling helpers through their public functions: Base64 with optional
 * CRLF wrapping and strict decoding, RC4 keyed by a SHA-1 of the pass phrase's Windows-1250 bytes,
 * the byte-to-text converter against the platform Windows-1250 codec, the position-based scrambler
 * at run time and compile time, NIP check digits, card reader frame cleanup and DES crypt hashes.
 * Parameterised suites have PrintTo overloads so that a failing case prints on one readable line.
 */
#include "common/helpers/funkcje_szyfry.h"

#include "platform/core/Cp1250.h"

#include <gtest/gtest.h>

namespace {

// Returns the message of the EBladKodowania thrown by dekoduj_base64, or a marker text when
// nothing is thrown, so a missing rejection shows as a readable mismatch.
QString komunikatBledu(const QString& tekst) {
  try {
    dekoduj_base64(tekst);
  } catch (const EBladKodowania& e) {
    return e.komunikat();
  }
  return QStringLiteral("<no error>");
}

// The second argument is the line width: a positive value puts CRLF after each full line of that
// many characters, and zero or a negative value keeps one line. Six bytes at width 3 give eight
// characters split 3, 3, 2, with no break after the short last line.
TEST(Base64, EncodesWithPaddingAndOptionalLines) {
  EXPECT_EQ(koduj_base64(QByteArray("\x00", 1), 0), "AA==");
  EXPECT_EQ(koduj_base64(QByteArray("ab"), 0), "YWI=");
  EXPECT_EQ(koduj_base64(QByteArray("abc"), 0), "YWJj");
  EXPECT_EQ(koduj_base64(QByteArray(), 4), "");
  const QByteArray szesc = QByteArray::fromHex("000102030405");
  EXPECT_EQ(koduj_base64(szesc, 0), "AAECAwQF");
  EXPECT_EQ(koduj_base64(szesc, -3), "AAECAwQF");
  EXPECT_EQ(koduj_base64(szesc, 4), "AAEC\r\nAwQF");
  EXPECT_EQ(koduj_base64(szesc, 3), "AAE\r\nCAw\r\nQF");
  // The pointer overload encodes only the given count of bytes, here three, so the result has four
  // characters and no padding.
  EXPECT_EQ(koduj_base64(szesc.constData(), 3, 0), "AAEC");
}

// Spaces, tabs, CR and LF anywhere are skipped, so wrapped output decodes and input with only
// whitespace gives an empty array.
TEST(Base64, DecodesAndIgnoresWhitespace) {
  EXPECT_EQ(dekoduj_base64("AAEC\r\nAwQF"), QByteArray::fromHex("000102030405"));
  EXPECT_EQ(dekoduj_base64(" A A\tE C \n"), QByteArray::fromHex("000102"));
  EXPECT_EQ(dekoduj_base64("YWI="), "ab");
  EXPECT_EQ(dekoduj_base64("AA=="), QByteArray("\x00", 1));
  EXPECT_TRUE(dekoduj_base64("").isEmpty());
  EXPECT_TRUE(dekoduj_base64(" \r\n ").isEmpty());
}

// Lengths 0, 37, 74 and so on up to 222 cover each remainder modulo three at widths 0, 1, 4 and
// 76.
TEST(Base64, RoundTripsEveryByte) {
  QByteArray wszystkie;
  for (int i = 0; i < 256; ++i) wszystkie.append(char(i));
  for (int n : {0, 1, 4, 76})
    for (int dl = 0; dl <= 256; dl += 37) EXPECT_EQ(dekoduj_base64(koduj_base64(wszystkie.left(dl), n)), wszystkie.left(dl));
}

// A length that is not a multiple of four is reported as a length error. '=' counts as a bad
// character inside the data or as a third padding sign, and a non-ASCII letter is named as itself.
TEST(Base64, RejectsBadLengthAndCharacters) {
  EXPECT_EQ(komunikatBledu("AAE"), QStringLiteral("Nieprawidłowa długość danych wejściowych."));
  EXPECT_EQ(komunikatBledu("AAECA"), QStringLiteral("Nieprawidłowa długość danych wejściowych."));
  EXPECT_EQ(komunikatBledu("AA*C"), QStringLiteral("Nieprawidłowy znak '*'."));
  EXPECT_EQ(komunikatBledu("A=AA"), QStringLiteral("Nieprawidłowy znak '='."));
  EXPECT_EQ(komunikatBledu("A==="), QStringLiteral("Nieprawidłowy znak '='."));
  EXPECT_EQ(komunikatBledu("AAłA"), QStringLiteral("Nieprawidłowy znak 'ł'."));
}

// The third argument picks the direction: true returns Base64 ciphertext, and false decodes Base64
// and decrypts, as the last check does with the first result.
TEST(Rc4, EncryptsToBase64WithSha1KeyOfThePassPhrase) {
  // Independent vectors: RC4 keyed with SHA-1 of the phrase's Windows-1250 bytes.
  EXPECT_EQ(szyfruj_rc4(QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("tajne hasło"), true),
            "M64EvbIqitd01Wp5XZ/x/yo=");
  EXPECT_EQ(szyfruj_rc4(QStringLiteral("user_name=SYSDBA"), QStringLiteral("Ostrelia"), true),
            "v9zq++Sk9m023FNXDDddRg==");
  EXPECT_EQ(szyfruj_rc4(QStringLiteral("M64EvbIqitd01Wp5XZ/x/yo="), QStringLiteral("tajne hasło"), false),
            QStringLiteral("Zażółć gęślą jaźń"));
}

// Two hundred characters give ciphertext far past any line width, and it must still have no line
// break. A key that differs only in letter case must not decrypt.
TEST(Rc4, LongTextStaysOnOneLineAndRoundTrips) {
  const QString tekst = QString(QStringLiteral("Łódź ")).repeated(40);
  const QString zaszyfrowany = szyfruj_rc4(tekst, QStringLiteral("k"), true);
  EXPECT_FALSE(zaszyfrowany.contains('\n'));
  EXPECT_EQ(szyfruj_rc4(zaszyfrowany, QStringLiteral("k"), false), tekst);
  EXPECT_NE(szyfruj_rc4(zaszyfrowany, QStringLiteral("K"), false), tekst);
}

// Base64 errors are caught inside decryption and become an empty QString.
TEST(Rc4, BadBase64DecryptsToEmptyTextWithoutThrowing) {
  EXPECT_EQ(szyfruj_rc4(QStringLiteral("abc"), QStringLiteral("k"), false), QString());
  EXPECT_EQ(szyfruj_rc4(QStringLiteral("ab*d"), QStringLiteral("k"), false), QString());
}

// Each byte must survive conversion to text and back. Bytes below 0x80, and upper bytes with a
// nonzero ansi_gorne entry, must also decode as the codec does.
TEST(Ansi, ConverterAgreesWithTheCodecAndKeepsEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const QByteArray bajt(1, char(b));
    EXPECT_EQ(tekst_na_ansi(ansi_na_tekst(bajt)), bajt) << b;
    if (b < 0x80 || szyfry_detail::ansi_gorne[b - 0x80] != 0) {
      EXPECT_EQ(ansi_na_tekst(bajt), platform::cp1250::decode(bajt)) << b;
    }
  }
  EXPECT_EQ(tekst_na_ansi(QStringLiteral("Zażółć")), platform::cp1250::encode(QStringLiteral("Zażółć")).value());
}

// Prefixes of 0 to 290 filler bytes move the full byte range to many offsets, so every value is
// scrambled at many positions.
TEST(Scrambler, UndoesItselfForEveryByteAtEveryPosition) {
  QByteArray wszystkie;
  for (int i = 0; i < 256; ++i) wszystkie.append(char(i));
  for (int przes = 0; przes < 300; przes += 29) {
    const QByteArray dane = QByteArray(przes, 'x') + wszystkie;
    EXPECT_NE(zakoduj(dane), dane);
    EXPECT_EQ(odkoduj(zakoduj(dane)), dane);
  }
  const QString tekst = QStringLiteral("select ID from OPERATORZY where HASLO = :HASLO -- żółć €");
  EXPECT_NE(zakoduj(tekst), tekst);
  EXPECT_EQ(odkoduj(zakoduj(tekst)), tekst);
}

TEST(Scrambler, DependsOnlyOnPosition) {
  // The same byte at the same position scrambles alike whatever surrounds it.
  EXPECT_EQ(zakoduj(QByteArray("ab")).at(1), zakoduj(QByteArray("zb")).at(1));
  // The same byte at positions 0 and 1 must scramble differently, so the value mixed in changes
  // with position.
  EXPECT_NE(zakoduj(QByteArray("aa")).at(0), zakoduj(QByteArray("aa")).at(1));
}

// zakoduj_ct runs at compile time and fills bajty and dlugosc. Its bytes must equal the run-time
// scrambler applied to the Windows-1250 form of the text, the plain fragment must not appear in
// them, and an empty literal decodes to a null QString.
TEST(Scrambler, CompileTimeLiteralsMatchTheRuntimeScrambler) {
  static constexpr auto z = zakoduj_ct("Błąd połączenia ŁÓDŹ €");
  const QString jawny = QStringLiteral("Błąd połączenia ŁÓDŹ €");
  const QByteArray bajty(reinterpret_cast<const char*>(z.bajty.data()), qsizetype(z.dlugosc));
  EXPECT_EQ(bajty, zakoduj(tekst_na_ansi(jawny)));
  EXPECT_FALSE(bajty.contains("poł"));
  EXPECT_EQ(odkoduj(z), jawny);
  static constexpr auto pusty = zakoduj_ct("");
  EXPECT_EQ(odkoduj(pusty), QString());
}

struct NipCase {
  const char* nip;
  bool poprawny;
};

void PrintTo(const NipCase& c, std::ostream* os) { *os << '\'' << c.nip << (c.poprawny ? "' valid" : "' invalid"); }

class Nip : public ::testing::TestWithParam<NipCase> {};

TEST_P(Nip, ChecksTheControlDigit) { EXPECT_EQ(sprawdz_nip(QString::fromUtf8(GetParam().nip)), GetParam().poprawny) << GetParam().nip; }

// The first nine digits are weighted 6, 5, 7, 2, 3, 4, 5, 6, 7, and the sum modulo 11 must equal
// the tenth digit. For 1234563218 the sum is 118, which leaves 8. Spaces, dashes and a "PL" prefix
// are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, Nip,
    ::testing::Values(NipCase{"5260250274", true}, NipCase{"526-025-02-74", true}, NipCase{"526 025 02 74", true},
                      NipCase{"PL 526-02-50-274", true}, NipCase{" 5260250274 ", true},
                      NipCase{"5260250275", false}, NipCase{"5270250274", false}, NipCase{"526025027", false},
                      NipCase{"52602502740", false}, NipCase{"", false}, NipCase{"abcdefghij", false},
                      // a decimal separator is kept and then counts as a non-digit
                      NipCase{"526025027,4", false}, NipCase{"526,0250274", false},
                      // a check value of 10 fits no digit: never valid
                      NipCase{"1300000000", false}, NipCase{"1234567890", false}, NipCase{"1300000001", false},
                      NipCase{"1234563218", true}, NipCase{"1234563219", false}));

struct KartaCase {
  QByteArray ramka;
  QString kod;
};

// Control bytes by name, so the frame prints on one line.
void PrintTo(const KartaCase& c, std::ostream* os) {
  *os << '\'';
  for (const char ch : c.ramka) {
    switch (ch) {
      case '\x00': *os << "<NUL>"; break;
      case '\x02': *os << "<STX>"; break;
      case '\x03': *os << "<ETX>"; break;
      case '\t': *os << "<TAB>"; break;
      case '\n': *os << "<LF>"; break;
      case '\r': *os << "<CR>"; break;
      default:
        if (ch >= ' ' && ch <= '~') *os << ch;
        else *os << '<' << QByteArray(1, ch).toHex().toUpper().constData() << '>';
    }
  }
  *os << "' -> '" << c.kod.toStdString() << '\'';
}

class KodKarty : public ::testing::TestWithParam<KartaCase> {};

// The cases show the rule: STX and ETX framing is removed only when both are present, and outer
// whitespace is trimmed. A still-printable code stays text, with high bytes read as Windows-1250.
// Otherwise each byte becomes two upper-case hex digits.
TEST_P(KodKarty, TurnsAReaderFrameIntoACode) { EXPECT_EQ(oczysc_kod_karty(GetParam().ramka), GetParam().kod); }

INSTANTIATE_TEST_SUITE_P(
    Cases, KodKarty,
    ::testing::Values(KartaCase{QByteArray("\x02" "0012345678\r\x03"), "0012345678"},
                      KartaCase{QByteArray("0012345678\r\n"), "0012345678"},
                      KartaCase{QByteArray("  AB12 \t"), "AB12"},
                      // the last byte is not checked: a trailing zero byte is trimmed away
                      KartaCase{QByteArray("1234\x00", 5), "1234"},
                      KartaCase{QByteArray("\x02" "12\x00" "34\x03", 7), "3132003334"},
                      KartaCase{QByteArray::fromHex("8a0f10ff"), "8A0F10FF"},
                      // STX without ETX stays part of the frame
                      KartaCase{QByteArray("\x02" "1234"), "0231323334"},
                      KartaCase{QByteArray("\x02\x03"), ""}, KartaCase{QByteArray(), ""},
                      KartaCase{QByteArray("12\xb3"), QStringLiteral("12ł")}));

// The 13-character hash starts with the salt. Non-ASCII salt bytes come back as the same Polish
// letters.
TEST(DesCrypt, GivesThirteenCharactersWithTheSaltInFront) {
  EXPECT_EQ(des_crypt("HASLO123", "ab"), "abRY/75brhYak");
  const QByteArray lodz = platform::cp1250::encode(QStringLiteral("ŁÓDŹ")).value();
  const QString skrot = des_crypt(lodz, lodz.right(1) + lodz.left(1));
  EXPECT_EQ(skrot, QStringLiteral("ŹŁ1/oyGTr.Z/s"));
}

}  // namespace
