#pragma once
// Fiscal-printer drivers: the base every protocol derives from, the factory that picks the
// driver of a company's configured printer, and the list of printer kinds.

#include "common/helpers/funkcje.h"
#include "devices/drukarki_fiskalne_typy.h"
#include "devices/komunikacja.h"
#include "devices/otoczenie.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <memory>
#include <optional>

namespace devices {

class TDrukarkaFiskalna {
 public:
  TDrukarkaFiskalna();
  // Closes the channel first and only then releases the printer lock, so the next
  // workstation never finds the printer's session still taken.
  virtual ~TDrukarkaFiskalna();
  TDrukarkaFiskalna(const TDrukarkaFiskalna&) = delete;
  TDrukarkaFiskalna& operator=(const TDrukarkaFiskalna&) = delete;

  // Reads the company's port settings and, for a network printer, takes its lock.
  bool Init(int firma, const QString& op_);
  // Device identification, asked once.
  QString Wersja();

  virtual bool Polacz();
  virtual bool DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                             const TNaglowekParagonu& nagParagonu) = 0;
  virtual bool RaportDobowy(const QDate& data) = 0;
  virtual bool SynchronizujCzas(const QDateTime& czas) = 0;
  virtual bool RaportOkresowy(const QDate& dt1, const QDate& dt2, QChar tylko_podsumowanie) = 0;
  virtual bool RaportMiesieczny(const QDate& data, QChar tylko_podsumowanie) = 0;
  virtual bool RaportZmianowy(QChar zerujacy, const QString& zmiana) = 0;
  virtual bool OtworzKasetke() = 0;
  virtual bool SprawdzStatus() = 0;
  // zaznaczony may be empty: every record is printed.
  virtual bool Potwierdzenie(RowCursor& w, const QString& oper, const QString& kuracjusz, const QString& pokoj,
                             const QString& bar, const QString& nazwa, const QString& cena, const QString& ilosc,
                             const QString& jm, const QString& zaznaczony);
  virtual bool PotwierdzeniePosilki(const QString& oper, const QString& posilek, const QString& dieta,
                                    const QString& data, const QString& godzina, const QString& bc);
  virtual bool PotwierdzenieWZ(const QString& oper, int id_wz);
  virtual bool PotwierdzenieKomercja(const QString& oper, const QString& pacjent, const QString& zabieg,
                                     const QString& data, const QString& godzina);
  virtual bool OdczytStawekVat(TdrukarkaStawkiVAT& stawki);

  // kwota in grosze: 5 → "0,05", 1234 → "12,34"; an empty separator means FormatSett's.
  QString FormatujKwote(qint32 kwota, const QString& separator = QString()) const;
  // The dotted IPv4 address packed into 32 bits, the printer lock's document id.
  static qint32 AdresIPNaLiczbe(const QString& adres);
  // The printer's letter for a VAT rate kind; empty when the rate is not configured.
  static void LiteraStawkiVat(quint8 rodzaj, int firma, QString& litera);
  // Every line's VAT letter made one of the printer's table (A to G, upper case); false, after
  // naming the first line without one, so that no receipt is opened for it.
  static bool UstalLiteryVat(std::vector<TPozycjaParagonu>& pozycje);
  // Names the line whose VAT letter the printer has not.
  static void NieznanaStawka(const TPozycjaParagonu& p);

  QString gdzie;
  QString ethIP;
  int predkosc = 0;
  int ethPort = 0;
  quint8 parity = 0;
  int flowCtrl = 0;
  std::unique_ptr<IBlokadaDokumentu> unikat;
  std::unique_ptr<TTransmisja> tran;
  QString op;
  FormatyProgramu FormatSett;
  // Set when a receipt's closing went unanswered and the printer could not be asked whether
  // it printed: the receipt may exist, and printing it again could make a second one.
  bool ParagonNiepewny = false;
  // True once any byte of the receipt's closing has been handed to the link: from then on
  // a failure may have left a printed receipt, unless the printer itself says otherwise.
  bool ZamkniecieNaLaczu() const;

 protected:
  // Called just before the receipt's closing is sent.
  void PrzedZamknieciem();
  // After a failure once the closing was on the link: the receipt may exist. The message
  // and ParagonNiepewny say so.
  void ZamkniecieNiepewne(const QString& komunikat);
  // A receipt's failure told: as uncertain once the closing was on the link, else plainly.
  void BladParagonu(const QString& komunikat);
  virtual QString OdczytajWersje();
  // "Funkcja niedostępna dla wybranego typu drukarki!" and false.
  bool Niedostepna();
  bool sieciowa() const;

 private:
  QString FWersja;
  // The link's count of sends when the closing was about to go; unset before that.
  std::optional<quint64> FPrzedZamknieciem;
};

class TDrukarkaFiskalnaPosnetT;
class TDrukarkaFiskalnaElzabESC;
class TDrukarkaFiskalnaPosnetP;
class TDrukarkaFiskalnaElzabSTX;
class TDrukarkaFiskalnaNovitus;

// The driver class of a printer kind (RodzajDrukarki_), not yet initialised.
std::unique_ptr<TDrukarkaFiskalna> UtworzDrukarkeRodzaju(int rodzaj);

// The second line of a message about a receipt ending whose answer never came: the printer
// may have printed it, and printing it again would make a second fiscal receipt.
QString paragon_mogl_zostac_wydrukowany();
// A connected driver of the company's printer, or null after its message was shown.
std::unique_ptr<TDrukarkaFiskalna> UtworzDrukarkeFiskalna(int firma, const QString& op);

// The printer-kind choice of the settings: HTML labels with the kind as the attached value.
using TListaRodzajow = QList<QPair<QString, int>>;
void ListaRodzajowDrukarek(TListaRodzajow& lista);

}  // namespace devices
