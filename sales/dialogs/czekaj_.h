#pragma once
// The wait window shown while work runs: czekaj_1 shows it with a message, czekaj_0
// frees it. While it shows, only non-input events are processed, so a touch queued
// meanwhile cannot start a second operation in the middle of this one. A modal window the
// work opens (the card dialog, a question) waits for a touch: the wait window steps aside
// while any such window is up and comes back after the last one.

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class Tczekaj : public QWidget {
  Q_OBJECT

 public:
  explicit Tczekaj(QWidget* parent = nullptr);

  // Frees a wait window still shown and shows a new one with message `ktore`.
  static void czekaj_1(int ktore);
  // Frees the wait window when there is one.
  static void czekaj_0();

  QLabel* napis;
  QProgressBar* skala;
  // Shown only while a lock wait without a limit may be cancelled.
  QPushButton* anuluj;
  QTimer* Timer1;

 public slots:
  void Timer1Timer();
};

// The wait window now shown, or nullptr.
extern Tczekaj* czekaj;

// The message of the wait window for a number.
QString komunikat_czekaj(int ktore);

// Shows the wait window for the lifetime of this object, also when the work throws.
class WaitWindowScope {
 public:
  explicit WaitWindowScope(int ktore) { Tczekaj::czekaj_1(ktore); }
  ~WaitWindowScope() { Tczekaj::czekaj_0(); }
  WaitWindowScope(const WaitWindowScope&) = delete;
  WaitWindowScope& operator=(const WaitWindowScope&) = delete;
};

// Lock waits show themselves in the wait window (naming the holder, with "Anuluj" for a
// wait without a limit), and so do waits for a server's answer (a database or a print server
// that does not answer); installed at start-up.
void zainstaluj_oczekiwanie_blokady();
