/*
 * Runs one card payment, test or pairing over the terminal's encrypted protocol on the register's
 * side. AES-128-CBC helpers with a zero IV and zero padding wrap each message as ESC plus Base64.
 * RSA-OAEP carries a freshly generated session key to the terminal during pairing, and hexadecimal
 * tokens number the messages. TPrzebiegPaytel drives the exchange through shared state (tokens,
 * keys, silence timers, flags and an XML result document): version agreement (T1–T5), pairing
 * (B1–B4) when no key is stored, then the sale (S1) and its status (S2). Once connecting has
 * begun, every way out goes through zakoncz, which saves the largest token and disconnects.
 */
#include "devices/terminale_platnicze_paytel.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/terminale_platnicze.h"
#include "platform/core/Currency.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <pugixml.hpp>

#include <algorithm>
#include <memory>
#include <optional>

namespace devices {
namespace paytel {
namespace {

// Leading byte of an encrypted frame; anything without it is read as plain text.
constexpr char ESC = 0x1B;

// One deleter with an overload per OpenSSL type, so Wsk<T> frees whatever it holds on every exit,
// including a throw.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  void operator()(BIGNUM* b) const { BN_free(b); }
};
template <class T>
using Wsk = std::unique_ptr<T, CtxFree>;

// Both ways without padding of OpenSSL's own: the terminal expects zeros.
std::optional<QByteArray> aes(const QByteArray& klucz, const QByteArray& dane, bool szyfruj) {
  // Only a 16-byte key (AES-128) and whole blocks are accepted, because padding is switched off
  // below; anything else gives nullopt.
  if (klucz.size() != 16 || dane.size() % 16 != 0) return std::nullopt;
  Wsk<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // Fixed all-zero IV, used in both directions.
  const unsigned char iv[16] = {};
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                reinterpret_cast<const unsigned char*>(klucz.constData()), iv, szyfruj ? 1 : 0) != 1)
    return std::nullopt;
  // Without this OpenSSL would add PKCS#7 padding when encrypting and demand it when decrypting,
  // which zero-padded frames do not carry.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // One spare block of room for what CipherFinal may write; with padding off it writes nothing,
  // and the resize below trims to n + m.
  QByteArray wynik(dane.size() + 16, '\0');
  int n = 0, m = 0;
  auto* out = reinterpret_cast<unsigned char*>(wynik.data());
  if (EVP_CipherUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(dane.constData()),
                       static_cast<int>(dane.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + n, &m) != 1)
    return std::nullopt;
  wynik.resize(n + m);
  return wynik;
}

}  // namespace

// Always adds 1 to 16 zero bytes: 20 bytes get 12 and become 32, and 32 bytes get 16 and become
// 48.
QByteArray dopelnij(const QByteArray& dane) {
  QByteArray d = dane;
  d.append(16 - dane.size() % 16, '\0');
  return d;
}

QByteArray aes_szyfruj(const QByteArray& klucz, const QByteArray& dane) {
  const auto w = aes(klucz, dopelnij(dane), true);
  // The padding guarantees whole blocks, so this throws only on a key that is not 16 bytes or an
  // OpenSSL failure.
  if (!w) throw TBladTerminala(QStringLiteral("Błąd szyfrowania danych."));
  return *w;
}

QByteArray szyfruj_tekst(const QByteArray& klucz, const QByteArray& dane) {
  // The frame is ESC followed by Base64 of the ciphertext, so it stays printable text.
  return QByteArray(1, ESC) + aes_szyfruj(klucz, dane).toBase64();
}

QByteArray deszyfruj_tekst(const QByteArray& klucz, const QByteArray& tekst) {
  // Without the ESC prefix the frame is not encrypted; an empty result tells the caller to keep
  // the raw frame.
  if (!tekst.startsWith(ESC)) return {};
  // Strict decoding: one invalid Base64 character rejects the whole frame.
  const auto b64 = QByteArray::fromBase64Encoding(tekst.mid(1), QByteArray::AbortOnBase64DecodingErrors);
  if (!b64) return {};
  // A ciphertext that is not a whole number of blocks fails here inside aes.
  const auto jawne = aes(klucz, *b64, false);
  if (!jawne) return {};
  QByteArray d = *jawne;
  while (!d.isEmpty() && d.back() == '\0') d.chop(1);
  // Every message sent ends with FS (see wyslij_paytel), so after the trailing zeros are stripped,
  // a plaintext whose last byte is not FS is rejected as not a message.
  if (d.isEmpty() || d.back() != FS) return {};
  return d;
}

