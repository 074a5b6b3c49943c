/*
 * Implements the steps all THERMAL-family fiscal printers share over TTransmisja, as free
 * functions plus the TDrukarkaFiskalnaThermal members that call them. Polacz runs them in a fixed
 * order: the base connection, the framing settings, the status byte, the after-connect
 * preparation, then the error mode set again with its reply checked. Reports and other slow
 * commands go through WykonajRozkazDlugi, which lengthens the reply limit only while one
 * WykonajRozkaz runs. After a closing whose report was lost, StanTransakcji and
 * RozstrzygnijZamkniecie ask the printer whether the receipt ended before anything is printed
 * again.
 */
#include "devices/lacze_thermal.h"

#include "devices/otoczenie.h"
#include "devices/protokol_thermal.h"
#include "platform/core/Clock.h"

namespace devices::protokol_thermal {

void ustaw_lacze(TTransmisja& t) {
  t.TimeOutZnak(2000);
  t.StartStr(QString::fromLatin1(kStart));
  t.StopStr(QString::fromLatin1(kStop));
  t.FuncCRC(&z_suma);
}

QString sprawdz_status(TTransmisja* t) {
  // DLE goes out raw, without a frame; the reply is one bare byte, so exactly one byte read counts
  // as an answer.
  if (!t || !t->_wyslij(QByteArray(1, '\x10')))
    return QStringLiteral("Nieudana próba sprawdzenia statusu drukarki fiskalnej!");
  quint8 status = 0;
  if (t->_odczytaj(status) != 1) return QStringLiteral("Brak odpowiedzi na sprawdzenie statusu drukarki fiskalnej!");
  return opis_statusu(status);
}

void przygotuj_po_polaczeniu(TTransmisja& t) {
  QString odp;
  // The limit object lives only within this block, so the shortened wait covers just the reply to
  // the error-mode command.
  if (t.wyslij(QStringLiteral("3#e"))) {
    TLimitOdpowiedzi krotki(&t, t.TimeOutZnak());
    t.odczytaj(odp);
  }
  // Replies here are read only to clear them from the link; failures are ignored and the Polacz
  // that follows checks the error mode again.
  if (t.wyslij(QStringLiteral("#n"))) t.odczytaj(odp);
  if (t.wyslij(QStringLiteral("0$e"))) t.odczytaj(odp);
}

QString opis_kodu(const QString& opis) {
  // The printer's own description is cut to 50 characters.
  if (!opis.isEmpty()) return opis.left(50);
  return QStringLiteral("Drukarka nie zna tego polecenia: w ustawieniach stanowiska (zakładka „Urządzenie "
                        "fiskalizujące”) może być wybrany inny rodzaj drukarki niż podłączona.");
}

}  // namespace devices::protokol_thermal

