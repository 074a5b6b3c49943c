#pragma once
// Text encodings and ciphers: RC4 for stored connection settings, Base64, the scrambler of
// literals kept in the program, the NIP check, card codes from reader frames, DES crypt.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <stdexcept>

// The workstation's ANSI code page (Windows-1250). The five bytes the code page leaves
// undefined map to U+0081, U+0083, U+0088, U+0090 and U+0098 and back, as on Windows, so
// any byte string survives the trip through text.
QByteArray tekst_na_ansi(const QString& tekst);
QString ansi_na_tekst(const QByteArray& bajty);

// Raised by dekoduj_base64; the message is the one shown to the operator.
class EBladKodowania : public std::runtime_error {
 public:
  explicit EBladKodowania(const QString& komunikat)
      : std::runtime_error(komunikat.toStdString()), komunikat_(komunikat) {}
  const QString& komunikat() const { return komunikat_; }

 private:
  QString komunikat_;
};

// RC4 keyed with the SHA-1 digest of the pass phrase. The text form encrypts to Base64
// (one line) and decrypts from it; a text that is not Base64 decrypts to empty text.
QString szyfruj_rc4(const QString& tekst, const QString& haslo, bool szyfruj);
QByteArray szyfruj_rc4(const QByteArray& dane, const QByteArray& haslo);

// Base64 with "=" padding; n > 0 puts CR LF after every n characters but the last ones.
QString koduj_base64(const QByteArray& dane, int n);
QString koduj_base64(const void* dane, qsizetype dlugosc, int n);
// Ignores tab, LF, CR and space; throws EBladKodowania on a bad length or character.
QByteArray dekoduj_base64(const QString& tekst);

namespace szyfry_detail {

// Amount added to the byte at position i by the scrambler.
constexpr unsigned char przesuniecie(std::size_t i) {
  constexpr unsigned char klucz[13] = {0x3B, 0x91, 0x5E, 0x07, 0xC4, 0x28, 0x73,
                                       0xAF, 0x16, 0xE2, 0x4D, 0x99, 0x60};
  return static_cast<unsigned char>(klucz[i % 13] + i * 29u);
}

// Code points of the bytes 0x80..0xFF in Windows-1250 (0: no character).
constexpr char16_t ansi_gorne[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

constexpr unsigned char ansi_z_kodu(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  for (int i = 0; i < 128; ++i)
    if (ansi_gorne[i] == c) return static_cast<unsigned char>(0x80 + i);
  throw "character outside Windows-1250";  // stops the compilation of such a literal
}

}  // namespace szyfry_detail

// A literal kept in the program scrambled (see zakoduj_ct).
template <std::size_t N>
struct TZakodowany {
  std::array<unsigned char, N> bajty{};
  std::size_t dlugosc = 0;
};

// Scrambles a UTF-8 literal at compile time, as zakoduj scrambles its ANSI bytes, so the
// plain text never appears in the executable.
template <std::size_t N>
consteval TZakodowany<N> zakoduj_ct(const char (&utf8)[N]) {
  TZakodowany<N> z;
  std::size_t i = 0;
  while (i + 1 < N) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t c;
    int dalsze;
    if (b < 0x80) {
      c = b;
      dalsze = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      dalsze = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      dalsze = 2;
    } else {
      throw "character outside Windows-1250";
    }
    for (int k = 1; k <= dalsze; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + dalsze;
    z.bajty[z.dlugosc] =
        static_cast<unsigned char>(szyfry_detail::ansi_z_kodu(c) + szyfry_detail::przesuniecie(z.dlugosc));
    ++z.dlugosc;
  }
  return z;
}

// Position-dependent byte shift of the program's stored literals; odkoduj undoes zakoduj.
QByteArray zakoduj(const QByteArray& dane);
QByteArray odkoduj(const QByteArray& dane);
QString zakoduj(const QString& tekst);
QString odkoduj(const QString& tekst);

template <std::size_t N>
QString odkoduj(const TZakodowany<N>& z) {
  return ansi_na_tekst(odkoduj(QByteArray(reinterpret_cast<const char*>(z.bajty.data()), qsizetype(z.dlugosc))));
}

// Polish tax identification number: ten digits (separators between them allowed) with a
// valid check digit.
bool sprawdz_nip(const QString& tekst);

// The card code of one RFID reader frame: its text when printable, else its bytes in hex.
QString oczysc_kod_karty(const QByteArray& ramka);

// Traditional DES crypt(3) of the key bytes with a two-byte salt (any bytes): 13
// characters, the salt first; empty when the salt is shorter than two bytes.
QString des_crypt(const QByteArray& klucz, const QByteArray& sol);
