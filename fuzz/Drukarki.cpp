/*
 * Creates a fiscal printer driver of a chosen kind, gives its link the framing its connect step
 * would set, and drives one fixed session of requests through it. rozmowa_z_odpowiedziami runs
 * that session over a fake link whose responder hands out the given replies in order, one per
 * request, with a frozen UTC clock and messages silenced. The seed recorder runs the same three
 * steps over a recording link, so seeds and fuzz inputs line up reply for reply.
 */
#include "fuzz/Drukarki.h"

#include "devices/drukarka_elzab_esc.h"
#include "devices/drukarka_elzab_stx.h"
#include "devices/drukarka_novitus.h"
#include "devices/drukarka_posnet.h"
#include "devices/drukarka_posnet_thermal.h"
#include "devices/lacze_thermal.h"
#include "devices/otoczenie.h"
#include "tests/sim/FakeTransmisja.h"
#include "tests/sim/TestClock.h"


namespace fuzzdrukarki {

using namespace devices;

// A fresh driver for each kind; the nullptr is reached only for a value outside the five
// enumerators.
std::unique_ptr<TDrukarkaFiskalna> sterownik(Rodzaj r) {
  switch (r) {
    case Rodzaj::Thermal: return std::make_unique<TDrukarkaFiskalnaPosnetT>();
    case Rodzaj::Posnet: return std::make_unique<TDrukarkaFiskalnaPosnetP>();
    case Rodzaj::ElzabEsc: return std::make_unique<TDrukarkaFiskalnaElzabESC>();
    case Rodzaj::ElzabStx: return std::make_unique<TDrukarkaFiskalnaElzabSTX>();
    case Rodzaj::Novitus: return std::make_unique<TDrukarkaFiskalnaNovitus>();
  }
  return nullptr;
}

// Thermal and Novitus share the thermal protocol's setup. Posnet and ElzabStx frame with a start
// and a stop character and their own checksum function. ElzabEsc has a start character only, no
// checksum, and a per-character timeout of 2000.
void ustaw_lacze(TTransmisja& t, Rodzaj r) {
  switch (r) {
    case Rodzaj::Thermal:
    case Rodzaj::Novitus: protokol_thermal::ustaw_lacze(t); break;
    case Rodzaj::Posnet:
      t.StartStr(QString(QChar(0x02)));
      t.StopStr(QString(QChar(0x03)));
      t.FuncCRC(&posnet::DodajCRC);
      break;
    case Rodzaj::ElzabEsc:
      t.TimeOutZnak(2000);
      t.StartStr(QString(QChar(0x1B)));
      t.StopStr(QString());
      t.FuncCRC(nullptr);
      break;
    case Rodzaj::ElzabStx:
      t.TimeOutZnak(2000);
      t.StartStr(QString(QChar(0x02)));
      t.StopStr(QString(QChar(0x03)));
      t.FuncCRC(&elzab_stx::DodajCRC);
      break;
  }
}

namespace {

// Reorders the arguments into the struct's order, where value comes before quantity, with the unit
// fixed and the last flag false; for example 850 × 2 gives the 1700 passed as value.
TPozycjaParagonu linia(int nr, const QString& nazwa, qint32 cena, long double ilosc, qint32 wartosc,
                       const QString& vat, const QString& opis) {
  return TPozycjaParagonu{nr, nazwa, cena, wartosc, ilosc, QStringLiteral("szt."), vat, opis, false};
}

}  // namespace

// The static_cast holds because both callers pass a driver from sterownik, which builds that type
// for ElzabStx. The calls keep a fixed order because an input's replies are consumed one per
// request, so moving a call shifts every later reply onto the wrong request.
void rozmowa(TDrukarkaFiskalna& d, Rodzaj r) {
  if (r == Rodzaj::ElzabStx) {
    static_cast<TDrukarkaFiskalnaElzabSTX&>(d)._commandID = 1;
    d.FormatSett.DecimalSeparator = QLatin1Char(',');
  }
  d.op = QStringLiteral("Kowalska");
  d.SprawdzStatus();
  if (r == Rodzaj::Thermal || r == Rodzaj::Novitus) protokol_thermal::przygotuj_po_polaczeniu(*d.tran);
  d.Wersja();
  TdrukarkaStawkiVAT stawki;
  d.OdczytStawekVat(stawki);
  const std::vector<TPozycjaParagonu> pozycje = {
      linia(1, QStringLiteral("Kawa"), 850, 2, 1700, QStringLiteral("A"), QStringLiteral("23")),
      linia(2, QStringLiteral("Masaż"), 12000, 1, 12000, QStringLiteral("B"), QStringLiteral("8"))};
  TNaglowekParagonu n;
  n.nr = QStringLiteral("DT-12/2024");
  n.nip = QStringLiteral("5260250274");
  // 1700 + 12000 = 13700, paid 3700 in cash and 10000 by card, so the payments add up to the
  // total.
  n.total = 13700;
  n.gotowka = 3700;
  n.karta = 10000;
  d.DrukujParagon(pozycje, n);
  d.OtworzKasetke();
  d.PotwierdzeniePosilki(QStringLiteral("Kowalska"), QStringLiteral("Obiad"), QStringLiteral("lekka"),
                         QStringLiteral("2024-02-05"), QStringLiteral("13:00"), QStringLiteral("12345"));
  d.RaportDobowy(QDate(2024, 2, 5));
  d.RaportZmianowy(QLatin1Char('T'), QStringLiteral("1"));
  d.SynchronizujCzas(QDateTime(QDate(2024, 2, 5), QTime(9, 7, 3)));
}

void rozmowa_z_odpowiedziami(Rodzaj r, const QList<QByteArray>& odpowiedzi) {
  // In UTC: every step of a clock in local time would convert through the zone rules.
  sim::FrozenClock clock(QDateTime(QDate(2024, 2, 5), QTime(9, 7, 3), Qt::UTC));
  ustaw_pokaz_komunikat([](const QString&) {});
  auto d = sterownik(r);
  auto t = std::make_unique<sim::FakeTransmisja>();
  ustaw_lacze(*t, r);
  qsizetype next = 0;
  // The request bytes are ignored; once every reply is used, each further request gets nullopt.
  t->responder = [&](const QByteArray&) -> std::optional<QByteArray> {
    if (next >= odpowiedzi.size()) return std::nullopt;
    return odpowiedzi.at(next++);
  };
  d->tran = std::move(t);
  rozmowa(*d, r);
}

}  // namespace fuzzdrukarki
