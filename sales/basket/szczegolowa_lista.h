#pragma once
// The product list of one category: the goods of the workstation's goods warehouse and the
// services of its services warehouse in the category's product group. The operator types a
// count on the keypad for one or more rows (or scans a code to find a row) and sends them to
// the counter receipt, to the counter receipt with the bill opened, to a restaurant table or
// to a pool account. TListaLogika holds the decisions without widgets; Tlista shows them.

#include "platform/core/Currency.h"
#include "platform/db/Variant.h"
#include "platform/ui/Seam.h"
#include "platform/ui/TouchDialog.h"

#include <QAbstractTableModel>
#include <QChar>
#include <QString>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
namespace platform::db {
class Query;
class Transaction;
}  // namespace platform::db

// The bill screen for a basket whose lock ("PXDsp_" + bar) the caller already holds: shown
// modally with the title, biezacy_stolik := stolik.
class IRachunekListy {
 public:
  virtual ~IRachunekListy() = default;
  virtual void pokaz_rachunek(const QString& tytul, int stolik) = 0;
};
using RachunekListySeam = platform::ui::Seam<IRachunekListy>;

// The tables screen in pick mode (kliknij(2) on the long-lived screen, which refuses tables
// whose bill is open elsewhere): true with the table on modal result 1.
class IWyborStolikaListy {
 public:
  virtual ~IWyborStolikaListy() = default;
  virtual bool wybierz_stolik(int& wybr_stolik) = 0;
};
using WyborStolikaListySeam = platform::ui::Seam<IWyborStolikaListy>;

// The pool chooser, created for one use: true with the chosen account's ID on modal result 1.
class IWyborBasenuListy {
 public:
  virtual ~IWyborBasenuListy() = default;
  virtual bool wybierz_basen(int& id_basenu) = 0;
};
using WyborBasenuListySeam = platform::ui::Seam<IWyborBasenuListy>;

// The editor of a service's related goods, shown modally; its byly_zmiany afterwards.
class IUslugiPowiazaneListy {
 public:
  virtual ~IUslugiPowiazaneListy() = default;
  virtual bool edytuj_powiazane(int uslugi_powiazane_id, const QString& nazwa, const QString& suma) = 0;
};
using UslugiPowiazaneListySeam = platform::ui::Seam<IUslugiPowiazaneListy>;

// One row of the list: "T" goods, "P" a service with related goods, "U" a plain service.
struct TPozycjaListy {
  QChar co;
  QString nazwa;
  int id = 0;
  platform::Currency cena;
  // Goods: stock on hand; "P": the units the stock allows; "U": null.
  platform::db::Variant ilosc;
  QString jm;
  platform::Currency max_rabat;
  QString kreskowy;
  // The default sale quantity; null adds a quantity of 0.
  platform::db::Variant ilosc_dom_sprz;
};

// "Black", "Gray", "Olive" or "Navy" prefixed "cl", by the row's kind and stock.
QString kolor_pozycji(QChar co, const platform::db::Variant& ilosc);
// Empty for a plain service; "0.##" below 1000; the integer part from 1000 up.
QString format_ilosci(QChar co, const platform::db::Variant& ilosc);
// A number as "0.##" with the program's decimal separator.
QString format_0_00(double liczba);
// The grid's mini-HTML (window-system colour names and point sizes) as Qt rich text.
QString html_listy_na_qt(const QString& html);

class TListaLogika {
 public:
  TListaLogika();
  ~TListaLogika();
  TListaLogika(const TListaLogika&) = delete;
  TListaLogika& operator=(const TListaLogika&) = delete;

  // Starts tran1 and reads the group's rows; counts start empty, the first row is current.
  void otworz(QChar lista_id_grupa);
  // Reads the rows again keeping the current row and the counts of the items still listed.
  void odswiez();
  // Closes the query and ends tran1.
  void zamknij();
  // The list's transaction while it is open (the related-goods editor switches rows in it).
  platform::db::Transaction* tran1() const { return tran1_.get(); }

  const std::vector<TPozycjaListy>& pozycje() const { return pozycje_; }
  bool ma_pozycje() const { return !pozycje_.empty(); }
  int biezacy() const { return biezacy_; }
  // Makes row i current and shows its count in the typed text (pokaz_wybrana_ilosc).
  void ustaw_biezacy(int i);
  // The count chosen for row i; 0 when none.
  double ilosc_wybrana(int i) const;
  // The count being typed (Label1).
  const QString& tekst_ilosci() const { return label1_; }
  // The related-goods button is for "P" rows only.
  bool pokaz_tow_pow() const;

