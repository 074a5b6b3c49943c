/*
 * Tests the parts of Tterm_plat that every protocol shares: settings, amount checks and conversion
 * to grosze, dialog controls, STX/ETX framing with an LRC, waiting on the link, ACK/NAK retries,
 * length-prefixed messages, text encoding, the UDP link, and the result document with its stored
 * confirmations. The TermPlat fixture shortens time and resets the four registry settings after
 * each test. Its connected() helper binds a component to a FakeTerminal's port and connects it.
 * ScopedTerminalFlow replaces one protocol's conversation for its scope, so tests see exactly what
 * realizuj_platnosc hands to the flow. TermPlatBaza adds a shared database for checking
 * KARTA_POTW_ZAPL rows.
 */
#include "devices/terminale_platnicze.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Query.h"
#include "platform/ui/Questions.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pugixml.hpp>
#include <sys/socket.h>
#include <unistd.h>

using devices::TBladTerminala;
using devices::TKontrolkiTerminala;
using devices::TProtokol;
using devices::Tterm_plat;
using platform::ui::QuestionsSeam;
using platform::ui::ScopedSeam;
using platform::ui::ScriptedQuestions;
using sim::FakeTerminal;
using sim::FakeTerminalControls;
using sim::Reply;
using sim::ScopedTerminalFlow;

namespace {

// Key under which the Tterm_plat constructor reads its four terminal settings.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

class TermPlat : public ::testing::Test {
 protected:
  // Waits measured in seconds then run at a twentieth of real time. TearDown restores 1.0 for
  // later tests in the same process.
  void SetUp() override { platform::clock::setTimeScale(0.05); }
  void TearDown() override {
    platform::clock::setTimeScale(1.0);
    // The settings outlive a test when several run in one process.
    zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychProtokol", "");
    zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychIP", "0.0.0.0");
    zapisz_rej_integer(kKlucz, "Program", "TerminalKartPlatniczychPORT", 0);
    zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychDane", "");
  }

  // A component on the fake terminal's port, speaking prot, connected.
  std::unique_ptr<Tterm_plat> connected(const FakeTerminal& t, const QString& prot = QStringLiteral("PAYTEL")) {
    // The component gets the fake controls, so its status, buttons and pumps can be watched.
    auto term = std::make_unique<Tterm_plat>(&ui);
    term->ustaw(prot, QStringLiteral("127.0.0.1"), t.port(), QString());
    term->polacz_terminal();
    // Connecting may already pump the UI, so the count is reset and tests see only the pumps of
    // their own waits.
    ui.pumps = 0;
    return term;
  }

  // Collects every message the component would show the operator.
  ScriptedQuestions questions;
  // Declared after questions because it refers to them; it is built after them and removed before
  // them, so no message reaches a dead object.
  ScopedSeam<platform::ui::Questions> seam{questions};
  FakeTerminalControls ui;
};

}  // namespace

// ---- settings and amounts

TEST_F(TermPlat, CreateReadsTheFourSettings) {
  // The lowercase "pep" still selects PEP, and both the TCP and the UDP client take the one port.
  zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychProtokol", "pep");
  zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychIP", "192.168.1.255");
  zapisz_rej_integer(kKlucz, "Program", "TerminalKartPlatniczychPORT", 5001);
  zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychDane", "T1234567");
  Tterm_plat t;
  EXPECT_EQ(t.protokol, TProtokol::PEP);
  EXPECT_EQ(t.IdTCPClient->Host, "192.168.1.255");
  EXPECT_EQ(t.IdTCPClient->Port, 5001);
  EXPECT_EQ(t.IdUDPClient->Port, 5001);
  EXPECT_EQ(t.dane, "T1234567");
}

TEST_F(TermPlat, WithoutSettingsNothingIsConfigured) {
  Tterm_plat t;
  EXPECT_EQ(t.protokol, TProtokol::NIEZNANY);
  EXPECT_EQ(t.IdTCPClient->Host, "0.0.0.0");
  EXPECT_EQ(t.IdTCPClient->Port, 0);
}

TEST_F(TermPlat, UstawKeepsTheProtocolForAnUnknownNameAndDefaultsTheAddress) {
  Tterm_plat t;
  t.ustaw("Polcard", "", 7000, "x");
  EXPECT_EQ(t.protokol, TProtokol::POLCARD);
  EXPECT_EQ(t.IdTCPClient->Host, "0.0.0.0");
  // An unknown name leaves the previous protocol in place but still takes the new address and
  // port.
  t.ustaw("XYZ", "10.0.0.5", 7001, "");
  EXPECT_EQ(t.protokol, TProtokol::POLCARD);
  EXPECT_EQ(t.IdTCPClient->Host, "10.0.0.5");
  EXPECT_EQ(t.IdUDPClient->Port, 7001);
}

