// Every peer the till talks to, played badly: each fiscal printer, each card terminal and the
// update server answer a byte a second, never, with garbage, with another request's answer,
// from another address, cut off mid-way, by flooding, or by dropping the line again and
// again; a card terminal also reports progress for ever, sends a second result or further
// data for ever, or answers while the screen's thread is held; the print server answers
// without end. Whatever they do, the till's wait ends at its bound, the card dialog keeps
// being served, memory stays bounded, the operator reads a plain message, and what is
// recorded (the receipt's state, the card confirmation, the card attempt) is what really
// happened.
#include "devices/drukarki_fiskalne_procedury.h"
#include "devices/terminale_platnicze.h"
#include "platform/report/CupsBackend.h"
#include "tests/devices/Dokumenty.h"
#include "tests/devices/NaTerminalu.h"
#include "tests/sim/ElzabEscPrinter.h"
#include "tests/sim/ElzabStxPrinter.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/HostileProxy.h"
#include "tests/sim/NovitusPrinter.h"
#include "tests/sim/PaytelTerminal.h"
#include "tests/sim/PepTerminal.h"
#include "tests/sim/PolcardTerminal.h"
#include "tests/sim/PosnetPrinter.h"
#include "tests/sim/ThermalPrinter.h"
#include "tests/support/HostilePrintServer.h"
#include "tests/updater/UpdateFixture.h"
#include "updater/FtpClient.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Mode = sim::HostileProxy::Mode;
using devices::Tterm_plat;
using sim::PepTerminal;

// Fast enough for a table of dozens of peers, slow enough that a wait is told from a freeze.
constexpr double kSkala = 0.1;
// "A byte a second" at that pace.
constexpr int kBajtNaSekunde = 100;
// The card dialog must be served every 100 ms; this leaves room for a loaded machine.
constexpr qint64 kNajdluzszaPrzerwaMs = 400;
// Bounded buffers leave the program this much bigger at most (the floods send up to 1 GiB).
// AddressSanitizer keeps up to 256 MiB of freed blocks in quarantine, so a long wait that
// allocates as it goes grows by that much without holding anything.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 kNajwiecejPamieci = qint64(64 + 256) << 20;
#else
constexpr qint64 kNajwiecejPamieci = qint64(64) << 20;
#endif

const QString kObce = QStringLiteral("terminal przysyła dane, które nie są odpowiedzią");
const QString kMoglaObciazyc = QStringLiteral("karta mogła zostać obciążona");
const QByteArray kKluczPaytel = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
const QString kDanePolcard = QStringLiteral("9F02") + "06" + "000000004625";

