/*
 * Builds receipt lines and headers for the driver tests with amounts in grosze: linia defaults to
 * VAT letter A, rate description "23", unit "szt." and no advance, and naglowek leaves every
 * payment but cash at zero.
 */
#pragma once
// Receipt lines and headers as the driver tests write them: prices and values in grosze.
#include "devices/drukarki_fiskalne_typy.h"

#include <QString>

inline devices::TPozycjaParagonu linia(int nr, const QString& nazwa, qint32 cena, long double ilosc, qint32 wartosc,
                                       const QString& vat = "A", const QString& opis = "23",
                                       const QString& jm = "szt.") {
  // The struct takes the value before the quantity, the reverse of linia's parameter order.
  return devices::TPozycjaParagonu{nr, nazwa, cena, wartosc, ilosc, jm, vat, opis, false};
}

inline devices::TNaglowekParagonu naglowek(const QString& nr, qint32 total, qint32 gotowka, qint32 karta = 0,
                                           qint32 karnet = 0, qint32 przelew = 0, qint32 inna = 0,
                                           const QString& nip = "") {
  devices::TNaglowekParagonu n;
  n.nr = nr;
  n.nip = nip;
  n.total = total;
  n.gotowka = gotowka;
  n.karta = karta;
  n.karnet = karnet;
  n.przelew = przelew;
  n.pl_inna = inna;
  return n;
}