QString kcv(const QByteArray& klucz) {
  // Key check value: the terminal can confirm it holds the same key without the key itself being
  // sent.
  const auto w = aes(klucz, QByteArray(16, '\0'), true);
  if (!w) return {};
  return QString::fromLatin1(w->left(3).toHex().toUpper());
}

QByteArray rsa_oaep(const QString& modul_hex, const QString& wykladnik_hex, const QByteArray& dane) {
  BIGNUM* n_ = nullptr;
  BIGNUM* e_ = nullptr;
  const QByteArray nh = modul_hex.trimmed().toLatin1(), eh = wykladnik_hex.trimmed().toLatin1();
  // BN_hex2bn returns how many hex digits it parsed, so comparing with the input length rejects an
  // empty string or any trailing non-hex character.
  const bool ok_n = !nh.isEmpty() && BN_hex2bn(&n_, nh.constData()) == nh.size();
  // Wrapped at once so the modulus is freed even when the exponent fails to parse and the function
  // throws.
  Wsk<BIGNUM> n(n_);
  const bool ok_e = !eh.isEmpty() && BN_hex2bn(&e_, eh.constData()) == eh.size();
  Wsk<BIGNUM> e(e_);
  if (!ok_n || !ok_e) throw TBladTerminala(QStringLiteral("Błąd BN_hex2bn."));
  Wsk<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    throw TBladTerminala(QStringLiteral("Błąd RSA_new."));
  // Modulus and exponent become an OpenSSL parameter set, from which EVP_PKEY_fromdata builds a
  // public-only RSA key.
  Wsk<OSSL_PARAM> par(OSSL_PARAM_BLD_to_param(bld.get()));
  Wsk<EVP_PKEY_CTX> kctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* k_ = nullptr;
  if (!par || !kctx || EVP_PKEY_fromdata_init(kctx.get()) != 1 ||
      EVP_PKEY_fromdata(kctx.get(), &k_, EVP_PKEY_PUBLIC_KEY, par.get()) != 1)
    throw TBladTerminala(QStringLiteral("Błąd RSA_new."));
  Wsk<EVP_PKEY> klucz(k_);
  Wsk<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, klucz.get(), nullptr));
  size_t dl = 0;
  const auto* we = reinterpret_cast<const unsigned char*>(dane.constData());
  // The first EVP_PKEY_encrypt, with no output buffer, only reports the required size (the modulus
  // length); the second one writes.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &dl, we, static_cast<size_t>(dane.size())) != 1)
    throw TBladTerminala(QStringLiteral("Błąd RSA_public_encrypt."));
  QByteArray wynik(static_cast<qsizetype>(dl), '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(wynik.data()), &dl, we,
                       static_cast<size_t>(dane.size())) != 1)
    throw TBladTerminala(QStringLiteral("Błąd RSA_public_encrypt."));
  // Trimmed to the length actually written.
  wynik.resize(static_cast<qsizetype>(dl));
  return wynik;
}

QByteArray nowy_klucz() {
  QByteArray k(16, '\0');
  // A failing generator throws rather than returning an unfilled key.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(k.data()), 16) != 1)
    throw TBladTerminala(QStringLiteral("Błąd generowania klucza."));
  return k;
}

// Example: 5 gives "05" and 9999 gives "270F".
QString token(qint64 wartosc) { return QString::number(wartosc, 16).toUpper().rightJustified(2, QLatin1Char('0')); }

qint64 czytaj_token(const QString& tekst) {
  bool ok = false;
  const qint64 v = tekst.toLongLong(&ok, 16);
  // Unreadable, empty or negative text gives -1, which never equals tx_ or t_tok_, since neither
  // counter goes below zero.
  return ok && !tekst.isEmpty() && v >= 0 ? v : -1;
}