TEST_F(TermPlat, UnknownProtocolSettingRefusesEveryPayment) {
  // A name that matches no protocol leaves it NIEZNANY, and every payment is refused with the
  // configuration message.
  zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychProtokol", "VISA");
  Tterm_plat t(&ui);
  double k = 10;
  EXPECT_FALSE(t.realizuj_platnosc(k));
  EXPECT_EQ(questions.texts(), QStringList{"Nieprawidłowa konfiguracja terminala kart płatniczych!"});
}

// Every protocol runs a conversation of its own; a terminal that cannot be reached is
// the flow's failure, never an unavailable function.
TEST_F(TermPlat, EveryProtocolHasItsConversation) {
  for (const char* p : {"PAYTEL", "PEP"}) {
    Tterm_plat t(&ui);
    // Nothing listens on loopback port 1; each flow reports this with the same text, hence two
    // identical messages.
    t.ustaw(p, "127.0.0.1", 1, "");
    double k = 10;
    EXPECT_FALSE(t.realizuj_platnosc(k));
  }
  EXPECT_EQ(questions.texts(), QStringList(2, "Nieoczekiwany błąd."));
}

TEST_F(TermPlat, FailureEscapingAFlowIsShownAndTheLinkClosed) {
  auto fake = FakeTerminal::framed();
  // Connects first, so the test can check that the link is closed after the exception.
  ScopedTerminalFlow flow(TProtokol::PAYTEL, [](Tterm_plat& t, double&) -> bool {
    t.polacz_terminal();
    throw TBladTerminala(QStringLiteral("Błąd wysyłania."));
  });
  Tterm_plat t(&ui);
  t.ustaw("PAYTEL", "127.0.0.1", fake->port(), "");
  double k = 10;
  // The exception's text is shown to the operator and the payment returns false instead of
  // propagating the exception.
  EXPECT_FALSE(t.realizuj_platnosc(k));
  EXPECT_EQ(questions.texts(), QStringList{"Błąd wysyłania."});
  EXPECT_FALSE(t.IdTCPClient->polaczony());
  // Closing is also seen from the far end, within 5000 ms.
  EXPECT_TRUE(fake->device().waitForNoConnection(5000));
}

struct Kwota {
  double kwota;
  bool doFlow;
};
void PrintTo(const Kwota& k, std::ostream* os) {
  *os << QString::number(k.kwota, 'g', 12).toStdString() << (k.doFlow ? " reaches the flow" : " is refused");
}

class TermPlatKwota : public TermPlat, public ::testing::WithParamInterface<Kwota> {};

// The flow takes the amount by reference, so the test records what it was handed.
TEST_P(TermPlatKwota, OnlyPaymentsFromHalfAGroszAndTheTwoOperationsReachTheFlow) {
  double widziana = 0;
  int wywolan = 0;
  ScopedTerminalFlow flow(TProtokol::PAYTEL, [&](Tterm_plat&, double& k) {
    widziana = k;
    ++wywolan;
    return true;
  });
  Tterm_plat t(&ui);
  t.ustaw("PAYTEL", "127.0.0.1", 1, "");
  double k = GetParam().kwota;
  EXPECT_EQ(t.realizuj_platnosc(k), GetParam().doFlow);
  EXPECT_EQ(wywolan, GetParam().doFlow ? 1 : 0);
  if (GetParam().doFlow) {
    EXPECT_EQ(widziana, GetParam().kwota);
    EXPECT_TRUE(questions.texts().isEmpty());
  } else {
    EXPECT_EQ(questions.texts(), QStringList{"Nieprawidłowa kwota płatności."});
  }
}

INSTANTIATE_TEST_SUITE_P(Kwoty, TermPlatKwota,
                         ::testing::Values(Kwota{0.004, false}, Kwota{0.005, true}, Kwota{0, false}, Kwota{-5, false},
                                           Kwota{-1000000, true}, Kwota{-1000001, true}, Kwota{-999999, false},
                                           Kwota{12.5, true}));

