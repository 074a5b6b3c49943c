#include "devices/lacze_thermal.h"

#include "devices/protokol_thermal.h"

namespace devices::protokol_thermal {

void ustaw_lacze(TTransmisja& t) {
  t.TimeOutZnak(2000);
  t.StartStr(QString::fromLatin1(kStart));
  t.StopStr(QString::fromLatin1(kStop));
  t.FuncCRC(&z_suma);
}

QString sprawdz_status(TTransmisja* t) {
  if (!t || !t->_wyslij(QByteArray(1, '\x10')))
    return QStringLiteral("Nieudana próba sprawdzenia statusu drukarki fiskalnej!");
  quint8 status = 0;
  if (t->_odczytaj(status) != 1) return QStringLiteral("Brak odpowiedzi na sprawdzenie statusu drukarki fiskalnej!");
  return opis_statusu(status);
}

void przygotuj_po_polaczeniu(TTransmisja& t) {
  QString odp;
  if (t.wyslij(QStringLiteral("3#e"))) {
    TLimitOdpowiedzi krotki(&t, t.TimeOutZnak());
    t.odczytaj(odp);
  }
  if (t.wyslij(QStringLiteral("#n"))) t.odczytaj(odp);
  if (t.wyslij(QStringLiteral("0$e"))) t.odczytaj(odp);
}

}  // namespace devices::protokol_thermal
