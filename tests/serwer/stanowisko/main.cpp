// One point-of-sale workstation as a process of its own, for the tests and the benchmark of
// several workstations on one Firebird server. It connects as the program does (the
// database named by "OstreliaPXD.ini" in the program folder, the program's parameter
// lines), logs in through the real login window, and then:
//
//   stanowisko_serwera --haslo-serwera
//       stores the line read from standard input as the site's database password.
//   stanowisko_serwera ID_STACJI BAR trzymaj STOLIK PLIK
//       opens the table's bill through the program's lock and window, says "trzymam",
//       and keeps it until PLIK exists; then "zwolniony".
//   stanowisko_serwera ID_STACJI BAR probuj STOLIK
//       tries to open the table's bill: "odmowa <the message shown>" or "otwarty".
//   stanowisko_serwera ID_STACJI BAR sprzedaj N PLIK [oddzielnie]
//       says "gotowy", waits for PLIK, then makes N sales: lines added with their stock
//       movement, paid by cash or card through the payment buttons' routines, or moved to a
//       goods issue; each as "paragon ID_NAG ILE" or "wz ID_NAG ILE" with the sold basket rows
//       as "pozycja ID_KOSZYKA", then "koniec N SEKUNDY PRZYGOTOWANE": PRZYGOTOWANE is how many
//       statements the server prepared per sale over the second half of the sales, once every
//       kind of sale has been made (the first half). With "oddzielnie" the workstation
//       numbered K (ID_STACJI ends in "-K") sells the copies of the goods and the service
//       with ids from 1000 × K on, from warehouses 10 + K and 20 + K, and numbers in the
//       series "Q" + K (the benchmark makes them): nothing it locks is shared with the others.
//   stanowisko_serwera ID_STACJI BAR kuchnia FOLDER
//       a waiter and the kitchen work of the main window, one command a line on standard
//       input, each answered by "gotowe" (see kuchnia() below). Every ticket the print server
//       takes is written to FOLDER/<job id>.txt: its title, then its lines, a struck-out
//       text marked by a leading "~". A question is printed as "pytanie <text>" and waits for
//       "tak" or "nie" on standard input ("tak!", "nie!": then dies at the next call to the
//       print server).
//
// Every message the program shows is printed as "komunikat <text>"; line breaks as " | ".
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_historia.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Paths.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/report/CupsBackend.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/glowne_kuchnia.h"
#include "sales/bill/rachunek_edycja_pozycji.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "sales/main/glowne_ustawienia.h"
#include "sales/main/program.h"
#include "sales/payment/rachunek_platnosci.h"
#include "tests/support/KasaBezObslugi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

using platform::Currency;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

QString jedna_linia(QString t) {
  t.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
  t.replace(QLatin1Char('\n'), QStringLiteral(" | "));
  return t;
}

void powiedz(const QString& linia) {
  std::fputs((linia + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

int blad(const QString& tekst) {
  powiedz(QStringLiteral("blad ") + jedna_linia(tekst));
  return 2;
}

// The messages of the question dialog, printed instead of waiting for a touch.
class Komunikaty final : public platform::ui::Questions {
 public:
  bool ask(bool pytanie, const QString& tekst, int, bool) override {
    powiedz(QStringLiteral("komunikat ") + jedna_linia(tekst));
    ++ile;
    return !pytanie;
  }
  int ile = 0;
};

QString wartosc_linii(const QStringList& linie, const QString& nazwa) {
  for (const QString& l : linie) {
    const qsizetype r = l.indexOf(QLatin1Char('='));
    if (r > 0 && l.left(r).trimmed().compare(nazwa, Qt::CaseInsensitive) == 0) return l.mid(r + 1).trimmed();
  }
  return {};
}

// As the program's start: the database of "OstreliaPXD.ini", the two sets of parameters.
bool polacz(TDM1& dm) {
  const TPolaczenieIni ini = czytaj_polaczenie(katalog_programu + QStringLiteral("OstreliaPXD.ini"), QString());
  if (ini.baza.isEmpty()) return false;
  return polacz_dwie_proby(ini.baza, [&dm](const QString& baza, const QStringList& linie) {
    try {
      dm.polacz(baza, wartosc_linii(linie, QStringLiteral("user_name")),
                haslo_polaczenia(wartosc_linii(linie, QStringLiteral("password"))),
                wartosc_linii(linie, QStringLiteral("lc_ctype")));
      return true;
    } catch (const std::exception& e) {
      powiedz(QStringLiteral("polaczenie ") + jedna_linia(QString::fromUtf8(e.what())));
      return false;
    }
  });
}

// The demo workstation of this sales point; receipts are not fiscalised here (no printer).
// The ids of this workstation's own goods and service start here; 0 in the shared demo data.
int przesuniecie_id = 0;

void ustaw_stanowisko(const QString& stanowisko, const QString& punkt, bool oddzielnie) {
  ustaw_stanowisko_demo();
  if (oddzielnie) {
    const QString k = stanowisko.section(QLatin1Char('-'), -1);
    przesuniecie_id = 1000 * k.toInt();
    zapisz_rej_string(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("MagazynTowarow"), QString::number(10 + k.toInt()));
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("Q") + k);
  }
  zapisz_rej_string(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("Bar"), punkt);
  zapisz_rej_bool(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("FiskalizujParagonyNaTymKomputerze_1"), false);
  czytaj_ustawienia_stanowiska();
  id_stacji = stanowisko;
}

// The real login window, answered with the demo password of Kowalska Anna.
bool zaloguj() {
  platform::ui::ModalDriver d(std::chrono::seconds(30));
  d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), QStringLiteral("1111")).press(QStringLiteral("haslo1"), Qt::Key_Return);
  R_oper op;
  zaloguj_operatora(logowanie_blokada_stacji, op);
  if (!d.finished() || op.id < 1) {
    powiedz(QStringLiteral("blad logowania ") + jedna_linia(d.report()));
    return false;
  }
  pxd_operator = op;
  return true;
}

