/*
 * Tests the POLCARD payment conversation of Tterm_plat against a scripted PolcardTerminal
 * simulator, then unit-tests the parsers for fields and tagged transaction data. The Polcard
 * fixture plays a Script on the simulator, runs realizuj_platnosc and then checks three things:
 * the operator messages gathered by ScriptedQuestions, the rows that reach KARTA_POTW_ZAPL
 * (through wiersze() and dokument()), and what the terminal heard. Parameterised suites cover each
 * stage at which a payment can end, how the waiting deadline is set and changed, and how prompts
 * become dialog controls and replies. Each test plays its script before starting the payment, so
 * the simulator is ready when the register connects.
 */
#include "devices/terminale_platnicze_polcard.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/terminale_platnicze.h"
#include "platform/core/Clock.h"
#include "platform/ui/Questions.h"
#include "tests/devices/NaTerminalu.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/sim/PolcardTerminal.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

using devices::TKontrolkiTerminala;
using devices::Tterm_plat;
using devices::polcard::TWpisDanych;
using platform::ui::ScopedSeam;
using platform::ui::ScriptedQuestions;
using sim::PolcardTerminal;
using Script = sim::PolcardTerminal::Script;

namespace {

// Scale handed to the NaTerminalu fixture; the pause check below goes through
// platform::clock::scaled, so the times in the scripts are written unscaled.
constexpr double kScale = 0.05;

// Uppercase hex of the raw bytes, used to build text values for tagged data; hex("1234") gives
// "31323334", the bytes of the four digits.
QString hex(const QByteArray& b) { return QString::fromLatin1(b.toHex().toUpper()); }

// A register with its dialog's controls talking to the simulated terminal, over the
// shared database, so what reaches KARTA_POTW_ZAPL is seen.
class Polcard : public NaTerminalu<PolcardTerminal> {
 protected:
  // Every test in this fixture speaks POLCARD.
  Polcard() : NaTerminalu(kScale, "POLCARD") {}

