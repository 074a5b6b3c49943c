/*
 * A frameless, always-on-top wait window with a centred message and a looping progress bar, kept
 * as one global instance in czekaj. czekaj_1 replaces any window already shown with a new one
 * carrying message number ktore and starts its timer. czekaj_0 stops the timer and deletes the
 * window. Both pump non-input events, so the window's change is painted even while the caller
 * keeps the event loop busy.
 */
#include "sales/czekaj_.h"

#include "platform/core/Clock.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/ScreenMetrics.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

// The wait window now shown, or null; czekaj_1 creates it and czekaj_0 deletes it.
Tczekaj* czekaj = nullptr;

QString komunikat_czekaj(int ktore) {
  static const char* const komunikaty[] = {
      "Czekaj ! Trwa rejestracja ...",     "Czekaj ! Realizuje zamówienie ...", "Czekaj ! Sprawdzam ...",
      "Czekaj ! Sprzątam ...",             "Czekaj ! Liczę ...",                "Czekaj ! Przygotowuje wydruk ...",
      "Aktualizacja ! Proszę czekać!",     "Wysyłam wiadomość ! Czekaj !",      "Czekaj ! Szukam ...",
      "Czekaj ! Nadaje numer ...",         "Czekaj ! Pakuje ...",               "Czekaj ! Planuje zabieg ...",
      "Czekaj ! Fiskalizuję ...",          "Czekaj ! Przygotowuje kamerę ...",  "Czekaj ! Wyświetlam rezerwacje ...",
      "Czekaj ! Kasuję rezerwacje ...",    "Czekaj ! Przygotowuje dane ...",    "Czekaj ! Kończe pracę ...",
      "Czekaj ! Trwa export ...",
  };
  // Numbers 1 to 19 pick a message, so 3 gives "Czekaj ! Sprawdzam ...". Zero, negative or larger
  // numbers fall back to the general text.
  if (ktore >= 1 && ktore <= 19) return QString::fromUtf8(komunikaty[ktore - 1]);
  return QStringLiteral("Czekaj ! Po prostu czekaj ...");
}

Tczekaj::Tczekaj(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Tczekaj"));
  setFixedSize(420, 110);
  setStyleSheet(QStringLiteral("Tczekaj{background:white;border:2px solid #1f4e8c;}"));
  auto* l = new QVBoxLayout(this);
  napis = new QLabel(this);
  napis->setObjectName(QStringLiteral("napis"));
  napis->setAlignment(Qt::AlignCenter);
  QFont f(QStringLiteral("Arial"));
  f.setBold(true);
  f.setPointSize(14);
  napis->setFont(f);
  skala = new QProgressBar(this);
  skala->setObjectName(QStringLiteral("skala"));
  skala->setRange(0, 100);
  skala->setValue(0);
  skala->setTextVisible(false);
  l->addWidget(napis);
  l->addWidget(skala);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(platform::clock::scaled(50));
  connect(Timer1, &QTimer::timeout, this, &Tczekaj::Timer1Timer);
}

void Tczekaj::Timer1Timer() {
  // Steps of 10 over 0 to 100: from 100 the next value would be 110, above the maximum, so the bar
  // restarts at 0.
  const int nastepna = skala->value() + 10;
  skala->setValue(nastepna > skala->maximum() ? skala->minimum() : nastepna);
  // repaint draws at once instead of waiting for the event loop, which the waiting work may be
  // holding.
  repaint();
}

void Tczekaj::czekaj_1(int ktore) {
  // Deleting null does nothing; a window already shown is replaced, so repeated calls leave one
  // window.
  delete czekaj;
  czekaj = new Tczekaj();
  czekaj->napis->setText(komunikat_czekaj(ktore));
  platform::ui::centreOnScreen(czekaj);
  czekaj->show();
  czekaj->raise();
  czekaj->Timer1->start();
  platform::ui::processNonInputEvents();
}

// With no window shown, it only pumps events.
void Tczekaj::czekaj_0() {
  if (czekaj) {
    czekaj->Timer1->stop();
    delete czekaj;
    czekaj = nullptr;
  }
  platform::ui::processNonInputEvents();
}
