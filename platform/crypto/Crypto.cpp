// The low-level DES routine is deprecated in OpenSSL 3 but it is the one that takes
// any salt byte, so it is used on purpose.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/crypto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace platform::crypto {
namespace {

// RC4 lives in OpenSSL's legacy provider. It is loaded into a library context of our
// own so the process-wide defaults (and TLS) stay as they are.
struct Rc4Source {
  OSSL_LIB_CTX* context = nullptr;
  EVP_CIPHER* cipher = nullptr;

  Rc4Source() {
    context = OSSL_LIB_CTX_new();
    if (!context) return;
    if (!OSSL_PROVIDER_load(context, "legacy") || !OSSL_PROVIDER_load(context, "default")) return;
    cipher = EVP_CIPHER_fetch(context, "RC4", nullptr);
  }
  // Kept for the life of the process: freeing providers during static destruction races
  // with OpenSSL's own clean-up at exit.
};

const EVP_CIPHER* rc4Cipher() {
  static Rc4Source* source = new Rc4Source;
  return source->cipher;
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

QByteArray sha1(const QByteArray& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha1(), nullptr))
    throw std::runtime_error("SHA-1 is not available");
  QByteArray out(reinterpret_cast<const char*>(digest), int(length));
  OPENSSL_cleanse(digest, sizeof digest);
  return out;
}

QByteArray rc4(const QByteArray& key, const QByteArray& data) {
  if (key.isEmpty() || key.size() > 256) throw std::invalid_argument("RC4 key must have 1 to 256 bytes");
  const EVP_CIPHER* cipher = rc4Cipher();
  if (!cipher) throw std::runtime_error("RC4 is not available (OpenSSL legacy provider missing)");
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error("out of memory");
  // The key length must be set before the key: RC4 defaults to 16 bytes.
  if (!EVP_EncryptInit_ex2(ctx.get(), cipher, nullptr, nullptr, nullptr) ||
      !EVP_CIPHER_CTX_set_key_length(ctx.get(), key.size()) ||
      !EVP_EncryptInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nullptr,
                           nullptr))
    throw std::runtime_error("RC4 initialisation failed");
  QByteArray out(data.size(), Qt::Uninitialized);
  int written = 0;
  if (!data.isEmpty() &&
      !EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(data.constData()), data.size()))
    throw std::runtime_error("RC4 failed");
  return out;
}

QByteArray desCrypt(const QByteArray& key, const QByteArray& salt) {
  if (salt.size() < 2) return {};
  // OpenSSL indexes a 128-entry table with the salt byte and refuses the rest; a zero
  // byte stands for "A", as older OpenSSL releases took a missing salt character.
  auto fold = [](char c) { return (c & 0x7F) ? char(c & 0x7F) : 'A'; };
  const char folded[3] = {fold(salt[0]), fold(salt[1]), '\0'};
  char keyText[9] = {};
  for (int i = 0; i < 8 && i < key.size() && key[i] != '\0'; ++i) keyText[i] = key[i];
  char result[14] = {};
  const char* hash = DES_fcrypt(keyText, folded, result);
  OPENSSL_cleanse(keyText, sizeof keyText);
  if (!hash) return {};
  QByteArray out(result, 13);
  out[0] = salt[0];
  out[1] = salt[1];
  return out;
}

void cleanse(QByteArray& bytes) {
  if (!bytes.isEmpty()) {
    bytes.detach();
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
  }
  bytes.clear();
}

}  // namespace platform::crypto
