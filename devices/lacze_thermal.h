#pragma once
// The steps of a conversation every THERMAL-family printer shares, over the byte link.

#include <QString>
#include <optional>

#include "devices/drukarki_fiskalne.h"
#include "devices/komunikacja.h"

namespace devices::protokol_thermal {

// The family's link: 2 s per character, frames ESC "P" ... ESC "\" with their checksum.
void ustaw_lacze(TTransmisja& t);
// Asks for the status byte (DLE); empty when the printer is ready, else what the operator is told.
QString sprawdz_status(TTransmisja* t);
// Fresh from power-on the printer reports no errors at all, so the replies read after it
// would never come: the error mode is set first, its own reply waited for only as long as
// one byte; then the identification, and the cancel of a receipt an earlier failure left open.
void przygotuj_po_polaczeniu(TTransmisja& t);
// The line under "(kod błędu: n)": the printer's description of the code, or, for a code
// the driver's table lacks, what it most often means.
QString opis_kodu(const QString& opis);

}  // namespace devices::protokol_thermal

namespace devices {

// What the drivers on the THERMAL framing do alike: connecting, the status byte, the
// identification, the VAT rates, the daily and periodic reports, and a command sent with a
// longer reply limit. Each driver reads its own error reports.
class TDrukarkaFiskalnaThermal : public TDrukarkaFiskalna {
 public:
  bool Polacz() override;
  bool SprawdzStatus() override;
  bool OdczytStawekVat(TdrukarkaStawkiVAT& stawki) override;
  bool RaportDobowy(const QDate& data) override;
  bool RaportOkresowy(const QDate& dt1, const QDate& dt2, QChar tylko_podsumowanie) override;

  // Reply limits, ms.
  static constexpr quint32 kLimitOdpowiedzi = 10000;
  static constexpr quint32 kLimitRaportuDobowego = 20000;
  static constexpr quint32 kLimitRaportow = 30000;

 protected:
  QString OdczytajWersje() override;
  // Sends one command and reads its error report; false after the message unless code 0.
  virtual bool WykonajRozkaz(const QString& komunikat, const QString& rozkaz) = 0;
  // A command sent with a longer reply limit, set back afterwards whatever happens.
  bool WykonajRozkazDlugi(const QString& komunikat, const QString& rozkaz, quint32 limit);

 public:
  // The transaction-state query (ENQ) and the bits of its answer, whose top bits are 011.
  static constexpr char kZapytanieTransakcji = 0x05;
  static constexpr quint8 kParagonOtwarty = 0x02;
  static constexpr quint8 kTransakcjaZakonczona = 0x01;

 protected:
  // Asks the printer, after a closing command whose report did not come, whether the
  // receipt is still open: the transaction byte, or nullopt when the printer cannot tell.
  std::optional<quint8> StanTransakcji();
  // A receipt's closing whose report was lost or unreadable, settled by asking the printer:
  // true when it ended; otherwise false after the message (komunikat and powod), with
  // ParagonNiepewny set when the printer could not tell whether it printed.
  bool RozstrzygnijZamkniecie(const QString& komunikat,
                              const QString& powod = QStringLiteral(" (brak odpowiedzi)"));
};

}  // namespace devices