TEST_F(TermPlat, TestAndPairingPassTheirMarkers) {
  std::vector<double> widziane;
  ScopedTerminalFlow flow(TProtokol::PEP, [&](Tterm_plat&, double& k) {
    widziane.push_back(k);
    return false;
  });
  Tterm_plat t(&ui);
  t.ustaw("PEP", "127.0.0.1", 1, "");
  // Both return the flow's false; the recorded amounts show which marker each passes.
  EXPECT_FALSE(t.test());
  EXPECT_FALSE(t.paruj());
  EXPECT_EQ(widziane, (std::vector<double>{-1000000, -1000001}));
}

struct Grosze {
  double kwota;
  qint64 grosze;
};
void PrintTo(const Grosze& g, std::ostream* os) {
  *os << QString::number(g.kwota, 'g', 12).toStdString() << " -> " << g.grosze << " gr";
}

class TermPlatGrosze : public ::testing::TestWithParam<Grosze> {};

TEST_P(TermPlatGrosze, AmountsGoToTheTerminalInGroszeHalvesToEven) {
  EXPECT_EQ(Tterm_plat::grosze(GetParam().kwota), GetParam().grosze);
}

INSTANTIATE_TEST_SUITE_P(Kwoty, TermPlatGrosze,
                         ::testing::Values(Grosze{0.125, 12}, Grosze{0.375, 38}, Grosze{0.625, 62}, Grosze{0.875, 88},
                                           Grosze{0.005, 0}, Grosze{12.5, 1250}, Grosze{19.99, 1999},
                                           Grosze{100.1, 10010}, Grosze{0.01, 1}));

// ---- the dialog's controls

TEST_F(TermPlat, PaymentStartsWithClearedControlsAndKeepsOnlyTheLastStatus) {
  // Leftovers from an earlier payment, which the component must clear before the flow starts.
  ui.status = "stary";
  ui.visible[TKontrolkiTerminala::status] = true;
  ui.entry = "123";
  ScopedTerminalFlow flow(TProtokol::PAYTEL, [&](Tterm_plat& t, double&) {
    EXPECT_EQ(ui.status, "");
    EXPECT_FALSE(ui.visible[TKontrolkiTerminala::status]);
    EXPECT_EQ(ui.entry, "");
    // The flow sets a status and leaves buttons, a limit and a click handler behind.
    t.ustaw_status("Włóż kartę");
    t.takOnClick = [] {};
    ui.visible[TKontrolkiTerminala::tak] = true;
    ui.visible[TKontrolkiTerminala::wprowadz] = true;
    ui.limit = 6;
    return true;
  });
  Tterm_plat t(&ui);
  t.ustaw("PAYTEL", "127.0.0.1", 1, "");
  double k = 1;
  EXPECT_TRUE(t.realizuj_platnosc(k));
  // After the payment only the status survives; the buttons, the entry limit and the handler are
  // cleared.
  EXPECT_EQ(ui.status, "Włóż kartę");
  EXPECT_TRUE(ui.visible[TKontrolkiTerminala::status]);
  EXPECT_FALSE(ui.visible[TKontrolkiTerminala::tak]);
  EXPECT_FALSE(ui.visible[TKontrolkiTerminala::wprowadz]);
  EXPECT_EQ(ui.limit, 0);
  EXPECT_FALSE(t.takOnClick);
}

TEST_F(TermPlat, StatusLineIsShownOnlyWithText) {
  Tterm_plat t(&ui);
  t.ustaw_status("Autoryzacja");
  EXPECT_TRUE(ui.visible[TKontrolkiTerminala::status]);
  t.ustaw_status("");
  EXPECT_FALSE(ui.visible[TKontrolkiTerminala::status]);
}

TEST_F(TermPlat, MissingControlsAreLeftAlone) {
  // Every control is removed; the component must then record nothing.
  ui.removeAll();
  Tterm_plat t(&ui);
  t.ustaw_status("Autoryzacja");
  t.wyczysc_kontrolki(true);
  EXPECT_TRUE(ui.statusHistory.isEmpty());
  // Built without any dialog. There are no expectations here: reaching the end of the test is the
  // check.
  Tterm_plat bez;  // no dialog at all
  bez.ustaw_status("x");
  bez.wyczysc_kontrolki(true);
}

// ---- frames

struct Ramka {
  // Message text before framing.
  QByteArray tekst;
  // Expected frame bytes.
  QByteArray bajty;
};
// Control bytes as <1C>, so the name stays one readable line.
void PrintTo(const Ramka& r, std::ostream* os) {
  if (r.tekst.isEmpty()) *os << "empty text";
  for (char c : r.tekst) {
    // Printable ASCII as it is; any other byte as its hex in angle brackets.
    if (c >= 0x20 && c < 0x7F) *os << c;
    else *os << '<' << QByteArray(1, c).toHex().toUpper().toStdString() << '>';
  }
  *os << " -> " << r.bajty.toHex().toStdString();
}

