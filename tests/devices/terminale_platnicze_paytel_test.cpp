/*
 * Drives the register's card-terminal code for one terminal protocol against the PaytelTerminal
 * simulator and checks what the register sent, what the operator was told and what was stored. The
 * first part pins the crypto and token helpers to known answers from the openssl command line:
 * AES-128-CBC with a zero IV over zero padding, the key check value, RSA-OAEP and hex tokens. The
 * Paytel fixture builds on NaTerminalu. Calling sparowany first makes the register start out
 * paired; without it the register pairs before paying. Parameterised suites then sweep the
 * outcomes at each stage, the stored token and the silence limits.
 */
#include "devices/terminale_platnicze_paytel.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/terminale_platnicze.h"
#include "platform/core/Clock.h"
#include "platform/ui/Questions.h"
#include "tests/devices/NaTerminalu.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/sim/PaytelTerminal.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

using devices::TBladTerminala;
using devices::Tterm_plat;
using platform::ui::ScopedSeam;
using platform::ui::ScriptedQuestions;
using sim::PaytelTerminal;

namespace {

constexpr double kScale = 0.02;
// Registry key and section under which the pairing key (value "PayTel_PT000123") and the last
// token used ("PayTelToken") are kept.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kSekcja = QStringLiteral("TerminalePlatnicze");
const char kUs = 0x1F;

// ---- known answers from the openssl command line

class OpensslCli : public ::testing::Test {
 protected:
  // Runs the openssl command line with input on stdin and returns its stdout. Closing the write
  // channel gives openssl end of input, and without that commands reading stdin would never
  // finish. A non-zero exit fails the test and prints openssl's stderr.
  QByteArray openssl(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    EXPECT_TRUE(p.waitForStarted());
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
  }
  // Path inside the temporary directory, which is removed along with the fixture.
  QString plik(const QString& nazwa) { return dir.filePath(nazwa); }
  QTemporaryDir dir;
};

// A 16-byte AES-128 key shared by the cipher tests and by sparowany.
const QByteArray kKluczTestowy = QByteArray::fromHex("2B7E151628AED2A6ABF7158809CF4F3C");

// The lengths 15, 16, 17 and 33 sit on both sides of the 16-byte block boundary, so padding is
// checked for a short block, a full block and a block plus one.
TEST_F(OpensslCli, AesIsCbcWithAZeroIvOverZeroPadding) {
  for (int dlugosc : {15, 16, 17, 33}) {
    // The sample is repeated twice so that it reaches 33 bytes before being cut to length.
    const QByteArray dane = QByteArray("0A1C2710\x1CS1\x1CS\x1Cstanowisko\x1C" "P812\x1C" "4625\x1C").repeated(2).left(dlugosc);
    QByteArray dopelnione = dane;
    // Zero bytes up to the next whole block, and at least one of them: 15 gets 1, 16 gets 16 (a
    // whole extra block), 17 gets 15 and 33 gets 15. openssl runs with -nopad, so it encrypts
    // exactly this.
    dopelnione.append((dlugosc / 16 + 1) * 16 - dlugosc, '\0');
    // The IV is 32 hex zeros, meaning 16 zero bytes.
    const QByteArray oczekiwane = openssl({"enc", "-aes-128-cbc", "-nopad", "-K", QString::fromLatin1(kKluczTestowy.toHex()),
                                           "-iv", QString(32, '0')},
                                          dopelnione);
    SCOPED_TRACE(dlugosc);
    EXPECT_EQ(oczekiwane.size(), (dlugosc / 16 + 1) * 16);
    EXPECT_EQ(devices::paytel::aes_szyfruj(kKluczTestowy, dane).toHex(), oczekiwane.toHex());
    // The text form is an ESC byte (0x1B) followed by the ciphertext in base64 on a single line,
    // which is what "base64 -A" writes. trimmed drops openssl's final newline.
    const QByteArray tekst = devices::paytel::szyfruj_tekst(kKluczTestowy, dane);
    EXPECT_EQ(tekst.left(1), QByteArray("\x1B"));
    EXPECT_EQ(tekst.mid(1), openssl({"base64", "-A"}, oczekiwane).trimmed());
  }
}

// The check value is the upper-case hex of the first 3 bytes of one zero block encrypted under the
// key, so it is always 6 characters long.
TEST_F(OpensslCli, KeyCheckValueIsTheStartOfTheEncryptedZeroBlock) {
  for (const QByteArray& klucz : {kKluczTestowy, QByteArray(16, '\0'), QByteArray::fromHex("FFEEDDCCBBAA99887766554433221100")}) {
    const QByteArray blok = openssl({"enc", "-aes-128-cbc", "-nopad", "-K", QString::fromLatin1(klucz.toHex()), "-iv",
                                     QString(32, '0')},
                                    QByteArray(16, '\0'));
    EXPECT_EQ(devices::paytel::kcv(klucz), QString::fromLatin1(blok.left(3).toHex().toUpper()));
  }
  EXPECT_EQ(devices::paytel::kcv(QByteArray(16, '\0')), "66E94B");
}

// Generates a 2048-bit RSA key and takes its modulus from the text after "Modulus=" (8
// characters). A fresh key encrypted with exponent 010001 must give 256 bytes (2048 bits), and
// openssl must decrypt it with OAEP padding back to that same key.
TEST_F(OpensslCli, RsaOaepIsReadByThePrivateKey) {
  openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", plik("k.pem")});
  QString modul = QString::fromLatin1(openssl({"rsa", "-in", plik("k.pem"), "-noout", "-modulus"}).trimmed());
  ASSERT_TRUE(modul.startsWith("Modulus="));
  modul = modul.mid(8);
  const QByteArray klucz = devices::paytel::nowy_klucz();
  const QByteArray szyfr = devices::paytel::rsa_oaep(modul, "010001", klucz);
  EXPECT_EQ(szyfr.size(), 256);
  QFile f(plik("c.bin"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(szyfr);
  f.close();
  EXPECT_EQ(openssl({"pkeyutl", "-decrypt", "-inkey", plik("k.pem"), "-pkeyopt", "rsa_padding_mode:oaep", "-in",
                     plik("c.bin")})
                .toHex(),
            klucz.toHex());
}

// A non-hex modulus, an empty exponent and an empty modulus must each throw TBladTerminala with
// the BN_hex2bn message. ADD_FAILURE marks any case that returns without throwing.
TEST(PaytelSzyfr, RsaRefusesAKeyThatIsNotHexadecimal) {
  for (const auto& [n, e] : {std::pair{"XYZ", "010001"}, std::pair{"C0FFEE", ""}, std::pair{"", "03"}}) {
    try {
      devices::paytel::rsa_oaep(n, e, QByteArray(16, 'k'));
      ADD_FAILURE() << n << " " << e;
    } catch (const TBladTerminala& b) {
      EXPECT_EQ(b.tekst(), "Błąd BN_hex2bn.");
    }
  }
}

// A round trip returns the message only when the plaintext ends with the 0x1C separator. A missing
// final 0x1C, a different key or text that is not base64 each give an empty result.
TEST(PaytelSzyfr, DecryptionAcceptsOnlyAMessageEndingInFs) {
  const QByteArray k = kKluczTestowy;
  // The size of 10 is given explicitly, since the literal is the 10 bytes "2711", 0x1C, "S2",
  // 0x1C, "0", 0x1C.
  const QByteArray wiadomosc("2711\x1CS2\x1C" "0\x1C", 10);
  EXPECT_EQ(devices::paytel::deszyfruj_tekst(k, devices::paytel::szyfruj_tekst(k, wiadomosc)), wiadomosc);
  EXPECT_TRUE(devices::paytel::deszyfruj_tekst(k, devices::paytel::szyfruj_tekst(k, "2711\x1CS2\x1C" "0")).isEmpty());
  EXPECT_TRUE(devices::paytel::deszyfruj_tekst(QByteArray(16, '\x01'), devices::paytel::szyfruj_tekst(k, wiadomosc)).isEmpty());
  EXPECT_TRUE(devices::paytel::deszyfruj_tekst(k, "\x1B!!not base64!!").isEmpty());
  // Two keys never repeat.
  EXPECT_NE(devices::paytel::nowy_klucz(), devices::paytel::nowy_klucz());
}

// Tokens are upper-case hex with at least two digits: 5 gives "05", 10000 gives "2710" and
// 16776961 gives "FFFF01". Reading back takes lower case too ("2a" gives 42) and returns -1 for
// text that is not hex or is empty.
TEST(PaytelToken, HexadecimalWithAtLeastTwoDigits) {
  EXPECT_EQ(devices::paytel::token(5), "05");
  EXPECT_EQ(devices::paytel::token(10000), "2710");
  EXPECT_EQ(devices::paytel::token(16776961), "FFFF01");
  EXPECT_EQ(devices::paytel::czytaj_token("2a"), 42);
  EXPECT_EQ(devices::paytel::czytaj_token("zz"), -1);
  EXPECT_EQ(devices::paytel::czytaj_token(""), -1);
}

// ---- conversations with the terminal

class Paytel : public NaTerminalu<PaytelTerminal> {
 protected:
  // Every conversation here goes to the simulated terminal through NaTerminalu, with the protocol
  // name "PAYTEL".
  Paytel() : NaTerminalu(kScale, "PAYTEL") {}

  // Gives the simulator the test key and stores the same key as upper-case hex in the registry, so
  // the register finds itself paired and skips B1 and B3.
  void sparowany() {
    terminal.setKey(kKluczTestowy);
    zapisz_rej_string(kKlucz, kSekcja, "PayTel_PT000123", QString::fromLatin1(kKluczTestowy.toHex().toUpper()));
  }

  // The amount is passed by reference because the register can replace it with the authorised
  // amount. Waiting for the terminal to see the connection close makes sure heard() and codes()
  // hold the whole conversation before the test checks them.
  bool zaplac_kwote(double& kwota) {
    const bool ok = term->realizuj_platnosc(kwota);
    EXPECT_TRUE(terminal.waitClosed());
    return ok;
  }
  bool zaplac(double kwota = 46.25) { return zaplac_kwote(kwota); }

  // Returns the first frame the terminal heard whose field 1 is the given code (field 0 is the
  // token), or an empty list when there is none.
  QStringList odebrane(const QString& kod) {
    for (const QStringList& f : terminal.heard())
      if (f.value(1) == kod) return f;
    return {};
  }
};

// Stages "90" and "100" are only progress reports: the payment must end with no question to the
// operator and with only T1 and S1 sent.
TEST_F(Paytel, PairedTerminalPaysAtOnceAndTheResultIsStored) {
  sparowany();
  PaytelTerminal::Behaviour b;
  b.stages = {"90", "100"};
  terminal.setBehaviour(b);
  EXPECT_TRUE(zaplac());
  EXPECT_TRUE(questions.texts().isEmpty()) << questions.texts().join('|').toStdString();
  EXPECT_EQ(terminal.codes(), (QStringList{"T1", "S1"}));
  // The amount 46.25 is sent as "4625", in grosze with no separator.
  EXPECT_EQ(odebrane("S1"), (QStringList{"2711", "S1", "S", "aa-bb-cc-dd-ee-ff", "P812", "4625", "0", "0", "PLN", "0", "0"}));
  EXPECT_EQ(wiersze(), QStringList{"T 46.25 812 4"});
  // The stored document holds both the S1 that was sent and the S2 that came back, each with the
  // numbered fields shown here.
  EXPECT_EQ(dokument(),
            "<platnosc Protokol=\"PAYTEL\" Status=\"0\"><pakiet Typ=\"S1\"><pole Nr=\"0\">2711</pole>"
            "<pole Nr=\"1\">S1</pole><pole Nr=\"2\">S</pole><pole Nr=\"3\">aa-bb-cc-dd-ee-ff</pole>"
            "<pole Nr=\"4\">P812</pole><pole Nr=\"5\">4625</pole><pole Nr=\"8\">PLN</pole></pakiet>"
            "<pakiet Typ=\"S2\"><pole Nr=\"0\">2711</pole><pole Nr=\"1\">S2</pole><pole Nr=\"2\">0</pole>"
            "<pole Nr=\"3\">123456</pole><pole Nr=\"5\">4111********1111</pole><pole Nr=\"6\">VISA</pole>"
            "<pole Nr=\"7\">4625</pole><pole Nr=\"8\">PLN</pole></pakiet></platnosc>");
  EXPECT_TRUE(ui.statusHistory.contains("Oczekiwanie na wprowadzenie kodu PIN"));
  EXPECT_TRUE(ui.statusHistory.contains("Łączenie z hostem autoryzacyjnym"));
  // T1 took 2710 (9999 + 1), S1 2711: the largest is kept.
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, kSekcja, "PayTelToken", 0), 0x2711);
}

// Without a stored key the same call runs T1, the pairing pair B1 and B3, and then S1. The key the
// terminal accepted is the one saved in the registry, as upper-case hex.
TEST_F(Paytel, UnpairedTerminalIsPairedAndPaidInTheSameCall) {
  EXPECT_TRUE(zaplac());
  EXPECT_EQ(terminal.codes(), (QStringList{"T1", "B1", "B3", "S1"}));
  EXPECT_TRUE(terminal.keyCheckMatched());
  ASSERT_EQ(terminal.key().size(), 16);
  EXPECT_EQ(odczytaj_rej_string(kKlucz, kSekcja, "PayTel_PT000123", ""), QString::fromLatin1(terminal.key().toHex().toUpper()));
  // B3 carries the RSA-encrypted key as hex: 256 bytes of ciphertext give 512 characters.
  EXPECT_EQ(odebrane("B3").value(2).size(), 512);
  EXPECT_EQ(wiersze(), QStringList{"T 46.25 812 4"});
}

// Pairing on its own stops after B3, tells the operator it succeeded, and stores no payment row.
TEST_F(Paytel, PairingAloneEndsWhenTheKeyIsTaken) {
  EXPECT_TRUE(term->paruj());
  EXPECT_TRUE(terminal.waitClosed());
  EXPECT_EQ(questions.texts(), QStringList{"Parowanie poprawne."});
  EXPECT_EQ(terminal.codes(), (QStringList{"T1", "B1", "B3"}));
  EXPECT_FALSE(odczytaj_rej_string(kKlucz, kSekcja, "PayTel_PT000123", "").isEmpty());
  EXPECT_TRUE(wiersze().isEmpty());
}

// Without a key the test sends only T1. Once paired, it also sends D4, which checks the encrypted
// link.
TEST_F(Paytel, ConnectionTestChecksTheEncryptedLinkOnlyWithAKey) {
  EXPECT_TRUE(term->test());
  EXPECT_TRUE(terminal.waitClosed());
  EXPECT_EQ(terminal.codes(), QStringList{"T1"});
  sparowany();
  EXPECT_TRUE(term->test());
  EXPECT_TRUE(terminal.waitClosed());
  EXPECT_EQ(terminal.codes(), (QStringList{"T1", "T1", "D4"}));
  EXPECT_EQ(questions.texts(), (QStringList{"Połączenie poprawne.", "Połączenie poprawne."}));
  EXPECT_TRUE(wiersze().isEmpty());
}

// ---- outcomes at every stage

struct Przebieg {
  const char* nazwa;
  bool klucz;
  std::function<void(PaytelTerminal::Behaviour&)> zachowanie;
  bool wynik;
  QStringList komunikaty;
  QStringList wiersze;
};
void PrintTo(const Przebieg& p, std::ostream* os) { *os << p.nazwa; }

// Mixes the Paytel fixture with a parameter, so each Przebieg runs as its own test on a fresh
// terminal.
class PaytelPrzebieg : public Paytel, public ::testing::WithParamInterface<Przebieg> {};

TEST_P(PaytelPrzebieg, OutcomeMessageAndStoredConfirmation) {
  if (GetParam().klucz) sparowany();
  PaytelTerminal::Behaviour b;
  GetParam().zachowanie(b);
  terminal.setBehaviour(b);
  EXPECT_EQ(zaplac(), GetParam().wynik);
  EXPECT_EQ(questions.texts(), GetParam().komunikaty);
  EXPECT_EQ(wiersze(), GetParam().wiersze);
}

// The prefix that every failed-payment message starts with.
const QString kNieudana = QStringLiteral("Płatność nieudana!\r\n");
// Added once the payment went out and its result did not come back readable.
const QString kMoglaObciazyc =
    QStringLiteral("\r\nUwaga: karta mogła zostać obciążona. Przed ponowną próbą sprawdź wydruk terminala.");

// The kMoglaObciazyc warning appears only in cases where S1 had already gone out. A "N" row is
// stored only when a result actually came back (declined, garbled or a non-positive amount). Cases
// that fail before S1, such as a refused pairing or silence after T1, B1 or B3, store nothing.
// Corrupted frames and a result that arrives before the ACK still succeed.
INSTANTIATE_TEST_SUITE_P(
    Etapy, PaytelPrzebieg,
    ::testing::Values(
        Przebieg{"Declined", true, [](auto& b) { b.status = "51"; b.resultText = "Brak środków"; }, false,
                 {kNieudana + "Brak środków"}, {"N 46.25 812 4"}},
        Przebieg{"PairingRefused", false, [](auto& b) { b.pairStatus = "7"; }, false, {"Błąd parowania: 7"}, {}},
        Przebieg{"KeyRefused", false, [](auto& b) { b.keyStatus = "3"; }, false, {"Błąd parowania: 3"}, {}},
        Przebieg{"UnsupportedVersion", true, [](auto& b) { b.version = "150"; }, false,
                 {kNieudana + "Nieobsługiwana wersja protokołu: 150"}, {}},
        Przebieg{"NoCommonVersion", true, [](auto& b) { b.version = "180"; b.versions = "150\x1f" "180\x1f"; }, false,
                 {kNieudana + "Nieobsługiwane wersje protokołu: 150\x1f" "180\x1f"}, {}},
        Przebieg{"ResultThatDoesNotDecrypt", true, [](auto& b) { b.garbledResult = true; }, false,
                 {kNieudana + "Błąd deszyfrowania danych." + kMoglaObciazyc}, {"N 46.25 812 4"}},
        Przebieg{"PaymentNeverAcknowledged", true, [](auto& b) { b.noAckFor = "S1"; }, false,
                 {"Nieoczekiwany błąd." + kMoglaObciazyc}, {}},
        // An approval for nothing or less is no payment: stored as refused, as given.
        Przebieg{"NegativeAuthorisedAmount", true, [](auto& b) { b.authorised = "-2000"; }, false,
                 {kNieudana + "Terminal zwrócił kwotę autoryzacji -20,00 zł. To nie jest płatność - nic nie zostało "
                              "zaliczone."},
                 {"N -20.00 812 4"}},
        Przebieg{"ZeroAuthorisedAmount", true, [](auto& b) { b.authorised = "0"; }, false,
                 {kNieudana + "Terminal zwrócił kwotę autoryzacji 0,00 zł. To nie jest płatność - nic nie zostało "
                              "zaliczone."},
                 {"N 0.00 812 4"}},
        Przebieg{"SilentFromTheStart", true, [](auto& b) { b.muteAfter = "T1"; }, false, {"Upłynął czas oczekiwania!"},
                 {}},
        // Not even an acknowledgement: silence too, not an unexpected error.
        Przebieg{"NeverSaysAThing", true, [](auto& b) { b.muteAfter = "T1"; b.noAckFor = "T1"; }, false,
                 {"Upłynął czas oczekiwania!"}, {}},
        Przebieg{"SilentAfterAskingToPair", false, [](auto& b) { b.muteAfter = "B1"; }, false,
                 {"Upłynął czas oczekiwania!"}, {}},
        Przebieg{"SilentAfterTheKey", false, [](auto& b) { b.muteAfter = "B3"; }, false, {"Upłynął czas oczekiwania!"},
                 {}},
        Przebieg{"SilentAfterThePayment", true, [](auto& b) { b.muteAfter = "S1"; }, false,
                 {"Upłynął czas oczekiwania!" + kMoglaObciazyc}, {}},
        Przebieg{"DamagedFramesAreRefusedAndSentAgain", true, [](auto& b) { b.corruptNth = 1; }, true, {},
                 {"T 46.25 812 4"}},
        Przebieg{"DamagedResultIsSentAgain", true, [](auto& b) { b.corruptNth = 2; b.stages = {"20"}; }, true, {},
                 {"T 46.25 812 4"}},
        // The result sent while the register still waits for the ACK of its answer.
        Przebieg{"ResultBeforeTheAcknowledgement", true, [](auto& b) { b.requests = {"D1"}; b.resultBeforeAck = true; },
                 true, {}, {"T 46.25 812 4"}}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// corruptNth = 1 damages one frame, and the payment still succeeds after exactly one frame is sent
// again.
TEST_F(Paytel, DamagedFrameGetsANak) {
  sparowany();
  PaytelTerminal::Behaviour b;
  b.corruptNth = 1;
  terminal.setBehaviour(b);
  EXPECT_TRUE(zaplac());
  EXPECT_EQ(terminal.resent(), 1);
}

// When the terminal refuses S1 once with a NAK, the register sends the same S1 again and the
// payment goes through.
TEST_F(Paytel, PaymentRefusedByTheTerminalIsSentAgain) {
  sparowany();
  PaytelTerminal::Behaviour b;
  b.nakOnce = "S1";
  terminal.setBehaviour(b);
  EXPECT_TRUE(zaplac());
  EXPECT_EQ(terminal.codes(), (QStringList{"T1", "S1", "S1"}));
  EXPECT_EQ(wiersze(), QStringList{"T 46.25 812 4"});
}

// The authorised "1230" grosze is 12.30, and it replaces the 46.25 both in the caller's variable
// and in the stored row.
TEST_F(Paytel, AuthorisedAmountReplacesTheOneSent) {
  sparowany();
  PaytelTerminal::Behaviour b;
  b.authorised = "1230";
  terminal.setBehaviour(b);
  double kwota = 46.25;
  EXPECT_TRUE(zaplac_kwote(kwota));
  EXPECT_DOUBLE_EQ(kwota, 12.30);
  EXPECT_EQ(wiersze(), QStringList{"T 12.30 812 4"});
}

// A terminal reporting version 180 is asked for its versions with T3 and then T5, which offers
// "170", before S1 is sent.
TEST_F(Paytel, NewerTerminalIsAskedForItsVersions) {
  sparowany();
  PaytelTerminal::Behaviour b;
  b.version = "180";
  terminal.setBehaviour(b);
  EXPECT_TRUE(zaplac());
  EXPECT_EQ(terminal.codes(), (QStringList{"T1", "T3", "T5", "S1"}));
  EXPECT_EQ(odebrane("T5").value(2), "170");
}

// The stored token outside 9999..16776960 restarts at 9999; the largest used is kept.
struct Token {
  int zapisany;
  QString t1, s1;
};
void PrintTo(const Token& t, std::ostream* os) {
  *os << "stored " << t.zapisany << " -> T1 " << t.t1.toStdString() << ", S1 " << t.s1.toStdString();
}

class PaytelTokeny : public Paytel, public ::testing::WithParamInterface<Token> {};

// The stored token is written before paying. T1 and S1 then take the next two values, and the
// register stores the S1 token, read as hex, as the last one used.
TEST_P(PaytelTokeny, TokensGoOnFromTheStoredOne) {
  sparowany();
  zapisz_rej_integer(kKlucz, kSekcja, "PayTelToken", GetParam().zapisany);
  EXPECT_TRUE(zaplac());
  EXPECT_EQ(odebrane("T1").value(0), GetParam().t1);
  EXPECT_EQ(odebrane("S1").value(0), GetParam().s1);
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, kSekcja, "PayTelToken", 0), GetParam().s1.toInt(nullptr, 16));
}

// 5 and 16776961 are out of range, so T1 restarts at 9999 + 1 = 0x2710. 16776960 (0xFFFF00) is
// still in range, giving FFFF01 and FFFF02. 0x4E20 gives 4E21 and 4E22.
INSTANTIATE_TEST_SUITE_P(Zapisane, PaytelTokeny,
                         ::testing::Values(Token{5, "2710", "2711"}, Token{16776961, "2710", "2711"},
                                           Token{16776960, "FFFF01", "FFFF02"}, Token{0x4E20, "4E21", "4E22"}));

// Each request the terminal sends before its result gets its own answer, in order: D1 and D2 get
// D0, K3 gets K0 and D7 gets D8. The token field is dropped with mid(1) before comparing.
TEST_F(Paytel, TerminalRequestsAreAnsweredBeforeTheResult) {
  sparowany();
  PaytelTerminal::Behaviour b;
  b.requests = {"D1", "D2", "K3", "D7"};
  terminal.setBehaviour(b);
  EXPECT_TRUE(zaplac());
  QList<QStringList> odpowiedzi;
  for (const QStringList& f : terminal.heard())
    if (f.value(1) == "D0" || f.value(1) == "K0" || f.value(1) == "D8") odpowiedzi << f.mid(1);
  EXPECT_EQ(odpowiedzi, (QList<QStringList>{{"D0", "0", "0", "0"}, {"D0", "999", "0", "0"}, {"K0", "999"}, {"D8", "6", "0", "0"}}));
}

// Silence is tolerated 15 s after the payment, 65 s once the terminal reports a stage
// (then probed with T1 every 20 s).
struct Cisza {
  const char* nazwa;
  QStringList etapy;
  int cisza_ms;
  bool wynik;
};
void PrintTo(const Cisza& c, std::ostream* os) { *os << c.nazwa; }

class PaytelCisza : public Paytel, public ::testing::WithParamInterface<Cisza> {};

// The payment succeeds exactly when the operator is asked nothing, so the emptiness of questions
// must match the expected result.
TEST_P(PaytelCisza, SilenceLongerThanToleratedEndsThePayment) {
  sparowany();
  PaytelTerminal::Behaviour b;
  b.stages = GetParam().etapy;
  b.resultDelayMs = GetParam().cisza_ms;
  b.answersProbes = true;
  terminal.setBehaviour(b);
  EXPECT_EQ(zaplac(), GetParam().wynik);
  EXPECT_EQ(questions.texts().isEmpty(), GetParam().wynik) << questions.texts().join('|').toStdString();
}

// 9000 ms is under 15 s and 22000 is over it. With stage "20" reported, 45000 is under the 65 s
// limit and 80000 is over it.
INSTANTIATE_TEST_SUITE_P(Czasy, PaytelCisza,
                         ::testing::Values(Cisza{"WithinFifteen", {}, 9000, true}, Cisza{"BeyondFifteen", {}, 22000, false},
                                           Cisza{"StageAllowsMore", {"20"}, 45000, true},
                                           Cisza{"BeyondSixtyFive", {"20"}, 80000, false}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// Dropping KARTA_POTW_ZAPL makes the row insert fail after the terminal has approved. The payment
// still returns true and the operator is told to note it down, with the amount written as 46,25.
TEST_F(Paytel, ApprovedPaymentWhoseRowCannotBeStoredIsToldToTheOperator) {
  sparowany();
  platform::db::Variant w;
  ASSERT_TRUE(wykonaj_sql(nullptr, "drop table KARTA_POTW_ZAPL", "", {}, w)) << ostatni_blad_sql().toStdString();
  EXPECT_TRUE(zaplac());
  EXPECT_EQ(questions.texts(),
            QStringList{"Terminal przyjął płatność kartą 46,25 zł, ale jej potwierdzenia nie udało się zapisać w bazie "
                        "danych. Zanotuj tę płatność."});
}

}  // namespace
