#pragma once
// The tables screen: five rooms of 49 tables, the occupied ones marked with their waiters'
// initials; opens a table's bill or hands a table back to its caller.

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>

class QLabel;
class QPushButton;

// "JK,AN," from "Jan Kowalski|Anna Nowak"; a name without a space repeats its first letter.
QString inicjaly_kelnerow(const QString& lista);
// The 49 table names of the room starting after `przes` from "OstreliaPXDSK.ini" in the folder.
QStringList wczytaj_nazwy_stolikow(const QString& katalog, int przes);
// Occupied tables of the sales point: table number -> the waiters of its lines joined by "|".
QMap<int, QString> zajete_stoliki(const QString& id_sprzedazy);

class Tr_edycja : public QDialog {
  Q_OBJECT

 public:
  explicit Tr_edycja(QWidget* parent = nullptr);

  // 2: a touch picks the table; anything else opens its bill.
  void kliknij(int tryb);
  // Touching a room's panel (0 to 4).
  void wybierz_sale(int sala);
  void odswiez_zajetosc();
  // The compact layout of an 800-pixel-wide screen: 75-pixel tables.
  void uklad_800();

  int sala_przes = -1;
  int wybr_stolik = 0;
  bool bez_unikatu_przy_wyborze = false;

  std::array<QPushButton*, 49> przyciski{};
  std::array<QLabel*, 49> obrazki{};
  std::array<QLabel*, 49> nazwy{};
  std::array<QLabel*, 49> kelnerzy{};
  std::array<QPushButton*, 5> sale{};
  QPushButton* Image1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // Tables of this side from the top left, rooms and close button at the right edge.
  void uloz(int bok);
  void wczytaj_nazwy_stolikow();
  void wczytaj_obrazki_stolikow();
  void dotknij(int pozycja);
  void otworz_stolik(int stolik, const QString& nazwa);
  int tryb_ = 1;
};

extern Tr_edycja* r_edycja;

// The desk's tables button (open mode) and the product list's table choice (pick mode).
void pokaz_stoliki();
void zainstaluj_wybor_stolika_listy();