QString tekst_etapu(const QString& kod) {
  // Codes sent in field 2 of an I1 message; looked up by linear search.
  static const std::pair<int, const char*> kEtapy[] = {
      {20, "Oczekiwanie na dane karty płatniczej"},
      {30, "Sprawdzanie zgodności numeru karty"},
      {40, "Oczekiwanie na identyfikator sprzedawcy"},
      {50, "Weryfikacja hasła Szefa"},
      {60, "Oczekiwanie na wprowadzenie kwoty transakcji"},
      {65, "Oczekiwanie na wprowadzenie kwoty cashback"},
      {70, "Oczekiwanie na poprzednią kwotę transakcji"},
      {80, "Oczekiwanie na poprzedni kod autoryzacji"},
      {90, "Oczekiwanie na wprowadzenie kodu PIN"},
      {100, "Łączenie z hostem autoryzacyjnym"},
      {101, "Łączenie z hostem autoryzacyjnym - próba 2"},
      {102, "Łączenie z hostem autoryzacyjnym - próba 3"},
      {110, "Autoryzacja głosowa"},
      {120, "Sprawdzanie podpisu klienta"},
      {130, "Sprawdzanie tożsamości klienta"},
      {140, "Drukowanie potwierdzenia (pozytywna autoryzacja)"},
      {150, "Drukowanie potwierdzenia (odmowa lub błąd)"},
      {155, "Drukowanie kopii potwierdzenia"},
      {180, "Unieważnienie bieżącej transakcji"},
      {190, "Drukowanie potwierdzenia unieważnienia"},
  };
  bool ok = false;
  const int k = kod.toInt(&ok);
  if (!ok) return {};
  for (const auto& [nr, tekst] : kEtapy)
    if (nr == k) return QString::fromUtf8(tekst);
  return {};
}

}  // namespace paytel

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kSekcja = QStringLiteral("TerminalePlatnicze");
// Range a stored token must fall in; a value outside it restarts at the lower bound.
constexpr int kNajmniejszyToken = 9999;
constexpr int kNajwiekszyToken = 16776960;

// Returns an empty field when the message is shorter, so short messages never throw.
QString pole(const QStringList& p, int i) { return i < p.size() ? p.at(i) : QString(); }

// True only for text that reads as the number zero after trimming: "0" and " 00" pass, while ""
// and "x" fail because ok stays false.
bool zero(const QString& s) {
  bool ok = false;
  return s.trimmed().toLongLong(&ok) == 0 && ok;
}

}  // namespace

// One PAYTEL exchange: the register asks the terminal for its data, agrees the protocol
// version, pairs when it has no key for the terminal, sends the payment encrypted and
// follows the terminal until its result. A result that came is stored whatever follows.
class TPrzebiegPaytel {
 public:
  // kwota_ is the caller's amount and gets the amount reported in S2; wyslana_ keeps the amount as
  // called, which marks a test or a pairing run.
  TPrzebiegPaytel(Tterm_plat& t, double& kwota) : t_(t), kwota_(kwota), wyslana_(kwota) {}

  bool wykonaj() {
    // Test and pairing runs are recognised by their special amounts, so only a real payment must
    // be at least one grosz.
    if (kwota_ < 0.005 && !test() && !parowanie()) {
      t_.pokaz_komunikat(QStringLiteral("Nieprawidłowa kwota płatności."));
      return false;
    }
    dokument_ = Tterm_plat::dokument_wyniku(TProtokol::PAYTEL, QString());
    // The token is read from the registry, so numbering continues across exchanges instead of
    // restarting.
    t_tok_ = odczytaj_rej_integer(kKlucz, kSekcja, QStringLiteral("PayTelToken"), kNajmniejszyToken);
    // A missing or out-of-range stored value restarts at the lower bound.
    if (t_tok_ < kNajmniejszyToken || t_tok_ > kNajwiekszyToken) t_tok_ = kNajmniejszyToken;
    std::optional<bool> wczesniej;
    try {
      t_.polacz_terminal();
      // petla returns a value when it has already ended the exchange itself, or nullopt when the
      // outcome should go through the storing path below.
      wczesniej = petla();
    } catch (const std::exception& e) {
      // Once S2 has arrived the exception is swallowed and the received result is stored below.
      if (!status_odebrany_) {
        // A terminal still on the line that never said a thing is silent, not broken.
        const auto* b = dynamic_cast<const TBladTerminala*>(&e);
        const bool cisza = b && b->tekst() == QStringLiteral("Błąd wysyłania.") && !t_.odezwal_sie() &&
                           t_.IdTCPClient->polaczony();
        zakoncz();
        t_.pokaz_komunikat(bez_wyniku(t_.bez_odpowiedzi(cisza ? QStringLiteral("Upłynął czas oczekiwania!")
                                                               : QStringLiteral("Nieoczekiwany błąd."))));
        return false;
      }
    }
    if (wczesniej) return *wczesniej;
    zakoncz();
    // Saved when a status arrived, or when the document already holds a packet such as the
    // recorded S1, so a sale sent without an answer still leaves a record.
    if (status_odebrany_ || dokument_->child("platnosc").first_child()) zapisz();
    if (!sukces_) t_.pokaz_komunikat(bez_wyniku(QStringLiteral("Płatność nieudana!\r\n") + komunikat_));
    return sukces_;
  }