class TermPlatRamka : public ::testing::TestWithParam<Ramka> {};

// Beyond matching the known bytes, each frame must pass the check and must fail once the lowest
// bit of its LRC is flipped.
TEST_P(TermPlatRamka, FrameIsStxTextEtxAndTheXorAfterStx) {
  EXPECT_EQ(Tterm_plat::ramka(GetParam().tekst).toHex(), GetParam().bajty.toHex());
  EXPECT_TRUE(Tterm_plat::ramka_poprawna(GetParam().bajty));
  QByteArray zla = GetParam().bajty;
  zla[zla.size() - 1] = static_cast<char>(zla[zla.size() - 1] ^ 1);
  EXPECT_FALSE(Tterm_plat::ramka_poprawna(zla));
}

// LRC by hand: "A" 41^03 = 42; "T1" 54^31^03 = 66; empty text: 03; FS-separated "S1\x1c" 53^31^1C^03 = 7D.
INSTANTIATE_TEST_SUITE_P(Znane, TermPlatRamka,
                         ::testing::Values(Ramka{"A", QByteArray::fromHex("02410342")},
                                           Ramka{"T1", QByteArray::fromHex("0254310366")},
                                           Ramka{"", QByteArray::fromHex("020303")},
                                           Ramka{QByteArray("S1\x1c"), QByteArray::fromHex("0253311c037d")}));

TEST(TermPlatLrc, RangeIsInclusiveCutAtTheEndAndEmptyGivesZero) {
  const QByteArray b = QByteArray::fromHex("0102040810");
  // Indices are inclusive, so 1..3 gives 02^04^08 = 0E. An end past the data is cut at the last
  // byte, a start after the end gives 0, and empty data gives 0.
  EXPECT_EQ(Tterm_plat::oblicz_lrc(b, 1, 3), 0x02 ^ 0x04 ^ 0x08);
  EXPECT_EQ(Tterm_plat::oblicz_lrc(b, 3, 99), 0x08 ^ 0x10);
  EXPECT_EQ(Tterm_plat::oblicz_lrc(b, 3, 2), 0);
  EXPECT_EQ(Tterm_plat::oblicz_lrc(QByteArray(), 0, 0), 0);
}

// ---- waiting

TEST_F(TermPlat, BufferedDataCountsUnlessOnlyNewDataIsAsked) {
  auto fake = FakeTerminal::framed();
  auto term = connected(*fake);
  // A byte already buffered, as if left over from an earlier read.
  term->IdTCPClient->bufor() = "x";
  const auto start = std::chrono::steady_clock::now();
  // With only-new set to false the buffered byte counts, so the wait returns at once without
  // pumping the UI.
  EXPECT_TRUE(term->czekaj_na_dane(start + std::chrono::seconds(30), false));
  EXPECT_EQ(ui.pumps, 0);
  // With only-new set, the old byte does not count, and the wait runs to its deadline while
  // pumping the UI.
  EXPECT_FALSE(term->czekaj_na_dane(std::chrono::steady_clock::now() + Tterm_plat::czas(3), true));
  EXPECT_GT(ui.pumps, 0);  // the window lived meanwhile
  fake->device().push("y");
  EXPECT_TRUE(term->czekaj_na_dane(std::chrono::steady_clock::now() + std::chrono::seconds(30), true));
  // New data is appended after the buffered byte rather than replacing it.
  EXPECT_EQ(term->IdTCPClient->bufor(), "xy");
}

TEST_F(TermPlat, WaitEndsWhenTheProgramCloses) {
  auto fake = FakeTerminal::framed();
  auto term = connected(*fake);
  // Marks the program as closing on the first pump.
  ui.onPump = [this] { ui.closing = true; };
  // The wait gives up on that first pump although the deadline is a minute away.
  EXPECT_FALSE(term->czekaj_na_dane(std::chrono::steady_clock::now() + std::chrono::seconds(60), true));
  EXPECT_EQ(ui.pumps, 1);
}