bool jest_plik(const QString& plik) { return QFile::exists(plik); }

int trzymaj(int stolik, const QString& plik) {
  platform::ui::ModalDriver d(std::chrono::seconds(120));
  d.expect(QStringLiteral("Trachunek_szcz"))
      .run([](QWidget*) { powiedz(QStringLiteral("trzymam")); })
      .waitUntil(QStringLiteral("zwolnienie"), [&plik](QWidget*) { return jest_plik(plik); })
      .close(0);
  const bool otwarty = otworz_rachunek(QStringLiteral("Stolik"), stolik, QStringLiteral("Sprzedaż na stolik"));
  if (!otwarty || !d.finished()) return blad(d.report());
  powiedz(QStringLiteral("zwolniony"));
  return 0;
}

// The refusal is the program's own question dialog; an opened bill is closed at once.
int probuj(int stolik) {
  platform::ui::Questions* zastepstwo = platform::ui::QuestionsSeam::install(nullptr);
  QTimer obserwator;
  obserwator.setInterval(20);
  QObject::connect(&obserwator, &QTimer::timeout, [] {
    auto* okno = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!okno) return;
    if (okno->objectName() == QLatin1String("Tpytanie")) {
      const auto* tekst = okno->findChild<QLabel*>(QStringLiteral("p"));
      powiedz(QStringLiteral("odmowa ") + jedna_linia(tekst ? tekst->text() : QString()));
      okno->done(1);
    } else if (okno->objectName() == QLatin1String("Trachunek_szcz")) {
      powiedz(QStringLiteral("otwarty"));
      okno->done(0);
    }
  });
  obserwator.start();
  otworz_rachunek(QStringLiteral("Stolik"), stolik, QStringLiteral("Sprzedaż na stolik"));
  platform::ui::QuestionsSeam::install(zastepstwo);
  return 0;
}

// The payment buttons' surroundings: the operator logged in once, no change window, no
// printer; any message counts against the sale.
class Kasa final : public testenv::KasaBezObslugi {
 public:
  void komunikat(const QString& tekst, int) override {
    powiedz(QStringLiteral("komunikat ") + jedna_linia(tekst));
    ++komunikatow;
  }
  bool drukuj_paragon(int, const QString&, int) override { return false; }
  int komunikatow = 0;
};

// Goods of warehouse 1 and a service whose related goods come from warehouse 2, or the
// workstation's own copies of them.
bool dodaj_pozycje(int stolik, int n) {
  const int towar = przesuniecie_id + 1 + n % 5;
  if (!dodaj_do_rachunku(stolik, towar, QStringLiteral("M"), Currency::fromInt(1 + n % 2), Currency::fromInt(-1), false, {}))
    return false;
  if (n % 3 == 0 && !dodaj_do_rachunku(stolik, przesuniecie_id + 1, QStringLiteral("U"), Currency::fromInt(1), Currency::fromInt(-1), false, {}))
    return false;
  return dodaj_do_rachunku(stolik, przesuniecie_id + 11, QStringLiteral("M"), Currency::fromInt(1), Currency::fromInt(-1), false, {});
}

