#pragma once
// The program's one message and yes/no dialog, and zadaj_pytanie that every unit calls.

#include "platform/ui/Questions.h"
#include "platform/ui/TouchDialog.h"

class QFrame;
class QLabel;
class QPushButton;

class Tpytanie : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tpytanie(QWidget* parent = nullptr);

  // Lays the dialog out for one call: background, buttons, font, text and its position.
  void przygotuj(bool pytanie, const QString& tekst, int rozmiar, bool domyslnie_tak);
  // true for yes/OK; false after "no" or any other way of closing.
  bool odpowiedz() const { return odpowiedz_; }

  QFrame* Panel1;
  QLabel* image_pyt;
  QLabel* Image_inf;
  QLabel* p;
  QPushButton* bitbtn2;
  QPushButton* bitbtn1;

 public slots:
  void bitbtn1Click();
  void bitbtn2Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool domyslny_TTak_FNie = false;
  bool odpowiedz_ = false;
};

// The text the dialog shows for a caller's text: "1" to "5" select the predefined
// messages, anything else is shown with its spaces tidied. The line break LF CR stays.
QString tekst_pytania(const QString& tekst);
// How far the message label moves down from its top of 118 for a font size and text.
int przesuniecie_pytania(const QString& pokazany_tekst, int rozmiar);

// Shows the question (pytanie true) or information (false) modally; true for yes/OK.
// Goes through the installed platform::ui::Questions when a test installed one.
bool zadaj_pytanie(bool pytanie, const QString& tekst, int rozmiar, bool domyslnie_tak);
bool zadaj_pytanie(bool pytanie, const QString& tekst, bool domyslnie_tak);

// The real dialog behind the Questions seam.
class PytanieOknem : public platform::ui::Questions {
 public:
  bool ask(bool question, const QString& text, int fontSize, bool defaultYes) override;
};