namespace devices {

bool TDrukarkaFiskalnaThermal::Polacz() {
  // Set before the base class opens the port, since it opens it with these settings.
  parity = 0;
  flowCtrl = 256;
  if (!TDrukarkaFiskalna::Polacz()) {
    pokaz_komunikat(QStringLiteral("Błąd połączenia!"));
    return false;
  }
  protokol_thermal::ustaw_lacze(*tran);

  if (!SprawdzStatus()) return false;
  protokol_thermal::przygotuj_po_polaczeniu(*tran);
  // The error mode is sent once more so its report now goes through the driver's error check; a
  // failure here fails the connection.
  return WykonajRozkaz(QStringLiteral("Błąd ustawień drukarki"), QStringLiteral("3#e"));
}

bool TDrukarkaFiskalnaThermal::SprawdzStatus() {
  const QString blad = protokol_thermal::sprawdz_status(tran.get());
  if (blad.isEmpty()) return true;
  pokaz_komunikat(blad);
  return false;
}

QString TDrukarkaFiskalnaThermal::OdczytajWersje() {
  if (!tran || !tran->wyslij(QStringLiteral("#v"))) return QString();
  QString odp;
  if (!tran->odczytaj(odp)) return QString();
  return protokol_thermal::identyfikacja(odp);
}

bool TDrukarkaFiskalnaThermal::WykonajRozkazDlugi(const QString& komunikat, const QString& rozkaz, quint32 limit) {
  TLimitOdpowiedzi dlugi(tran.get(), limit);
  return WykonajRozkaz(komunikat, rozkaz);
}

bool TDrukarkaFiskalnaThermal::OdczytStawekVat(TdrukarkaStawkiVAT& stawki) {
  // Every slot is cleared first, so a failure leaves no rate from an earlier reading.
  for (QString& s : stawki) s.clear();
  const QString blad = QStringLiteral("Błąd pobierania stawek VAT.");
  if (!tran || !tran->wyslij(QStringLiteral("23#s"), true)) {
    pokaz_komunikat(blad);
    return false;
  }
  QString odp;
  if (!tran->odczytaj(odp)) {
    pokaz_komunikat(blad + QStringLiteral(" (brak odpowiedzi)"));
    return false;
  }
  if (!protokol_thermal::stawki_vat(odp, stawki)) {
    pokaz_komunikat(blad + QStringLiteral(" (błędna odpowiedź)"));
    return false;
  }
  return true;
}

bool TDrukarkaFiskalnaThermal::RaportDobowy(const QDate& data) {
  // The command is "1;" with the date then "#r", given kLimitRaportuDobowego to reply.
  return WykonajRozkazDlugi(QStringLiteral("Błąd drukowania raporu dobowego"),
                            QStringLiteral("1;") + protokol_thermal::data(data) + QStringLiteral("#r"),
                            kLimitRaportuDobowego);
}

bool TDrukarkaFiskalnaThermal::RaportOkresowy(const QDate& dt1, const QDate& dt2, QChar tylko_podsumowanie) {
  // 'T' asks for the summary only (1), anything else for the full report (0).
  const QString rodzaj = tylko_podsumowanie == QLatin1Char('T') ? QStringLiteral("1") : QStringLiteral("0");
  return WykonajRozkazDlugi(QStringLiteral("Błąd drukowania raportu okresowego:"),
                            protokol_thermal::data(dt1) + QStringLiteral(";") + protokol_thermal::data(dt2) +
                                QStringLiteral(";") + rodzaj + QStringLiteral("#o"),
                            kLimitRaportow);
}

std::optional<quint8> TDrukarkaFiskalnaThermal::StanTransakcji() {
  if (!tran || !tran->_wyslij(QByteArray(1, kZapytanieTransakcji))) return std::nullopt;
  // A report that comes late may still arrive first: its frame is passed over.
  // Measured on the program's clock, as the link measures its own waits.
  const qint64 poczatek = platform::clock::monotonicMs();
  // The character time-out, scaled by the program's clock, bounds the whole search; each read
  // waits at most 10 ms.
  const qint64 limit = platform::clock::scaled(static_cast<int>(tran->TimeOutZnak()));
  bool poEsc = false, wRamce = false;
  while (platform::clock::monotonicMs() - poczatek <= limit) {
    quint8 zn = 0;
    const int r = tran->_odczytaj(zn, 10);
    if (r < 0) return std::nullopt;
    if (r == 0) continue;
    // After ESC, "P" opens a frame and "\" closes one; any other byte only ends the escape.
    if (poEsc) {
      if (zn == 'P') wRamce = true;
      if (zn == '\\') wRamce = false;
      poEsc = false;
    } else if (zn == 0x1B) {
      poEsc = true;
    } else if (!wRamce && (zn & 0xE0) == 0x60) {
      return zn;
    }
  }
  return std::nullopt;
}

bool TDrukarkaFiskalnaThermal::RozstrzygnijZamkniecie(const QString& komunikat, const QString& powod) {
  // The printer may have printed the receipt and lost only its report: a second receipt
  // for the same sale must not follow a guess.
  const std::optional<quint8> stan = StanTransakcji();
  // E.g. 0x61: not open and ended, so the receipt printed and is not printed again.
  if (stan && !(*stan & kParagonOtwarty) && (*stan & kTransakcjaZakonczona)) return true;
  if (stan && (*stan & kParagonOtwarty)) {
    pokaz_komunikat(komunikat + powod);
    return false;
  }
  // No answer, or one with neither bit set such as 0x60, leaves it unknown whether the receipt
  // printed.
  ParagonNiepewny = true;
  pokaz_komunikat(komunikat + powod + QStringLiteral("\r\n") + paragon_mogl_zostac_wydrukowany());
  return false;
}

}  // namespace devices