 private:
  bool test() const { return wyslana_ == Tterm_plat::kKwotaTestu; }
  // A failure after the payment went out without its result: the card may be charged.
  QString bez_wyniku(const QString& tekst) { return wyslano_ && !status_odebrany_ ? t_.niepewny_wynik(tekst) : tekst; }
  bool parowanie() const { return wyslana_ == Tterm_plat::kKwotaParowania; }
  // Both counters always advance past the larger of the two, so T-message tokens and transaction
  // tokens never repeat. Example: t_tok_ 9999 and tx_ 0; nowy_tx gives 10000, then nowy_t gives
  // 10001.
  qint64 nowy_t() { return t_tok_ = std::max(tx_, t_tok_) + 1; }
  qint64 nowy_tx() { return tx_ = std::max(tx_, t_tok_) + 1; }

  // Every way out keeps the largest token used and closes the line.
  void zakoncz() {
    zapisz_rej_integer(kKlucz, kSekcja, QStringLiteral("PayTelToken"), static_cast<int>(std::max(tx_, t_tok_)));
    t_.rozlacz_terminal();
  }

  // Ends the exchange with a message; the result is what the caller returns.
  bool koniec(const QString& tekst, bool wynik) {
    zakoncz();
    t_.pokaz_komunikat(tekst);
    return wynik;
  }

  void wyslij_paytel(const QStringList& pola, bool szyfrowane) {
    // Fields are joined by FS with a trailing FS, which deszyfruj_tekst checks on the other side.
    const QByteArray jawne = t_.koduj(pola.join(QChar(FS)) + QChar(FS));
    // Encryption needs both the caller's request and an agreed key, so before pairing even
    // "encrypted" messages go out plain.
    const bool szyfruj = szyfrowane && !klucz_.isEmpty();
    t_.wyslij_ramke(szyfruj ? paytel::szyfruj_tekst(klucz_, jawne) : jawne, 3);
  }

  // The fields of one message (an encrypted one that does not decrypt stays one field
  // starting with ESC); empty when nothing came.
  QStringList odbierz_paytel(double sekundy) {
    const auto r = t_.odbierz_ramke(sekundy);
    if (!r || r->isEmpty()) return {};
    QByteArray b = *r;
    // An ESC frame is decrypted only when a key exists; if decryption fails the raw frame is kept,
    // and petla sees its leading ESC.
    if (b.startsWith('\x1B') && !klucz_.isEmpty()) {
      const QByteArray d = paytel::deszyfruj_tekst(klucz_, b);
      if (!d.isEmpty()) b = d;
    }
    QString tekst = t_.dekoduj(b);
    // The trailing FS is dropped so that split yields no empty last field.
    if (tekst.endsWith(QChar(FS))) tekst.chop(1);
    return tekst.split(QChar(FS));
  }

  // nullopt: the exchange goes on to its result (the document decides what is stored).
  std::optional<bool> petla() {
    for (;;) {
      // Each wait is capped at 20 s and at the silence still allowed. limit_ starts at 1, so the
      // first wait is 1 s; with limit_ 65 and cisza_ 50 it is 15 s.
      const double s = std::min(limit_ - cisza_, 20.0);
      QStringList p = odbierz_paytel(s);
      if (!p.isEmpty()) {
        cisza_ = 0;
      } else {
        cisza_ += s;
        // Past the operation's bound (or on a stop) nothing new is asked.
        if ((cisza_ < limit_ || tx_ == 0) && !t_.po_czasie()) {
          wyslij_paytel({paytel::token(nowy_t()), QStringLiteral("T1")}, false);
          p = odbierz_paytel(5);
          limit_ = std::max(limit_, 15.0);
        }
      }
      // Still nothing: the exchange ends as a timeout, marked uncertain if the sale was already
      // sent.
      if (p.isEmpty()) return koniec(bez_wyniku(t_.bez_odpowiedzi(QStringLiteral("Upłynął czas oczekiwania!"))), false);
      // An encrypted frame that did not decrypt is ignored while no key exists; with a key it ends
      // the exchange through the storing path, carrying a decryption error.
      if (p.at(0).startsWith(QChar(0x1B))) {
        if (klucz_.isEmpty()) continue;
        komunikat_ = QStringLiteral("Błąd deszyfrowania danych.");
        return std::nullopt;
      }
      // A usable message needs at least a token and a code.
      if (p.size() < 2) continue;
      // Dalej keeps looping, Wynik becomes nullopt (store the result), and Tak or Nie become the
      // returned true or false.
      if (const auto r = reaguj(p); r != Dalej) return r == Wynik ? std::nullopt : std::optional<bool>(r == Tak);
    }
  }

