#pragma once
// On-screen keyboard placed on touch forms: each key is delivered to the control that
// has the focus on the keyboard's form, as if typed. Shift, Caps and Alt latch; Alt gives
// the Polish letters. Shift and Alt act for one key, Caps until pressed again.

#include <QColor>
#include <QWidget>
#include <vector>

class QPushButton;

class Tklawiat : public QWidget {
  Q_OBJECT

 public:
  explicit Tklawiat(QWidget* parent = nullptr);

  bool czyAlt() const { return alt; }
  bool czyCaps() const { return caps; }
  bool czyShift() const { return shift; }

  // Colours of the keys (the touch theme's).
  static QColor kolorZnaku();
  static QColor kolorFunkcji();
  static QColor kolorZatrzasku();
  static QColor kolorCzyszczenia();

  QWidget* mainGrid;
  QWidget* GridPanel1;
  QWidget* wiersz1;
  QWidget* wiersz2;
  QWidget* wiersz3;
  QWidget* wiersz4;
  QWidget* wiersz5;
  QPushButton* btnbkp;
  QPushButton* btntab;
  QPushButton* btncaps;
  QPushButton* btnenter;
  QPushButton* btnlshift;
  QPushButton* btnshift;
  QPushButton* btnlalt;
  QPushButton* btnalt;
  QPushButton* btnspac;
  QPushButton* btnwyczysc;

 public slots:
  void btn0Click();
  void btnenterClick();
  void btnbkpClick();
  void btntabClick();
  void btnspacClick();
  void btnwyczyscClick();
  void btnlshiftClick();
  void btncapsClick();
  void btnlaltClick();

 private:
  struct Klawisz {
    QPushButton* przycisk = nullptr;
    QString zwykly;     // caption in the normal state
    QString z_shiftem;  // caption with Shift (letters: empty, upper case is used)
    QString z_altem;    // Polish letter with Alt, if any
    bool litera = false;
  };

  QPushButton* klawisz(QWidget* wiersz, const QString& nazwa, const QString& napis, const QColor& kolor);
  void znak(QWidget* wiersz, const QString& nazwa, const QString& zwykly, const QString& z_shiftem,
            const QString& z_altem = {});
  void wyslij_do_kontrolki(int kod, const QString& tekst);
  void zwolnij_modyfikatory();
  void przelacz_modyfikator(QPushButton* klawisz, QPushButton* blizniak, bool& zatrzask);
  void ustaw_napisy(bool shift, bool caps, bool alt);
  static void ustaw_kolor(QPushButton* b, const QColor& kolor);
  static QColor kolor(const QPushButton* b);

  std::vector<Klawisz> znaki_;
  bool alt = false;
  bool caps = false;
  bool shift = false;
};