qint64 msOd(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

qint64 rss() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return f.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// The highest resident size seen while it lives, above the size at its start.
class WzrostPamieci {
 public:
  WzrostPamieci() : start_(rss()), max_(start_), t_([this] {
    while (!stop_) {
      max_ = std::max<qint64>(max_, rss());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }) {}
  ~WzrostPamieci() { zatrzymaj(); }
  qint64 zatrzymaj() {
    stop_ = true;
    if (t_.joinable()) t_.join();
    return max_ - start_;
  }

 private:
  qint64 start_;
  std::atomic<qint64> max_;
  std::atomic<bool> stop_{false};
  std::thread t_;
};

// The longest the card dialog went unserved, between its first and its last pass.
class PrzerwyOkna {
 public:
  explicit PrzerwyOkna(sim::FakeTerminalControls& ui) {
    ui.onPump = [this] {
      const auto teraz = Clock::now();
      if (ostatnio_) najdluzsza_ = std::max<qint64>(najdluzsza_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     teraz - *ostatnio_).count());
      ostatnio_ = teraz;
      if (dodatkowo) dodatkowo();
    };
  }
  qint64 najdluzsza() const { return najdluzsza_; }
  std::function<void()> dodatkowo;

 private:
  std::optional<Clock::time_point> ostatnio_;
  qint64 najdluzsza_ = 0;
};

enum class Zlo {
  Powoli,
  Nigdy,
  Smieci,
  CudzaOdpowiedz,
  ZInnegoAdresu,
  UrwanaRamka,
  Zalew,
  WPetli,
  PostepBezKonca,
  DrugiWynik,
  DaneBezKonca,
  OdpowiedzBezKonca,
  WZatrzymanyEkran
};
enum class Rozmowca { ElzabEsc, Posnet, ElzabStx, Novitus, Thermal, Polcard, Paytel, Pep, Ftp, SerwerWydrukow };

const char* nazwa(Zlo z) {
  switch (z) {
    case Zlo::Powoli: return "ByteASecond";
    case Zlo::Nigdy: return "Never";
    case Zlo::Smieci: return "Garbage";
    case Zlo::CudzaOdpowiedz: return "AnswerToAnotherRequest";
    case Zlo::ZInnegoAdresu: return "FromAnotherAddress";
    case Zlo::UrwanaRamka: return "ClosesMidFrame";
    case Zlo::Zalew: return "Floods";
    case Zlo::WPetli: return "ReconnectsInALoop";
    case Zlo::PostepBezKonca: return "ProgressForEver";
    case Zlo::DrugiWynik: return "SecondResult";
    case Zlo::DaneBezKonca: return "FurtherDataForEver";
    case Zlo::OdpowiedzBezKonca: return "EndlessAnswer";
    case Zlo::WZatrzymanyEkran: return "AnswerWhileScreenHeld";
  }
  return "";
}

const char* nazwa(Rozmowca r) {
  switch (r) {
    case Rozmowca::ElzabEsc: return "ElzabEsc";
    case Rozmowca::Posnet: return "Posnet";
    case Rozmowca::ElzabStx: return "ElzabStx";
    case Rozmowca::Novitus: return "Novitus";
    case Rozmowca::Thermal: return "Thermal";
    case Rozmowca::Polcard: return "Polcard";
    case Rozmowca::Paytel: return "Paytel";
    case Rozmowca::Pep: return "Pep";
    case Rozmowca::Ftp: return "UpdateServer";
    case Rozmowca::SerwerWydrukow: return "PrintServer";
  }
  return "";
}

Mode tryb(Zlo z) {
  switch (z) {
    case Zlo::Powoli: return Mode::Slow;
    case Zlo::Nigdy: return Mode::Never;
    case Zlo::Smieci: return Mode::Garbage;
    case Zlo::CudzaOdpowiedz: return Mode::OtherAnswer;
    case Zlo::UrwanaRamka: return Mode::CloseMidFrame;
    case Zlo::Zalew: return Mode::Flood;
    case Zlo::WPetli: return Mode::ReconnectLoop;
    default: break;
  }
  return Mode::Never;
}

struct Przypadek {
  Rozmowca kto;
  Zlo zlo;
};
void PrintTo(const Przypadek& p, std::ostream* os) { *os << nazwa(p.kto) << "_" << nazwa(p.zlo); }

// What one run showed; the checks are the same for every peer.
struct Wynik {
  qint64 ms = 0;
  qint64 limit_ms = 0;
  qint64 pamiec = 0;
  qint64 przerwa_okna = -1;  // -1: no card dialog in this conversation
  bool zepsuto = false;      // the peer really misbehaved
  QStringList komunikaty;    // what the operator (or the service's log) was told
  bool polski = true;        // the told text is the program's own Polish
  QString nieprawda;         // what was recorded falsely; empty when all is true
  QString wymagany;          // a text the message must hold
  QString zakazany;          // a text the message must not hold
};

// A terminal that never stops runs to the operation's own bound: faster, so that is seconds.
// A print server's endless answer at the program's own pace, so that a call left to its
// deadline would show in memory.
double skala_dla(Zlo z) {
  if (z == Zlo::PostepBezKonca) return 0.04;
  if (z == Zlo::OdpowiedzBezKonca) return 1.0;
  return kSkala;
}

class WrogiRozmowca : public NaTerminaluBaza, public ::testing::WithParamInterface<Przypadek> {
 protected:
  WrogiRozmowca() : NaTerminaluBaza(skala_dla(GetParam().zlo)), skala_(skala_dla(GetParam().zlo)) {}

  void SetUp() override {
    NaTerminaluBaza::SetUp();
    platform::settings::Registry(platform::settings::Registry::Root::CurrentUser)
        .deleteKey(QStringLiteral("Software\\BRIMAL\\Ostrelia\\DrukarkaFiskalna"));
    dokumenty::litery();
    devices::ustaw_biezacego_operatora([] { return 2; });
  }

  // ---- fiscal printers: the receipt's closing is the answer spoiled

  template <class Drukarka>
  Wynik drukarka(int rodzaj, Zlo z) {
    auto printer = Drukarka::tcp();
    // The closing is the exchange after which the printer holds the receipt.
    auto zamkniecie = [&printer](int, const QByteArray&, const QByteArray&) { return !printer->receipts().isEmpty(); };
    sim::HostileProxy proxy(printer->port(), tryb(z), zamkniecie, kBajtNaSekunde);
    if (rodzaj > 0) dokumenty::ustaw("RodzajDrukarki_", QString::number(rodzaj));
    dokumenty::ustaw("PortDrukarkiFiskalnej_", "ETHERNET");
    dokumenty::ustaw("PortDrukarkiFiskalnejEthIP_", "127.0.0.1");
    dokumenty::ustaw("PortDrukarkiFiskalnejEthPort_", QString::number(proxy.port()));
    locks->use("KASA-1", "Kowalska Anna");
    const int id = dokumenty::paragon(12, {{"Kawa", 8.50, "23", 2}, {"Woda", 3.00, "8"}}, {{"G", 20.00}});

    Wynik w;
    // Each command waits 10 s at most; the closing's doubt is settled in a few more.
    w.limit_ms = static_cast<qint64>(60000 * kSkala) + 3000;
    WzrostPamieci pamiec;
    const auto start = Clock::now();
    devices::TStanParagonu stan;
    try {
      stan = devices::FiskalizujDokument(1, 'P', "Kowalska Anna", id);
    } catch (const devices::TBladPoZamknieciu&) {
      stan = devices::TStanParagonu::Niepewny;
    }
    w.ms = msOd(start);
    w.pamiec = pamiec.zatrzymaj();
    w.zepsuto = proxy.fired();
    w.komunikaty = messages.all();
    const bool wydrukowany = !printer->receipts().isEmpty();
    if (stan == devices::TStanParagonu::Wydrukowany && !wydrukowany)
      w.nieprawda = "reported printed, but the printer holds no receipt";
    if (stan == devices::TStanParagonu::Niewydrukowany && wydrukowany)
      w.nieprawda = "reported not printed, but the printer printed it";
    if (stan != devices::TStanParagonu::Wydrukowany && w.komunikaty.isEmpty())
      w.nieprawda = "not printed, and nobody was told";
    return w;
  }

  // ---- card terminals: the answer to the payment (PAYTEL: to its first message) is spoiled,
  // or the terminal goes on past what it should say

  // A terminal played by its simulator's own script rather than through the proxy.
  static bool wlasnym_skryptem(Zlo z) { return z >= Zlo::PostepBezKonca; }
  // The terminal approves 46.25 and then misbehaves: that approval is what must be booked.
  static bool zatwierdza(Zlo z) { return z == Zlo::DrugiWynik || z == Zlo::DaneBezKonca || z == Zlo::WZatrzymanyEkran; }

  static sim::PolcardTerminal::Script polcard_skrypt(Zlo z) {
    using P = sim::PolcardTerminal;
    P::Script s;
    s.opening().expectAnyPayment();
    switch (z) {
      case Zlo::PostepBezKonca:
        for (int i = 0; i < 40; ++i) s.send(P::waitTime("15")).delay(10000);
        break;
      case Zlo::DrugiWynik:
        // A declined result arrives between the approval's first and last packets.
        s.send(P::result("001", "0000", kDanePolcard)).send(P::result("000", "1000", QString()));
        s.send(P::moreData("000", "0000", QString())).send(P::end());
        break;
      case Zlo::DaneBezKonca:
        s.send(P::result("001", "0000", kDanePolcard));
        for (int i = 0; i < 400; ++i)
          s.send(P::moreData(QString::number(2 + i % 900).rightJustified(3, '0'), "0000", QString(9999, '0'))).delay(20);
        break;
      default:
        s.delay(11000).send(P::result("000", "0000", kDanePolcard)).send(P::end());
        break;
    }
    s.silence();
    return s;
  }

  static PepTerminal::Script pep_skrypt(Zlo z) {
    PepTerminal::Script s;
    s.expect("UP00101");
    const QString wynik = PepTerminal::message("UP10151", "0", PepTerminal::tlv("DF02", "00004625"));
    const auto frame = PepTerminal::frame(wynik.toLatin1());
    switch (z) {
      case Zlo::Powoli: s.sendSlowly(wynik + PepTerminal::tlv("DF10", QString(40, 'A')), kBajtNaSekunde); break;
      case Zlo::Nigdy: s.silence(); break;
      case Zlo::Smieci: s.sendRaw(QByteArray(64, 'A'), 300, 10); break;
      case Zlo::CudzaOdpowiedz: s.send(PepTerminal::message("UP00199", "0")); break;
      case Zlo::ZInnegoAdresu: s.sendFromElsewhere(wynik); break;
      case Zlo::UrwanaRamka: s.sendRaw(frame.left(frame.size() / 2), 1, 0); break;
      case Zlo::Zalew: s.sendRaw(QByteArray(60000, 'A'), 20000, 0); break;
      case Zlo::WPetli: s.rediscover(200, 10); break;
      case Zlo::PostepBezKonca:
        for (int i = 0; i < 40; ++i) s.send(PepTerminal::message("UP10152", "2")).delay(10000);
        break;
      case Zlo::DrugiWynik:
        // An older approval of 20.00, then further data naming that amount too.
        s.send(wynik).delay(500).send(PepTerminal::message("UP10151", "0", PepTerminal::tlv("DF02", "00002000")));
        s.send(PepTerminal::message("UP10154", QString(), PepTerminal::tlv("DF02", "00002000")));
        break;
      case Zlo::DaneBezKonca: {
        QString duze;
        while (duze.size() < 52000) duze += PepTerminal::tlv("DF10", QString(510, 'A'));
        s.send(wynik);
        for (int i = 0; i < 400; ++i) s.send(PepTerminal::message("UP10154", QString(), duze)).delay(20);
        break;
      }
      default: s.delay(11000).send(wynik); break;
    }
    s.silence();
    return s;
  }

  Wynik terminal(Rozmowca kto, Zlo z) {
    std::unique_ptr<sim::PolcardTerminal> polcard;
    std::unique_ptr<sim::PaytelTerminal> paytel;
    std::unique_ptr<PepTerminal> pep;
    std::unique_ptr<sim::HostileProxy> proxy;
    // Whether the payment itself reached the terminal.
    bool platnosc_wyslana = true;
    // Protocol seconds the whole exchange may take: its waits one after another.
    double sekund = 0;
    if (kto == Rozmowca::Polcard) {
      polcard = std::make_unique<sim::PolcardTerminal>(skala_);
      if (wlasnym_skryptem(z)) {
        polcard->play(polcard_skrypt(z));
        podlacz("POLCARD", "127.0.0.1", polcard->port());
      } else {
        polcard->play(sim::PolcardTerminal::approving(4625, kDanePolcard));
        proxy = std::make_unique<sim::HostileProxy>(polcard->port(), tryb(z), sim::HostileProxy::atExchange(2),
                                                    kBajtNaSekunde);
        podlacz("POLCARD", "127.0.0.1", proxy->port());
      }
      sekund = 2.5 + 0.5 + 15 + 15 + 1;
    } else if (kto == Rozmowca::Paytel) {
      paytel = std::make_unique<sim::PaytelTerminal>(skala_);
      paytel->setKey(kKluczPaytel);
      zapisz_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("TerminalePlatnicze"),
                        QStringLiteral("PayTel_PT000123"), QString::fromLatin1(kKluczPaytel.toHex().toUpper()));
      if (wlasnym_skryptem(z)) {
        sim::PaytelTerminal::Behaviour b;
        b.resultDelayMs = 100000000;
        b.stageEveryMs = 10000;
        paytel->setBehaviour(b);
        podlacz("PAYTEL", "127.0.0.1", paytel->port());
      } else {
        proxy = std::make_unique<sim::HostileProxy>(paytel->port(), tryb(z), sim::HostileProxy::atExchange(1),
                                                    kBajtNaSekunde);
        podlacz("PAYTEL", "127.0.0.1", proxy->port());
      }
      // Three attempts at the first message, then the silence the protocol tolerates.
      sekund = 2.5 + 0.5 + 3 * 3 + 20 + 5 + 3 * 3;
    } else {
      pep = std::make_unique<PepTerminal>(skala_);
      pep->play(pep_skrypt(z));
      podlacz("PEP", pep->address(), pep->port(), "TERM0001");
      // Discovery, the result's wait, the abort's last moment, the good-bye.
      sekund = 5 + 15 + 3 + 5;
      // A result, its second and the short wait after each.
      if (z == Zlo::DrugiWynik) sekund += 3;
    }
    // Progress never extends the operation past its bound from the request; then a PeP
    // terminal gets its abort and last moment, and the line its good-bye.
    if (z == Zlo::PostepBezKonca) sekund = Tterm_plat::kNajdluzszaOperacja + 3 + 5 + 3;

    Wynik w;
    w.limit_ms = Tterm_plat::czas(sekund).count() + 2000;
    PrzerwyOkna okno(ui);
    // The screen's thread held from 10 s to 16 s after the request: the answer comes at 11 s,
    // the wait for it ends at 15 s.
    std::optional<Clock::time_point> zadanie;
    if (z == Zlo::WZatrzymanyEkran) {
      okno.dodatkowo = [&] {
        const bool wyslana = polcard ? !polcard->heard().filter(QRegularExpression("^\\|2811011\\|")).isEmpty()
                                     : !pep->heard().isEmpty();
        if (!zadanie && wyslana) zadanie = Clock::now();
        if (zadanie && Clock::now() >= *zadanie + Tterm_plat::czas(10) && Clock::now() < *zadanie + Tterm_plat::czas(16))
          std::this_thread::sleep_until(*zadanie + Tterm_plat::czas(16));
      };
    }
    WzrostPamieci pamiec;
    const auto start = Clock::now();
    double kwota = 46.25;
    const bool ok = term->realizuj_platnosc(kwota);
    w.ms = msOd(start);
    w.pamiec = pamiec.zatrzymaj();
    // The test itself holds the screen in that row.
    w.przerwa_okna = z == Zlo::WZatrzymanyEkran ? -1 : okno.najdluzsza();
    w.zepsuto = proxy ? proxy->fired() : pep ? !pep->heard().isEmpty() : polcard ? !polcard->heard().isEmpty()
                                                                               : paytel->codes().contains("S1");
    w.komunikaty = questions.texts();
    // Bytes that are no answer are told as such, never as an unexpected error.
    if (z == Zlo::Smieci || z == Zlo::Zalew) {
      w.wymagany = kObce;
      w.zakazany = QStringLiteral("Nieoczekiwany błąd");
    }
    if (zatwierdza(z)) {
      if (!ok || Tterm_plat::grosze(kwota) != 4625 || wiersze() != QStringList{"T 46.25 812 4"})
        w.nieprawda = "the terminal's own approval of 46,25 was not what was booked";
      else if (dokument().size() > 2 * static_cast<size_t>(Tterm_plat::kNajwiecejDanychWyniku))
        w.nieprawda = "the confirmation holds more than any result carries";
      if (z == Zlo::DrugiWynik) {
        w.wymagany = QStringLiteral("drugi, inny wynik");
        if (w.komunikaty.size() != 1) w.nieprawda = "not told exactly once";
      } else if (!w.komunikaty.isEmpty()) {
        w.nieprawda = "an approval booked as it came was told as a failure";
      }
      return w;
    }
    // A PAYTEL terminal whose first message went astray is asked again; when it then takes
    // the payment, its own approval is what comes back.
    const bool zatwierdzona = paytel && proxy && paytel->codes().contains(QStringLiteral("S1"));
    if (paytel && proxy) platnosc_wyslana = zatwierdzona;
    if (zatwierdzona) {
      if (!ok || wiersze() != QStringList{"T 46.25 812 4"}) w.nieprawda = "the terminal's own approval was not booked";
      return w;
    }
    // Silence, however long the terminal keeps the line or reports progress, is told as such.
    if (z == Zlo::Nigdy || z == Zlo::PostepBezKonca) w.wymagany = QStringLiteral("Upłynął czas oczekiwania!");
    // The terminal never gave its own answer to this payment, so nothing may be booked; a
    // payment that reached it may have charged the card, and that must be said and marked.
    if (ok) w.nieprawda = "the payment was taken as approved";
    if (!wiersze().filter(QRegularExpression("^T ")).isEmpty()) w.nieprawda = "an approval was stored";
    if (platnosc_wyslana && !term->mogla_obciazyc)
      w.nieprawda = "a payment that reached the terminal was not marked uncertain";
    if (platnosc_wyslana && !w.komunikaty.join(' ').contains(kMoglaObciazyc))
      w.nieprawda = "the operator was not warned that the card may have been charged";
    if (!platnosc_wyslana && term->mogla_obciazyc) w.nieprawda = "a payment never sent was marked uncertain";
    if (w.komunikaty.size() != 1) w.nieprawda = "not told exactly once";
    return w;
  }

  // ---- the print server: the queue list's answer never ends

  Wynik serwer_wydrukow() {
    const QByteArray byl = qgetenv("CUPS_SERVER");
    Wynik w;
    {
      testenv::HostilePrintServer serwer(testenv::HostilePrintServer::Mode::Endless);
      platform::report::CupsBackend cups;
      // A whole call waits 10 s.
      w.limit_ms = platform::clock::scaled(10000) + 2000;
      WzrostPamieci pamiec;
      const auto start = Clock::now();
      const auto kolejki = cups.printers();
      w.ms = msOd(start);
      w.pamiec = pamiec.zatrzymaj();
      w.zepsuto = serwer.accepted() > 0;
      if (cups.serverSilent()) w.komunikaty << platform::report::silentPrintServerMessage();
      w.wymagany = platform::report::silentPrintServerMessage();
      if (!kolejki.empty()) w.nieprawda = "queues were taken from an answer that never ended";
    }
    if (byl.isEmpty())
      qunsetenv("CUPS_SERVER");
    else
      qputenv("CUPS_SERVER", byl);
    cupsSetServer(byl.isEmpty() ? nullptr : byl.constData());
    // The silent server's rest is over before anything after asks a server of its own.
    platform::clock::advance(std::chrono::seconds(10));
    return w;
  }

  // ---- the update server: its greeting is spoiled

  Wynik serwer_aktualizacji(Zlo z) {
    QTemporaryDir root;
    const QByteArray tresc = "2.1.321\r\n";
    QFile plik(root.path() + "/nwersja.inf");
    EXPECT_TRUE(plik.open(QIODevice::WriteOnly));
    plik.write(tresc);
    plik.close();
    auto server = updtest::startFtpServer(root.path());
    sim::HostileProxy proxy(server->port(), tryb(z), sim::HostileProxy::atExchange(0), kBajtNaSekunde);
    qnv::FtpOptions o;
    o.connectTimeoutMs = 2000;
    o.transferTimeoutMs = 2000;
    o.listTimeLimitMs = 4000;
    qnv::FtpClient ftp(nullptr, o);
    ftp.setHost(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    ftp.setCredentials(qnv::updateServerUser(), qnv::updateServerPassword());

    Wynik w;
    w.limit_ms = 2 * o.listTimeLimitMs + 2000;
    WzrostPamieci pamiec;
    const auto start = Clock::now();
    QByteArray dane;
    bool pobrane = false;
    try {
      ftp.Connect("/");
      dane = ftp.Get("/nwersja.inf", o.listLimitBytes);
      pobrane = true;
    } catch (const std::exception& e) {
      w.komunikaty << QString::fromUtf8(e.what());
    }
    w.ms = msOd(start);
    w.pamiec = pamiec.zatrzymaj();
    w.zepsuto = proxy.fired();
    // The service logs these for whoever looks after it; no operator reads them.
    w.polski = false;
    if (pobrane && dane != tresc) w.nieprawda = "a version list that is not the server's was taken";
    if (!pobrane && w.komunikaty.join(QString()).trimmed().isEmpty()) w.nieprawda = "failed without a word";
    return w;
  }

  Wynik uruchom(const Przypadek& p) {
    switch (p.kto) {
      case Rozmowca::ElzabEsc: return drukarka<sim::ElzabEscPrinter>(1, p.zlo);
      case Rozmowca::Posnet: return drukarka<sim::PosnetPrinter>(3, p.zlo);
      case Rozmowca::ElzabStx: return drukarka<sim::ElzabStxPrinter>(4, p.zlo);
      case Rozmowca::Novitus: return drukarka<sim::NovitusPrinter>(6, p.zlo);
      case Rozmowca::Thermal: return drukarka<sim::ThermalPrinter>(0, p.zlo);
      case Rozmowca::Polcard:
      case Rozmowca::Paytel:
      case Rozmowca::Pep: return terminal(p.kto, p.zlo);
      case Rozmowca::Ftp: return serwer_aktualizacji(p.zlo);
      case Rozmowca::SerwerWydrukow: return serwer_wydrukow();
    }
    return {};
  }

  const double skala_;
  sim::DeviceHooksReset hooks_;
  sim::CapturedMessages messages;
  std::shared_ptr<sim::FakeLockTable> locks = sim::FakeLockTable::create();
};

TEST_P(WrogiRozmowca, WaitEndsWindowLivesMemoryBoundedAndTheRecordTrue) {
  const Wynik w = uruchom(GetParam());
  ASSERT_TRUE(w.zepsuto) << "the peer never misbehaved: the case proves nothing";
  EXPECT_LE(w.ms, w.limit_ms);
  EXPECT_LE(w.pamiec, kNajwiecejPamieci);
  if (w.przerwa_okna >= 0) {
    EXPECT_LE(w.przerwa_okna, kNajdluzszaPrzerwaMs);
  }
  EXPECT_TRUE(w.nieprawda.isEmpty()) << w.nieprawda.toStdString() << "; told: "
                                     << w.komunikaty.join(" | ").toStdString();
  const QString tekst = w.komunikaty.join(QStringLiteral(" | "));
  if (!w.wymagany.isEmpty()) {
    EXPECT_TRUE(tekst.contains(w.wymagany)) << tekst.toStdString();
  }
  if (!w.zakazany.isEmpty()) {
    EXPECT_FALSE(tekst.contains(w.zakazany)) << tekst.toStdString();
  }
  // No library's English reaches the operator.
  if (w.polski) {
    EXPECT_FALSE(tekst.contains(QRegularExpression("\\b(error|timeout|timed out|failed|exception|connection)\\b",
                                                   QRegularExpression::CaseInsensitiveOption)))
        << tekst.toStdString();
  }
}

std::vector<Przypadek> przypadki() {
  std::vector<Przypadek> v;
  for (Rozmowca kto : {Rozmowca::ElzabEsc, Rozmowca::Posnet, Rozmowca::ElzabStx, Rozmowca::Novitus, Rozmowca::Thermal,
                       Rozmowca::Polcard, Rozmowca::Paytel, Rozmowca::Pep, Rozmowca::Ftp})
    for (Zlo z : {Zlo::Powoli, Zlo::Nigdy, Zlo::Smieci, Zlo::CudzaOdpowiedz, Zlo::ZInnegoAdresu, Zlo::UrwanaRamka,
                  Zlo::Zalew, Zlo::WPetli})
      // Over TCP nobody but the peer can speak on the line the till opened.
      if (z != Zlo::ZInnegoAdresu || kto == Rozmowca::Pep) v.push_back({kto, z});
  // What only a card terminal can do after the request, each where its protocol allows it
  // (PAYTEL's exchange ends at its first result and takes no further data).
  for (Rozmowca kto : {Rozmowca::Polcard, Rozmowca::Paytel, Rozmowca::Pep})
    for (Zlo z : {Zlo::PostepBezKonca, Zlo::DrugiWynik, Zlo::DaneBezKonca, Zlo::WZatrzymanyEkran})
      if (kto != Rozmowca::Paytel || z == Zlo::PostepBezKonca) v.push_back({kto, z});
  v.push_back({Rozmowca::SerwerWydrukow, Zlo::OdpowiedzBezKonca});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Wszyscy, WrogiRozmowca, ::testing::ValuesIn(przypadki()),
                         [](const auto& info) {
                           return std::string(nazwa(info.param.kto)) + "_" + nazwa(info.param.zlo);
                         });

// ---- the three faults, each through its simulator

class Terminal : public NaTerminaluBaza {
 protected:
  explicit Terminal(double skala = kSkala) : NaTerminaluBaza(skala) {}
};

// A datagram from anyone but the terminal found is no answer: it books nothing.
class WynikOdObcego : public Terminal, public ::testing::WithParamInterface<bool> {};

TEST_P(WynikOdObcego, BooksNothing) {
  PepTerminal pep(kSkala);
  const QString wynik = PepTerminal::message("UP10151", "0", PepTerminal::tlv("DF02", "00004625"));
  pep.play(PepTerminal::Script().expect("UP00101").sendFromElsewhere(wynik, GetParam()).expect("UP00190").silence());
  podlacz("PEP", pep.address(), pep.port(), "TERM0001");
  double kwota = 46.25;
  EXPECT_FALSE(term->realizuj_platnosc(kwota));
  EXPECT_TRUE(pep.waitPlayed());
  EXPECT_TRUE(wiersze().isEmpty()) << wiersze().join('|').toStdString();
  ASSERT_EQ(questions.texts().size(), 1);
  EXPECT_TRUE(questions.texts()[0].startsWith("Upłynął czas oczekiwania!")) << questions.texts()[0].toStdString();
  EXPECT_TRUE(term->mogla_obciazyc);
}

INSTANTIATE_TEST_SUITE_P(Nadawcy, WynikOdObcego, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OtherPortSameAddress" : "OtherAddress"; });

// Bytes that are no answer, coming faster than a slice, still let the dialog be served,
// and the wait ends at its deadline with the plain reason.
struct Struzka {
  const char* nazwa;
  const char* protokol;
  int wymiana;     // which answer is replaced by the trickle
  double sekund;   // the protocol's waits for it, one after another
};
void PrintTo(const Struzka& s, std::ostream* os) { *os << s.nazwa; }

class StruzkaSmieci : public ::testing::WithParamInterface<Struzka>, public Terminal {
 protected:
  // Slow enough that an unserved wait shows as a gap.
  StruzkaSmieci() : Terminal(0.5) {}
};

TEST_P(StruzkaSmieci, DialogIsServedAndTheWaitEndsWithThePlainReason) {
  const Struzka& s = GetParam();
  sim::PolcardTerminal polcard(0.5);
  sim::PaytelTerminal paytel(0.5);
  const bool jestPaytel = QString(s.protokol) == "PAYTEL";
  if (jestPaytel) {
    paytel.setKey(kKluczPaytel);
    zapisz_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("TerminalePlatnicze"),
                      QStringLiteral("PayTel_PT000123"), QString::fromLatin1(kKluczPaytel.toHex().toUpper()));
  } else {
    polcard.play(sim::PolcardTerminal::approving(4625, kDanePolcard));
  }
  sim::HostileProxy proxy(jestPaytel ? paytel.port() : polcard.port(), Mode::Garbage,
                          sim::HostileProxy::atExchange(s.wymiana));
  podlacz(s.protokol, "127.0.0.1", proxy.port());
  PrzerwyOkna okno(ui);
  const auto start = Clock::now();
  double kwota = 46.25;
  EXPECT_FALSE(term->realizuj_platnosc(kwota));
  const qint64 ms = msOd(start);
  EXPECT_TRUE(proxy.fired());
  EXPECT_LE(okno.najdluzsza(), kNajdluzszaPrzerwaMs);
  EXPECT_LE(ms, Tterm_plat::czas(s.sekund).count() + 2000);
  ASSERT_EQ(questions.texts().size(), 1);
  EXPECT_TRUE(questions.texts()[0].contains(kObce)) << questions.texts()[0].toStdString();
  EXPECT_TRUE(wiersze().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Protokoly, StruzkaSmieci,
                         ::testing::Values(Struzka{"PaytelInPlaceOfTheAck", "PAYTEL", 1, 3 * 3.0},
                                           Struzka{"PolcardInPlaceOfTheResult", "POLCARD", 2, 15 + 1.0}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// "Przerwij" pressed while garbage streams in reaches the terminal within a slice or two.
TEST_F(Terminal, AbortIsSentPromptlyWhileGarbageStreams) {
  PepTerminal pep(kSkala);
  pep.play(PepTerminal::Script().expect("UP00101").sendRaw(QByteArray(64, 'A'), 400, 10));
  podlacz("PEP", pep.address(), pep.port(), "TERM0001");
  PrzerwyOkna okno(ui);
  const auto start = Clock::now();
  std::atomic<qint64> nacisniety{-1}, uslyszany{-1};
  okno.dodatkowo = [&] {
    if (nacisniety < 0 && msOd(start) > 300 && !pep.heard().isEmpty()) {
      nacisniety = msOd(start);
      term->przerwijClick();
    }
  };
  std::thread sluchacz([&] {
    while (msOd(start) < 20000 && uslyszany < 0) {
      if (!pep.heard().filter(QRegularExpression("^UP00190")).isEmpty()) uslyszany = msOd(start);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  double kwota = 46.25;
  term->realizuj_platnosc(kwota);
  sluchacz.join();
  ASSERT_GE(nacisniety, 0) << "the dialog was never served while garbage came";
  EXPECT_LE(nacisniety, 300 + kNajdluzszaPrzerwaMs);
  ASSERT_GE(uslyszany, 0) << "the abort never reached the terminal";
  EXPECT_LE(uslyszany - nacisniety, 300);
  EXPECT_LE(okno.najdluzsza(), kNajdluzszaPrzerwaMs);
}

}  // namespace
