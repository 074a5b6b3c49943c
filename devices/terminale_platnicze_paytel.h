#pragma once
// The PAYTEL terminal's cryptography and tokens, apart from the conversation
// (Tterm_plat::realizuj_platnosc_paytel), so each can be checked on its own.

#include <QByteArray>
#include <QString>

namespace devices::paytel {

// Zero bytes up to the next multiple of 16; a whole block of zeros when already aligned.
QByteArray dopelnij(const QByteArray& dane);
// AES-128-CBC, zero IV, over the zero-padded bytes.
QByteArray aes_szyfruj(const QByteArray& klucz, const QByteArray& dane);
// ESC + Base64 of the encrypted bytes: what goes into the frame.
QByteArray szyfruj_tekst(const QByteArray& klucz, const QByteArray& dane);
// The bytes of an ESC text, stripped of trailing zeros; empty when it does not decrypt
// into a message (its last byte must be FS).
QByteArray deszyfruj_tekst(const QByteArray& klucz, const QByteArray& tekst);
// First 3 bytes of the zero block encrypted under the key, as 6 hexadecimal digits.
QString kcv(const QByteArray& klucz);
// RSA with OAEP padding under the terminal's public key (hexadecimal modulus and exponent);
// the result is as long as the modulus. Raises TBladTerminala.
QByteArray rsa_oaep(const QString& modul_hex, const QString& wykladnik_hex, const QByteArray& dane);
// 16 bytes from the cryptographic generator.
QByteArray nowy_klucz();

// Hexadecimal, at least 2 digits, upper-case.
QString token(qint64 wartosc);
// -1 when unreadable.
qint64 czytaj_token(const QString& tekst);
// The stage of an I1 message by its code; empty for codes without one.
QString tekst_etapu(const QString& kod);

}  // namespace devices::paytel