// One sale on one table, under the table's lock as the bill screen holds it.
bool sprzedaz(int n, Kasa& kasa) {
  const int stolik = 1 + n % 4;
  TUnikat blokada;
  if (!blokada.Dodaj(QStringLiteral("PXDsp_") + bar, stolik, pxd_operator.id, 10)) {
    powiedz(QStringLiteral("komunikat ") + jedna_linia(blokada.Komunikat(QStringLiteral("Sprzedaż na stolik"))));
    return false;
  }
  if (!dodaj_pozycje(stolik, n)) return false;
  TRachunek_dane rachunek;
  rachunek.otworz(stolik);
  QStringList pozycje;
  for (int w = 0; w < rachunek.liczba_pozycji(); ++w) pozycje << QString::number(rachunek.id(w));
  const int sposob = n % 5;
  int id = -1;
  QString rodzaj = QStringLiteral("paragon");
  if (sposob == 4) {
    rodzaj = QStringLiteral("wz");
    rachunek.zamknij();
    id = DM1->przerzuc_stolik_na_wz(id_firmy, bar, stolik, pxd_operator, QStringLiteral("Test serwera"), QString());
    if (id < 0) powiedz(QStringLiteral("komunikat WZ nie powiodło się"));
  } else {
    const QString suma = rachunek.suma_tekst(false);
    const TWynik_zapisu w = sposob == 3 ? zaplac_karta(rachunek, stolik, suma, QString(), kasa)
                                        : zaplac_gotowka(rachunek, stolik, suma, QString(), kasa);
    rachunek.zamknij();
    if (w.zapisana()) id = w.id_naglowka;
    else powiedz(QStringLiteral("komunikat zapis %1").arg(w.wynik));
  }
  blokada.Zwolnij();
  if (id < 0) return false;
  powiedz(QStringLiteral("%1 %2 %3").arg(rodzaj).arg(id).arg(pozycje.size()));
  for (const QString& p : pozycje) powiedz(QStringLiteral("pozycja ") + p);
  return true;
}

int sprzedaj(int ile, const QString& start) {
  Kasa kasa;
  powiedz(QStringLiteral("gotowy"));
  while (!jest_plik(start)) QThread::msleep(5);
  QElapsedTimer czas;
  czas.start();
  int udane = 0;
  std::uint64_t przygotowane = 0;
  for (int n = 0; n < ile; ++n) {
    if (n == ile / 2) przygotowane = platform::db::statementsPrepared();
    if (sprzedaz(n, kasa)) ++udane;
  }
  const int po_rozgrzewce = ile - ile / 2;
  przygotowane = platform::db::statementsPrepared() - przygotowane;
  powiedz(QStringLiteral("koniec %1 %2 %3")
              .arg(udane)
              .arg(double(czas.nsecsElapsed()) / 1e9, 0, 'f', 3)
              .arg(po_rozgrzewce > 0 ? double(przygotowane) / po_rozgrzewce : 0.0, 0, 'f', 2));
  return udane == ile ? 0 : 1;
}


// The print server as the kitchen test sees it: each ticket the server took is written down
// where the test reads it, the server can fall silent for this workstation, and the
// workstation can die at a chosen call to it, before the call or after the server answered.
class DrukKuchni final : public platform::report::PrintBackend {
 public:
  DrukKuchni(std::shared_ptr<platform::report::PrintBackend> serwer, QString folder)
      : serwer_(std::move(serwer)), folder_(std::move(folder)) {}
  bool cisza = false;
  // Dies at the smierc-th call from now (after its answer when po_odpowiedzi); 0: lives.
  int smierc = 0;
  bool po_odpowiedzi = false;

