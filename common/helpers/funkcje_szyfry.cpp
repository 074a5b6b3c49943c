/*
 * Converts text to and from Windows-1250 bytes, and provides base64, RC4 keyed by the SHA-1 of a
 * password, a position-dependent byte shift used for stored strings, a tax-id check, card-reader
 * frame cleanup and DES crypt. The text-level routines go through tekst_na_ansi and ansi_na_tekst,
 * so each character maps to one byte. Key and plaintext buffers are wiped with cleanse once used.
 */
#include "common/helpers/funkcje_szyfry.h"

#include "common/helpers/funkcje.h"
#include "platform/core/Cp1250.h"
#include "platform/crypto/Crypto.h"

namespace {

// The standard base64 alphabet: a character's position is its 6-bit value.
constexpr char kAlfabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int wartosc_base64(char16_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Only these whitespace characters are ignored when decoding; any other stray character makes the
// input invalid.
bool pomijany(QChar c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Trim as the program's text routines do: every control character and space goes.
QString przytnij(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 0x20) ++b;
  while (e > b && s[e - 1].unicode() <= 0x20) --e;
  return s.mid(b, e - b);
}

}  // namespace

QByteArray tekst_na_ansi(const QString& tekst) {
  QByteArray out;
  out.reserve(tekst.size());
  for (QChar c : tekst) {
    const char16_t u = c.unicode();
    // These five code points are bytes Windows-1250 leaves undefined; each is written as its own
    // value so ansi_na_tekst can restore it.
    if (u == 0x81 || u == 0x83 || u == 0x88 || u == 0x90 || u == 0x98) {
      out.append(char(u));
      continue;
    }
    out.append(platform::cp1250::encodeLossy(QString(c)));
  }
  return out;
}

QString ansi_na_tekst(const QByteArray& bajty) {
  QString out = platform::cp1250::decode(bajty);
  for (qsizetype i = 0; i < bajty.size(); ++i) {
    const auto b = static_cast<unsigned char>(bajty[i]);
    // A byte whose ansi_gorne entry is zero gets its own value as the code point, the counterpart
    // of the pass-through in tekst_na_ansi.
    if (b >= 0x80 && szyfry_detail::ansi_gorne[b - 0x80] == 0) out[i] = QChar(char16_t(b));
  }
  return out;
}

QByteArray szyfruj_rc4(const QByteArray& dane, const QByteArray& haslo) {
  // RC4 is symmetric, so this same routine also decrypts; the derived key is wiped even when rc4
  // throws.
  QByteArray klucz = platform::crypto::sha1(haslo);
  QByteArray wynik;
  try {
    wynik = platform::crypto::rc4(klucz, dane);
  } catch (...) {
    platform::crypto::cleanse(klucz);
    throw;
  }
  platform::crypto::cleanse(klucz);
  return wynik;
}

QString szyfruj_rc4(const QString& tekst, const QString& haslo, bool szyfruj) {
  QByteArray haslo_ansi = tekst_na_ansi(haslo);
  QString wynik;
  if (szyfruj) {
    QByteArray jawne = tekst_na_ansi(tekst);
    wynik = koduj_base64(szyfruj_rc4(jawne, haslo_ansi), 0);
    platform::crypto::cleanse(jawne);
  } else {
    QByteArray zaszyfrowane;
    try {
      // Input that is not valid base64 gives an empty result instead of an exception.
      zaszyfrowane = dekoduj_base64(tekst);
    } catch (const EBladKodowania&) {
      platform::crypto::cleanse(haslo_ansi);
      return {};
    }
    QByteArray jawne = szyfruj_rc4(zaszyfrowane, haslo_ansi);
    wynik = ansi_na_tekst(jawne);
    platform::crypto::cleanse(jawne);
  }
  platform::crypto::cleanse(haslo_ansi);
  return wynik;
}

QString koduj_base64(const void* dane, qsizetype dlugosc, int n) {
  if (!dane || dlugosc <= 0) return {};
  const auto* p = static_cast<const unsigned char*>(dane);
  QByteArray znaki;
  // Four characters per started group of three bytes: 5 bytes give (5+2)/3*4 = 8.
  znaki.reserve((dlugosc + 2) / 3 * 4);
  for (qsizetype i = 0; i < dlugosc; i += 3) {
    const int ile = int(std::min<qsizetype>(3, dlugosc - i));
    // Up to three bytes are packed into 24 bits; missing bytes count as zero and their characters
    // become '=', so the single byte 0x4D gives "TQ==".
    const unsigned v = (unsigned(p[i]) << 16) | (ile > 1 ? unsigned(p[i + 1]) << 8 : 0u) | (ile > 2 ? p[i + 2] : 0u);
    znaki.append(kAlfabet[(v >> 18) & 63]);
    znaki.append(kAlfabet[(v >> 12) & 63]);
    znaki.append(ile > 1 ? kAlfabet[(v >> 6) & 63] : '=');
    znaki.append(ile > 2 ? kAlfabet[v & 63] : '=');
  }
  if (znaki.size() != (dlugosc + 2) / 3 * 4) throw EBladKodowania(QStringLiteral("Internal error."));
  // With n > 0 the text is cut into lines of n characters joined by CRLF, with none at the end:
  // 100 characters with n = 76 give 76, CRLF, 24.
  if (n <= 0 || znaki.size() <= n) return QString::fromLatin1(znaki);
  QByteArray linie;
  linie.reserve(znaki.size() + znaki.size() / n * 2);
  for (qsizetype i = 0; i < znaki.size(); i += n) {
    if (i > 0) linie.append("\r\n");
    linie.append(znaki.mid(i, n));
  }
  return QString::fromLatin1(linie);
}

QString koduj_base64(const QByteArray& dane, int n) { return koduj_base64(dane.constData(), dane.size(), n); }

QByteArray dekoduj_base64(const QString& tekst) {
  QString znaki;
  znaki.reserve(tekst.size());
  for (QChar c : tekst)
    if (!pomijany(c)) znaki.append(c);
  if (znaki.isEmpty()) return {};
  if (znaki.size() % 4 != 0)
    throw EBladKodowania(QStringLiteral("Nieprawidłowa długość danych wejściowych."));
  int dopelnienie = 0;
  // "QQ==" has two padding characters and "QUI=" one; an '=' anywhere else fails the character
  // check below.
  if (znaki.endsWith(QLatin1Char('='))) dopelnienie = znaki[znaki.size() - 2] == QLatin1Char('=') ? 2 : 1;
  const qsizetype dane = znaki.size() - dopelnienie;
  for (qsizetype i = 0; i < dane; ++i)
    if (wartosc_base64(znaki[i].unicode()) < 0)
      throw EBladKodowania(QStringLiteral("Nieprawidłowy znak '") + znaki[i] + QStringLiteral("'."));

  QByteArray out;
  out.reserve(znaki.size() / 4 * 3);
  unsigned bufor = 0;
  int bity = 0;
  // Each character adds 6 bits and a byte is emitted whenever 8 are ready, so four characters give
  // three bytes; only the low bits of bufor are ever read.
  for (qsizetype i = 0; i < dane; ++i) {
    bufor = (bufor << 6) | unsigned(wartosc_base64(znaki[i].unicode()));
    bity += 6;
    if (bity >= 8) {
      bity -= 8;
      out.append(char((bufor >> bity) & 0xFF));
    }
  }
  // Eight characters with one '=' must give 8/4*3 - 1 = 5 bytes.
  const qsizetype oczekiwana = znaki.size() / 4 * 3 - dopelnienie;
  if (out.size() != oczekiwana) throw EBladKodowania(QStringLiteral("Internal error."));
  return out;
}

QByteArray zakoduj(const QByteArray& dane) {
  QByteArray out(dane);
  // Adding the position-dependent shift wraps modulo 256, so odkoduj subtracting the same shift
  // restores each byte.
  for (qsizetype i = 0; i < out.size(); ++i)
    out[i] = char(static_cast<unsigned char>(out[i]) + szyfry_detail::przesuniecie(std::size_t(i)));
  return out;
}

QByteArray odkoduj(const QByteArray& dane) {
  QByteArray out(dane);
  for (qsizetype i = 0; i < out.size(); ++i)
    out[i] = char(static_cast<unsigned char>(out[i]) - szyfry_detail::przesuniecie(std::size_t(i)));
  return out;
}

// The text forms go through Windows-1250 bytes, so a character with no Windows-1250 byte cannot
// come back unchanged.
QString zakoduj(const QString& tekst) { return ansi_na_tekst(zakoduj(tekst_na_ansi(tekst))); }

QString odkoduj(const QString& tekst) { return ansi_na_tekst(odkoduj(tekst_na_ansi(tekst))); }

bool sprawdz_nip(const QString& tekst) {
  // The check digit is the weighted sum of the first nine digits modulo 11: "1234563218" sums to
  // 118, 118 % 11 = 8, which matches the tenth digit.
  static constexpr int wagi[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  const QString nip = tylko_cyfry_i_separator(tekst).trimmed();
  if (nip.size() != 10) return false;
  int suma = 0;
  for (int i = 0; i < 9; ++i) {
    if (nip[i] < QLatin1Char('0') || nip[i] > QLatin1Char('9')) return false;
    suma += (nip[i].unicode() - '0') * wagi[i];
  }
  // No tax id is issued with the check value 10: no tenth digit can stand for it.
  const int kontrolna = suma % 11;
  return kontrolna < 10 && nip[9].unicode() == char16_t('0' + kontrolna);
}

QString oczysc_kod_karty(const QByteArray& ramka) {
  QByteArray b = ramka;
  // A leading STX and trailing ETX pair is stripped. A readable frame comes back as trimmed text,
  // anything else as uppercase hex, e.g. bytes 01 AB give "01AB".
  if (b.size() >= 2 && b.front() == 0x02 && b.back() == 0x03) b = b.mid(1, b.size() - 2);
  bool czytelne = true;
  for (qsizetype i = 0; i + 1 < b.size() && czytelne; ++i) {
    const auto c = static_cast<unsigned char>(b[i]);
    czytelne = c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c <= 127);
  }
  if (czytelne) return przytnij(ansi_na_tekst(b));
  return QString::fromLatin1(b.toHex().toUpper());
}

QString des_crypt(const QByteArray& klucz, const QByteArray& sol) {
  // The result bytes are read as Windows-1250 text.
  return ansi_na_tekst(platform::crypto::desCrypt(klucz, sol));
}
