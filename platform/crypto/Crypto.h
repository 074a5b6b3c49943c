#pragma once
#include <QByteArray>

// Small cryptographic routines over OpenSSL's libcrypto.
namespace platform::crypto {

// 20-byte SHA-1 digest.
QByteArray sha1(const QByteArray& data);

// RC4 stream cipher with a key of any length (1 to 256 bytes); the same call encrypts
// and decrypts. Throws std::runtime_error when the key is empty or too long, or when
// the cipher cannot be had.
QByteArray rc4(const QByteArray& key, const QByteArray& data);

// Traditional DES-based crypt(3): 13 characters, the two salt bytes first. Only the first
// eight key bytes count. Unlike the C library, any salt bytes are accepted: ASCII bytes
// map as OpenSSL's DES routine maps them, bytes above 127 by their low seven bits; the
// result starts with the salt bytes as given. Empty when the salt is shorter than two
// bytes.
QByteArray desCrypt(const QByteArray& key, const QByteArray& salt);

// Overwrites the bytes in place (not optimised away) and leaves the array empty.
void cleanse(QByteArray& bytes);

}  // namespace platform::crypto