  std::vector<platform::report::PrinterInfo> printers() override {
    return wywolaj<std::vector<platform::report::PrinterInfo>>({}, [&] { return serwer_->printers(); });
  }
  QString defaultPrinter() override { return serwer_->defaultPrinter(); }
  std::vector<platform::report::Tray> trays(const QString& p) override { return serwer_->trays(p); }
  QString defaultTray(const QString& p) override { return serwer_->defaultTray(p); }
  platform::report::JobResult submit(const platform::report::Document& d, const platform::report::PrintJob& j) override {
    return wywolaj<platform::report::JobResult>(bez_odpowiedzi(), [&] {
      const platform::report::JobResult r = serwer_->submit(d, j);
      if (r.ok && r.jobId > 0) zapisz(r.jobId, d, j.title);
      return r;
    });
  }
  platform::report::JobResult sendRaw(const QString& p, const QByteArray& b, const QString& t) override {
    return wywolaj<platform::report::JobResult>(bez_odpowiedzi(), [&] { return serwer_->sendRaw(p, b, t); });
  }
  platform::report::QueueState queueState(const QString& p) override {
    platform::report::QueueState niema;
    niema.silent = true;
    return wywolaj<platform::report::QueueState>(niema, [&] { return serwer_->queueState(p); });
  }
  std::optional<QMarginsF> unprintableMargins(const QString& p, QSizeF s) override { return serwer_->unprintableMargins(p, s); }
  std::optional<platform::report::Media> defaultMedia(const QString& p) override { return serwer_->defaultMedia(p); }
  std::optional<std::vector<platform::report::JobInfo>> jobs(const QString& p) override {
    return wywolaj<std::optional<std::vector<platform::report::JobInfo>>>(std::nullopt, [&] { return serwer_->jobs(p); });
  }
  bool cancelJob(const QString& p, int id) override {
    return wywolaj<bool>(false, [&] { return serwer_->cancelJob(p, id); });
  }
  bool serverSilent() override { return cisza || serwer_->serverSilent(); }
  bool answers() override {
    return wywolaj<bool>(false, [&] { return serwer_->answers(); });
  }
  QString serverName() override { return serwer_->serverName(); }