TEST_F(TermPlat, ConnectFailureRaisesConnectionError) {
  auto fake = FakeTerminal::framed();
  struct Adres {
    QString prot, ip;
    int port;
  };
  // Nobody listening; the unset address (which the system would take for this machine);
  // no port; no protocol.
  for (const Adres& a : {Adres{"PAYTEL", "127.0.0.1", 1}, Adres{"POLCARD", "", fake->port()},
                         Adres{"POLCARD", "0.0.0.0", fake->port()}, Adres{"PAYTEL", "127.0.0.1", 0},
                         Adres{"", "127.0.0.1", fake->port()}}) {
    Tterm_plat t(&ui);
    t.ustaw(a.prot, a.ip, a.port, "");
    try {
      t.polacz_terminal();
      ADD_FAILURE() << "connected to " << a.ip.toStdString() << ":" << a.port;
    } catch (const TBladTerminala& e) {
      EXPECT_EQ(e.tekst(), "Błąd połączenia.");
    }
  }
  EXPECT_EQ(fake->device().connections(), 0);
}

// ---- the framed exchange against the fake terminal

TEST_F(TermPlat, AcknowledgedSendAndAnsweredReceive) {
  auto fake = FakeTerminal::framed();
  // The fake acknowledges the message and then sends its answer frame.
  fake->answer(Reply::of(sim::ackByte() + sim::terminalFrame("S2\x1c" "0")));
  auto term = connected(*fake);
  term->wyslij_komunikat(QStringLiteral("S1\x1c") + "1230");
  EXPECT_EQ(term->odbierz_odpowiedz(5), QStringLiteral("S2\x1c") + "0");
  ASSERT_TRUE(fake->waitForReceived(2));
  // The fake decodes the frames it got; the ACK is the register confirming the answer.
  EXPECT_EQ(fake->received(), (QStringList{QStringLiteral("S1\x1c") + "1230", "<ACK>"}));
}

TEST_F(TermPlat, LateAnswerIsSilence) {
  auto fake = FakeTerminal::framed();
  // Acknowledged at once, answered ten seconds later: after a two-second receive.
  fake->answer(Reply{{sim::ackByte(), sim::terminalFrame("S2")}, 0, 10000, false});
  auto term = connected(*fake);
  term->wyslij_komunikat("S1");
  // A timeout returns an empty string instead of throwing.
  EXPECT_EQ(term->odbierz_odpowiedz(2), QString());
}

TEST_F(TermPlat, UnacknowledgedSendIsTriedThreeTimesThenFails) {
  auto fake = FakeTerminal::framed();
  auto term = connected(*fake);
  try {
    // The fake never acknowledges, so every attempt times out.
    term->wyslij_komunikat("S1");
    FAIL() << "sent";
  } catch (const TBladTerminala& e) {
    EXPECT_EQ(e.tekst(), "Błąd wysyłania.");
  }
  ASSERT_TRUE(fake->waitForReceived(3));
  EXPECT_EQ(fake->received(), (QStringList{"S1", "S1", "S1"}));
}

TEST_F(TermPlat, NakMakesTheRegisterSendAgain) {
  auto fake = FakeTerminal::framed();
  // One NAK, then one ACK: the message goes twice and the send ends without an exception.
  fake->answer(sim::nakByte());
  fake->answer(sim::ackByte());
  auto term = connected(*fake);
  term->wyslij_komunikat("S1");
  EXPECT_EQ(fake->received(), (QStringList{"S1", "S1"}));
}

TEST_F(TermPlat, DamagedFrameIsRefusedAndTheResentOneTaken) {
  auto fake = FakeTerminal::framed();
  auto term = connected(*fake);
  // Junk before a frame is skipped. The damaged frame is answered with NAK and the good copy with
  // ACK.
  fake->device().push("junk" + sim::damagedFrame("S2") + sim::terminalFrame("S2"));
  EXPECT_EQ(term->odbierz_odpowiedz(5), "S2");
  ASSERT_TRUE(fake->waitForReceived(2));
  EXPECT_EQ(fake->received(), (QStringList{"<NAK>", "<ACK>"}));
}

TEST_F(TermPlat, ThreeDamagedFramesEndTheReceive) {
  auto fake = FakeTerminal::framed();
  auto term = connected(*fake);
  fake->device().push(sim::damagedFrame("A") + sim::damagedFrame("B") + sim::damagedFrame("C") + sim::terminalFrame("D"));
  // Long enough for all four frames on a busy machine: without the rule "D" would be read.
  EXPECT_EQ(term->odbierz_odpowiedz(40), QString());
  ASSERT_TRUE(fake->waitForReceived(3));
  EXPECT_EQ(fake->received(), (QStringList{"<NAK>", "<NAK>", "<NAK>"}));
}

