#pragma once
// The program's one message and yes/no dialog, and zadaj_pytanie that every unit calls.

#include "platform/ui/Questions.h"
#include "platform/ui/TouchDialog.h"

#include <exception>
#include <functional>
#include <stdexcept>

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

// An error whose text is meant for the operator (Polish, our own words).
class KomunikatBledu : public std::runtime_error {
 public:
  explicit KomunikatBledu(const QString& tekst) : std::runtime_error(tekst.toStdString()), tekst_(tekst) {}
  const QString& tekst() const { return tekst_; }

 private:
  QString tekst_;
};

// What the operator reads about an error: Polish, whatever a library said (its own text
// goes to the log only).
QString opis_bledu(const std::exception& e);
// An error met while serving the operator: a lost database connection goes to the ordered
// end of the program (the handler below), anything else is shown once, in Polish.
void pokaz_blad(const std::exception& e);
void pokaz_blad(const std::exception_ptr& e);
// The program's handling of a lost connection; true when the error was one and was taken.
std::function<bool(const std::exception&)>& obsluga_utraty_polaczenia();

// The real dialog behind the Questions seam.
class PytanieOknem : public platform::ui::Questions {
 public:
  bool ask(bool question, const QString& text, int fontSize, bool defaultYes) override;
};
