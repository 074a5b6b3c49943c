#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>

using namespace platform::crypto;

namespace {

TEST(Crypto, Sha1KnownDigests) {
  EXPECT_EQ(sha1("abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1("").toHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Crypto, Rc4KnownVectorsWithShortAndLongKeys) {
  struct {
    QByteArray key, plain, cipherHex;
  } cases[] = {{"Key", "Plaintext", "bbf316e8d940af0ad3"},
               {"Wiki", "pedia", "1021bf0420"},
               {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"}};
  for (const auto& c : cases) {
    EXPECT_EQ(rc4(c.key, c.plain).toHex(), c.cipherHex) << c.key.constData();
    EXPECT_EQ(rc4(c.key, QByteArray::fromHex(c.cipherHex)), c.plain);
  }
  // A 20-byte key (a SHA-1 digest) must be used whole, not cut to the default 16 bytes.
  const QByteArray key20 = sha1("x");
  EXPECT_NE(rc4(key20, "same text"), rc4(key20.left(16), "same text"));
}

TEST(Crypto, Rc4RefusesEmptyKey) { EXPECT_THROW(rc4("", "data"), std::invalid_argument); }

TEST(Crypto, DesCryptMatchesTheSystemLibraryInsideTheSaltAlphabet) {
  // Expected values from the C library's crypt(3).
  EXPECT_EQ(desCrypt("HASLO123", "ab"), "abRY/75brhYak");
  EXPECT_EQ(desCrypt("KOWALSKI", "IK"), "IK4Lor9fSohWo");
  EXPECT_EQ(desCrypt("TEST", "TT"), "TTOdouV60ou8o");
  // Only eight key characters count.
  EXPECT_EQ(desCrypt("ABCDEFGHXYZ", "ZA"), "ZAkLQcfhP82Sg");
  EXPECT_EQ(desCrypt("ABCDEFGH", "ZA"), "ZAkLQcfhP82Sg");
}

TEST(Crypto, DesCryptAcceptsSaltBytesOutsideTheAlphabet) {
  // ':' and '[' act as '3' and 'U' (the classic rule); the C library refuses them.
  EXPECT_EQ(desCrypt("SEKRET:", ":S"), ":SXVpLNz8EpHs");
  EXPECT_EQ(desCrypt("[MAGAZYN", "N["), "N[NPbFMzsBLVM");
  // Bytes below '.' and above 'z' take OpenSSL's own table (values from its DES_fcrypt).
  EXPECT_EQ(desCrypt("!HASLO!", "!!"), "!!EirFyeD7qoU");
  EXPECT_EQ(desCrypt("A{B", "{A"), "{AErZm0f8R5iI");
  EXPECT_EQ(desCrypt("X~", "~X"), "~XYe5yQkgf6uA");
}

TEST(Crypto, DesCryptFoldsHighSaltBytesAndKeepsThemInFront) {
  const QByteArray key = QByteArray::fromHex("a3d3448f");  // "ŁÓDŹ" in Windows-1250
  const QByteArray hash = desCrypt(key, QByteArray::fromHex("8fa3"));
  EXPECT_EQ(hash, QByteArray::fromHex("8fa3") + "1/oyGTr.Z/s");
  EXPECT_TRUE(desCrypt("X", "a").isEmpty());
}

TEST(Crypto, CleanseEmptiesTheArray) {
  QByteArray secret("top secret");
  QByteArray shared = secret;  // an implicit copy must keep its bytes
  cleanse(secret);
  EXPECT_TRUE(secret.isEmpty());
  EXPECT_EQ(shared, "top secret");
}

}  // namespace