TEST_F(TermPlat, DroppedLinkEndsSendAndReceive) {
  auto fake = FakeTerminal::framed();
  fake->answer(sim::Reply::dropLink());
  auto term = connected(*fake);
  // The fake drops the link in answer to the message, so the send throws.
  EXPECT_THROW(term->wyslij_komunikat("S1"), TBladTerminala);
  // A long wait on a broken link ends at once instead of running to its deadline.
  EXPECT_EQ(term->odbierz_odpowiedz(100000), QString());
  // Few pumps show that the receive stopped early.
  EXPECT_EQ(ui.pumps < 100, true);
}

TEST_F(TermPlat, ResultSentWhileWaitingForAcknowledgementIsKeptForTheNextReceive) {
  auto fake = FakeTerminal::framed();
  // The terminal sends its result first and acknowledges the register's answer after it.
  fake->answer(Reply::of(sim::terminalFrame("S2\x1c" "0") + sim::ackByte()));
  auto term = connected(*fake);
  // The frame that comes before the ACK must neither fail this attempt nor be lost.
  term->wyslij_komunikat("D0");
  EXPECT_EQ(term->odbierz_odpowiedz(5), QStringLiteral("S2\x1c") + "0");
  ASSERT_TRUE(fake->waitForReceived(2));
  // One D0 only (the result did not count as a failed attempt) and the result acknowledged.
  EXPECT_EQ(fake->received(), (QStringList{"D0", "<ACK>"}));
}

TEST_F(TermPlat, ResultBeforeAnUnsentAcknowledgementIsStillKept) {
  auto fake = FakeTerminal::framed();
  // No ACK at all: the send fails after three attempts, but the result that came is not lost.
  fake->answer(sim::terminalFrame("S2"));
  auto term = connected(*fake);
  EXPECT_THROW(term->wyslij_komunikat("D0"), TBladTerminala);
  // The frame stayed buffered through the failed send and is returned by the next receive.
  EXPECT_EQ(term->odbierz_odpowiedz(1), "S2");
}

TEST_F(TermPlat, ButtonPressedDuringAWaitIsAnsweredByTheFlowNotInsideTheWait) {
  auto fake = FakeTerminal::framed();
  fake->answer(Reply::of(sim::ackByte() + sim::terminalFrame("WYNIK")));
  auto term = connected(*fake);
  bool wPompie = true;
  int nacisniec = 0;
  // Records whether it runs inside a pump and sends a message of its own. The fake answers that
  // message with an ACK and the result.
  term->takOnClick = [&] {
    wPompie = ui.pumping;
    term->wyslij_komunikat("TAK");
  };
  ui.onPump = [&] {
    // Presses tak on the first pump only.
    if (nacisniec++ == 0) term->takClick();
  };
  EXPECT_EQ(term->odbierz_odpowiedz(5), "WYNIK");
  // The handler runs after the pump returns but still within the receive; its TAK goes out first,
  // and the result that it triggers is then acknowledged.
  EXPECT_FALSE(wPompie);
  ASSERT_TRUE(fake->waitForReceived(2));
  EXPECT_EQ(fake->received(), (QStringList{"TAK", "<ACK>"}));
}

TEST_F(TermPlat, ButtonOutsideAnyWaitAnswersAtOnce) {
  auto fake = FakeTerminal::lengthPrefixedMessages();
  auto term = connected(*fake, "POLCARD");
  // With no takOnClick set and no wait running, the POLCARD default reply goes out at once.
  term->takClick();
  ASSERT_TRUE(fake->waitForReceived(1));
  EXPECT_EQ(fake->received(), QStringList{"|2821000|01|001|0|"});
}

// ---- length-prefixed messages

TEST_F(TermPlat, LengthPrefixedMessagesBothWays) {
  auto fake = FakeTerminal::lengthPrefixedMessages();
  // The length-prefixed reply arrives in two pieces; the receive must join them.
  fake->answer(sim::Reply::split(sim::lengthPrefixed("|2840000|0|"), 5, 100));
  auto term = connected(*fake, "POLCARD");
  term->wyslij_komunikat("|2841011|0|");
  EXPECT_EQ(term->odbierz_odpowiedz(15), "|2840000|0|");
  EXPECT_EQ(fake->received(), QStringList{"|2841011|0|"});
}