  // Keypad: a digit or the decimal separator is appended; the current row's count follows.
  void dopisz_do_ilosci(QChar ch);
  void usun_ostatni_znak();

  // A scanned code or "$U" + a service id: the matching row becomes current. False (cursor
  // kept) when nothing matches.
  bool szukaj_kodu(const QString& kod);

  // The lines the add buttons send: row and quantity, in list order.
  std::vector<std::pair<int, platform::Currency>> do_dodania() const;
  // Adds them to basket stolik (or, with id_basenu > 0, to that pool account's basket), each
  // line on its own; the number added.
  int dodaj_wybrane(int stolik, int id_basenu = 0);

  // The grid's cells of row i (window-system mini-HTML); szeroki_ekran: wider than 1365.
  QString nazwa1(int i, bool szeroki_ekran) const;
  QString cena1(int i) const;
  QString ilosc1(int i) const;

  // The four targets. Each returns true when the list closes.
  bool do_paragonu();
  bool wystaw();
  bool dodaj_rachunek();
  bool basen();
  // The related-goods editor for the current "P" row; true when the rows were read again.
  bool tow_pow();

 private:
  using Klucz = std::pair<char16_t, int>;
  Klucz klucz(int i) const;
  void wczytaj();
  void ustaw_ilosc_biezacej();
  // The tables screen in pick mode behind wait message 17: modal result 1 with the table.
  int wybierz_stolik_rachunku(int& wybr_stolik);
  // Takes the basket's lock and adds to it; false (nothing added) when refused.
  bool dodaj_pod_blokada(int stolik, const QString& poczatek_komunikatu, bool otworz_rachunek);

  std::unique_ptr<platform::db::Transaction> tran1_;
  platform::db::Query* IBQuery1 = nullptr;
  QChar grupa_;
  std::vector<TPozycjaListy> pozycje_;
  std::map<Klucz, double> ilosci;  // per item, so a reload cannot move a count to another item
  int biezacy_ = -1;
  QString label1_;
};

class TListaModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TListaModel(TListaLogika& logika, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void przeladuj();
  void odswiez_wiersze();

 private:
  TListaLogika& logika_;
};

class Tlista : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tlista(QWidget* parent = nullptr);
  ~Tlista() override;

  // Set by the opener before showing.
  QChar lista_id_grupa;

  TListaLogika& logika() { return logika_; }

  QTableView* produkty;
  QPushButton* JvTransparentButton1;
  QPushButton* JvTransparentButton2;
  QPushButton* JvTransparentButton3;
  QPushButton* JvTransparentButton4;
  QPushButton* JvTransparentButton5;
  QPushButton* JvTransparentButton6;
  QPushButton* JvTransparentButton7;
  QPushButton* JvTransparentButton8;
  QPushButton* JvTransparentButton9;
  QPushButton* JvTransparentButton10;
  QPushButton* JvTransparentButton11;
  QPushButton* JvTransparentButton13;
  QPushButton* do_paragonu;
  QPushButton* wystaw;
  QPushButton* dodaj_rachunek;
  QPushButton* basen;
  QLabel* Label2;
  QLabel* Label1;
  QPushButton* pg_dw;
  QPushButton* pg_up;
  QPushButton* tow_pow;
  QPushButton* Image1;
  QLineEdit* Edit1;

 public slots:
  void FormShow();
  void FormClose();
  void do_paragonuClick();
  void wystawClick();
  void dodaj_rachunekClick();
  void basenClick();
  void tow_powClick();
  void pg_dwclick();
  void pg_upClick();
  void Image1Click();
  void Edit1Enter();
  // Enter: the code in Edit1 selects its row. True when the key was Enter.
  bool Edit1KeyDown(int klawisz);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  void pokaz_wybrana_ilosc();
  void po_zmianie_ilosci();
  void uklad_niski();
  void przewin(int klawisz);
  void zamknij_z(int wynik);

  TListaLogika logika_;
  TListaModel* model_;
  bool przewijanie_ = false;
  bool przekazuje_ = false;  // a key is on its way to Edit1
};

// Created at start-up.
extern Tlista* lista;

// The main window's opener of a category: the list of group grupa with the counter-receipt
// buttons shown when counter receipts are allowed (paragony) and the scanned code, if any,
// looked up in it; shown modally under the wait window's message while it loads.
void pokaz_liste_grupy(QChar grupa, const QString& kod, bool paragony);
// The same, with counter receipts allowed when the main window shows its receipt button.
void pokaz_liste_grupy(QChar grupa, const QString& kod = QString());