  enum Reakcja { Dalej, Wynik, Tak, Nie };

  Reakcja reaguj(const QStringList& p) {
    const QString kod = p.at(1);
    const qint64 tok = paytel::czytaj_token(p.at(0));
    const QString echo = p.at(0);
    // Replies count only when their token echoes the current tx_, or t_tok_ for T2 and T4. Stale
    // ones fall through to odpowiedz, which ignores these codes.
    if (kod == QLatin1String("B2") && tok == tx_) return b2(p);
    if (kod == QLatin1String("B4") && tok == tx_) return b4(p);
    if (kod == QLatin1String("D5") && tok == tx_) {
      // D5 answers the D4 sent by a test run that holds a key, so the key works and the test ends
      // successfully.
      if (test()) return koniec(QStringLiteral("Połączenie poprawne."), true) ? Tak : Nie;
      return Dalej;
    }
    if (kod == QLatin1String("I1") && tok == tx_) {
      // A progress message allows 65 s of silence from then on.
      limit_ = 65;
      // Text in field 3 is preferred; otherwise the stage code in field 2 is looked up.
      t_.ustaw_status(p.size() > 3 ? p.at(3) : paytel::tekst_etapu(pole(p, 2)));
      return Dalej;
    }
    if (kod == QLatin1String("S2") && tok == tx_) return s2(p);
    // T2 counts only before any transaction token exists, so a late T2 cannot restart the
    // negotiation.
    if (kod == QLatin1String("T2") && tok == t_tok_ && tx_ == 0) return t2(p);
    if (kod == QLatin1String("T4") && tok == t_tok_) return t4(p);
    if (kod == QLatin1String("T5")) {
      wersja_ = pole(p, 2).toInt();
      if (wersja_ != 160 && wersja_ != 170) return zla_wersja(QStringLiteral("Nieobsługiwana wersja protokołu: "), pole(p, 2));
      return Dalej;
    }
    // Any other code may be a request from the terminal.
    odpowiedz(kod, echo);
    return Dalej;
  }

  // The terminal's own requests get their fixed answers; other codes are ignored.
  void odpowiedz(const QString& kod, const QString& echo) {
    const QString z = QStringLiteral("0"), d = QStringLiteral("999");
    static const QStringList kD0z999 = {"D2", "D3", "D6", "D9", "DA"};
    static const QStringList kK0 = {"K1", "K3", "K4", "K5", "K6", "K7"};
    if (kod == QLatin1String("T1")) {
      // The terminal's T1 is answered with a T2 carrying the current version and the station id.
      wyslij_paytel({echo, "T2", QString::number(wersja_), "brimal", "brimal.erp", id_stacji}, false);
    } else if (kod == QLatin1String("T3")) {
      // Lists both supported versions, each followed by US.
      wyslij_paytel({echo, "T4", QStringLiteral("160") + QChar(US) + "170" + QChar(US)}, false);
    } else if (kod == QLatin1String("D1")) {
      wyslij_paytel({echo, "D0", z, z, z}, true);
    } else if (kD0z999.contains(kod)) {
      wyslij_paytel({echo, "D0", d, z, z}, true);
    } else if (kod == QLatin1String("D4")) {
      // The D5 reply has a fixed layout: 16 zero fields, one field of nine US characters, then 5
      // zero fields.
      QStringList p{echo, "D5"};
      for (int i = 0; i < 16; ++i) p << z;
      p << QString(9, QChar(US));
      for (int i = 0; i < 5; ++i) p << z;
      wyslij_paytel(p, true);
    } else if (kod == QLatin1String("D7")) {
      wyslij_paytel({echo, "D8", "6", z, z}, true);
    } else if (kK0.contains(kod)) {
      wyslij_paytel({echo, "K0", d}, true);
    }
  }

