// The kitchen rule over random sequences of everything that touches a kitchen line: three
// workstations (separate connections, two of them cut off from the database at random, once
// in the middle of sending a ticket) on one database and a private print server that is
// stopped, restarted, made to hold every job, loses its queue or its job history. At the
// end, with the server back and every question answered, each portion ordered reached the
// kitchen on at most one ticket without the repeat heading, and at least once when none of it
// was paid or deleted; a repeat exists only where a person said the kitchen did not get the
// ticket; no question was asked twice; a held job was never cancelled nor its queue sent
// another job by the program.
//
// Seeded: a failure prints its seed; OSTRELIA_KUCHNIA_ZIARNO=<seed> runs that sequence again.
// OSTRELIA_KUCHNIA_SEKWENCJE=<n> runs n sequences (a few in the suite).
#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/glowne_kuchnia.h"
#include "sales/bill/printouts/koszyk_posiflex.h"

#include "common/data/bazy_operacje_historia.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/stanowisko.h"
#include "platform/report/CupsBackend.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/bill/rachunek_edycja_pozycji.h"
#include "tests/support/DemoDataModule.h"
#include "tests/support/PrivateCups.h"
#include "tests/support/WydrukZPrzerwa.h"
#include "tests/support/ZadaniaKolejki.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace platform::report;

namespace {

using testenv::ZadanieCups;

const QString kPunkt = QStringLiteral("B1");
const QString kNaglowek = QStringLiteral("PONOWNY WYDRUK bonu");

int z_env(const char* nazwa, int domyslna) {
  bool ok = false;
  const int v = qEnvironmentVariable(nazwa).toInt(&ok);
  return ok ? v : domyslna;
}

// A person at the till who answers truthfully from what the print server printed: "yes" only
// when the job asked about was seen printed.
class Obsluga final : public platform::ui::Questions {
 public:
  std::function<bool(int bon)> dotarl;
  std::vector<std::pair<int, int>> pytania;  // (ticket, its job when asked)
  std::set<int> odpowiedziano_nie;
  std::function<int(int bon)> zadanie_bonu;
  bool ask(bool question, const QString& text, int, bool) override {
    if (!question) return false;
    static const QRegularExpression numer(QStringLiteral("bon B1/(\\d+)"));
    const int bon = numer.match(text).captured(1).toInt();
    pytania.push_back({bon, zadanie_bonu(bon)});
    const bool tak = dotarl(bon);
    if (!tak) odpowiedziano_nie.insert(bon);
    return tak;
  }
};

struct Stanowisko {
  QString id;
  std::unique_ptr<platform::db::Connection> polaczenie;  // null for the data module's
};

class KuchniaLosowo : public ::testing::Test {
 protected:
  void SetUp() override {
    dm = testenv::openDemoDataModule();
    id_firmy = 1;
    bar = kPunkt;
    ilosc_dzwonkow_kuchnia = 0;
    katalog_danych = QDir::temp().filePath(QStringLiteral("dane/"));
    QDir().mkpath(katalog_danych);
    instaluj_haki_wydruku();
    testenv::executeCommitted(dm->IBBaza, "update MAGAZYN set BONOWNIK = 'kuchnia' where ID in (5, 7)");
  }
  void TearDown() override {
    installReportHooks(nullptr);
    setPrintBackend(nullptr);
    id_stacji.clear();
    bar.clear();
    id_firmy = 0;
    DM1 = nullptr;
    dm.reset();
  }

  // One sequence of kroki random steps; failures name the seed.
  void sekwencja(unsigned ziarno, int kroki);

