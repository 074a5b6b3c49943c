#pragma once
// The change window: the amount due, the cash handed over, the change and the likely tenders.

#include "platform/core/Currency.h"

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TTimeOut;

// One likely tender: the amount in grosze and how many coins and notes make it.
struct TPodpowiedz {
  std::int64_t grosze = 0;
  int sztuk = 0;
  bool operator==(const TPodpowiedz&) const = default;
};

// Likely tenders for an amount due in grosze, the best first; empty below 0,01.
std::vector<TPodpowiedz> wylicz_podpowiedzi(std::int64_t grosze);

// A quick amount of "reszta.cfg": its value and the caption of its panel.
struct TSzybkaKwota {
  platform::Currency wartosc;
  QString napis;
};
// The three quick amounts from "reszta.cfg" in the folder, defaults where a line is missing or bad.
std::array<TSzybkaKwota, 3> wczytaj_szybkie_kwoty(const QString& katalog);

// "1 234,50": the amount with two decimals and the program's separators.
QString kwota_z_separatorami(platform::Currency kwota);
// "1010,00": a line of the tender list, two decimals and no thousands separator.
QString kwota_podpowiedzi(std::int64_t grosze);

class Treszta : public QDialog {
  Q_OBJECT

 public:
  explicit Treszta(QWidget* parent = nullptr);

  // Fills the window for the amount due and the folder of "reszta.cfg" (no showing).
  void przygotuj(const QString& sc, platform::Currency s);
  // A fresh window each call, shown modally and freed.
  static void reszta_gotowki(const QString& sc, platform::Currency s);

  void wypelnij_podpowiedzi();
  void pokaz_reszte();

  // The amount due, clamped to what the field takes.
  void ustaw_do_zaplaty(platform::Currency kwota);
  platform::Currency do_zaplaty() const;
  platform::Currency gotowka_kwota() const;

  QLineEdit* zo_zaplaty = nullptr;
  QLineEdit* gotowka = nullptr;
  QLabel* reszta1 = nullptr;
  QLabel* pamiec = nullptr;
  QListWidget* podpowiedz = nullptr;
  QPushButton* p1 = nullptr;
  QPushButton* p2 = nullptr;
  QPushButton* p3 = nullptr;
  QPushButton* Label1 = nullptr;
  QPushButton* HTMLButton1 = nullptr;
  TTimeOut* TimeOut1 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void zo_zaplatyChange();
  void podpowiedzClick();
  void p1Click(QPushButton* panel);
  void Label1Click();
  void klawisz(QChar znak);
  void wybierz_gotowke();
};

// Makes the cash button's change window this one.
void zainstaluj_okno_reszty();
