#include "sales/dialogs/czekaj_.h"

#include "common/data/bazy_operacje_serwer.h"
#include "common/data/bazy_operacje_unikat.h"
#include "platform/core/Clock.h"
#include "platform/ui/CallOffScreen.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/ScreenMetrics.h"
#include "platform/ui/Seam.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <thread>
#include <QTimer>
#include <QVBoxLayout>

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
  napis->setWordWrap(true);
  skala = new QProgressBar(this);
  skala->setObjectName(QStringLiteral("skala"));
  skala->setRange(0, 100);
  skala->setValue(0);
  skala->setTextVisible(false);
  anuluj = new QPushButton(QStringLiteral("Anuluj"), this);
  anuluj->setObjectName(QStringLiteral("anuluj"));
  anuluj->setFixedHeight(44);
  anuluj->setFocusPolicy(Qt::NoFocus);
  anuluj->hide();
  l->addWidget(napis, 1);
  l->addWidget(skala);
  l->addWidget(anuluj);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(platform::clock::scaled(50));
  connect(Timer1, &QTimer::timeout, this, &Tczekaj::Timer1Timer);
}

void Tczekaj::Timer1Timer() {
  const int nastepna = skala->value() + 10;
  skala->setValue(nastepna > skala->maximum() ? skala->minimum() : nastepna);
  repaint();
}

namespace {
// The window of the last wait, hidden: made anew for every sale it cost more than the sale's
// own database work.
QPointer<Tczekaj> zapas;

// A window that waits for a touch (the card dialog, a question) opened while work shows the
// wait window: the wait window, always on top, would cover its keys. It steps aside while
// any such window is up and comes back when the last one goes.
class UstapOknom : public QObject {
 public:
  void sledz(bool tak) {
    if (tak == sledzi_) return;
    sledzi_ = tak;
    if (tak) {
      qApp->installEventFilter(this);
    } else {
      qApp->removeEventFilter(this);
      for (QObject* w : okna_) disconnect(w, &QObject::destroyed, this, nullptr);
      okna_.clear();
      ukryte_ = nullptr;
    }
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if ((e->type() != QEvent::Show && e->type() != QEvent::Hide) || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (!w->isWindow() || qobject_cast<Tczekaj*>(w)) return false;
    if (e->type() == QEvent::Show && w->isModal()) {
      if (!okna_.contains(w)) {
        okna_.append(w);
        connect(w, &QObject::destroyed, this, [this, w] { zamkniete(w); });
      }
      if (::czekaj && ::czekaj->isVisible()) {
        ::czekaj->Timer1->stop();
        ::czekaj->hide();
        ukryte_ = ::czekaj;
      }
    } else if (e->type() == QEvent::Hide) {
      zamkniete(w);
    }
    return false;
  }

 private:
  void zamkniete(QObject* w) {
    if (!okna_.removeOne(w)) return;
    disconnect(w, &QObject::destroyed, this, nullptr);
    if (!okna_.isEmpty() || !ukryte_ || ukryte_ != ::czekaj) return;
    ukryte_->show();
    ukryte_->raise();
    ukryte_->Timer1->start();
    ukryte_ = nullptr;
  }

  bool sledzi_ = false;
  // The wait window this stepped aside, to come back.
  QPointer<Tczekaj> ukryte_;
  // Each leaves the list when hidden or destroyed, whichever comes first.
  QList<QObject*> okna_;
};

UstapOknom& ustap_oknom() {
  static UstapOknom u;
  return u;
}

// The kept window as made (a lock wait may have left its button, size or modality on it), or a new one.
Tczekaj* okno_czekaj() {
  Tczekaj* o = zapas.data();
  zapas = nullptr;
  if (!o) return new Tczekaj();
  o->anuluj->hide();
  o->setFixedSize(420, 110);
  o->setWindowModality(Qt::NonModal);
  o->skala->setValue(0);
  return o;
}
}  // namespace

void Tczekaj::czekaj_1(int ktore) {
  delete czekaj;
  czekaj = okno_czekaj();
  czekaj->napis->setText(komunikat_czekaj(ktore));
  platform::ui::centreOnScreen(czekaj);
  czekaj->show();
  czekaj->raise();
  czekaj->Timer1->start();
  ustap_oknom().sledz(true);
  platform::ui::processNonInputEvents();
}

void Tczekaj::czekaj_0() {
  ustap_oknom().sledz(false);
  if (czekaj) {
    czekaj->Timer1->stop();
    czekaj->hide();
    delete zapas;
    zapas = czekaj;
    czekaj = nullptr;
  }
  platform::ui::processNonInputEvents();
}

namespace {

class OczekiwanieOknem : public TOczekiwanieSerwera {
 public:
  void pokaz(const QString& tekst, bool mozna_anulowac) override {
    anulowano_ = false;
    wlasne_ = !::czekaj;
    if (wlasne_) ::czekaj = okno_czekaj();
    okno_ = ::czekaj;
    poprzedni_ = okno_->napis->text();
    rozmiar_ = okno_->size();
    okno_->napis->setText(tekst);
    okno_->anuluj->setVisible(mozna_anulowac);
    okno_->setFixedSize(480, mozna_anulowac ? 230 : 180);
    polaczenie_ = QObject::connect(okno_->anuluj, &QPushButton::clicked, okno_, [this] { anulowano_ = true; });
    platform::ui::centreOnScreen(okno_);
    // Over a modal window (a list, the bill screen) "Anuluj" must still take a touch.
    modalne_ = mozna_anulowac;
    if (modalne_) {
      okno_->hide();
      okno_->setWindowModality(Qt::ApplicationModal);
    }
    okno_->show();
    okno_->raise();
    okno_->Timer1->start();
  }