  // Returning Wynik ends the exchange through the storing path, with the text kept as the failure
  // message.
  Reakcja zla_wersja(const QString& tekst, const QString& pole_) {
    komunikat_ = tekst + pole_;
    return Wynik;
  }

  Reakcja t2(const QStringList& p) {
    // A pairing run skips the stored key, which forces B1 pairing. Otherwise the terminal id in
    // field 5 names the registry entry holding its key.
    if (p.size() > 5 && !parowanie()) {
      id_terminala_ = p.at(5);
      klucz_ = QByteArray::fromHex(
          odczytaj_rej_string(kKlucz, kSekcja, QStringLiteral("PayTel_") + id_terminala_, QString()).toLatin1());
      // Anything other than 32 hex digits (16 bytes) counts as no key, so the run pairs.
      if (klucz_.size() != 16) klucz_.clear();
    }
    bool ok = false;
    wersja_ = pole(p, 2).toInt(&ok);
    // An unreadable version becomes -1 and fails the check below.
    if (!ok) wersja_ = -1;
    // A version newer than 170 makes the register ask for the list of versions with T3; the reply
    // T4 is handled by t4.
    if (wersja_ > 170) {
      wyslij_paytel({paytel::token(nowy_t()), QStringLiteral("T3")}, false);
      return Dalej;
    }
    if (wersja_ != 160 && wersja_ != 170) return zla_wersja(QStringLiteral("Nieobsługiwana wersja protokołu: "), pole(p, 2));
    return po_wersji();
  }

  Reakcja t4(const QStringList& p) {
    const QString lista = pole(p, 2);
    // 170 is preferred over 160; each list entry ends with US.
    if (lista.contains(QStringLiteral("170") + QChar(US)))
      wersja_ = 170;
    else if (lista.contains(QStringLiteral("160") + QChar(US)))
      wersja_ = 160;
    else {
      // Neither version offered: T5 goes back with an empty version and the exchange ends.
      wyslij_paytel({p.at(0), QStringLiteral("T5"), QString()}, false);
      return zla_wersja(QStringLiteral("Nieobsługiwane wersje protokołu: "), lista);
    }
    wyslij_paytel({p.at(0), QStringLiteral("T5"), QString::number(wersja_)}, false);
    return po_wersji();
  }

  Reakcja po_wersji() {
    // A test without a key has nothing more to check. With a key, an encrypted D4 proves it, and
    // the D5 reply ends the test.
    if (test()) {
      if (klucz_.isEmpty()) return koniec(QStringLiteral("Połączenie poprawne."), true) ? Tak : Nie;
      wyslij_paytel({paytel::token(nowy_tx()), QStringLiteral("D4")}, true);
      return Dalej;
    }
    rozpocznij_sprzedaz_paytel(nowy_tx(), wersja_);
    return Dalej;
  }

  void rozpocznij_sprzedaz_paytel(qint64 tx, int wersja) {
    // Without a key the register asks to pair (B1); the sale is sent only after B4 confirms the
    // new key.
    if (klucz_.isEmpty()) {
      wyslij_paytel({paytel::token(tx), "B1", QString::number(wersja), "brimal", "brimal.erp", id_stacji}, false);
      return;
    }
    // The amount travels in grosze.
    const QStringList s1{paytel::token(tx), "S1", "S", id_stacji.left(20),
                         QString(t_.typ_plat) + QString::number(t_.id_plat),
                         QString::number(Tterm_plat::grosze(kwota_)), "0", "0", "PLN", "0", "0"};
    // S1 is recorded before it is sent, with its zero fields omitted. wyslano_ makes any later
    // failure without a status read as an uncertain result.
    zapisz_pakiet(s1, true);
    wyslano_ = true;
    wyslij_paytel(s1, true);
  }

  Reakcja b2(const QStringList& p) {
    // A non-zero field 6 is a pairing error, shown with its code.
    if (!zero(pole(p, 6))) return koniec(QStringLiteral("Błąd parowania: ") + pole(p, 6), false) ? Tak : Nie;
    const QByteArray nowy = paytel::nowy_klucz();
    // Fields 7 and 8 carry the terminal's RSA modulus and exponent in hex; the new key travels
    // encrypted under them.
    const QByteArray zaszyfrowany = paytel::rsa_oaep(pole(p, 7), pole(p, 8), nowy);
    // The new key is used only once the terminal has taken it.
    nowy_klucz_ = nowy;
    // B3 goes plain, since no key is agreed yet; it carries the encrypted key in hex and its check
    // value.
    wyslij_paytel({paytel::token(nowy_tx()), "B3", QString::fromLatin1(zaszyfrowany.toHex().toUpper()), paytel::kcv(nowy)},
           false);
    id_terminala_ = pole(p, 5);
    return Dalej;
  }

