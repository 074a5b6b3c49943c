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
//
// Every message the program shows is printed as "komunikat <text>"; line breaks as " | ".
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Paths.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "sales/main/glowne_ustawienia.h"
#include "sales/main/program.h"
#include "sales/payment/rachunek_platnosci.h"
#include "tests/support/KasaBezObslugi.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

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
  else blad(QStringLiteral("nieznany tryb ") + tryb);
  dm.rozlacz();
  DM1 = nullptr;
  return wynik;
}
