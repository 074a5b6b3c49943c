/*
 * Shared base of the fiscal printer drivers. It reads per-company settings, picks the driver class
 * for the configured kind, opens a serial or TCP link, and holds helpers for amounts, VAT letters
 * and uncertain receipt closings. UtworzDrukarkeFiskalna creates the driver, then calls Init, then
 * Polacz, in that order. Init fills gdzie, predkosc or ethIP and ethPort, which Polacz reads.
 * Confirmations and VAT-rate reading answer with a "not available" message unless a driver
 * overrides them. PrzedZamknieciem, ZamkniecieNaLaczu and ZamkniecieNiepewne share
 * FPrzedZamknieciem and set ParagonNiepewny.
 */
#include "devices/drukarki_fiskalne.h"

#include "devices/drukarka_elzab_esc.h"
#include "devices/drukarka_elzab_stx.h"
#include "devices/drukarka_novitus.h"
#include "devices/drukarka_posnet.h"
#include "devices/drukarka_posnet_thermal.h"

#include "platform/db/DbError.h"

#include <QStringList>
#include <cstdio>

namespace devices {
namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kSekcja = QStringLiteral("DrukarkaFiskalna");

// Each setting name gets the company number appended: "RodzajDrukarki_" with firma 2 reads
// "RodzajDrukarki_2".
QString ustawienie(const QString& nazwa, int firma, const QString& domyslna) {
  return odczytaj_rej_string(kKlucz, kSekcja, nazwa + QString::number(firma), domyslna);
}

int ustawienie_int(const QString& nazwa, int firma, int domyslna) {
  return odczytaj_rej_integer(kKlucz, kSekcja, nazwa + QString::number(firma), domyslna);
}

// The operator's initials: the first letter and the letter after the first blank.
QString inicjaly(const QString& nazwisko) {
  const QString t = oczysc_tekst_urzadzenia(nazwisko).trimmed();
  // An empty or blank name gives "X".
  if (t.isEmpty()) return QStringLiteral("X");
  QString wynik = t.left(1);
  const qsizetype spacja = t.indexOf(QLatin1Char(' '));
  // "Ab Cd" gives "AC", and a name with no blank gives its first letter only.
  if (spacja >= 0 && spacja + 1 < t.size()) wynik += t.at(spacja + 1);
  return wynik;
}

}  // namespace

TDrukarkaFiskalna::TDrukarkaFiskalna() : FormatSett(formaty()) {}

// The link is released before the lock, so the printer is no longer held by this object when the
// lock goes.
TDrukarkaFiskalna::~TDrukarkaFiskalna() {
  tran.reset();
  unikat.reset();
}

// The port setting is network only when it contains the upper-case text "ETHERNET".
bool TDrukarkaFiskalna::sieciowa() const { return gdzie.contains(QStringLiteral("ETHERNET")); }

bool TDrukarkaFiskalna::Niedostepna() {
  pokaz_komunikat(QStringLiteral("Funkcja niedostępna dla wybranego typu drukarki!"));
  return false;
}

