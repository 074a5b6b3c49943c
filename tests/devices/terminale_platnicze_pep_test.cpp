/*
 * Drives the register's card-terminal code for a second protocol against the PepTerminal
 * simulator, which follows a script of expected and sent messages and records what it heard. The
 * first tests pin the TLV builder and parser, the register's identifier and the DF02 amount
 * reader. The Pep fixture gives NaTerminalu the terminal id "TERM0001". Each conversation test
 * calls play on a script before paying, then waits for the script to finish and for it to report
 * no unmet expectations. The remaining tests cover discovery, each outcome, operator questions,
 * time limits, damaged frames and the amount ceiling.
 */
#include "devices/terminale_platnicze_pep.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/terminale_platnicze.h"
#include "platform/core/Clock.h"
#include "platform/ui/Questions.h"
#include "tests/devices/NaTerminalu.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/sim/PepTerminal.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>

using devices::TBladTerminala;
using devices::TKontrolkiTerminala;
using devices::Tterm_plat;
using platform::ui::ScopedSeam;
using platform::ui::ScriptedQuestions;
using sim::PepTerminal;
using Script = sim::PepTerminal::Script;

namespace {

constexpr double kScale = 0.02;
// The 0x1C field separator as a one-character string.
const QString kFs = QString(QChar(0x1C));

// ---- TLV, identifier, amount

struct Tlv {
  QString tag, wartosc, oczekiwane;
};
void PrintTo(const Tlv& t, std::ostream* os) {
  *os << t.tag.toStdString() << " with " << t.wartosc.size() << " digits -> " << t.oczekiwane.toStdString();
}

class PepTlv : public ::testing::TestWithParam<Tlv> {};

// The value is compared in upper case and padded with a '0' to whole bytes, the same way the
// builder treats it, before it is read back.
TEST_P(PepTlv, BuiltWithItsLengthFormAndReadBack) {
  const QString t = devices::pep::zbuduj_tlv(GetParam().tag, GetParam().wartosc);
  EXPECT_EQ(t.left(GetParam().oczekiwane.size()), GetParam().oczekiwane);
  QString w = GetParam().wartosc.toUpper();
  if (w.size() % 2) w += '0';
  // Read back up to 255 bytes; longer values are refused.
  if (w.size() <= 510) EXPECT_EQ(devices::pep::rozbierz_tlv(t).wartosc(GetParam().tag), w);
  else EXPECT_THROW(devices::pep::rozbierz_tlv(t), TBladTerminala);
}

// The length byte counts bytes, that is hex digits / 2. 4 digits give "02". 254 digits give 127 =
// "7F", still the short form. 256 give 128 = "8180". 510 give 255 = "81FF". 512 give 256 =
// "820100", which is too long to read back. "123" is padded to "1230", giving "02".
INSTANTIATE_TEST_SUITE_P(Dlugosci, PepTlv,
                         ::testing::Values(Tlv{"DF01", "0001", "DF010200"}, Tlv{"50", QString(254, 'a'), "507FAA"},
                                           Tlv{"9F02", QString(256, '1'), "9F0281801"},
                                           Tlv{"DF02", QString(510, '2'), "DF0281FF2"},
                                           Tlv{"DF5B", QString(512, '3'), "DF5B8201003"},
                                           Tlv{"DF0B", "123", "DF0B021230"}));

// A repeated tag keeps the place of its first entry but takes the last value: 9F02 first holds
// 0001 and then FF, yet it stays at index 0. A zero length gives an empty value.
TEST(PepTlvOdczyt, TagsLengthsAndRepeats) {
  const auto d = devices::pep::rozbierz_tlv("9F020200015001419F0201FF" "DF0200");
  ASSERT_EQ(d.wpisy().size(), 3u);
  EXPECT_EQ(d.wpisy()[0], (std::pair<QString, QString>{"9F02", "FF"}));
  EXPECT_EQ(d.wpisy()[1], (std::pair<QString, QString>{"50", "41"}));
  EXPECT_EQ(d.wpisy()[2], (std::pair<QString, QString>{"DF02", ""}));
  // A length with a sign or a blank must not read as a number (below zero it read backwards for ever).
  for (const char* zle : {"5083010203", "50820100" "00", "5005AB", "5", "50-8", "41AB50-1", "50+1AB", "50 1AB",
                          "9F-1AB", "50818-", "5082-001", "9F0203000DF\xb8" "AA-8A1B2C3D0DF360708"}) {
    try {
      devices::pep::rozbierz_tlv(zle);
      ADD_FAILURE() << zle;
    } catch (const TBladTerminala& e) {
      EXPECT_EQ(e.tekst(), "Nieprawidłowa długość.") << zle;
    }
  }
}

// 24 base64 characters decode to 16 bytes. Byte 11 holds the letter, and XORing the little-endian
// words at bytes 8 and 12 gives back the number, here 812. Two calls with the same arguments must
// differ.
TEST(PepIdentyfikator, CarriesTheDocumentAndDiffersEachTime) {
  const QString a = devices::pep::identyfikator_ecr('P', 812);
  EXPECT_EQ(a.size(), 24);
  const QByteArray b = QByteArray::fromBase64(a.toLatin1());
  ASSERT_EQ(b.size(), 16);
  EXPECT_EQ(b[11], 'P');
  auto le = [&b](int i) {
    return quint32(quint8(b[i])) | quint32(quint8(b[i + 1])) << 8 | quint32(quint8(b[i + 2])) << 16 |
           quint32(quint8(b[i + 3])) << 24;
  };
  EXPECT_EQ(le(12) ^ le(8), 812u);
  EXPECT_NE(a, devices::pep::identyfikator_ecr('P', 812));
}

// "1230" gives 12.30. The 10-digit form with a leading "21", which the register itself sends (see
// "2100004625" below), gives 12.30 as well. The 9-digit "210000123" is plain grosze, giving
// 2100001.23. Text that is not a number returns false and leaves the amount as it was (5).
TEST(PepKwota, Df02IsGroszeAlsoInTheRegistersOwnForm) {
  for (const auto& [df02, kwota] : std::vector<std::pair<QString, double>>{
           {"1230", 12.30}, {"2100001230", 12.30}, {"000000004625", 46.25}, {"210000123", 2100001.23}}) {
    double k = 1;
    EXPECT_TRUE(devices::pep::kwota_z_df02(df02, k)) << df02.toStdString();
    EXPECT_DOUBLE_EQ(k, kwota) << df02.toStdString();
  }
  double k = 5;
  EXPECT_FALSE(devices::pep::kwota_z_df02("12AB", k));
  EXPECT_DOUBLE_EQ(k, 5);
}

// ---- conversations

QString wynik(const QString& kod, const QString& dane = {}) { return PepTerminal::message("UP10151", kod, dane); }
// Builds a stage report for the script to send, with the stage code as its content.
QString etap(const QString& e) { return PepTerminal::message("UP10152", e); }

class Pep : public NaTerminalu<PepTerminal> {
 protected:
  Pep() : NaTerminalu(kScale, "PEP", "TERM0001") {}
  // The register connects to the simulator's own address instead of one found elsewhere.
  QString adres_terminala() override { return terminal.address(); }

