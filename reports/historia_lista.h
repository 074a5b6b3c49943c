#pragma once
// The day's receipts of the station's series with their items, value, payments and state,
// and per operator the day's cash and card takings. From it a receipt's payment form is
// changed and the daily sales report printed. Its data is read in a read-only transaction
// of its own, started when it is shown and ended when it closes; the receipts arrive in
// portions so the window answers while a long day loads.

#include "common/helpers/typy.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "platform/core/Currency.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class QLabel;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;

// What the list reaches in the rest of the program; the sales desk installs its own.
class IHistoria_otoczenie {
 public:
  virtual ~IHistoria_otoczenie() = default;
  // The list is on the screen with its first receipts (the opener's wait window may go).
  virtual void pokazano() = 0;
  // The main window's station-lock timer on or off.
  virtual void blokowanie_stacji(bool wlaczone) = 0;
  // The state the station-lock timer goes back to (blokowanie_stacji_klienckiej).
  virtual bool blokowanie_stacji_wlaczone() = 0;
  // The payment-change window for the receipt, shown modally; its modal result.
  virtual int zmien_platnosc(int id_paragonu, platform::Currency karta, platform::Currency gotowka) = 0;
  // The receipt's fiscal receipt printed again through the entry procedure the sale uses.
  virtual devices::TStanParagonu drukuj_paragon(int firma, const QString& oper, int id_paragonu) {
    return devices::FiskalizujDokument(firma, QLatin1Char('P'), oper, id_paragonu);
  }
};
// Null: nothing but refusals (no payment-change window in the program).
void ustaw_otoczenie_historii(IHistoria_otoczenie* otoczenie);
IHistoria_otoczenie* otoczenie_historii();

// One receipt of the list.
struct TParagonHistorii {
  int id = -1;
  QString nr_caly;
  QString zaksiegowany;
  QString pozycje;
  QString rodzaj_pl;
  platform::db::Variant platnosc_gotowka, platnosc_karta;  // null without such payments
  QString rozksiegowany;
  platform::Currency brutto;
  bool anulowany = false;
  bool faktura = false;
  QString fiskalizacja;
};

// One row of the statistics: 'P' an operator's, 'R' the total "RAZEM".
struct TStatystykaHistorii {
  QString rodzaj;
  QString operator_;
  platform::Currency gotowka, karta;
};

// The list's query parameters: today, the station's series, the company.
struct TParametryHistorii {
  QDateTime dt1, dt2;
  QString seria;
  int firma = 0;
};
// The series: the first two characters of EdycjaFaktury\WymusPrefix, else the operator's prefix.
QString seria_historii();
TParametryHistorii parametry_historii();

QString sql_sprzedazy_historii();
QString sql_statystyki_historii();
// The period, series and company of both history queries.
void ustaw_parametry_historii(platform::db::Statement& q, const TParametryHistorii& p);
std::vector<TStatystykaHistorii> czytaj_statystyke(platform::db::Transaction& tr, const TParametryHistorii& p);
TParagonHistorii paragon_z_wiersza(const platform::db::Statement& q);

// The INFO cell: pictures at 0, 36 and 72 pixels and the hidden markers.
struct TKomorkaInfo {
  int ikona_platnosci = -1;  // 6 cash and card, 0 cash, 1 card, -1 none
  bool anulowany = false;    // picture 2
  bool faktura = false;      // picture 3
  bool niepewny = false;     // picture 7: its fiscal receipt may have printed, the printer must be checked
  bool mozna_zmienic = false;
  QString html;
};
TKomorkaInfo komorka_info(const TParagonHistorii& p);

// "1 234,50 zł"
QString waluta_historii(platform::Currency kwota);

// "Rejestr: PA - Recepcja. Z dnia 5 stycznia 2026."
QString tytul_raportu_dziennego(const QString& seria, const QString& nazwa, const QDate& dzien);
// The daily report's request from the workstation's report-printer settings.
TWydruk zlecenie_raportu_dziennego();
// Prints (or previews) the daily sales report for the request.
void raport_dzienny_sprzedazy(const TWydruk& wydruk);

class TSprzedazModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(wiersze_.size()); }
  int columnCount(const QModelIndex& = {}) const override { return 4; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void wyczysc();
  void dopisz(std::vector<TParagonHistorii> wiersze);
  const TParagonHistorii& wiersz(int i) const { return wiersze_.at(static_cast<size_t>(i)); }
  int wiersz_o_id(int id) const;

 private:
  std::vector<TParagonHistorii> wiersze_;
};

class TStatystykaModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(wiersze_.size()); }
  int columnCount(const QModelIndex& = {}) const override { return 3; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // With fewer than three rows only the operators' rows show.
  void ustaw(std::vector<TStatystykaHistorii> wiersze);
  const std::vector<TStatystykaHistorii>& wiersze() const { return wiersze_; }

 private:
  std::vector<TStatystykaHistorii> wiersze_;
};

class This_lista : public QDialog {
  Q_OBJECT

 public:
  explicit This_lista(QWidget* parent = nullptr);
  ~This_lista() override;

  QTabWidget* pc_historia;
  QWidget* tab_sprzedaz;
  QWidget* tab_statystyka;
  QTableView* sprzedaz_lista;
  QTableView* statystyka_lista;
  QToolButton* pg_dw_sprz;
  QToolButton* pg_up_sprz;
  QToolButton* drukuj_sprzedaz;
  QToolButton* wyjdz1;
  QToolButton* pg_dw_stat;
  QToolButton* pg_up_stat;
  QToolButton* wyjdz2;
  QLabel* niezafiskalizowane;

  TSprzedazModel* IBSprzedaz;
  TStatystykaModel* IBStatystyka;
  platform::db::Transaction* tran1() const { return tran1_.get(); }

  // Every receipt of the day has been read.
  bool wczytane() const { return !kursor_; }
  void done(int wynik) override;

 public slots:
  void pg_dw_sprzClick();
  void pg_up_sprzClick();
  void pg_dw_statClick();
  void pg_up_statClick();
  void wyjdz1Click();
  void drukuj_sprzedazClick();
  // A touch on an uncertain receipt ("?") settles it; on the INFO cell of any other, its
  // payment form changes.
  void sprzedaz_listaClickCell(int wiersz, int kolumna);
  void pc_historiaChange(int strona);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  void otworz_statystyke();
  void otworz_sprzedaz(int id_zaznaczonego);
  void doczytaj();
  void zamknij_dane();
  void stronuj(QTableView* siatka, int klawisz);
  // Asks what the printer shows for an uncertain receipt: printed makes it fiscalised; not
  // printed prints it now and records what came of it. Each settling goes to the journal.
  void rozlicz_niepewny(const TParagonHistorii& p);

  std::unique_ptr<platform::db::Transaction> tran1_;
  std::unique_ptr<platform::db::Statement> kursor_;
  TParametryHistorii parametry_;
  QTimer* doczytywanie_;
  QTimer* miganie_;
  int zaznacz_id_ = -1;
  // What the warning under the list has seen so far: receipts not fiscalised, and uncertain ones.
  bool niefiskalne_ = false;
  bool niepewne_ = false;
  bool przepusc_klawisz_ = false;
};

extern This_lista* his_lista;