  bool czekaj(int ms) override {
    using Zegar = std::chrono::steady_clock;
    const auto koniec = Zegar::now() + std::chrono::milliseconds(ms);
    while (!anulowano_ && !aplikacja_konczy() && Zegar::now() < koniec) {
      // Only the wait window's own button takes input meanwhile.
      platform::ui::processNonInputEvents(okno_.data());
      std::this_thread::sleep_for(std::min<Zegar::duration>(std::chrono::milliseconds(10), koniec - Zegar::now()));
    }
    return anulowano_;
  }

  void ukryj() override {
    QObject::disconnect(polaczenie_);
    // A cancel ends this wait only: the next one retries before its window shows.
    anulowano_ = false;
    if (!okno_) return;
    if (wlasne_ && okno_ == ::czekaj) {
      Tczekaj::czekaj_0();
    } else {
      okno_->napis->setText(poprzedni_);
      okno_->anuluj->hide();
      okno_->setFixedSize(rozmiar_);
      if (modalne_) {
        okno_->hide();
        okno_->setWindowModality(Qt::NonModal);
        okno_->show();
      }
      platform::ui::centreOnScreen(okno_);
    }
    okno_ = nullptr;
  }

 private:
  QPointer<Tczekaj> okno_;
  QMetaObject::Connection polaczenie_;
  QString poprzedni_;
  QSize rozmiar_;
  bool wlasne_ = false;
  bool anulowano_ = false;
  bool modalne_ = false;
};

// A server's answer the operator waits for: the wait window says what it waits for, over
// the one the work shows already, if any.
class OczekiwanieNaSerwer : public platform::ui::ServerWaitWindow {
 public:
  void show(const QString& tekst) override {
    wlasne_ = !::czekaj;
    if (wlasne_) {
      Tczekaj::czekaj_1(0);
    }
    okno_ = ::czekaj;
    poprzedni_ = okno_->napis->text();
    okno_->napis->setText(tekst);
    platform::ui::processNonInputEvents();
  }
  void hide() override {
    if (!okno_) return;
    if (wlasne_ && okno_ == ::czekaj)
      Tczekaj::czekaj_0();
    else
      okno_->napis->setText(poprzedni_);
    okno_ = nullptr;
  }

 private:
  QPointer<Tczekaj> okno_;
  QString poprzedni_;
  bool wlasne_ = false;
};

}  // namespace

void zainstaluj_oczekiwanie_blokady() {
  static OczekiwanieOknem okno;
  platform::ui::Seam<TOczekiwanieBlokady>::install(&okno);
  // The server's silence may come in the middle of a lock wait: a window state of its own.
  static OczekiwanieOknem serwer;
  platform::ui::Seam<TOczekiwanieSerwera>::install(&serwer);
  static OczekiwanieNaSerwer wydruki;
  platform::ui::Seam<platform::ui::ServerWaitWindow>::install(&wydruki);
}