  // Besides the outcome, a payment must play the terminal's script to its end and leave no failed
  // expectations. Otherwise a wrong message from the register would go unnoticed.
  bool zaplac_kwote(double& kwota) {
    const bool ok = term->realizuj_platnosc(kwota);
    EXPECT_TRUE(terminal.waitPlayed()) << "the terminal's script did not end";
    EXPECT_TRUE(terminal.failures().isEmpty()) << terminal.failures().join(" / ").toStdString();
    return ok;
  }
  bool zaplac(double kwota = 46.25) { return zaplac_kwote(kwota); }
};

// Every payment script starts by waiting for the register's UP00101 request, and callers chain on
// the terminal's side of the conversation.
Script platnosc() {
  Script s;
  s.expect("UP00101");
  return s;
}

struct Przebieg {
  const char* nazwa;
  std::function<Script()> terminal;
  bool wynik;
  QStringList komunikaty;
  QStringList wiersze;
};
void PrintTo(const Przebieg& p, std::ostream* os) { *os << p.nazwa; }

class PepPrzebieg : public Pep, public ::testing::WithParamInterface<Przebieg> {};

// Each case builds its own script, and then the result, the operator messages and the stored rows
// are checked against it.
TEST_P(PepPrzebieg, OutcomeMessageAndStoredConfirmation) {
  terminal.play(GetParam().terminal());
  EXPECT_EQ(zaplac(), GetParam().wynik);
  EXPECT_EQ(questions.texts(), GetParam().komunikaty);
  EXPECT_EQ(wiersze(), GetParam().wiersze);
}

const QString kNieudana = QStringLiteral("Płatność nieudana!\r\n");
const QString kMoglaObciazyc =
    QStringLiteral("\r\nUwaga: karta mogła zostać obciążona. Przed ponowną próbą sprawdź wydruk terminala.");

// A stage before or after an approving result does not change it. A result with an unlisted code
// is shown as its raw code. When the terminal falls silent, the register sends UP00190, and the
// message warns that the card may have been charged. Data arriving after the result, even with a
// bad length, does not undo an approval.
INSTANTIATE_TEST_SUITE_P(
    Etapy, PepPrzebieg,
    ::testing::Values(
        Przebieg{"ApprovedThenSilent", [] { return platnosc().send(etap("1")).send(wynik("0")).silence(); }, true, {},
                 {"T 46.25 812 4"}},
        Przebieg{"ApprovedThenFinalStage", [] { return platnosc().send(wynik("0")).send(etap("9")).silence(); }, true, {},
                 {"T 46.25 812 4"}},
        Przebieg{"Declined", [] { return platnosc().send(wynik("5")).silence(); }, false,
                 {kNieudana + "transakcja odrzucona z powodu braku pobrania raportu zamknięcia dnia"}, {"N 46.25 812 4"}},
        Przebieg{"UnknownResult", [] { return platnosc().send(wynik("X7")).silence(); }, false, {kNieudana + "błąd: X7"},
                 {"N 46.25 812 4"}},
        Przebieg{"SilentAfterThePayment", [] { return platnosc().expect("UP00190").silence(); }, false,
                 {"Upłynął czas oczekiwania!" + kMoglaObciazyc}, {}},
        Przebieg{"SilentAfterAStage", [] { return platnosc().send(etap("2")).expect("UP00190").silence(); }, false,
                 {"Upłynął czas oczekiwania!" + kMoglaObciazyc}, {}},
        // An approval for nothing is no payment: stored as refused, as given.
        Przebieg{"ApprovedForNothing",
                 [] { return platnosc().send(wynik("0", PepTerminal::tlv("DF02", "00"))).silence(); }, false,
                 {kNieudana + "Terminal zwrócił kwotę autoryzacji 0,00 zł. To nie jest płatność - nic nie zostało "
                              "zaliczone."},
                 {"N 0.00 812 4"}},
        // The terminal's "other reason" keeps the time-out as the reason shown.
        Przebieg{"RefusedAfterTheAbort", [] { return platnosc().expect("UP00190").send(wynik("2")).silence(); }, false,
                 {kNieudana + "Upłynął czas oczekiwania!"}, {"N 46.25 812 4"}},
        Przebieg{"BadDataLengthAfterTheResult",
                 [] { return platnosc().send(wynik("0")).send(PepTerminal::message("UP10154", "", "DF0283")).silence(); },
                 true, {}, {"T 46.25 812 4"}}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// The discovery packet is 16 bytes: '?', the register's address bytes, 0x80 at byte 7 and the
// 8-character terminal id at the end. A single goodbye ends the conversation.
TEST_F(Pep, DiscoveryCarriesTheRegistersAddressAndTheGoodbyeEndsIt) {
  terminal.play(platnosc().send(wynik("0")).silence());
  EXPECT_TRUE(zaplac());
  ASSERT_EQ(terminal.discoveries().size(), 1);
  const QByteArray d = terminal.discoveries().first();
  ASSERT_EQ(d.size(), 16);
  EXPECT_EQ(d.left(5), QByteArray("?\x7F\x00\x00\x01", 5));
  EXPECT_EQ(d[7], '\x80');
  EXPECT_EQ(d.mid(8), "TERM0001");
  EXPECT_EQ(terminal.goodbyes(), 1);
  const QString m = terminal.heard().value(0);
  // The request begins with DF01 and then DF02 with 5 bytes, holding the amount 46.25 in the
  // "21"-prefixed form, then DF0B and DF11.
  EXPECT_TRUE(m.startsWith("UP00101||DF010200" "01DF02052100004625DF0B0104DF11")) << m.toStdString();
  // DF12's value starts 6 characters after the tag: 4 for the tag and 2 for a one-byte length.
  // Decoded from hex, it must start with "0;".
  const QString df12 = m.mid(m.indexOf("DF12") + 6);
  EXPECT_TRUE(QByteArray::fromHex(df12.toLatin1()).startsWith("0;")) << df12.toStdString();
  EXPECT_TRUE(m.contains(QString::fromLatin1(QByteArray("brimal;PXD;").toHex().toUpper())));
}

struct Odkrycie {
  const char* nazwa;
  PepTerminal::Discovery odpowiedz;
  QString id;
  int pakietow;
};
void PrintTo(const Odkrycie& o, std::ostream* os) { *os << o.nazwa; }

class PepOdkrycie : public Pep, public ::testing::WithParamInterface<Odkrycie> {};

// When discovery finds no free terminal, the payment ends with the generic error and no message
// ever reaches the terminal. An id that is not 8 characters long (7 or 9) is refused before any
// discovery packet is sent.
TEST_P(PepOdkrycie, NoTerminalToTalkToIsAnUnexpectedError) {
  terminal.setDiscovery(GetParam().odpowiedz);
  term->ustaw("PEP", terminal.address(), terminal.port(), GetParam().id);
  double k = 46.25;
  EXPECT_FALSE(term->realizuj_platnosc(k));
  EXPECT_EQ(questions.texts(), QStringList{"Nieoczekiwany błąd."});
  EXPECT_EQ(terminal.discoveries().size(), GetParam().pakietow);
  EXPECT_TRUE(terminal.heard().isEmpty());
  EXPECT_TRUE(wiersze().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Odpowiedzi, PepOdkrycie,
                         ::testing::Values(Odkrycie{"Busy", PepTerminal::Discovery::Busy, "TERM0001", 1},
                                           Odkrycie{"None", PepTerminal::Discovery::None, "TERM0001", 1},
                                           Odkrycie{"Short", PepTerminal::Discovery::Short, "TERM0001", 1},
                                           Odkrycie{"IdOfSeven", PepTerminal::Discovery::Free, "TERM001", 0},
                                           Odkrycie{"IdOfNine", PepTerminal::Discovery::Free, "TERM00001", 0}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The connection test sends UP00199 with DF08 set to four zero bytes, and it writes no row.
TEST_F(Pep, ConnectionTestStoresNothing) {
  Script s;
  s.expect("UP00199").send(PepTerminal::message("UP00199")).silence();
  terminal.play(s);
  EXPECT_TRUE(term->test());
  EXPECT_TRUE(terminal.waitPlayed());
  EXPECT_EQ(questions.texts(), QStringList{"Połączenie poprawne."});
  EXPECT_EQ(terminal.heard().value(0), "UP00199||DF080400000000");
  EXPECT_TRUE(wiersze().isEmpty());
}

// This protocol has no pairing, so paruj refuses at once without sending even a discovery packet.
TEST_F(Pep, PairingIsRefusedWithoutTouchingTheTerminal) {
  EXPECT_FALSE(term->paruj());
  EXPECT_EQ(questions.texts(), QStringList{"Parowanie nieobsługiwane."});
  EXPECT_TRUE(terminal.discoveries().isEmpty());
}

// Stages, further data and questions get no ACK from the register; the result does.
TEST_F(Pep, OnlyTheResultIsAcknowledged) {
  // Stage, data and question messages arrive before the result. The only ACK must come straight
  // after the logged result line "> UP10151".
  terminal.play(platnosc()
                    .send(etap("1"))
                    .send(PepTerminal::message("UP10157"))
                    .send(PepTerminal::message("UP10154", "", PepTerminal::tlv("9F02", "01")))
                    .send(PepTerminal::message("UP10170", "", PepTerminal::tlv("DF5A", "01") + PepTerminal::tlv("DF5C", "02")))
                    .send(wynik("0"))
                    .silence());
  EXPECT_TRUE(zaplac());
  const QStringList log = terminal.log();
  EXPECT_EQ(log.count("ACK"), 1) << log.join('\n').toStdString();
  EXPECT_EQ(log.indexOf("ACK"), log.indexOf(QRegularExpression("^> UP10151.*")) + 1) << log.join('\n').toStdString();
  // The document keeps the TLVs from the UP10154 data but not those from the UP10170 question.
  EXPECT_EQ(dokument(), "<platnosc Protokol=\"PEP\" Status=\"0\"><TLV Tag=\"9F02\">01</TLV></platnosc>");
}

TEST_F(Pep, StagesAreShownAndTheAbortHiddenFromTheSecond) {
  // The 10000 ms delay keeps stage 1 on screen long enough for the pump callback to see whether
  // the abort button is visible.
  terminal.play(platnosc().send(etap("1")).delay(10000).send(etap("13")).send(wynik("0")).send(etap("3")).silence());
  bool przerwij_przy_1 = false;
  ui.onPump = [&] {
    if (ui.status.startsWith("Uruchomienie")) przerwij_przy_1 = przerwij_przy_1 || ui.visible[TKontrolkiTerminala::przerwij];
  };
  EXPECT_TRUE(zaplac());
  EXPECT_TRUE(przerwij_przy_1);
  EXPECT_FALSE(ui.visible[TKontrolkiTerminala::przerwij]);
  EXPECT_TRUE(ui.statusHistory.contains("Łączenie z hostem i autoryzacja transakcji (3).")) << ui.statusHistory.join('|').toStdString();
  EXPECT_TRUE(ui.statusHistory.contains("transakcja zakończona poprawnie - akceptacja, Drukowanie odcinka."));
}

// The amount travels as 8 digits of grosze: a larger one is refused before the terminal
// is even looked for, and the largest that fits goes out whole.
struct Granica {
  const char* nazwa;
  double kwota;
  bool wyslana;
};
void PrintTo(const Granica& g, std::ostream* os) { *os << g.nazwa; }

class PepGranica : public Pep, public ::testing::WithParamInterface<Granica> {};

TEST_P(PepGranica, AmountsTheMessageCannotCarryAreRefused) {
  const Granica& g = GetParam();
  if (g.wyslana) terminal.play(platnosc().send(wynik("0")).silence());
  double k = g.kwota;
  EXPECT_EQ(term->realizuj_platnosc(k), g.wyslana);
  if (g.wyslana) {
    EXPECT_TRUE(terminal.waitPlayed());
    EXPECT_TRUE(terminal.heard().value(0).contains("DF02052199999999")) << terminal.heard().value(0).toStdString();
    EXPECT_TRUE(questions.texts().isEmpty()) << questions.texts().join('|').toStdString();
  } else {
    EXPECT_TRUE(terminal.heard().isEmpty());
    EXPECT_TRUE(terminal.discoveries().isEmpty());
    EXPECT_EQ(questions.texts(), QStringList{"Kwota płatności przekracza największą kwotę obsługiwaną przez terminal "
                                             "(999999,99 zł)."});
    EXPECT_TRUE(wiersze().isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Kwoty, PepGranica,
                         ::testing::Values(Granica{"LargestThatFits", 999999.99, true},
                                           Granica{"OneMillion", 1000000.00, false},
                                           Granica{"TenMillion", 10000000.00, false}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(Pep, AuthorisedAmountReplacesTheOneSent) {
  terminal.play(platnosc().send(wynik("0", PepTerminal::tlv("DF02", "1230"))).silence());
  double k = 46.25;
  EXPECT_TRUE(zaplac_kwote(k));
  EXPECT_DOUBLE_EQ(k, 12.30);
  EXPECT_EQ(wiersze(), QStringList{"T 12.30 812 4"});
}

struct Pytanie {
  const char* nazwa;
  bool tak;
  QString df5d;
};
void PrintTo(const Pytanie& p, std::ostream* os) { *os << p.nazwa; }

class PepPytanie : public Pep, public ::testing::WithParamInterface<Pytanie> {};

// The terminal asks a currency question. The register must show the yes and no buttons with the
// question as status, and then answer with UP00171, echoing DF5A and DF5B and adding DF5D: "02"
// for yes and "01" for no.
TEST_P(PepPytanie, CurrencyQuestionIsAnsweredWithTheButtons) {
  const QString dane = PepTerminal::tlv("DF5A", "00") + PepTerminal::tlv("DF5B", "0985") + PepTerminal::tlv("DF5C", "20");
  terminal.play(platnosc().send(PepTerminal::message("UP10170", "", dane)).expect("UP00171").send(wynik("0")).silence());
  bool pokazane = false;
  ui.onPump = [&] {
    if (!pokazane && ui.visible[TKontrolkiTerminala::tak] && ui.visible[TKontrolkiTerminala::nie]) {
      pokazane = true;
      EXPECT_EQ(ui.status, "zrealizować płatność w walucie obcej?");
      GetParam().tak ? term->takClick() : term->nieClick();
    }
  };
  EXPECT_TRUE(zaplac());
  EXPECT_TRUE(pokazane);
  EXPECT_EQ(terminal.heard().value(1), "UP00171||DF5A0100DF5B020985DF5D01" + GetParam().df5d);
}

INSTANTIATE_TEST_SUITE_P(Odpowiedzi, PepPytanie,
                         ::testing::Values(Pytanie{"Tak", true, "02"}, Pytanie{"Nie", false, "01"}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The question's own time-out (plus 15 s) replaces the wait while the operator decides.
struct CzasPytania {
  const char* nazwa;
  QString df5c;
  bool wynik;
};
void PrintTo(const CzasPytania& c, std::ostream* os) { *os << c.nazwa; }

class PepCzasPytania : public Pep, public ::testing::WithParamInterface<CzasPytania> {};

// The stored payment must show the status text for a DF5A value of 01 question. A long enough
// question time-out waits through 50 s of silence; a short one makes the register abort with
// UP00190.
TEST_P(PepCzasPytania, QuestionSetsTheWait) {
  const QString dane = PepTerminal::tlv("DF5A", "01") + PepTerminal::tlv("DF5C", GetParam().df5c);
  Script s = platnosc();
  s.send(PepTerminal::message("UP10170", "", dane));
  // Silent for 50 s, then the result: in time only when the wait is longer.
  if (GetParam().wynik)
    s.delay(50000).send(wynik("0")).silence();
  else
    s.expect("UP00190").silence();
  terminal.play(s);
  EXPECT_EQ(zaplac(), GetParam().wynik);
  EXPECT_TRUE(ui.statusHistory.contains("oferta transakcji częściowej autoryzacji"));
}

// With "60" the wait plus 15 s outlasts the 50 s silence. With "10" it does not, so the register
// aborts.
INSTANTIATE_TEST_SUITE_P(Czasy, PepCzasPytania,
                         ::testing::Values(CzasPytania{"Sixty", "60", true}, CzasPytania{"Ten", "10", false}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The result sent while the register still waits for the ACK of its answer is kept.
TEST_F(Pep, ResultDuringTheAnswersAcknowledgementIsNotLost) {
  const QString dane = PepTerminal::tlv("DF5A", "00") + PepTerminal::tlv("DF5B", "01") + PepTerminal::tlv("DF5C", "20");
  // expect with false withholds the ACK for the register's answer, so the result arrives before
  // that ACK. The ack() after the result then lets the register finish, and the result must still
  // count.
  terminal.play(
      platnosc().send(PepTerminal::message("UP10170", "", dane)).expect("UP00171", false).send(wynik("0")).ack().silence());
  ui.onPump = [&] {
    if (ui.visible[TKontrolkiTerminala::tak]) term->takClick();
  };
  EXPECT_TRUE(zaplac());
  EXPECT_EQ(wiersze(), QStringList{"T 46.25 812 4"});
}

// A damaged frame is refused and the next one read; a refused message is sent again.
TEST_F(Pep, DamagedFramesAreRefusedBothWays) {
  // The first request gets a NAK instead of an ACK, so the register must send UP00101 again. The
  // damaged result that follows must get a NAK from the register, and the intact copy after it is
  // accepted.
  terminal.play(Script()
                    .expect("UP00101", false)
                    .nak()
                    .expect("UP00101")
                    .sendDamaged(wynik("0"))
                    .send(wynik("0"))
                    .silence());
  EXPECT_TRUE(zaplac());
  EXPECT_EQ(terminal.heard().filter(QRegularExpression("^UP00101")).size(), 2);
  const QStringList log = terminal.log();
  // The single "NAK" in the log must come after the damaged result line, so it is the register's
  // refusal.
  EXPECT_GT(log.indexOf("NAK"), log.indexOf(QRegularExpression("^> damaged UP10151.*"))) << log.join('\n').toStdString();
  EXPECT_EQ(log.count("NAK"), 1) << log.join('\n').toStdString();
  EXPECT_EQ(wiersze(), QStringList{"T 46.25 812 4"});
}

// The callback hides the button after one click, so the terminal is told only once. This time the
// terminal's own text for result "2" is shown, unlike the time-out abort above, where the time-out
// message stays.
TEST_F(Pep, AbortButtonTellsTheTerminal) {
  terminal.play(platnosc().send(etap("1")).expect("UP00190").send(wynik("2")).silence());
  ui.onPump = [&] {
    if (ui.visible[TKontrolkiTerminala::przerwij] && ui.status.startsWith("Uruchomienie")) {
      ui.visible[TKontrolkiTerminala::przerwij] = false;
      term->przerwijClick();
    }
  };
  EXPECT_FALSE(zaplac());
  EXPECT_EQ(questions.texts(), QStringList{kNieudana + "transakcja odrzucona – inna przyczyna"});
}

TEST_F(Pep, ApprovedPaymentWhoseRowCannotBeStoredIsToldToTheOperator) {
  platform::db::Variant w;
  // Without KARTA_POTW_ZAPL the approved payment cannot be stored. It still counts as paid, and
  // the operator is asked to note it down.
  ASSERT_TRUE(wykonaj_sql(nullptr, "drop table KARTA_POTW_ZAPL", "", {}, w)) << ostatni_blad_sql().toStdString();
  terminal.play(platnosc().send(wynik("0")).silence());
  EXPECT_TRUE(zaplac());
  EXPECT_EQ(questions.texts(),
            QStringList{"Terminal przyjął płatność kartą 46,25 zł, ale jej potwierdzenia nie udało się zapisać w bazie "
                        "danych. Zanotuj tę płatność."});
}

}  // namespace