// Only network printers take the lock; a serial printer returns after the speed check.
bool TDrukarkaFiskalna::Init(int firma, const QString& op_) {
  op = inicjaly(op_);

  gdzie = ustawienie(QStringLiteral("PortDrukarkiFiskalnej_"), firma, QString());
  // A port setting made only of blanks counts as missing.
  if (gdzie.trimmed().isEmpty()) {
    pokaz_komunikat(QStringLiteral("Brak ustawień portu drukarki fiskalnej!"));
    return false;
  }

  if (!sieciowa()) {
    predkosc = tekst_na_liczbe(ustawienie(QStringLiteral("PortDrukarkiFiskalnejSzybkosc_"), firma, QStringLiteral("9600")));
    // A speed that converts to zero or less is refused; the default "9600" applies only when the
    // setting is absent.
    if (predkosc <= 0) {
      pokaz_komunikat(QStringLiteral("Brak ustawień prędkości portu drukarki fiskalnej!"));
      return false;
    }
    return true;
  }

  ethIP = ustawienie(QStringLiteral("PortDrukarkiFiskalnejEthIP_"), firma, QString());
  if (ethIP.isEmpty()) {
    pokaz_komunikat(QStringLiteral("Brak ustawień IP drukarki fiskalnej!"));
    return false;
  }
  // The default -1 makes an absent TCP port fail the check below.
  ethPort = ustawienie_int(QStringLiteral("PortDrukarkiFiskalnejEthPort_"), firma, -1);
  if (ethPort < 1) {
    pokaz_komunikat(QStringLiteral("Brak ustawień portu TCP drukarki fiskalnej!"));
    return false;
  }

  const QString poczatek = QStringLiteral("Drukowanie paragonu fiskalnego");
  unikat = utworz_blokade();
  if (!unikat) {
    // Without the lock two workstations could talk to one printer at once: refuse.
    std::fprintf(stderr, "devices: no document lock is set up for network printers\n");
    pokaz_komunikat(poczatek + QStringLiteral(" odbywa się na innym komputerze !"));
    return false;
  }
  // The lock is keyed by the printer's IP as a number and the current operator; on refusal the
  // lock supplies the message text.
  if (!unikat->Dodaj(QStringLiteral("DRUK_FISK"), AdresIPNaLiczbe(ethIP), id_biezacego_operatora(), 5)) {
    pokaz_komunikat(unikat->Komunikat(poczatek));
    return false;
  }
  return true;
}

bool TDrukarkaFiskalna::Polacz() {
  try {
    if (sieciowa()) {
      auto tcp = std::make_unique<TTransmisjaTCP>();
      TTransmisjaTCP* t = tcp.get();
      // The link is stored in tran before it connects, so a failed connection still leaves the
      // object in tran until it is replaced or destroyed.
      tran = std::move(tcp);
      if (!t->Polacz(ethIP, ethPort)) {
        pokaz_komunikat(QStringLiteral("Błąd połączenia TCP z drukarką!"));
        return false;
      }
    } else {
      auto com = std::make_unique<TTransmisjaCOM>();
      TTransmisjaCOM* c = com.get();
      tran = std::move(com);
      if (!c->Polacz(gdzie, predkosc, flowCtrl, parity)) {
        pokaz_komunikat(QStringLiteral("Błąd połączenia ") + gdzie + QStringLiteral(" z drukarką!"));
        return false;
      }
    }
    // The connected link is wrapped; a null result counts as failure.
    tran = opakuj_lacze(std::move(tran));
    return tran != nullptr;
  } catch (...) {
    return false;
  }
}

// QChar(0) is the "no version" value; Wersja turns it into an empty string.
QString TDrukarkaFiskalna::OdczytajWersje() { return QString(QChar(0)); }

// Without a link the count recorded is 0. The optional still holds a value, so ZamkniecieNaLaczu
// then fails on the missing tran instead.
void TDrukarkaFiskalna::PrzedZamknieciem() { FPrzedZamknieciem = tran ? tran->Przekazane() : 0; }

bool TDrukarkaFiskalna::ZamkniecieNaLaczu() const {
  // The first test checks that a count was recorded at all, not that it is nonzero. The result is
  // true only when more bytes have passed since the recording.
  return FPrzedZamknieciem && tran && tran->Przekazane() > *FPrzedZamknieciem;
}

void TDrukarkaFiskalna::ZamkniecieNiepewne(const QString& komunikat) {
  ParagonNiepewny = true;
  pokaz_komunikat(komunikat + QStringLiteral("\r\n") + paragon_mogl_zostac_wydrukowany());
}

void TDrukarkaFiskalna::BladParagonu(const QString& komunikat) {
  if (ZamkniecieNaLaczu())
    ZamkniecieNiepewne(komunikat);
  else
    pokaz_komunikat(komunikat);
}

QString TDrukarkaFiskalna::Wersja() {
  // The version is cached after the first read. An empty result is not cached, so the next call
  // reads it again.
  if (FWersja.isEmpty()) FWersja = OdczytajWersje();
  if (FWersja == QString(QChar(0))) return QString();
  return FWersja;
}

bool TDrukarkaFiskalna::Potwierdzenie(RowCursor&, const QString&, const QString&, const QString&, const QString&,
                                      const QString&, const QString&, const QString&, const QString&, const QString&) {
  return Niedostepna();
}