  Reakcja b4(const QStringList& p) {
    if (!zero(pole(p, 2))) return koniec(QStringLiteral("Błąd parowania: ") + pole(p, 2), false) ? Tak : Nie;
    // The key is adopted and written to the registry only after B4 reports zero. A pairing run
    // then ends, and a sale run proceeds to S1.
    klucz_ = nowy_klucz_;
    zapisz_rej_string(kKlucz, kSekcja, QStringLiteral("PayTel_") + id_terminala_,
                      QString::fromLatin1(klucz_.toHex().toUpper()));
    if (parowanie()) return koniec(QStringLiteral("Parowanie poprawne."), true) ? Tak : Nie;
    rozpocznij_sprzedaz_paytel(nowy_tx(), wersja_);
    return Dalej;
  }

  Reakcja s2(const QStringList& p) {
    status_ = pole(p, 2);
    status_odebrany_ = true;
    // Success means field 2 reads as zero.
    sukces_ = zero(status_);
    dokument_->child("platnosc").attribute("Status").set_value(status_.toUtf8().constData());
    zapisz_pakiet(p, false);
    // On success, field 7 (grosze) replaces the amount: "1250" gives 12.50.
    if (sukces_ && p.size() > 7) {
      bool ok = false;
      const qint64 g = p.at(7).toLongLong(&ok);
      if (ok) kwota_ = static_cast<double>(g) / 100.0;
    }
    if (p.size() > 10) komunikat_ = p.at(10);
    Tterm_plat::odrzuc_kwote_niedodatnia(sukces_, kwota_, komunikat_);
    return Wynik;
  }

  // One "pakiet" with a "pole" per field kept, numbered by its place in the message.
  void zapisz_pakiet(const QStringList& p, bool bez_zer) {
    // A packet without its type field is not recorded.
    if (p.size() < 2) return;
    pugi::xml_node pk = dokument_->child("platnosc").append_child("pakiet");
    pk.append_attribute("Typ").set_value(p.at(1).toUtf8().constData());
    for (int i = 0; i < p.size(); ++i) {
      // Empty fields are always skipped, and "0" only when bez_zer is set; Nr keeps the original
      // index, so gaps show what was dropped.
      if (p.at(i).isEmpty() || (bez_zer && p.at(i) == QLatin1String("0"))) continue;
      pugi::xml_node e = pk.append_child("pole");
      e.append_attribute("Nr").set_value(i);
      e.text().set(p.at(i).toUtf8().constData());
    }
  }

  // The row goes in before anything is shown; a payment taken whose row cannot be
  // written is told to the operator.
  void zapisz() {
    dokument_->child("platnosc").attribute("Protokol").set_value("PAYTEL");
    t_.zapisz_potwierdzenie_przebiegu(sukces_, dokument_.get(), kwota_);
  }

  Tterm_plat& t_;
  double& kwota_;
  const double wyslana_;
  // Result document; its "platnosc" node collects the attributes and packets that zapisz stores.
  std::unique_ptr<pugi::xml_document> dokument_;
  // Token of the register's T-messages; tx_ numbers transaction messages and stays 0 until the
  // first one.
  qint64 t_tok_ = kNajmniejszyToken;
  qint64 tx_ = 0;
  int wersja_ = 170;
  // klucz_ empty means messages go plain; nowy_klucz_ holds the key offered in B3 until B4 accepts
  // it.
  QByteArray klucz_, nowy_klucz_;
  QString id_terminala_;
  // limit_ is the silence in seconds allowed before giving up; cisza_ is the silence accumulated
  // since the last message.
  double limit_ = 1, cisza_ = 0;
  bool status_odebrany_ = false;
  bool wyslano_ = false;
  bool sukces_ = false;
  QString status_, komunikat_;
};

// Each call runs a fresh exchange object, so no state carries over except the registry values.
bool Tterm_plat::realizuj_platnosc_paytel(double& kwota) { return TPrzebiegPaytel(*this, kwota).wykonaj(); }

}  // namespace devices