TEST_F(TermPlat, MessageWhoseRestNeverComesRaises) {
  auto fake = FakeTerminal::lengthPrefixedMessages();
  auto term = connected(*fake, "POLCARD");
  // Only the first 6 bytes of the message arrive.
  fake->device().push(sim::lengthPrefixed("|2830010|").left(6));
  // Unlike a silent framed link, a message cut short raises an exception instead of returning
  // empty.
  EXPECT_THROW(term->odbierz_odpowiedz(15), TBladTerminala);
}

struct Odpowiedz {
  int rodzaj;
  QString wpisane;
  // Expected default reply.
  QString wyslane;  // empty: nothing is sent
};
void PrintTo(const Odpowiedz& o, std::ostream* os) {
  *os << "kind " << o.rodzaj << ", typed " << o.wpisane.toStdString() << " -> "
      << (o.wyslane.isEmpty() ? std::string("nothing sent") : o.wyslane.toStdString());
}

class TermPlatWyslij : public TermPlat, public ::testing::WithParamInterface<Odpowiedz> {};

TEST_P(TermPlatWyslij, DefaultSendAnswerOfPolcard) {
  auto fake = FakeTerminal::lengthPrefixedMessages();
  auto term = connected(*fake, "POLCARD");
  ui.kind = GetParam().rodzaj;
  ui.entry = GetParam().wpisane;
  // No przeslij handler is set, so the POLCARD default answers from the kind and the typed text.
  term->przeslijClick();
  // A marker that always follows, so the fake knows how many messages to wait for and the order is
  // checked.
  term->wyslij_komunikat("|koniec|");
  ASSERT_TRUE(fake->waitForReceived(GetParam().wyslane.isEmpty() ? 1 : 2));
  QStringList oczekiwane;
  if (!GetParam().wyslane.isEmpty()) oczekiwane << GetParam().wyslane;
  oczekiwane << "|koniec|";
  EXPECT_EQ(fake->received(), oczekiwane);
}

INSTANTIATE_TEST_SUITE_P(Rodzaje, TermPlatWyslij,
                         ::testing::Values(Odpowiedz{2, "12,50", "|2821000|02|004|1250|"},
                                           Odpowiedz{2, "abc", ""},
                                           Odpowiedz{3, "123", "|2821000|03|003|123|"},
                                           Odpowiedz{4, "A1", "|2821000|04|002|A1|"}));

// ---- texts on the link

TEST_F(TermPlat, PaytelTextsTravelInIso8859_2) {
  auto fake = FakeTerminal::framed();
  fake->answer(Reply::of(sim::ackByte() + sim::terminalFrame("\xa3\xf3\xbf\xb3")));  // "Łóżł" in ISO-8859-2
  auto term = connected(*fake);
  // The text sent is encoded the same way as the text received.
  term->wyslij_komunikat("Łódź");
  EXPECT_EQ(term->odbierz_odpowiedz(5), "Łóżł");
  ASSERT_TRUE(fake->waitForReceived(1));
  EXPECT_EQ(fake->device().requests().value(0).toHex(), sim::terminalFrame("\xa3\xf3\x64\xbc").toHex());
}

// ---- UDP link

TEST_F(TermPlat, UdpLinkSendsAndTakesWholeDatagramsWithTheirSender) {
  // A plain UDP socket on loopback port 0; the system picks a free port, which getsockname then
  // reads back.
  const int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len);
  const int peerPort = ntohs(a.sin_port);

  devices::TLaczeUdp udp;
  // Opening binds a local port, which must be a real one.
  ASSERT_TRUE(udp.otworz());
  ASSERT_GT(udp.port_lokalny(), 0);
  udp.ustaw_adresata("127.0.0.1", peerPort);
  ASSERT_TRUE(udp.wyslij("?abc"));
  char buf[64];
  sockaddr_in from{};
  socklen_t fl = sizeof from;
  const ssize_t n = ::recvfrom(peer, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
  ASSERT_EQ(n, 4);
  // The datagram comes from the port that the link reports as local, so the peer can reply to it.
  EXPECT_EQ(ntohs(from.sin_port), udp.port_lokalny());
  ::sendto(peer, ":ok", 3, 0, reinterpret_cast<sockaddr*>(&from), fl);
  EXPECT_TRUE(udp.czekaj(2000));
  // A whole datagram lands in the buffer, with its sender's address and port kept.
  EXPECT_EQ(udp.bufor(), ":ok");
  EXPECT_EQ(udp.nadawca(), "127.0.0.1");
  EXPECT_EQ(udp.port_nadawcy(), peerPort);
  ::close(peer);
}

// ---- result document and confirmations