bool TDrukarkaFiskalna::PotwierdzeniePosilki(const QString&, const QString&, const QString&, const QString&,
                                             const QString&, const QString&) {
  return Niedostepna();
}

bool TDrukarkaFiskalna::PotwierdzenieWZ(const QString&, int) { return Niedostepna(); }

bool TDrukarkaFiskalna::PotwierdzenieKomercja(const QString&, const QString&, const QString&, const QString&,
                                              const QString&) {
  return Niedostepna();
}

// All rates are cleared first, so a caller never sees stale rates after the refusal.
bool TDrukarkaFiskalna::OdczytStawekVat(TdrukarkaStawkiVAT& stawki) {
  for (QString& s : stawki) s.clear();
  return Niedostepna();
}

// An empty separator falls back to the program's decimal separator. Example: 5 becomes "005", then
// "0,05"; 12345 becomes "123,45".
QString TDrukarkaFiskalna::FormatujKwote(qint32 kwota, const QString& separator) const {
  const QString sep = separator.isEmpty() ? QString(FormatSett.DecimalSeparator) : separator;
  // The sign goes in front of the whole amount: -5 is "-0,05", not "0,-5".
  const qint64 wartosc = kwota;
  QString cyfry = QString::number(wartosc < 0 ? -wartosc : wartosc);
  if (cyfry.size() < 3) cyfry = cyfry.rightJustified(3, QLatin1Char('0'));
  cyfry.insert(cyfry.size() - 2, sep);
  return wartosc < 0 ? QStringLiteral("-") + cyfry : cyfry;
}

qint32 TDrukarkaFiskalna::AdresIPNaLiczbe(const QString& adres) {
  quint32 wynik = 0;
  for (const QString& czesc : adres.split(QLatin1Char('.'))) {
    wynik = (wynik << 8) + (static_cast<quint32>(tekst_na_liczbe(czesc)) & 0xFFu);
  }
  return static_cast<qint32>(wynik);
}

void TDrukarkaFiskalna::LiteraStawkiVat(quint8 rodzaj, int firma, QString& litera) {
  static const char* const nazwy[] = {"StawkaVatMarza_", "StawkaNieObjeta_", "StawkaZwolniona_", "StawkaZero_",
                                      "Stawka3_",        "Stawka5_",         "Stawka7_",         "Stawka8_",
                                      "Stawka22_",       "Stawka23_"};
  // Kinds 1 to 10 index the table, so 10 reads "Stawka23_"; any other kind reads
  // "StawkaNieZnana_". The letter is empty when the setting is absent.
  const QString nazwa = (rodzaj >= 1 && rodzaj <= 10) ? QString::fromLatin1(nazwy[rodzaj - 1])
                                                      : QStringLiteral("StawkaNieZnana_");
  litera = ustawienie(nazwa, firma, QString());
}

// Kind 5 is the POSNET driver with online set. Every kind not listed, including 0 and 2, gets the
// THERMAL driver.
std::unique_ptr<TDrukarkaFiskalna> UtworzDrukarkeRodzaju(int rodzaj) {
  switch (rodzaj) {
    case 1: return std::make_unique<TDrukarkaFiskalnaElzabESC>();
    case 3: return std::make_unique<TDrukarkaFiskalnaPosnetP>();
    case 4: return std::make_unique<TDrukarkaFiskalnaElzabSTX>();
    case 5: {
      auto d = std::make_unique<TDrukarkaFiskalnaPosnetP>();
      d->online = true;
      return d;
    }
    case 6: return std::make_unique<TDrukarkaFiskalnaNovitus>();
    default: return std::make_unique<TDrukarkaFiskalnaPosnetT>();
  }
}