 private:
  static platform::report::JobResult bez_odpowiedzi() {
    return {false, 0, QStringLiteral("Brak połączenia z systemem drukowania.")};
  }
  template <typename T, typename F>
  T wywolaj(T cisza_daje, F&& wywolanie) {
    const bool ta = smierc > 0 && --smierc == 0;
    if (ta && !po_odpowiedzi) umrzyj();
    if (cisza) return cisza_daje;
    T wynik = wywolanie();
    if (ta) umrzyj();
    return wynik;
  }
  [[noreturn]] static void umrzyj() {
    powiedz(QStringLiteral("umieram"));
    ::kill(::getpid(), SIGKILL);
    std::abort();
  }
  void zapisz(int zadanie, const platform::report::Document& d, const QString& tytul) const {
    platform::report::Document znaczony = d;
    for (platform::report::Page& strona : znaczony.pages)
      for (platform::report::PageOp& op : strona.ops)
        if (op.kind == platform::report::PageOp::Kind::Text && znaczony.fonts[size_t(op.font)].strikeOut)
          op.text.prepend(QLatin1Char('~'));
    QStringList linie{tytul};
    for (int p = 0; p < znaczony.pageCount(); ++p) linie << znaczony.textLines(p);
    QFile f(QStringLiteral("%1/%2.txt").arg(folder_).arg(zadanie));
    if (f.open(QIODevice::WriteOnly)) f.write((linie.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  }
  std::shared_ptr<platform::report::PrintBackend> serwer_;
  QString folder_;
};

// The person at the till: each message is printed; each question waits for the answer. An
// answer ending in "!" has the workstation die at its next call to the print server, once
// whatever it keeps of the answer is kept.
class Osoba final : public platform::ui::Questions {
 public:
  explicit Osoba(DrukKuchni& druk) : druk_(druk) {}
  bool ask(bool pytanie, const QString& tekst, int, bool) override {
    if (!pytanie) {
      powiedz(QStringLiteral("komunikat ") + jedna_linia(tekst));
      return false;
    }
    powiedz(QStringLiteral("pytanie ") + jedna_linia(tekst));
    std::string odpowiedz;
    if (!std::getline(std::cin, odpowiedz)) std::exit(3);
    if (odpowiedz.ends_with('!')) {
      druk_.smierc = 1;
      druk_.po_odpowiedzi = false;
      odpowiedz.pop_back();
    }
    return odpowiedz == "tak";
  }

 private:
  DrukKuchni& druk_;
};

// The table the move button's chooser picks.
class WyborStolika final : public IWyborStolikaPrzeniesienia {
 public:
  int wybierz_stolik(QWidget*) override { return stolik; }
  int stolik = 0;
};

int wiersz_linii(const TRachunek_dane& dane, int id) {
  for (int w = 0; w < dane.liczba_pozycji(); ++w)
    if (dane.id(w) == id) return w;
  return -1;
}

// The table's bill opened as a waiter opens it (its lock, its window), the steps played on
// it, and closed; steps that open another window expect the bill again after it.
void przy_rachunku(int stolik, const std::function<void(platform::ui::ModalDriver&)>& kroki) {
  platform::ui::ModalDriver d(std::chrono::seconds(60));
  d.expect(QStringLiteral("Trachunek_szcz"));
  kroki(d);
  d.close(0);
  otworz_rachunek(QStringLiteral("Stolik"), stolik, QStringLiteral("Sprzedaż na stolik"));
  if (!d.finished()) powiedz(QStringLiteral("niewykonane ") + jedna_linia(d.report()));
}

// A step on the line with the given id, on the bill's own data, the line made current.
void na_linii(platform::ui::ModalDriver& d, int id, const std::function<void(TRachunek_dane&, int)>& krok) {
  d.run([id, krok](QWidget* okno) {
    auto* r = qobject_cast<Trachunek_szcz*>(okno);
    const int w = r ? wiersz_linii(r->dane, id) : -1;
    if (w < 0) return powiedz(QStringLiteral("brak linii %1").arg(id));
    r->dane.ustaw_biezaca(w);
    krok(r->dane, w);
  });
}

void wynik_edycji(const TWynik_edycji& w) {
  if (!w.ok || !w.komunikat.isEmpty()) powiedz(QStringLiteral("komunikat ") + jedna_linia(w.komunikat));
}

// The commands:
//   auto                     the auto-print run of the main window's timer
//   sledz                    the main window's following of the tickets in hand
//   kuchnia STOLIK nowe|wszystkie|wybrane [ID,ID...]   KUCHNIA on the bill, lines ticked
//   ilosc STOLIK ID N        the line's quantity changed on the bill
//   rozdziel STOLIK ID       one portion split off the line
//   przenies STOLIK ID NA    the line moved to another table
//   usun STOLIK ID           the line deleted
//   cisza 1|0                the print server falls silent (or answers again)
//   umrzyj N przed|po        dies at the N-th call to the print server from now
int kuchnia(const QString& folder) {
  auto druk = std::make_shared<DrukKuchni>(std::make_shared<platform::report::CupsBackend>(), folder);
  platform::report::setPrintBackend(druk);
  Osoba osoba(*druk);
  platform::ui::ScopedSeam<platform::ui::Questions> pytania(osoba);
  WyborStolika wybor;
  platform::ui::ScopedSeam<IWyborStolikaPrzeniesienia> stoliki(wybor);
  instaluj_haki_wydruku();
  katalog_danych = platform::paths::userDataFolder();
  if (!katalog_danych.endsWith(QLatin1Char('/'))) katalog_danych += QLatin1Char('/');
  QStringList zgloszone;
  // As the main window's start: tickets left unsettled are settled first.
  const auto sledz = [] {
    const TRozliczenieBonow r = rozlicz_bony_kuchni(DM1->IBBaza, bar);
    powiedz_o_bonach(DM1->IBBaza, bar, r.komunikaty, r.pytania);
  };
  sledz();
  powiedz(QStringLiteral("gotowy"));
  std::string wiersz;
  while (std::getline(std::cin, wiersz)) {
    const QStringList c = QString::fromStdString(wiersz).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString co = c.value(0);
    const int stolik = c.value(1).toInt();
    const int id = c.value(2).toInt();
    try {
      if (co == QLatin1String("auto")) {
        const TWynikDrukowaniaKuchni w = drukuj_zamowienia_kuchni(DM1->IBBaza, bar, katalog_danych);
        powiedz_o_bonach(DM1->IBBaza, bar, nowe_bledy_kuchni(zgloszone, w), w.pytania);
      } else if (co == QLatin1String("sledz")) {
        if (sa_bony_w_toku()) sledz();
      } else if (co == QLatin1String("kuchnia")) {
        const QString przycisk = QStringLiteral("drukuj_") + c.value(2);
        const QStringList zaznaczone = c.value(3).split(QLatin1Char(','), Qt::SkipEmptyParts);
        przy_rachunku(stolik, [&](platform::ui::ModalDriver& d) {
          d.run([zaznaczone](QWidget* okno) {
             auto* r = qobject_cast<Trachunek_szcz*>(okno);
             if (!r) return;
             for (const QString& z : zaznaczone) {
               const int w = wiersz_linii(r->dane, z.toInt());
               if (w >= 0) r->dane.zaznacz(w, true);
             }
             r->dane.przelicz_zaznaczenia();
           })
              .click(QStringLiteral("zm_kucnia"))
              .expect(QStringLiteral("Tdok_wyd"))
              .run([przycisk](QWidget* okno) {
                // A button the window greys out (no new lines) is not there to press.
                auto* b = okno->findChild<QAbstractButton*>(przycisk);
                if (b && b->isEnabled()) return b->click();
                powiedz(QStringLiteral("nieaktywny ") + przycisk);
                qobject_cast<QDialog*>(okno)->reject();
              })
              .expect(QStringLiteral("Trachunek_szcz"));
        });
      } else if (co == QLatin1String("ilosc")) {
        const QString ilosc = c.value(3);
        przy_rachunku(stolik, [&](platform::ui::ModalDriver& d) {
          na_linii(d, id, [&](TRachunek_dane& dane, int w) {
            wynik_edycji(TEdycja_pozycji(dane).zmien(w, ilosc, QString(), dane.pole(w, QStringLiteral("WYDRUK_OPIS")).toString(),
                                                     QStringLiteral("Pomyłka"), pxd_operator.nazwisko));
          });
        });
      } else if (co == QLatin1String("rozdziel")) {
        przy_rachunku(stolik, [&](platform::ui::ModalDriver& d) {
          na_linii(d, id, [](TRachunek_dane& dane, int w) { wynik_edycji(TEdycja_pozycji(dane).rozdziel_pozycje(w, true, 1)); });
        });
      } else if (co == QLatin1String("przenies")) {
        wybor.stolik = c.value(3).toInt();
        przy_rachunku(stolik, [&](platform::ui::ModalDriver& d) {
          na_linii(d, id, [](TRachunek_dane& dane, int w) {
            dane.zaznacz(w, true);
            dane.przelicz_zaznaczenia();
          });
          d.click(QStringLiteral("przenies"));
        });
      } else if (co == QLatin1String("usun")) {
        przy_rachunku(stolik, [&](platform::ui::ModalDriver& d) {
          na_linii(d, id, [](TRachunek_dane& dane, int) {
            wynik_edycji(TEdycja_pozycji(dane).usun(QStringLiteral("Pomyłka"), pxd_operator.nazwisko));
          });
        });
      } else if (co == QLatin1String("cisza")) {
        druk->cisza = c.value(1) == QLatin1String("1");
      } else if (co == QLatin1String("umrzyj")) {
        druk->smierc = c.value(1).toInt();
        druk->po_odpowiedzi = c.value(2) == QLatin1String("po");
      } else {
        powiedz(QStringLiteral("blad nieznane polecenie ") + co);
      }
    } catch (const std::exception& e) {
      powiedz(QStringLiteral("blad ") + jedna_linia(QString::fromUtf8(e.what())));
    }
    powiedz(QStringLiteral("gotowe"));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::ui::Application app(argc, argv);
  const QStringList a = app.arguments();
  // As the program: the site's password, read from standard input, kept in the settings.
  if (a.size() == 2 && a[1] == QLatin1String("--haslo-serwera")) return zapisz_haslo_serwera_z_wejscia();
  if (a.size() < 5) return blad(QStringLiteral("usage: stanowisko_serwera ID_STACJI BAR trzymaj|probuj|sprzedaj ..."));
  katalog_programu = platform::paths::programFolder();
  if (!katalog_programu.endsWith(QLatin1Char('/'))) katalog_programu += QLatin1Char('/');
  Komunikaty komunikaty;
  platform::ui::ScopedSeam<platform::ui::Questions> pytania(komunikaty);
  TDM1 dm;
  DM1 = &dm;
  ustaw_stanowisko(a[1], a[2], a.size() >= 7 && a[6] == QLatin1String("oddzielnie"));
  if (!polacz(dm)) return blad(QStringLiteral("brak połączenia"));
  if (!zaloguj()) return 2;
  const QString tryb = a[3];
  int wynik = 2;
  if (tryb == QLatin1String("trzymaj") && a.size() >= 6) wynik = trzymaj(a[4].toInt(), a[5]);
  else if (tryb == QLatin1String("probuj")) wynik = probuj(a[4].toInt());
  else if (tryb == QLatin1String("sprzedaj") && a.size() >= 6) wynik = sprzedaj(a[4].toInt(), a[5]);
  else if (tryb == QLatin1String("kuchnia")) wynik = kuchnia(a[4]);
  else blad(QStringLiteral("nieznany tryb ") + tryb);
  dm.rozlacz();
  DM1 = nullptr;
  return wynik;
}