  Obsluga obsluga;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{obsluga};
  std::unique_ptr<TDM1> dm;
};

QString tekst(const Document& d) {
  QStringList l;
  for (int p = 0; p < d.pageCount(); ++p) l << d.textLines(p);
  return l.join('\n');
}

void KuchniaLosowo::sekwencja(unsigned ziarno, int kroki) {
  std::mt19937 los(ziarno);
  auto z = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(los)); };
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  const QString rolka = testenv::fixture("cups/rolka-80mm.ppd");
  // The queue the printer's name leads to: "kuchnia", or a replacement described so.
  QString kolejka = QStringLiteral("kuchnia");
  int zamiany = 0;
  ASSERT_EQ(cups.addFileQueue(kolejka, "Kuchnia", rolka).toStdString(), "");
  auto druk = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
  setPrintBackend(druk);
  for (const char* t : {"delete from PXD_BONY_KUCHNI", "delete from PXD_KOSZYK"}) testenv::executeCommitted(dm->IBBaza, t);

  std::vector<Stanowisko> stanowiska(3);
  stanowiska[0].id = QStringLiteral("BAR-01");
  stanowiska[1].id = QStringLiteral("BAR-02");  // the data module's: never cut off
  stanowiska[2].id = QStringLiteral("BAR-03");
  auto otworz = [&](Stanowisko& s) {
    id_stacji = s.id;
    s.polaczenie = testenv::openDatabase();
  };
  otworz(stanowiska[0]);
  otworz(stanowiska[2]);
  auto baza = [&](Stanowisko& s) -> platform::db::Connection& { return s.polaczenie ? *s.polaczenie : dm->IBBaza; };
  auto wiersze = [&](const QString& sql) { return QString::fromStdString(testenv::committedRows(dm->IBBaza, sql)); };

  // What the print server did with every job: the last state seen, printed once seen printed.
  std::map<int, int> stan_zadania;
  std::map<int, QString> tytul_zadania;
  auto obejrzyj = [&] {
    for (const ZadanieCups& j : testenv::zadania_kolejki(nullptr)) {
      if (stan_zadania[j.id] != IPP_JSTATE_COMPLETED) stan_zadania[j.id] = j.stan;
      tytul_zadania[j.id] = j.tytul;
    }
  };
  std::vector<std::string> naruszenia;
  druk->przy_anulowaniu = [&](const QString&, int id) {
    for (const ZadanieCups& j : testenv::zadania_kolejki(nullptr))
      if (j.id == id && j.stan == IPP_JSTATE_HELD) {
        static const QRegularExpression numer(QStringLiteral("bon B1/(\\d+)"));
        const int bon = numer.match(j.tytul).captured(1).toInt();
        if (!obsluga.odpowiedziano_nie.count(bon)) naruszenia.push_back("the program cancelled held job " + std::to_string(id));
      }
  };
  auto wyslano_do_wstrzymanej = [&] {
    for (const ZadanieCups& j : testenv::zadania_kolejki(nullptr))
      if (j.stan == IPP_JSTATE_HELD) return true;
    return false;
  };
  // A ticket's job asked about: the one the ticket names, else the last sent under its number.
  obsluga.zadanie_bonu = [&](int bon) {
    return wiersze(QStringLiteral("select coalesce(ZADANIE, 0) from PXD_BONY_KUCHNI where ID = %1").arg(bon)).toInt();
  };
  obsluga.dotarl = [&](int bon) {
    obejrzyj();
    const int zadanie = obsluga.zadanie_bonu(bon);
    if (zadanie > 0) return stan_zadania[zadanie] == IPP_JSTATE_COMPLETED;
    // No job recorded: any job under its number that printed.
    for (const auto& [id, tytul] : tytul_zadania)
      if (tytul.endsWith(QStringLiteral("(bon B1/%1)").arg(bon)) && stan_zadania[id] == IPP_JSTATE_COMPLETED) return true;
    return false;
  };

  std::map<QString, int> zamowione;  // dish → portions ordered
  std::set<QString> usuniete;        // dishes part of which was paid or deleted
  int dania = 0;
  QStringList dziennik;

  auto zapytaj = [&](Stanowisko& s, const std::vector<TPytanieOBon>& p) {
    id_stacji = s.id;
    zapytaj_o_bony(baza(s), kPunkt, p);
  };
  auto z_odcieciem = [&](Stanowisko& s, const std::function<void()>& f) {
    id_stacji = s.id;
    try {
      f();
    } catch (const std::exception&) {
      // cut off: the program dies here and is started again
      if (s.polaczenie) otworz(s);
    }
  };
  // The bill screen's KUCHNIA for the table's new lines, as it holds the kitchen lock.
  auto kuchnia = [&](Stanowisko& s, int stolik) {
    z_odcieciem(s, [&] {
      TRozliczenieBonow r;
      {
        TUnikat blokada(&baza(s));
        if (!blokada.Dodaj(QStringLiteral("DRK") + kPunkt, 0, 0, 0)) return;
        r = rozlicz_bony(baza(s), kPunkt);
      }
      zapytaj(s, r.pytania);
      TUnikat blokada(&baza(s));
      if (!blokada.Dodaj(QStringLiteral("DRK") + kPunkt, 0, 0, 0)) return;
      r = rozlicz_bony(baza(s), kPunkt);
      if (r.wstrzymany(stolik, "kuchnia")) return;
      TWydruk td;
      td.handle_db = baza(s).attachment();
      td.drukarka = QStringLiteral("kuchnia");
      td.kolory(1) = stolik;
      td.kolory(2) = Tk_posiflex_w::Nowe;
      drukuj_bon_kuchenny(td, nullptr, false);
    });
  };
  auto auto_druk = [&](Stanowisko& s) {
    z_odcieciem(s, [&] {
      const TWynikDrukowaniaKuchni w = drukuj_zamowienia_kuchni(baza(s), kPunkt, katalog_danych);
      zapytaj(s, w.pytania);
    });
  };
  auto sledzenie = [&](Stanowisko& s) {
    z_odcieciem(s, [&] {
      const TRozliczenieBonow r = rozlicz_bony_kuchni(baza(s), kPunkt);
      zapytaj(s, r.pytania);
    });
  };
  auto losowa_linia = [&](const QString& warunek) {
    const QStringList l = wiersze(QStringLiteral("select ID from PXD_KOSZYK where ") + warunek + QStringLiteral(" order by ID"))
                              .split('|', Qt::SkipEmptyParts);
    return l.isEmpty() || l[0] == QLatin1String("null") ? 0 : l[z(int(l.size()))].toInt();
  };
  auto wstrzymanie = [&](bool wl) {
    return cups.lpadmin({"-p", kolejka, "-o",
                         QStringLiteral("job-hold-until-default=%1").arg(wl ? "indefinite" : "no-hold")});
  };
  auto zwolnij_wstrzymane = [&] {
    for (const ZadanieCups& j : testenv::zadania_kolejki(nullptr))
      if (j.stan == IPP_JSTATE_HELD) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/lp"), {"-h", cups.server(), "-i", QString::number(j.id), "-H", "resume"});
        p.waitForFinished(30000);
      }
  };

  for (int krok = 0; krok < kroki; ++krok) {
    obejrzyj();
    Stanowisko& s = stanowiska[size_t(z(3))];
    const int stolik = 1 + z(3);
    const int co = z(17);
    dziennik << QStringLiteral("%1:%2@%3/%4").arg(krok).arg(co).arg(s.id).arg(stolik);
    switch (co) {
      case 0:
      case 1: {  // a dish: from a tablet with its request, or by the waiter for KUCHNIA
        const QString nazwa = QStringLiteral("Danie %1").arg(++dania);
        const int ilosc = 1 + z(3);
        zamowione[nazwa] = ilosc;
        testenv::executeCommitted(
            dm->IBBaza, QStringLiteral("insert into PXD_KOSZYK (ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, "
                                       "WYDRUK, OPERATOR) values ('B1', %1, '%2', %3, 10, 'M', 5, '1', '%4', 'Anna')")
                            .arg(stolik)
                            .arg(nazwa)
                            .arg(ilosc)
                            .arg(co == 0 ? "T" : "N"));
        break;
      }
      case 2:
      case 3:
        auto_druk(s);
        break;
      case 4:
        kuchnia(s, stolik);
        break;
      case 5:
        sledzenie(s);
        break;
      case 6: {  // split off one portion on the bill screen
        const int id = losowa_linia(QStringLiteral("ILOSC > 1"));
        if (!id) break;
        dziennik << wiersze(QStringLiteral("select NAZWA from PXD_KOSZYK where ID = %1").arg(id));
        id_stacji = stanowiska[1].id;
        TRachunek_dane rachunek;
        rachunek.otworz(wiersze(QStringLiteral("select STOLIK from PXD_KOSZYK where ID = %1").arg(id)).toInt());
        for (int w = 0; w < rachunek.liczba_pozycji(); ++w)
          if (rachunek.id(w) == id) TEdycja_pozycji(rachunek).rozdziel_pozycje(w, true, 1);
        break;
      }
      case 7: {  // moved to another table
        const int id = losowa_linia(QStringLiteral("1 = 1"));
        if (id) dziennik << wiersze(QStringLiteral("select NAZWA from PXD_KOSZYK where ID = %1").arg(id));
        if (id) testenv::executeCommitted(dm->IBBaza, QStringLiteral("update PXD_KOSZYK set STOLIK = %1 where ID = %2").arg(stolik).arg(id));
        break;
      }
      case 8: {  // paid or deleted: the line leaves the basket in one commit
        const int id = losowa_linia(QStringLiteral("1 = 1"));
        if (!id) break;
        const QString nazwa = wiersze(QStringLiteral("select NAZWA from PXD_KOSZYK where ID = %1").arg(id));
        usuniete.insert(nazwa);
        dziennik << nazwa;
        testenv::executeCommitted(dm->IBBaza, QStringLiteral("delete from PXD_KOSZYK where ID = %1").arg(id));
        break;
      }
      case 9:  // a workstation killed, or killed while its ticket goes to the server
        if (!s.polaczenie) break;
        if (z(2)) {
          testenv::zerwij(dm->IBBaza, *s.polaczenie);
          otworz(s);
        } else {
          bool odciete = false;
          druk->przy_wydruku = [&] {
            testenv::zerwij(dm->IBBaza, *s.polaczenie);
            odciete = true;
          };
          auto_druk(s);
          druk->przy_wydruku = nullptr;
          if (odciete) otworz(s);
        }
        break;
      case 10:  // the queue stopped or started
        obejrzyj();
        cups.command(z(2) ? "cupsdisable" : "cupsenable", {kolejka});
        break;
      case 11:  // the print server stops or starts answering
        druk->bez_serwera = !druk->bez_serwera;
        break;
      case 12:  // the queue holds every job from now on, or no longer; held jobs released
        wstrzymanie(z(2) == 0);
        if (z(2)) zwolnij_wstrzymane();
        break;
      case 13:  // the queue removed and put back, or replaced by another the printer's name leads to
        obejrzyj();
        cups.lpadmin({"-x", kolejka});
        kolejka = z(2) ? QStringLiteral("kuchnia") : QStringLiteral("kuchnia-%1").arg(++zamiany);
        cups.addFileQueue(kolejka, "kuchnia", rolka);
        dziennik << kolejka;
        break;
      case 14:  // the job history purged
        obejrzyj();
        for (const ZadanieCups& j : testenv::zadania_kolejki(nullptr))
          if (j.stan == IPP_JSTATE_COMPLETED) cupsCancelJob2(CUPS_HTTP_DEFAULT, nullptr, j.id, 1);
        break;
      case 15:  // past the bound: tickets the server cannot tell of are asked about
        testenv::executeCommitted(dm->IBBaza, "update PXD_BONY_KUCHNI set DATA_WPISU = dateadd(-1 hour to current_timestamp)");
        break;
      case 16:
        if (wyslano_do_wstrzymanej()) {
          const size_t przed = druk->zadania.size();
          auto_druk(s);
          kuchnia(s, stolik);
          for (size_t i = przed; i < druk->zadania.size(); ++i)
            if (druk->zadania[i] > 0) naruszenia.push_back("a job sent to a queue holding the program's own job");
        }
        break;
    }
  }

  // The server back, ready and printing; every question answered; every table sent.
  druk->bez_serwera = false;
  cups.command("cupsenable", {kolejka});
  wstrzymanie(false);
  zwolnij_wstrzymane();
  for (int runda = 0; runda < 6; ++runda) {
    testenv::zakonczone_zadania(nullptr);
    obejrzyj();
    testenv::executeCommitted(dm->IBBaza, "update PXD_BONY_KUCHNI set DATA_WPISU = dateadd(-1 hour to current_timestamp)");
    sledzenie(stanowiska[0]);
    auto_druk(stanowiska[1]);
    for (int stolik = 1; stolik <= 3; ++stolik) kuchnia(stanowiska[2], stolik);
    zwolnij_wstrzymane();
  }
  testenv::zakonczone_zadania(nullptr);
  obejrzyj();

  // The steps, then what the database and the print server hold at the end.
  QStringList zadania_serwera;
  for (const auto& [id, tytul] : tytul_zadania) zadania_serwera << QStringLiteral("%1 %2 %3").arg(id).arg(tytul).arg(stan_zadania[id]);
  const QString slad =
      dziennik.join(' ') + QStringLiteral("\nkoszyk: ") +
      wiersze("select ID, STOLIK, NAZWA, ILOSC, WYDRUK, WYDRUK_NR from PXD_KOSZYK order by ID") + QStringLiteral("\nbony: ") +
      wiersze("select ID, STOLIK, KOLEJKA, ZADANIE, STAN, NR from PXD_BONY_KUCHNI order by ID") + QStringLiteral("\nodpowiedzi: ") +
      wiersze("select ID_BONU, ZADANIE, ODPOWIEDZ from PXD_BONY_KUCHNI_ODP order by 1, 2") + QStringLiteral("\nzadania: ") +
      zadania_serwera.join(QStringLiteral(", "));
  EXPECT_EQ(wiersze("select count(*) from PXD_BONY_KUCHNI where STAN in ('P', 'S')"), "0") << qPrintable(slad);
  // Portions of each dish on the jobs printed, without and with the repeat heading.
  std::map<QString, int> bez, z_naglowkiem;
  static const QRegularExpression linia(QStringLiteral("^(\\d+) x +(Danie \\d+)$"));
  static const QRegularExpression numer(QStringLiteral("PONOWNY WYDRUK bonu B1/(\\d+)"));
  for (size_t i = 0; i < druk->zadania.size(); ++i) {
    if (druk->zadania[i] <= 0 || stan_zadania[druk->zadania[i]] != IPP_JSTATE_COMPLETED) continue;
    const QString t = tekst(druk->wyslane[i]);
    const bool powtorka = t.contains(kNaglowek);
    if (powtorka && !obsluga.odpowiedziano_nie.count(numer.match(t).captured(1).toInt()))
      naruszenia.push_back("a repeat nobody asked for: " + t.toStdString());
    for (const QString& l : t.split('\n')) {
      const auto m = linia.match(l.trimmed());
      if (m.hasMatch()) (powtorka ? z_naglowkiem : bez)[m.captured(2)] += m.captured(1).toInt();
    }
  }
  for (const auto& [danie, ilosc] : zamowione) {
    EXPECT_LE(bez[danie], ilosc) << qPrintable(danie) << " reached the kitchen twice; " << qPrintable(slad);
    if (!usuniete.count(danie)) {
      EXPECT_GE(bez[danie] + z_naglowkiem[danie], ilosc) << qPrintable(danie) << " never reached the kitchen; " << qPrintable(slad);
    }
  }
  std::set<std::pair<int, int>> zadane;
  for (const auto& p : obsluga.pytania)
    if (!zadane.insert(p).second) naruszenia.push_back("asked twice about ticket " + std::to_string(p.first));
  for (const std::string& n : naruszenia) ADD_FAILURE() << n << "; " << qPrintable(slad);
  setPrintBackend(nullptr);
}

}  // namespace

TEST_F(KuchniaLosowo, EveryPortionReachesTheKitchenOnceWhateverHappensBetween) {
  const int sekwencje = z_env("OSTRELIA_KUCHNIA_SEKWENCJE", 3);
  const bool dane = qEnvironmentVariableIsSet("OSTRELIA_KUCHNIA_ZIARNO");
  std::random_device zrodlo;
  for (int n = 0; n < (dane ? 1 : sekwencje); ++n) {
    const unsigned ziarno = dane ? unsigned(z_env("OSTRELIA_KUCHNIA_ZIARNO", 0)) : zrodlo();
    SCOPED_TRACE("OSTRELIA_KUCHNIA_ZIARNO=" + std::to_string(ziarno));
    sekwencja(ziarno, z_env("OSTRELIA_KUCHNIA_KROKI", 40));
    if (HasFailure()) break;
  }
}