std::unique_ptr<TDrukarkaFiskalna> UtworzDrukarkeFiskalna(int firma, const QString& op) {
  try {
    // An absent kind setting reads as 0, which selects the THERMAL driver.
    auto drukarka = UtworzDrukarkeRodzaju(ustawienie_int(QStringLiteral("RodzajDrukarki_"), firma, 0));
    if (!drukarka->Init(firma, op)) return nullptr;
    if (!drukarka->Polacz()) return nullptr;
    return drukarka;
  } catch (const std::exception& e) {
    // Whatever stopped the printer is said: a silent nil would leave the operator
    // with no receipt and no reason.
    std::fprintf(stderr, "devices: fiscal printer not prepared: %s\n", e.what());
    // Database errors are told apart from other exceptions, and a lost connection gets its own
    // message.
    const auto* db = dynamic_cast<const platform::db::DbError*>(&e);
    if (db && db->isConnectionLost())
      pokaz_komunikat(QStringLiteral("Drukarka fiskalna niedostępna: utracono połączenie z bazą danych."));
    else if (db)
      pokaz_komunikat(QStringLiteral("Drukarka fiskalna niedostępna: błąd bazy danych."));
    else
      pokaz_komunikat(QStringLiteral("Drukarka fiskalna niedostępna: nieoczekiwany błąd programu."));
  } catch (...) {
    std::fprintf(stderr, "devices: fiscal printer not prepared: unknown error\n");
    pokaz_komunikat(QStringLiteral("Drukarka fiskalna niedostępna: nieoczekiwany błąd programu."));
  }
  return nullptr;
}

void ListaRodzajowDrukarek(TListaRodzajow& lista) {
  struct Rodzaj {
    int numer;
    const char* nazwa;
    const char* uwaga;
  };
  static const Rodzaj rodzaje[] = {
      {5, "Posnet Online ", "(protokół POSNET)"},
      {6, "Novitus", nullptr},
      {3, "Posnet ", "(protokół POSNET)"},
      {0, "Posnet i zgodne ", "(protokół THERMAL)"},
      {2, "Epson TM-T801FV", nullptr},
      {1, "Elzab ", "(portokół ElzabESC)"},
      {4, "Elzab ", "(protokół ElzabSTX)"},
  };
  // The list is rebuilt from scratch in the fixed order of the table. Kinds 5 and 6 are labelled
  // green and the rest grey; a note is added in navy at size 8 only when present.
  lista.clear();
  for (const Rodzaj& r : rodzaje) {
    const QString kolor = (r.numer == 5 || r.numer == 6) ? QStringLiteral("clGreen") : QStringLiteral("clGray");
    QString etykieta = QStringLiteral("<p>") + zwroc_font_html(QString::fromUtf8(r.nazwa), kolor, 0);
    if (r.uwaga) etykieta += zwroc_font_html(QString::fromUtf8(r.uwaga), QStringLiteral("clNavy"), 8);
    etykieta += QStringLiteral("</p>");
    lista.append(qMakePair(etykieta, r.numer));
  }
}

void TDrukarkaFiskalna::NieznanaStawka(const TPozycjaParagonu& p) {
  pokaz_komunikat(QStringLiteral("Błąd ") + QString::number(p.nr) +
                  QStringLiteral(" linii paragonu: nieznane drukarce oznaczenie stawki VAT \"") +
                  oczysc_tekst_urzadzenia(p.Vat) + QStringLiteral("\" (") + oczysc_tekst_urzadzenia(p.VatOpis) +
                  QStringLiteral(")."));
}

bool TDrukarkaFiskalna::UstalLiteryVat(std::vector<TPozycjaParagonu>& pozycje) {
  // A line under a rate the printer has no letter for would be sold at another rate.
  for (TPozycjaParagonu& p : pozycje) {
    // Only the first non-blank character counts, upper-cased: " b23" gives "B". The check stops at
    // the first bad line, so lines before it have already been rewritten to their single letter.
    const QString litera = p.Vat.trimmed().left(1).toUpper();
    if (litera.isEmpty() || litera.at(0) < QLatin1Char('A') || litera.at(0) > QLatin1Char('G')) {
      NieznanaStawka(p);
      return false;
    }
    p.Vat = litera;
  }
  return true;
}

// A single wording, shared by every closing whose outcome cannot be known.
QString paragon_mogl_zostac_wydrukowany() {
  return QStringLiteral("Paragon mógł zostać wydrukowany. Sprawdź na drukarce, czy paragon się wydrukował, zanim "
                        "wydrukujesz go ponownie.");
}

}  // namespace devices