  // Besides the payment's own result, it demands that the script ran to its end and that the
  // simulator recorded no failure. A payment that returns the right value while the terminal saw
  // an unexpected message therefore still fails the test.
  bool zaplac(double kwota) {
    const bool ok = term->realizuj_platnosc(kwota);
    EXPECT_TRUE(terminal.waitPlayed()) << "the terminal's script did not end";
    EXPECT_TRUE(terminal.failures().isEmpty()) << terminal.failures().join(" / ").toStdString();
    return ok;
  }
};

// ---- outcomes of a payment of 46.25 at every stage

struct Przebieg {
  const char* nazwa;
  // Built fresh for each run, so no case reuses a script that has already been played.
  std::function<Script()> terminal;
  bool wynik;
  // Operator messages in the order they were shown; an empty list means the payment ended
  // silently.
  QStringList komunikaty;
  // Stored confirmation rows; going by the cases, an approval gives "T" and a refusal gives "N"
  // with the same amount.
  QStringList wiersze;
};
// Lets gtest print only the case name for a failing parameter instead of dumping its bytes.
void PrintTo(const Przebieg& p, std::ostream* os) { *os << p.nazwa; }

class PolcardPrzebieg : public Polcard, public ::testing::WithParamInterface<Przebieg> {};

TEST_P(PolcardPrzebieg, OutcomeMessageAndStoredConfirmation) {
  terminal.play(GetParam().terminal());
  EXPECT_EQ(zaplac(46.25), GetParam().wynik);
  EXPECT_EQ(questions.texts(), GetParam().komunikaty);
  EXPECT_EQ(wiersze(), GetParam().wiersze);
}

// Approval data of one tagged entry, shared by the cases that need some data.
const QString kDane = PolcardTerminal::entry("1A08", 2, "A1B2C3");
// Added once the payment went out and its result did not come back.
const QString kMoglaObciazyc =
    QStringLiteral("\r\nUwaga: karta mogła zostać obciążona. Przed ponowną próbą sprawdź wydruk terminala.");

// The handshake plus the payment request for 46.25 zł, that is 4625 grosze. Each case appends the
// terminal's next move.
Script otwarte() {
  Script s;
  s.opening().expectPayment(4625);
  return s;
}

// Failures before the request goes out (WrongOpeningAnswer, SilentAtOpening) show "Błąd
// transmisji!" alone. Silence, a dropped link or a cut message after the request adds the warning
// that the card may have been charged. Once an approval with status "0000" has arrived, later
// silence, a drop or a cut message still ends in success with a "T" row. A refusal followed by a
// drop still stores its "N" row.
INSTANTIATE_TEST_SUITE_P(
    Etapy, PolcardPrzebieg,
    ::testing::Values(
        Przebieg{"Approved", [] { return PolcardTerminal::approving(4625, kDane); }, true, {}, {"T 46.25 812 4"}},
        Przebieg{"Refused", [] { return PolcardTerminal::declining(4625, "1000"); }, false, {"Płatność odrzucona!"},
                 {"N 46.25 812 4"}},
        Przebieg{"Failed", [] { return PolcardTerminal::declining(4625, "0005"); }, false, {"Płatność nieudana!"},
                 {"N 46.25 812 4"}},
        Przebieg{"WrongOpeningAnswer",
                 [] {
                   Script s;
                   // The terminal answers the opening with something other than what the register
                   // expects, then stays silent.
                   s.expect("|2841011|0|").send("|2840000|1|").silence();
                   return s;
                 },
                 false, {"Błąd transmisji!"}, {}},
        Przebieg{"SilentAtOpening",
                 [] {
                   Script s;
                   s.expect("|2841011|0|").silence();
                   return s;
                 },
                 false, {"Błąd transmisji!"}, {}},
        Przebieg{"SilentAfterThePayment", [] { return otwarte().silence(); }, false,
                 {"Upłynął czas oczekiwania!" + kMoglaObciazyc}, {}},
        Przebieg{"SilentAfterAPrompt",
                 [] { return otwarte().send(PolcardTerminal::prompt("Włóż kartę", 0, 20)).silence(); }, false,
                 {"Upłynął czas oczekiwania!" + kMoglaObciazyc}, {}},
        Przebieg{"EndWithoutAResult", [] { return otwarte().send(PolcardTerminal::end()).silence(); }, false,
                 {"Błąd POS!"}, {}},
        Przebieg{"LinkDroppedBeforeAResult", [] { return otwarte().close(); }, false,
                 {"Upłynął czas oczekiwania!" + kMoglaObciazyc}, {}},
        Przebieg{"MessageCutBeforeAResult",
                 [] { return otwarte().sendCut(PolcardTerminal::prompt("PIN", 0, 30), 6).silence(); }, false,
                 {"Przekroczony czas odczytu z terminala." + kMoglaObciazyc}, {}},
        Przebieg{"SilentAfterAnApprovalWithoutData",
                 [] {
                   // An approval carrying no data makes the register ask for data with
                   // "|2811211|". Silence after that still leaves the payment approved.
                   return otwarte().send(PolcardTerminal::result("000", "0000", "")).expect("|2811211|").silence();
                 },
                 true, {}, {"T 46.25 812 4"}},
        Przebieg{"SilentWhileFurtherDataIsAwaited",
                 [] { return otwarte().send(PolcardTerminal::result("001", "0000", kDane)).silence(); }, true, {},
                 {"T 46.25 812 4"}},
        Przebieg{"LinkDroppedAfterApproval",
                 [] { return otwarte().send(PolcardTerminal::result("001", "0000", kDane)).close(); }, true, {},
                 {"T 46.25 812 4"}},
        Przebieg{"MessageCutAfterApproval",
                 [] {
                   // The follow-up data is cut after 9 characters; the approval that already
                   // arrived stands.
                   return otwarte()
                       .send(PolcardTerminal::result("001", "0000", kDane))
                       .sendCut(PolcardTerminal::moreData("000", "0000", kDane), 9)
                       .silence();
                 },
                 true, {}, {"T 46.25 812 4"}},
        Przebieg{"LinkDroppedAfterRefusal",
                 [] { return otwarte().send(PolcardTerminal::result("001", "1000", kDane)).close(); }, false,
                 {"Płatność odrzucona!"}, {"N 46.25 812 4"}}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// ---- what the terminal sends and the register answers

TEST_F(Polcard, ConnectionTestOnlyOpensAndStoresNothing) {
  Script s;
  s.opening().silence();
  terminal.play(s);
  // test() only opens the conversation. It shows "Połączenie poprawne.", and the heard list proves
  // that no payment request followed.
  EXPECT_TRUE(term->test());
  EXPECT_TRUE(terminal.waitPlayed());
  EXPECT_EQ(questions.texts(), QStringList{"Połączenie poprawne."});
  EXPECT_EQ(terminal.heard(), QStringList{"|2841011|0|"});
  EXPECT_TRUE(wiersze().isEmpty());
}

TEST_F(Polcard, TerminalNotListeningIsAConnectionError) {
  int port = 0;
  {
    // Created and destroyed in an inner scope only to obtain a port that nobody listens on any
    // more.
    PolcardTerminal gone;
    port = gone.port();
  }
  term->ustaw("POLCARD", "127.0.0.1", port, QString());
  double kwota = 46.25;
  EXPECT_FALSE(term->realizuj_platnosc(kwota));
  EXPECT_EQ(questions.texts(), QStringList{"Błąd połączenia."});
  EXPECT_TRUE(wiersze().isEmpty());
}

TEST_F(Polcard, PairingIsRefusedWithoutTouchingTheTerminal) {
  // Pairing is refused for POLCARD; zero connections on the peer proves that no link was opened.
  EXPECT_FALSE(term->paruj());
  EXPECT_EQ(questions.texts(), QStringList{"Parowanie nieobsługiwane."});
  EXPECT_EQ(terminal.peer().connections(), 0);
}

TEST_F(Polcard, ApprovedDataIsStoredAsEntriesInTheirOrder) {
  // The 9F21 value is given as raw bytes and stored as the hex text "123456", while the other tags
  // keep their text. Entries are stored in the order they arrived.
  const QString dane = PolcardTerminal::entry("9F21", 1, "\x12\x34\x56") + PolcardTerminal::entry("1A05", 2, "****1234") +
                       PolcardTerminal::entry("50", 1, "VISA");
  terminal.play(PolcardTerminal::approving(4625, dane));
  EXPECT_TRUE(zaplac(46.25));
  EXPECT_EQ(dokument(),
            "<platnosc Protokol=\"POLCARD\" Status=\"0000\"><dane TagID=\"9F21\">123456</dane>"
            "<dane TagID=\"1A05\">****1234</dane><dane TagID=\"50\">VISA</dane></platnosc>");
  // The payment request carries the amount as 12 zero-padded digits of grosze.
  EXPECT_EQ(terminal.heard(), (QStringList{"|2841011|0|", "|2811011|00|000000004625|"}));
}

TEST_F(Polcard, ResultWithoutDataIsFollowedByAskingForItAfterAPause) {
  Script s;
  // An approval without data, then the register's request for data, then two pieces of data. The
  // "001" piece is followed by the "000" piece, which ends the exchange.
  s.opening()
      .expectPayment(4625)
      .send(PolcardTerminal::result("000", "0000", ""))
      .expect("|2811211|")
      .send(PolcardTerminal::moreData("001", "0000", PolcardTerminal::entry("1A08", 2, "AB12")))
      .send(PolcardTerminal::moreData("000", "0000", PolcardTerminal::entry("8A", 1, "00")))
      .silence();
  terminal.play(s);
  EXPECT_TRUE(zaplac(46.25));
  const auto h = terminal.peer().heard();
  ASSERT_EQ(h.size(), 3);
  // The request for data must come at least 500 ms (scaled) after the result; the 5 ms slack
  // allows for timer granularity.
  EXPECT_GE(h[2].msAfterSend, platform::clock::scaled(500) - 5);
  EXPECT_EQ(dokument(),
            "<platnosc Protokol=\"POLCARD\" Status=\"0000\"><dane TagID=\"1A08\">AB12</dane>"
            "<dane TagID=\"8A\">00</dane></platnosc>");
}

TEST_F(Polcard, FurtherDataOfAnotherStatusEndsTheResultWithoutIt) {
  Script s;
  // The result and the first follow-up arrive in a single send. The second follow-up carries
  // status "0001", unlike the approval's "0000", so its entry is dropped while the payment stays
  // approved.
  s.opening()
      .expectPayment(4625)
      .send(PolcardTerminal::result("002", "0000", PolcardTerminal::entry("1A08", 2, "AB12")) +
            PolcardTerminal::moreData("001", "0000", PolcardTerminal::entry("8A", 1, "00")))
      .send(PolcardTerminal::moreData("000", "0001", PolcardTerminal::entry("1A05", 2, "x")))
      .silence();
  terminal.play(s);
  EXPECT_TRUE(zaplac(46.25));
  EXPECT_EQ(dokument(),
            "<platnosc Protokol=\"POLCARD\" Status=\"0000\"><dane TagID=\"1A08\">AB12</dane>"
            "<dane TagID=\"8A\">00</dane></platnosc>");
}

TEST_F(Polcard, DataWithAnUnknownTagIsKeptWhole) {
  terminal.play(PolcardTerminal::approving(4625, "DF01020304"));
  EXPECT_TRUE(zaplac(46.25));
  EXPECT_EQ(dokument(), "<platnosc Protokol=\"POLCARD\" Status=\"0000\"><dane TagID=\"??\">DF01020304</dane></platnosc>");
}

// The waiting time: 15 s at first, set by the terminal, raised (never lowered) by a prompt.
struct Czekanie {
  // Also the test's name.
  const char* nazwa;
  QStringList przed;  // sent after the payment
  int cisza_ms;       // then silence this long, then an approval
  // Whether the late approval is still taken, and so whether no message is shown.
  bool wynik;
};
void PrintTo(const Czekanie& c, std::ostream* os) { *os << c.nazwa; }

class PolcardCzekanie : public Polcard, public ::testing::WithParamInterface<Czekanie> {};

TEST_P(PolcardCzekanie, SilenceLongerThanTheWaitEndsThePayment) {
  Script s = otwarte();
  // Messages sent before the silence may change the deadline.
  for (const QString& m : GetParam().przed) s.send(m);
  s.delay(GetParam().cisza_ms).send(PolcardTerminal::result("000", "0000", kDane)).silence();
  terminal.play(s);
  EXPECT_EQ(zaplac(46.25), GetParam().wynik);
  // A message appears exactly when the payment fails.
  EXPECT_EQ(questions.texts().isEmpty(), GetParam().wynik) << questions.texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Czasy, PolcardCzekanie,
    ::testing::Values(Czekanie{"DefaultIsFifteenSeconds", {}, 9000, true},
                      Czekanie{"TerminalShortensIt", {PolcardTerminal::waitTime("05")}, 9000, false},
                      Czekanie{"NotANumberIsFifteen", {PolcardTerminal::waitTime("xx")}, 9000, true},
                      Czekanie{"PromptRaisesIt",
                               {PolcardTerminal::waitTime("05"), PolcardTerminal::prompt("Wpisz PIN", 0, 30)},
                               22000, true},
                      Czekanie{"PromptNeverLowersIt", {PolcardTerminal::prompt("Wpisz PIN", 0, 3)}, 9000, true},
                      // A prompt asking for 999 s keeps the operator waiting two minutes at most.
                      Czekanie{"PromptWaitIsCapped", {PolcardTerminal::prompt("Wpisz PIN", 0, 999)}, 130000, false}),
    [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(Polcard, YesNoPromptIsAnsweredWithTheTakButton) {
  Script s = otwarte();
  // Kind 1 is a yes/no prompt. Pressing tak must produce exactly "|2821000|01|001|0|" before the
  // simulator clears the prompt and sends the result.
  s.send(PolcardTerminal::prompt("Podpis zgodny?", 1, 30))
      .expect("|2821000|01|001|0|")
      .send(PolcardTerminal::clearPrompt())
      .send(PolcardTerminal::result("000", "0000", kDane))
      .silence();
  terminal.play(s);
  bool pokazane = false;
  QString status;
  // Runs on every UI pump during the wait. The pokazane flag makes it act only the first time both
  // buttons are visible, so tak is pressed once.
  ui.onPump = [&] {
    if (!pokazane && ui.visible[TKontrolkiTerminala::tak] && ui.visible[TKontrolkiTerminala::nie]) {
      pokazane = true;
      status = ui.status;
      // A yes/no prompt offers no send button.
      EXPECT_FALSE(ui.visible[TKontrolkiTerminala::przeslij]);
      term->takClick();
    }
  };
  EXPECT_TRUE(zaplac(46.25));
  EXPECT_TRUE(pokazane);
  EXPECT_EQ(status, "Podpis zgodny?");
  EXPECT_EQ(ui.kind, 1);
  EXPECT_TRUE(questions.texts().isEmpty()) << questions.texts().join("|").toStdString();
}

struct Wpisanie {
  // Prompt kind sent by the terminal.
  int rodzaj;
  QString wpisane;
  // Expected ui.limit while the entry field is shown.
  int limit;
  // Exact reply the terminal must hear.
  QString odpowiedz;
};
void PrintTo(const Wpisanie& w, std::ostream* os) {
  *os << "kind " << w.rodzaj << ", typed " << w.wpisane.toStdString() << ", limit " << w.limit << " -> "
      << w.odpowiedz.toStdString();
}

class PolcardWpisanie : public Polcard, public ::testing::WithParamInterface<Wpisanie> {};

TEST_P(PolcardWpisanie, EntryPromptShowsTheFieldAndSendSendsIt) {
  Script s = otwarte();
  s.send(PolcardTerminal::prompt("Podaj wartość", GetParam().rodzaj, 30))
      .expect(GetParam().odpowiedz)
      .send(PolcardTerminal::result("000", "0000", kDane))
      .silence();
  terminal.play(s);
  int limit = -1;
  ui.onPump = [&] {
    // The first pump with both the entry field and the send button visible records the limit,
    // types the text and presses send.
    if (limit < 0 && ui.visible[TKontrolkiTerminala::przeslij] && ui.visible[TKontrolkiTerminala::wprowadz]) {
      limit = ui.limit;
      EXPECT_FALSE(ui.visible[TKontrolkiTerminala::tak]);
      ui.entry = GetParam().wpisane;
      term->przeslijClick();
    }
  };
  EXPECT_TRUE(zaplac(46.25));
  EXPECT_EQ(limit, GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Rodzaje, PolcardWpisanie,
                         ::testing::Values(Wpisanie{2, "12,50", 0, "|2821000|02|004|1250|"},
                                           Wpisanie{3, "123", 3, "|2821000|03|003|123|"},
                                           Wpisanie{4, "A1B2", 6, "|2821000|04|004|A1B2|"}));

// A payment the terminal took must not vanish because its row could not be written.
TEST_F(Polcard, ApprovedPaymentWhoseRowCannotBeStoredIsToldToTheOperator) {
  platform::db::Variant w;
  // Without the table the confirmation insert fails.
  ASSERT_TRUE(wykonaj_sql(nullptr, "drop table KARTA_POTW_ZAPL", "", {}, w)) << ostatni_blad_sql().toStdString();
  terminal.play(PolcardTerminal::approving(4625, kDane));
  // The payment still counts as made. The operator is told its amount, formatted as "46,25 zł", so
  // it can be noted by hand.
  EXPECT_TRUE(zaplac(46.25));
  EXPECT_EQ(questions.texts(),
            QStringList{"Terminal przyjął płatność kartą 46,25 zł, ale jej potwierdzenia nie udało się zapisać w bazie "
                        "danych. Zanotuj tę płatność."});
}

}  // namespace

// ---- fields and transaction data

struct Pole {
  // Remaining message text, consumed in place.
  QString reszta;
  // Width of the field in characters.
  int n;
  // Expected field and the text left after it.
  QString pole, zostaje;
};
void PrintTo(const Pole& p, std::ostream* os) {
  const auto albo_nic = [](const QString& s) { return s.isEmpty() ? std::string("nothing") : s.toStdString(); };
  *os << p.n << " from " << p.reszta.toStdString() << " gives " << albo_nic(p.pole) << ", leaves "
      << albo_nic(p.zostaje);
}

class PolePolcard : public ::testing::TestWithParam<Pole> {};

// pole_polcard takes the rest by reference and removes what it reads.
TEST_P(PolePolcard, FieldMustEndWithABar) {
  QString r = GetParam().reszta;
  EXPECT_EQ(devices::polcard::pole_polcard(r, GetParam().n), GetParam().pole);
  EXPECT_EQ(r, GetParam().zostaje);
}

INSTANTIATE_TEST_SUITE_P(Przypadki, PolePolcard,
                         ::testing::Values(Pole{"|000|0|", 3, "000", "0|"}, Pole{"05|", 2, "05", ""},
                                           Pole{"0005|x|", 3, "", ""}, Pole{"00", 2, "", ""},
                                           Pole{"|Włóż kartę|0|", 10, "Włóż kartę", "0|"}));

struct Dane {
  const char* nazwa;
  // Hex text of tag, length and value entries, one after another.
  QString dane;
  std::vector<std::pair<QString, QString>> wpisy;
};
void PrintTo(const Dane& d, std::ostream* os) { *os << d.nazwa; }

class DanePolcard : public ::testing::TestWithParam<Dane> {};

TEST_P(DanePolcard, EntriesByTheTagTable) {
  std::vector<std::pair<QString, QString>> w;
  // Only the tag and value of each entry are compared.
  for (const TWpisDanych& e : devices::polcard::wpisy_danych(GetParam().dane)) w.emplace_back(e.tag, e.wartosc);
  EXPECT_EQ(w, GetParam().wpisy);
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, DanePolcard,
    ::testing::Values(
        Dane{"HexValueWithOneByteLength", "9F2103123456", {{"9F21", "123456"}}},
        Dane{"TextValueWithTwoByteLength", "1A080004" + hex("1234"), {{"1A08", "1234"}}},
        Dane{"TextInTheCodePage", "1A040003A3F364", {{"1A04", "Łód"}}},
        Dane{"LowercaseDigits", "9a03260314", {{"9A", "260314"}}},
        Dane{"SeveralThenUnknown", "9A03260314" "500156" "ZZ01", {{"9A", "260314"}, {"50", "V"}, {"??", "ZZ01"}}},
        Dane{"ControlByteRefusesTheText", "50024101", {{"??", "50024101"}}},
        Dane{"ValueShorterThanItsLength", "9F2103ABCD", {{"??", "9F2103ABCD"}}},
        Dane{"LengthNotHex", "1A05G00141", {{"??", "1A05G00141"}}},
        Dane{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.nazwa); });
