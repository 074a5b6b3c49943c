#pragma once
// The main window's basket work: adding a goods or service line (with the service's related
// goods and their stock movement) to a table's basket, finding an item by barcode or service
// code, the barcode input box, and the receipt indicator of the station's own basket.
// The main window keeps the widgets and calls these.

#include "platform/core/Currency.h"
#include "platform/ui/Seam.h"

#include <QChar>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace platform::db {
class Transaction;
}

class QAbstractButton;
class QLineEdit;
class QWidget;

// The main window as the screens it opens reach it: its receipt indicator, its
// counter-receipt button and the station lock's timer. The main window's unit installs it;
// until the program's main window is made it does nothing and has no button.
class IOknoGlowne {
 public:
  virtual ~IOknoGlowne() = default;
  // Reads the station's own basket again for the receipt indicator.
  virtual void odswiez_paragon() = 0;
  // The counter-receipt button, or nullptr.
  virtual const QWidget* przycisk_paragonu() const = 0;
  // Starts or stops the station lock's timer.
  virtual void blokowanie_stacji(bool wlaczone) = 0;
};
using OknoGlowneSeam = platform::ui::Seam<IOknoGlowne>;

// Chooses which related goods of a service's choice groups and optional group go with a new
// line: fills lista with the chosen USLUGI_POWIAZANE ids. The program installs the data
// module's chooser (a group with one row is taken at once, the others are offered in the
// optional-items dialog); without one only the always-included goods are added.
class IWyborPowiazanych {
 public:
  virtual ~IWyborPowiazanych() = default;
  virtual void wybierz_powiazane(int id_uslugi, QList<int>& lista) = 0;
};
using WyborPowiazanychSeam = platform::ui::Seam<IWyborPowiazanych>;

// Adds one line to basket num (STOLIK) of this sales point: goods when typ is "M", a service
// for any other non-empty typ (nothing for an empty one). A negative cena takes the item's own
// price; mc changes nothing. The line, its related goods and their stock movement are written
// together or not at all, in a transaction of their own under the warehouses' stock-edit
// locks. A failure is told to the operator. True when the line was added.
bool dodaj_do_rachunku(int num, int id_prod, const QString& typ, platform::Currency ilosc, platform::Currency cena,
                       bool mc, const QString& wyd_opis);

// Adds one line, as dodaj_do_rachunku does with the item's own price, to the basket of pool
// account id_basenu (BASEN_KOSZYK with its related rows), in one commit with its stock.
bool dodaj_na_basen(int id_basenu, int id_prod, const QString& typ, platform::Currency ilosc);

// Moves basket lines idy (PXD_KOSZYK with their related rows) to pool account id_basenu's
// basket within tr; their stock stays taken, by the pool account. Nothing is committed.
void przenies_na_basen(platform::db::Transaction& tr, const std::vector<int>& idy, int id_basenu);

// Finds an item of this workstation by barcode, or a service by "$U" and its id; only items
// of groups that have a category button here are found. typ is "M" or "U"; the outputs are
// reset (id -1, null characters, empty name, price 0) when nothing is found.
bool znajdz_towar(const QString& kreskowy, int& id, QChar& typ, QChar& grupa, QChar& mod_cen, QString& nazwa,
                  platform::Currency& cena);

// The station's own basket (stolik_stanowiska of this sales point) has a line.
bool paragon_ma_pozycje();
// The receipt button's picture for the state of the station's basket: "Paragon1" or "Paragon0".
QString obrazek_paragonu();
// Sets the receipt button's picture (its "obrazek" property names it).
void odswiez_paragon(QAbstractButton* paragon_lista);

// The hidden barcode box of the main window (Edit1): it empties when it gets the focus,
// swallows Enter, and on Enter looks the text up and opens the product list of the item's
// group with the same text, so the list selects the item; then it empties again.
class TKodKreskowyGlowne : public QObject {
  Q_OBJECT

 public:
  using PokazListeGrupy = std::function<void(QChar grupa, const QString& kod)>;
  TKodKreskowyGlowne(QLineEdit* Edit1, PokazListeGrupy pokaz_liste_grupy);

  // The product list's opener (null: a found code opens nothing).
  void ustaw_pokaz_liste_grupy(PokazListeGrupy pokaz_liste_grupy) { pokaz_liste_grupy_ = std::move(pokaz_liste_grupy); }

  void Edit1Enter();
  // True when the key was Enter and has been dealt with.
  bool Edit1KeyDown(int klawisz);

 protected:
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  QLineEdit* Edit1_;
  PokazListeGrupy pokaz_liste_grupy_;
};
