/*
 * Turns each program-level printer request into one short use of a driver: every function gets the
 * company's connected driver from UtworzDrukarkeFiskalna, makes one call on it and lets it be
 * freed at scope end. FiskalizujDokument loads the saved document through PobierzDaneParagonu and
 * checks that the payments add up to the total. It drops zero-value lines and only then opens the
 * printer. It maps the outcome onto TStanParagonu, and uses ZamkniecieNaLaczu to turn an exception
 * into TBladPoZamknieciu. Registry switches read by ustawienie_bool decide whether the cash drawer
 * opens.
 */
#include "devices/drukarki_fiskalne_procedury.h"

#include "common/helpers/funkcje.h"
#include "devices/otoczenie.h"
#include "devices/paragon_dane.h"

namespace devices {
namespace {

// The value name is the setting name with the company number appended, e.g.
// "OtwierajKasetkeNaTymKomputerze_" for firma 3 ends in "_3"; a missing value reads as false.
bool ustawienie_bool(const QString& nazwa, int firma) {
  return odczytaj_rej_bool(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("DrukarkaFiskalna"),
                           nazwa + QString::number(firma), false);
}

}  // namespace

void WyczyscNaglowekParagonu(TNaglowekParagonu& naglowek) { naglowek = TNaglowekParagonu{}; }

TStanParagonu FiskalizujDokument(int firma, QChar rodzaj, const QString& operator_, int id) {
  TNaglowekParagonu naglowek;
  WyczyscNaglowekParagonu(naglowek);
  const bool faktura = rodzaj == QLatin1Char('F');
  naglowek.nr = faktura ? QStringLiteral("FV") : QStringLiteral("DT");
  std::vector<TPozycjaParagonu> pozycje;
  if (!PobierzDaneParagonu(firma, faktura ? QLatin1Char('F') : QLatin1Char('P'), id,
                           faktura ? QStringLiteral("FK_POZ") : QStringLiteral("DET_POZ"),
                           faktura ? QStringLiteral("FK_NAG") : QStringLiteral("DET_NAG"), naglowek, pozycje))
    return TStanParagonu::Niewydrukowany;

  // Summed in 64 bits so five 32-bit amounts cannot overflow together; e.g. gotowka 1000 and karta
  // 234 must match a total of 1234, or nothing is printed.
  const qint64 platnosci = qint64(naglowek.gotowka) + naglowek.karta + naglowek.karnet + naglowek.przelew +
                           naglowek.pl_inna;
  if (platnosci != naglowek.total) {
    pokaz_komunikat(QStringLiteral("Kwota płatności niezgodna z sumą kwot pozycji."));
    return TStanParagonu::Niewydrukowany;
  }
  // A line worth nothing adds nothing to the receipt, and printers refuse it; the sale keeps it.
  std::erase_if(pozycje, [](const TPozycjaParagonu& p) { return p.wartosc == 0; });
  // A total of zero or below sends nothing and still counts as done; the message appears only when
  // no line is left, so a non-positive total with lines remaining returns silently.
  if (naglowek.total <= 0) {
    if (pozycje.empty())
      pokaz_komunikat(QStringLiteral("Paragon nie ma pozycji o wartości większej od zera. Paragon fiskalny nie został "
                                     "wydrukowany."));
    return TStanParagonu::Wydrukowany;
  }

  // A null driver means its message was already shown, so this simply reports not printed.
  auto drukarka = UtworzDrukarkeFiskalna(firma, operator_);
  if (!drukarka) return TStanParagonu::Niewydrukowany;
  // An exception is rethrown as TBladPoZamknieciu only when the closing had reached the link, so
  // the caller knows the receipt may exist; otherwise it passes on unchanged.
  try {
    if (drukarka->DrukujParagon(pozycje, naglowek)) return TStanParagonu::Wydrukowany;
  } catch (const std::exception& e) {
    if (drukarka->ZamkniecieNaLaczu()) throw TBladPoZamknieciu(e.what());
    throw;
  } catch (...) {
    if (drukarka->ZamkniecieNaLaczu()) throw TBladPoZamknieciu("receipt print failed after its closing");
    throw;
  }
  // A false from DrukujParagon means uncertain only when the driver set ParagonNiepewny; otherwise
  // the receipt was certainly not printed.
  return drukarka->ParagonNiepewny ? TStanParagonu::Niepewny : TStanParagonu::Niewydrukowany;
}

bool DrukujParagonDokumentu(int firma, QChar rodzaj, const QString& operator_, int id) {
  return FiskalizujDokument(firma, rodzaj, operator_, id) == TStanParagonu::Wydrukowany;
}

bool DrukujPotwierdzenie(int firma, RowCursor& w, const QString& oper, const QString& kuracjusz,
                         const QString& pokoj, const QString& bar, const QString& nazwa, const QString& cena,
                         const QString& ilosc, const QString& jm, const QString& zaznaczony) {
  auto drukarka = UtworzDrukarkeFiskalna(firma, oper);
  if (!drukarka) return false;
  return drukarka->Potwierdzenie(w, oper, kuracjusz, pokoj, bar, nazwa, cena, ilosc, jm, zaznaczony);
}

bool DrukujPotwierdzenieWZ(int firma, int id_wz, const QString& oper) {
  auto drukarka = UtworzDrukarkeFiskalna(firma, oper);
  if (!drukarka) return false;
  return drukarka->PotwierdzenieWZ(oper, id_wz);
}

void OtworzKasetkeJesliWlaczone(int firma, long double kwota) {
  // Compared in double precision: 0.001 passed as a double must not count as more than 0.001.
  if (!ustawienie_bool(QStringLiteral("FiskalizujParagonyNaTymKomputerze_"), firma) ||
      !(static_cast<double>(kwota) > 0.001))
    return;
  // Both switches must be set and the amount above 0.001; the printer is only opened after all
  // three checks pass.
  if (!ustawienie_bool(QStringLiteral("OtwierajKasetkeNaTymKomputerze_"), firma)) return;
  auto drukarka = UtworzDrukarkeFiskalna(firma, QStringLiteral(" "));
  if (drukarka) drukarka->OtworzKasetke();
}

bool OdczytajStawkiVatDrukarki(int firma, TdrukarkaStawkiVAT& stawki) {
  // Cleared before the driver is made, so a printer that cannot be reached returns false with all
  // ten entries empty.
  for (QString& s : stawki) s.clear();
  auto drukarka = UtworzDrukarkeFiskalna(firma, QString());
  if (!drukarka) return false;
  return drukarka->OdczytStawekVat(stawki);
}

}  // namespace devices