TEST(TermPlatDokument, ResultDocumentHasRootAttributesInUtf8) {
  // The root "platnosc" element carries the protocol name and the status.
  auto d = Tterm_plat::dokument_wyniku(TProtokol::POLCARD, "0000");
  d->child("platnosc").append_child("dane").text().set("Łódź");
  const QString t = Tterm_plat::tekst_dokumentu(*d);
  // Polish letters stay as characters in the text rather than becoming character references.
  EXPECT_TRUE(t.contains(R"(<platnosc Protokol="POLCARD" Status="0000"><dane>Łódź</dane></platnosc>)")) << t.toStdString();
}

class TermPlatBaza : public TermPlat {
 protected:
  void SetUp() override {
    TermPlat::SetUp();
    db = testenv::createSharedDatabase(false);
    // Confirmations are written to the main database; the station id becomes each row's KOMP.
    ustaw_baze_glowna(db.get());
    id_stacji = "aa-bb-cc-dd-ee-ff";
  }
  void TearDown() override {
    // Cleared before the base teardown, so no later code uses a database that is about to be
    // closed.
    ustaw_baze_glowna(nullptr);
    TermPlat::TearDown();
  }
  double suma(QChar rodzaj, int id) {
    // Sums only rows with STATUS 'T'; coalesce gives 0 when a document has none.
    return zwroc_sql("select coalesce(sum(KWOTA), 0) from KARTA_POTW_ZAPL where RODZAJ = :RODZAJ and ID_POW = :ID_POW "
                     "and STATUS = 'T'",
                     "RODZAJ;ID_POW", {QString(rodzaj), id})
        .toDouble();
  }
  std::unique_ptr<platform::db::Connection> db;
};

TEST_F(TermPlatBaza, ConfirmationsAreStoredAndSummedPerDocument) {
  Tterm_plat t(&ui);
  // Operator, payment kind and document id are read from the component's fields at each store.
  t.oper.id = 7;
  t.typ_plat = QLatin1Char('P');
  t.id_plat = 501;
  auto dok = Tterm_plat::dokument_wyniku(TProtokol::PAYTEL, "0");
  dok->child("platnosc").append_child("pakiet").append_attribute("Typ").set_value("S2");
  t.zapisz_potwierdzenie(true, dok.get(), 30.00);
  // A missing document still stores a row.
  t.zapisz_potwierdzenie(true, nullptr, 12.30);
  // A failed payment is stored as well, but it does not count towards the sum.
  t.zapisz_potwierdzenie(false, dok.get(), 50.00);
  t.id_plat = 502;
  t.zapisz_potwierdzenie(true, dok.get(), 99.99);
  t.typ_plat = QLatin1Char('W');
  t.id_plat = 501;
  t.zapisz_potwierdzenie(true, dok.get(), 5.00);

  // 30.00 plus 12.30; the failed 50.00 is left out, while document 502 and kind 'W' are summed
  // apart.
  EXPECT_DOUBLE_EQ(suma('P', 501), 42.30);
  EXPECT_DOUBLE_EQ(suma('P', 502), 99.99);
  EXPECT_DOUBLE_EQ(suma('W', 501), 5.00);
  EXPECT_DOUBLE_EQ(suma('P', 503), 0);

  const auto w = zwroc_sql("select OPERATOR, KOMP, POTW, STATUS from KARTA_POTW_ZAPL where ID_POW = 501 and KWOTA = 30",
                           "", {});
  ASSERT_TRUE(w.isArray()) << ostatni_blad_sql().toStdString();
  EXPECT_EQ(w[0].toInt(), 7);
  EXPECT_EQ(w[1].toString(), "aa-bb-cc-dd-ee-ff");
  // POTW holds the document's text.
  EXPECT_TRUE(w[2].toString().contains(R"(<platnosc Protokol="PAYTEL" Status="0"><pakiet Typ="S2"/></platnosc>)"))
      << w[2].toString().toStdString();
  EXPECT_EQ(w[3].toString(), "T");
}

TEST_F(TermPlatBaza, FailedStoreRaisesForTheFlowToSwallow) {
  platform::db::Variant w;
  ASSERT_TRUE(wykonaj_sql(nullptr, "drop table KARTA_POTW_ZAPL", "", {}, w)) << ostatni_blad_sql().toStdString();
  Tterm_plat t(&ui);
  // The failure is raised to the caller; the POLCARD test shows the flow catching it and telling
  // the operator.
  EXPECT_ANY_THROW(t.zapisz_potwierdzenie(true, nullptr, 1.0));
}
