#include "sales/main/glowne.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/data/statystyki_indeksow.h"
#include "common/dialogs/haslo.h"
#include "common/dialogs/powitanie_.h"
#include "common/helpers/QNV.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_siec.h"
#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/crash/CrashReporter.h"
#include "platform/db/DbError.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/CallOffScreen.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/glowne_kuchnia.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/main/glowne_logowanie.h"
#include "sales/main/program.h"
#include "sales/payment/rachunek_zapis.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QScopedValueRollback>
#include <QThread>
#include <QToolButton>
#include <cstdio>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <QKeyEvent>
#include <QtMath>
#include <algorithm>
#include <exception>
#include <stdexcept>

TPXD_brimal* PXD_brimal = nullptr;

namespace {

// The screens under the main window reach the program's main window, whichever it is now.
class TOknoGlowneProgramu final : public IOknoGlowne {
 public:
  void odswiez_paragon() override {
    if (PXD_brimal) PXD_brimal->odswiez_paragon();
  }
  const QWidget* przycisk_paragonu() const override { return PXD_brimal ? PXD_brimal->paragon_lista : nullptr; }
  void blokowanie_stacji(bool wlaczone) override {
    if (!PXD_brimal || !PXD_brimal->blokowanie) return;
    if (wlaczone)
      PXD_brimal->blokowanie->start();
    else
      PXD_brimal->blokowanie->stop();
  }
};

TOknoGlowneProgramu okno_glowne_programu;
// Whenever this unit is in the program, the main window it makes is the one they reach.
const bool okno_glowne_zainstalowane = (OknoGlowneSeam::install(&okno_glowne_programu), true);

const QString kKluczProgramu = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

QString zSeparatorem(QString p) {
  if (!p.endsWith('/')) p += '/';
  return p;
}

QToolButton* przycisk(QWidget* rodzic, const char* nazwa, const QString& tekst, const QRect& miejsce) {
  auto* b = new QToolButton(rodzic);
  b->setObjectName(QString::fromLatin1(nazwa));
  b->setText(tekst);
  b->setGeometry(miejsce);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #8fa8c4; border-radius: 10px; background: #eef3f9; "
                                  "font-weight: bold; }"));
  return b;
}

void wlacz(QTimer* t, bool wlaczony) {
  if (wlaczony)
    t->start();
  else
    t->stop();
}

}  // namespace

TPXD_brimal::TPXD_brimal(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PXD_brimal"));
  zainstaluj_obsluge_bledow();
  zbuduj();
  qApp->installEventFilter(this);
  wersja->installEventFilter(this);
  Image3->installEventFilter(this);
  FormCreate();
}

TPXD_brimal::~TPXD_brimal() {
  qApp->removeEventFilter(this);
  FormDestroy();
  if (PXD_brimal == this) PXD_brimal = nullptr;
}

void TPXD_brimal::zbuduj() {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  resize(1024, 768);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xD7, 0xE4, 0xF2));  // the inactive caption's gradient colour
  setPalette(pal);

  QFont f_etykiety(QStringLiteral("Tahoma"));
  // Without Tahoma, the face of its width rather than a wider one.
  f_etykiety.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
  f_etykiety.setPixelSize(12);
  f_etykiety.setBold(true);
  for (int n = 1; n <= 49; ++n) {
    const int wiersz = (n - 1) / 7 + 1, kolumna = (n - 1) % 7 + 1;
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("l%1%2").arg(wiersz).arg(kolumna));
    b->setProperty("Tag", n);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(64, 64));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setGeometry(8 + 100 * (kolumna - 1), 8 + 100 * (wiersz - 1), 100, 100);
    b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #8fa8c4; border-radius: 10px; background: #eef3f9; } "
                                    "QToolButton:disabled { border-color: #c5d2e0; background: transparent; }"));
    connect(b, &QToolButton::clicked, this, &TPXD_brimal::l11Click);
    przyciski_[size_t(n - 1)] = b;

    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("Label%1").arg(n));
    l->setAlignment(Qt::AlignCenter);
    l->setFont(f_etykiety);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setGeometry(b->x() + (100 - 85) / 2, b->y() + 81, 85, 14);
    etykiety_[size_t(n - 1)] = l;
  }

  paragon_lista = przycisk(this, "paragon_lista", QStringLiteral("PARAGON"), QRect(744, 8, 260, 110));
  JvTransparentButton1 = przycisk(this, "JvTransparentButton1", QStringLiteral("STOLIKI"), QRect(744, 134, 260, 110));
  JvTransparentButton2 = przycisk(this, "JvTransparentButton2", QStringLiteral("KARNETY"), QRect(744, 260, 260, 110));
  JvTransparentButton4 = przycisk(this, "JvTransparentButton4", QStringLiteral("SZUFLADA"), QRect(744, 386, 260, 110));
  drukuj_rozliczenie = przycisk(this, "drukuj_rozliczenie", QStringLiteral("RAPORT"), QRect(868, 579, 65, 65));
  historia_sprzedazy = przycisk(this, "historia_sprzedazy", QStringLiteral("HISTORIA"), QRect(939, 579, 65, 65));
  Image2 = przycisk(this, "Image2", QStringLiteral("BLOKADA"), QRect(744, 650, 130, 110));
  Image1 = przycisk(this, "Image1", QStringLiteral("WYJŚCIE"), QRect(874, 650, 130, 110));
  // The captions of the two small buttons fit their 65 pixels.
  for (QToolButton* b : {drukuj_rozliczenie, historia_sprzedazy}) {
    QFont f = b->font();
    f.setPixelSize(11);
    b->setFont(f);
  }
  connect(paragon_lista, &QToolButton::clicked, this, &TPXD_brimal::paragon_listaClick);
  connect(JvTransparentButton1, &QToolButton::clicked, this, &TPXD_brimal::JvTransparentButton1Click);
  connect(JvTransparentButton2, &QToolButton::clicked, this, &TPXD_brimal::JvTransparentButton2Click);
  connect(JvTransparentButton4, &QToolButton::clicked, this, &TPXD_brimal::JvTransparentButton4Click);
  connect(drukuj_rozliczenie, &QToolButton::clicked, this, &TPXD_brimal::drukuj_rozliczenieClick);
  connect(historia_sprzedazy, &QToolButton::clicked, this, &TPXD_brimal::historia_sprzedazyClick);
  connect(Image2, &QToolButton::clicked, this, &TPXD_brimal::Image2Click);
  connect(Image1, &QToolButton::clicked, this, &TPXD_brimal::Image1Click);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(8, 709, 700, 51);
  Panel1->setAutoFillBackground(true);
  QPalette biala = Panel1->palette();
  biala.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(biala);
  wersja = new QLabel(Panel1);
  wersja->setObjectName(QStringLiteral("wersja"));
  wersja->setTextFormat(Qt::RichText);
  wersja->setGeometry(4, 4, 200, 43);
  polaczenie = new QLabel(Panel1);
  polaczenie->setObjectName(QStringLiteral("polaczenie"));
  polaczenie->setGeometry(210, 4, 120, 43);
  nwersjalabel = new QLabel(Panel1);
  nwersjalabel->setObjectName(QStringLiteral("nwersjalabel"));
  nwersjalabel->setTextFormat(Qt::RichText);
  nwersjalabel->setGeometry(335, 4, 200, 43);
  p_akt = new QPushButton(QStringLiteral("AKTUALIZUJ"), Panel1);
  p_akt->setObjectName(QStringLiteral("p_akt"));
  p_akt->setGeometry(540, 8, 110, 35);
  p_akt->hide();
  connect(p_akt, &QPushButton::clicked, this, &TPXD_brimal::p_aktClick);
  Image3 = new QLabel(Panel1);
  Image3->setObjectName(QStringLiteral("Image3"));
  Image3->setGeometry(655, 4, 41, 43);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(8, 0, 121, 21);
  Edit1_kod = new TKodKreskowyGlowne(Edit1, nullptr);

  auto zegar = [this](const char* nazwa, int ms, void (TPXD_brimal::*slot)()) {
    auto* t = new QTimer(this);
    t->setObjectName(QString::fromLatin1(nazwa));
    t->setInterval(ms);
    connect(t, &QTimer::timeout, this, slot);
    return t;
  };
  blokowanie = zegar("blokowanie", 5000, &TPXD_brimal::blokowanieTimer);
  uaktualnienie = zegar("uaktualnienie", 60000, &TPXD_brimal::uaktualnienieTimer);
  powitanie = zegar("powitanie", 3000, &TPXD_brimal::powitanieTimer);
  TimerDrukowanie = zegar("TimerDrukowanie", 5000, &TPXD_brimal::TimerDrukowanieTimer);
  sledzenie_bonow = zegar("sledzenie_bonow", 5000, &TPXD_brimal::sledzenie_bonowTimer);
}

QToolButton* TPXD_brimal::przycisk_kategorii(int n) const { return przyciski_.at(size_t(n - 1)); }
QLabel* TPXD_brimal::etykieta_kategorii(int n) const { return etykiety_.at(size_t(n - 1)); }

bool TPXD_brimal::krok(bool istotny, const std::function<void()>& dzialanie) {
  QString blad;
  try {
    dzialanie();
    return true;
  } catch (const std::exception& e) {
    qWarning() << "start-up:" << e.what();
    blad = opis_bledu(e);
  } catch (...) {
    blad = QStringLiteral("Nieznany błąd");
  }
  if (!istotny) return false;
  // Half a set-up would sell under the wrong sales point, table or company.
  const QString tekst = QStringLiteral("Błąd uruchamiania programu:\n\r") + blad;
  zadaj_pytanie(false, tekst, 16, false);
  zakoncz_aplikacje_bledem(tekst);
  return false;
}

void TPXD_brimal::FormCreate() {
  Edit1->move(Edit1->x(), -2 * Edit1->height());
  Edit1->setProperty("poza_widokiem", true);
  katalog_programu = zSeparatorem(platform::paths::programFolder());
  katalog_danych = zSeparatorem(platform::paths::userDataFolder());
  krok(false, [] {
    przygotuj_katalog_danych(katalog_programu, katalog_danych, aplikacja_konczy_prace);
    // What was copied is the user's alone from the first start, as the rest of the folder.
    platform::paths::makePrivateTree(katalog_danych);
  });
  setGeometry(platform::ui::ScreenMetrics::available());
  krok(false, [] { zmien_stare_ustawienia_drukarki(); });
  if (!krok(true, [this] { polacz_z_baza(); })) return;
  if (aplikacja_konczy_prace()) return;
  // Indexes a database made before them lacks are added, and index statistics a day old are
  // recomputed, beside the work; the statistics are looked at hourly while the program runs.
  krok(false, [this] {
    const platform::db::ConnectionParameters parametry = DM1->IBBaza.parameters();
    dodaj_brakujace_indeksy_w_tle(parametry);
    przelicz_statystyki_w_tle(parametry);
    auto* t = new QTimer(this);
    t->setObjectName(QStringLiteral("statystyki"));
    connect(t, &QTimer::timeout, this, [parametry] { przelicz_statystyki_w_tle(parametry); });
    t->start(3600 * 1000);
    connect(this, &QObject::destroyed, [] { zaczekaj_na_statystyki(); });
  });
  if (!krok(true, [] { id_stacji = wyznacz_id_stacji(); })) return;
  krok(false, [this] { wczytaj_obrazki_kategorii(); });
  if (!krok(true, [this] { czytaj_ustawienia_i_kategorie(); })) return;
  // A kitchen ticket of the sales point left unsettled (a workstation stopped while sending
  // it) is settled now, and the tickets are followed to their end.
  krok(false, [] {
    if (!DM1 || !DM1->polaczony()) return;
    platform::ui::UnattendedWork sama;
    const TRozliczenieBonow r = rozlicz_bony_kuchni(DM1->IBBaza, bar);
    powiedz_o_bonach(DM1->IBBaza, bar, r.komunikaty, r.pytania);
  });
  sledzenie_bonow->start();

  wersja_glowna = wersja_programu().glowna;
  wersja_poboczna = wersja_programu().poboczna;
  wersja_wydanie = wersja_programu().wydanie;
  const QString tekst = tekst_wersji();
  const QString tytul = QGuiApplication::applicationDisplayName() + QStringLiteral(" [") + tekst + ']';
  QGuiApplication::setApplicationDisplayName(tytul);
  setWindowTitle(tytul);
  const QString html = html_wersji(tekst);
  wersja->setProperty("html", html);
  wersja->setText(html_na_qt(html));
  stopka_wydruku = tekst_stopki(tekst);
  krok(false, [this] { wypelnij_dane_awarii(); });
}

void TPXD_brimal::czytaj_ustawienia_i_kategorie() {
  wlacz(TimerDrukowanie, czytaj_wydruk_tabletu());
  czytaj_ustawienia();
  pokaz_kategorie(czytaj_kategorie(katalog_danych + QStringLiteral("OstreliaPXDSK.ini")));
}

void TPXD_brimal::czytaj_ustawienia() {
  try {
    przenies_ustawienia_stanowiska();
  } catch (...) {
  }
  const TUstawieniaOkna okno = czytaj_ustawienia_stanowiska();
  paragon_lista->setVisible(!okno.ukryj_paragon);
  drukuj_rozliczenie->setVisible(okno.pokaz_rozliczenie);
  // The station lock starts with the first login, when the window is on screen; once
  // running, it follows the setting.
  if (pokazane_) wlacz(blokowanie, blokowanie_stacji_klienckiej);
}

void TPXD_brimal::pokaz_kategorie(const TKategorie& kategorie) {
  for (int n = 1; n <= 49; ++n) {
    const TKategoria& k = kategorie[size_t(n - 1)];
    etykieta_kategorii(n)->setText(k.nazwa);
    przycisk_kategorii(n)->setEnabled(!k.kod.isNull());
  }
}

void TPXD_brimal::wczytaj_obrazki_kategorii() {
  for (int n = 1; n <= 49; ++n) {
    const QString plik = katalog_danych + QStringLiteral("IKONKI/%1.png").arg(n);
    if (!QFile::exists(plik)) continue;
    QImage obraz;
    // A picture that cannot be read keeps the button's own look.
    if (!obraz.load(plik, "PNG")) continue;
    przycisk_kategorii(n)->setIcon(QIcon(QPixmap::fromImage(obraz)));
    przycisk_kategorii(n)->setProperty("obrazek", plik);
  }
}

void TPXD_brimal::uklad_800() {
  Panel1->resize(525, Panel1->height());
  p_akt->setGeometry(p_akt->x(), 19, p_akt->width(), 30);
  JvTransparentButton1->move(535, 124);
  JvTransparentButton2->move(535, 240);
  JvTransparentButton4->move(535, 356);
  paragon_lista->move(535, paragon_lista->y());
  uklad_800_ = true;
  uloz_dolne_przyciski();
  for (int n = 1; n <= 49; ++n) {
    const int wiersz = (n - 1) / 7 + 1, kolumna = (n - 1) % 7 + 1;
    przycisk_kategorii(n)->setGeometry(8 + 75 * (kolumna - 1), 8 + 75 * (wiersz - 1), 75, 75);
    przycisk_kategorii(n)->setIconSize(QSize(48, 48));
    QLabel* l = etykieta_kategorii(n);
    l->setGeometry(9 + 75 * (kolumna - 1), 75 * wiersz - 13, 70, l->height());
    QFont f = l->font();
    f.setPixelSize(qCeil(platform::ui::kMinimumTextPixels));  // size 8 would be under the readable minimum
    l->setFont(f);
  }
}

void TPXD_brimal::uloz_dolne_przyciski() {
  // The status panel keeps to the bottom left, the small buttons to the bottom right.
  const int dol = height() - 768, prawo = width() - 1024;
  Panel1->move(8, 709 + dol);
  Image2->move(744 + prawo, 650 + dol);
  Image1->move(874 + prawo, 650 + dol);
  drukuj_rozliczenie->move(868 + prawo, 579 + dol);
  historia_sprzedazy->move(939 + prawo, 579 + dol);
  if (!uklad_800_) return;
  Image2->move(535, Image2->y());
  Image1->move(535 + Image2->width(), Image1->y());
  // A short screen leaves no room for the report buttons above lock and exit: they go to
  // the right end of the status panel.
  if (drukuj_rozliczenie->y() < JvTransparentButton4->geometry().bottom()) {
    // As high as the panel, so they stay clear of the last row of categories.
    for (QToolButton* b : {drukuj_rozliczenie, historia_sprzedazy}) b->resize(b->width(), Panel1->height());
    const int y = Panel1->y();
    historia_sprzedazy->move(Panel1->x() + Panel1->width() - historia_sprzedazy->width(), y);
    drukuj_rozliczenie->move(historia_sprzedazy->x() - 6 - drukuj_rozliczenie->width(), y);
    drukuj_rozliczenie->raise();
    historia_sprzedazy->raise();
    p_akt->move(drukuj_rozliczenie->x() - Panel1->x() - 6 - p_akt->width(), p_akt->y());
    Image3->move(p_akt->x() - 4 - Image3->width(), Image3->y());
    nwersjalabel->resize(std::max(0, p_akt->x() - 4 - nwersjalabel->x()), nwersjalabel->height());
  }
}

void TPXD_brimal::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  uloz_dolne_przyciski();
}

void TPXD_brimal::closeEvent(QCloseEvent* event) {
  // The window manager's close goes the way of the exit button: confirmation and tables.
  if (!zamykanie_ && event->spontaneous()) {
    event->ignore();
    Image1Click();
    return;
  }
  QWidget::closeEvent(event);
  // Only the operator's own close records the version that ran; a stop or a cancelled
  // first login does not.
  if (event->isAccepted() && zamykanie_) FormClose();
  // The main window's end is the program's end, whatever other window is still open.
  if (event->isAccepted()) QCoreApplication::quit();
}

void TPXD_brimal::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TPXD_brimal::FormShow() {
  if (!baza_polaczona()) {
    zakoncz_aplikacje_bledem(platform::db::DbError::notConnected().text());
    QCoreApplication::processEvents();
    return;
  }
  QString lokalny, blad;
  try {
    lokalny = DM1->pomocnicza_zwroc_pole_string(QStringLiteral("FTP_LOCAL"));
  } catch (const std::exception&) {
  }
  // The update service runs on its own; a site without a server is only logged.
  if (const QString h = serwer_aktualizacji(lokalny, blad); !h.isEmpty())
    ustaw_serwer_aktualizacji(QStringLiteral("ftp://") + h + QStringLiteral("/programy/OstreliaPXDXE2/aktualizacje"));
  else
    qWarning().noquote() << blad;
  if (platform::ui::ScreenMetrics::width() == 800) uklad_800();
  pokazane_ = true;
  // The first login follows at once.
  pierwsze_logowanie_ = true;
  odswiez_paragon();
  blokowanie->setInterval(kPierwszeLogowanieMs);
  blokowanie->start();
}

void TPXD_brimal::akcja(const std::function<void()>& dzialanie, bool pauza) {
  std::optional<TPauzaBlokady> straz;
  if (pauza) straz.emplace(blokowanie);
  try {
    dzialanie();
  } catch (const std::exception& e) {
    Tczekaj::czekaj_0();
    ApplicationEvents1Exception(e);
  }
}

void TPXD_brimal::ApplicationEvents1Exception(const std::exception& e) { pokaz_blad(e); }

// A timer comes again when the kitchen run or the screen's wait is over: a window it opened
// inside a wait could not take a touch.
bool TPXD_brimal::timer_czeka() const { return praca_kuchni_ || platform::ui::insideWait(); }

void TPXD_brimal::blokowanieTimer() {
  if (timer_czeka()) return;
  blokowanie->stop();
  const bool pierwsze = pierwsze_logowanie_;
  bool wpuszczony = false;
  try {
    wpuszczony = petla_logowania(pierwsze);
  } catch (const std::exception& e) {
    // Nobody is logged in after a failure: the login comes back, or the program ends.
    ApplicationEvents1Exception(e);
    if (!aplikacja_konczy_prace()) {
      blokowanie->setInterval(pierwsze ? kPierwszeLogowanieMs : platform::clock::scaled(kBlokowanieMs));
      blokowanie->start();
    }
    return;
  }
  if (!wpuszczony) zakoncz_aplikacje();
  if (aplikacja_konczy_prace()) return;
  if (pierwsze) {
    pierwsze_logowanie_ = false;
    odswiez_paragon();
    // Sales whose commit lost its answer, on any workstation, are settled now.
    krok(false, [] { rozstrzygnij_niepewny_zapis(); });
    uaktualnienie->start(platform::clock::scaled(kUaktualnienieMs));
    powitanie->start(platform::clock::scaled(kPowitanieMs));
    blokowanie->setInterval(platform::clock::scaled(kBlokowanieMs));
  }
  krok(false, [this] { wypelnij_dane_awarii(); });
  wlacz(blokowanie, blokowanie_stacji_klienckiej);
}

void TPXD_brimal::Image2Click() { blokowanieTimer(); }

void TPXD_brimal::uaktualnienieTimer() {
  if (timer_czeka()) return;
  if (!sprawdz_aktualizacje(tekst_wersji())) return;
  const QString html = QStringLiteral("<p align=\"center\"><font face=\"Arial\" size=\"8\" color=\"clred\">Dostępna wersja :</font> "
                                      "<font face=\"Arial\" size=\"12\" color=\"clRed\"><b>") +
                       status_aktualizacji().Wersja + QStringLiteral("</b><font></p>");
  nwersjalabel->setProperty("html", html);
  nwersjalabel->setText(html_na_qt(html));
  nwersjalabel->setCursor(Qt::PointingHandCursor);
  p_akt->show();
}

void TPXD_brimal::p_aktClick() {
  if (status_aktualizacji().Update && !uruchom_aktualizacje(true))
    zadaj_pytanie(false, QStringLiteral("Nie udało się uruchomić programu aktualizacyjnego!"), 12, false);
}

void TPXD_brimal::powitanieTimer() {
  if (timer_czeka()) return;
  powitanie->stop();
  if (!::powitanie) return;
  ::powitanie->close();
  delete ::powitanie;
  ::powitanie = nullptr;
  const QString zapisana =
      odczytaj_rej_string(kKluczProgramu, QStringLiteral("Program"), QStringLiteral("OstatnioUruchomionaWersjaPXD"), QString());
  if (nowa_wersja_programu(zapisana, numer_wersji()))
    akcja(
        [this] {
          pokaz_co_nowego();
          wyslij_mail_aktualizacja();
        },
        false);
}

void TPXD_brimal::wyslij_mail_aktualizacja() {
  if (!baza_polaczona()) return;
  const QString adresat = adres_raportu_aktualizacji();
  if (adresat.isEmpty() || konfiguracja_sieci().serwer_poczty.isEmpty()) {
    // A site without the maker's mail is normal: the operator's first touch is not held up.
    qWarning().noquote() << QStringLiteral(
        "Nie wysłano raportu aktualizacji: nie ustawiono serwera poczty lub adresata "
        "(ustawienia Siec\\SerwerPoczty i Siec\\AdresRaportuAktualizacji).");
    return;
  }
  // The database is read here; the public address is looked up by the mail's own thread,
  // so a slow network never holds the desktop.
  const QString firma = eureka.firma;
  const QString id = id_stacji;
  const QDateTime teraz = platform::clock::now();
  const QString ftp = DM1->pomocnicza_zwroc_pole_string(QStringLiteral("FTP_LOCAL"));
  const QString qnv = zwroc_wersje_aktualizatora();
  const QString komputer = DM1->zwroc_opis_komputera(id_stacji).trimmed() + ' ';
  const QString poprzednia = poprzednia_wersja_tematu(
      odczytaj_rej_string(kKluczProgramu, QStringLiteral("Program"), QStringLiteral("OstatnioUruchomionaWersjaPXD"), QString()));
  const QString wersja = tekst_wersji();

  TDaneMaila m;
  m.mail_do = adresat;
  m.opis_do = QStringLiteral("OstreliaPXD.pro [") + wersja + ']';
  m.mail_reply = m.mail_do;
  m.temat = komputer + poprzednia + wersja + ' ' + koncowka_tematu_aktualizacji();
  m.wysylajacy = QStringLiteral("OstreliaPXD ") + wersja;
  m.firma = firma;
  m.mac = komputer + id;
  m.polaczenie = eureka.baza;
  m.wersja = wersja;
  m.port = 587;
  zwieksz_licznik_watkow();
  try {
    std::thread([m, firma, id, teraz, ftp, qnv]() mutable {
      try {
        m.tresc = tresc_maila_aktualizacji(firma, id, teraz, pobierz_ip(), ftp, qnv);
        Twyslij_mail_Thread::uruchom(m);
      } catch (...) {
      }
      zmniejsz_licznik_watkow();
    }).detach();
  } catch (...) {
    zmniejsz_licznik_watkow();
  }
}

void TPXD_brimal::pokaz_liste_grupy(QChar grupa, const QString& kod) {
  akcja([&] {
    WaitWindowScope czekaj(17);
    if (ekrany_pulpitu().lista) ekrany_pulpitu().lista(grupa, !paragon_lista->isHidden(), kod);
  });
}

void TPXD_brimal::l11Click() {
  const auto* b = qobject_cast<QToolButton*>(sender());
  const int n = b ? b->property("Tag").toInt() : 0;
  if (n < 1 || n > 49) return;
  pokaz_liste_grupy(kody_kategorii(n), Edit1->text());
  odswiez_paragon();
}

void TPXD_brimal::paragon_listaClick() {
  akcja([&] {
    TUnikat blokada;
    if (!blokada.Dodaj(QStringLiteral("PXDsp_") + bar, stolik_stanowiska, pxd_operator.id, 0)) {
      zadaj_pytanie(false, blokada.Komunikat(QStringLiteral("Sprzedaż na paragon")), false);
      return;
    }
    if (ekrany_pulpitu().rachunek) ekrany_pulpitu().rachunek(QStringLiteral("BIEŻĄCY PARAGON"), stolik_stanowiska);
    Tczekaj::czekaj_0();
  });
  odswiez_paragon();
}

void TPXD_brimal::pokaz_stoliki() {
  akcja([] {
    WaitWindowScope czekaj(17);
    if (ekrany_pulpitu().stoliki) ekrany_pulpitu().stoliki();
  });
}

void TPXD_brimal::pokaz_karnety() {
  akcja([] {
    WaitWindowScope czekaj(17);
    if (ekrany_pulpitu().karnety) ekrany_pulpitu().karnety();
  });
}

void TPXD_brimal::JvTransparentButton1Click() { pokaz_stoliki(); }
void TPXD_brimal::JvTransparentButton2Click() { pokaz_karnety(); }

void TPXD_brimal::JvTransparentButton4Click() {
  akcja([] {
    if (ekrany_pulpitu().szuflada) ekrany_pulpitu().szuflada(id_firmy);
  });
}

void TPXD_brimal::historia_sprzedazyClick() {
  akcja([] {
    WaitWindowScope czekaj(17);
    if (ekrany_pulpitu().historia) ekrany_pulpitu().historia();
  });
}

void TPXD_brimal::drukuj_rozliczenieClick() {
  akcja(
      [] {
        bool sprawdzone = true;
        if (sprawdzanie_rozliczenia_stolikow && !stoliki_rozliczone(&sprawdzone)) {
          if (sprawdzone)
            zadaj_pytanie(false, QStringLiteral("Nie rozliczono wszystkich stolików. Nie można wydrukować!"), false);
          return;
        }
        if (ekrany_pulpitu().raport_operatora) ekrany_pulpitu().raport_operatora(zlecenie_raportu_operatora());
      },
      false);
}

void TPXD_brimal::wersjaDblClick() {
  akcja(
      [this] {
        R_oper op;
        zaloguj_operatora(logowanie_ustawienia_stanowiska, op);
        if (op.nazwisko.isEmpty() || !ma_prawo_miejsca(logowanie_ustawienia_stanowiska, op)) return;
        if (ekrany_pulpitu().ustawienia) ekrany_pulpitu().ustawienia();
        czytaj_ustawienia_i_kategorie();
      },
      false);
}

void TPXD_brimal::Image1Click() {
  akcja([this] {
    if (!zadaj_pytanie(true, QStringLiteral("Czy chcesz zakończyć pracę?"), 22, false)) return;
    bool sprawdzone = true;
    if (!sprawdzanie_rozliczenia_stolikow || stoliki_rozliczone(&sprawdzone)) {
      zamykanie_ = true;
      close();
      zamykanie_ = false;
    } else if (sprawdzone) {
      zadaj_pytanie(false, QStringLiteral("Nie rozliczono wszystkich stolików. Nie można zamknąć!"), false);
    }
  });
}

void TPXD_brimal::Image3DblClick() { uruchom_serwis_zdalny(konfiguracja_serwisu_zdalnego(), losuj_kod_dostepu()); }

void TPXD_brimal::FormClose() {
  zapisz_rej_string(kKluczProgramu, QStringLiteral("Program"), QStringLiteral("OstatnioUruchomionaWersjaPXD"),
                    QString::number(numer_wersji()));
}

void TPXD_brimal::FormDestroy() {
  czekaj_na_watki();
  if (DM1 && DM1->polaczony()) DM1->rozlacz();
  if (::powitanie) {
    powitanie->stop();
    ::powitanie->close();
    delete ::powitanie;
    ::powitanie = nullptr;
  }
  QCoreApplication::processEvents();
}

bool TPXD_brimal::FormShortCut(QKeyEvent* k) {
  const int klawisz = k->key();
  if (klawisz == Qt::Key_Tab || klawisz == Qt::Key_Return || klawisz == Qt::Key_Enter || klawisz == Qt::Key_Space)
    return false;
  // A key the field left unused comes back through the window: it ends here, whether or
  // not the field could take the focus.
  if (przekazuje_klawisz_) return true;
  if (focusWidget() == Edit1) return false;
  // A scanner that types like a keyboard always lands in the barcode field. Delivered at
  // once, so a key already on its way cannot overtake it.
  Edit1->setFocus(Qt::OtherFocusReason);
  QKeyEvent kopia(k->type(), klawisz, k->modifiers(), k->text(), k->isAutoRepeat(), ushort(k->count()));
  QScopedValueRollback<bool> przekazuje(przekazuje_klawisz_, true);
  QCoreApplication::sendEvent(Edit1, &kopia);
  return true;
}

bool TPXD_brimal::ApplicationEvents1ShortCut(QKeyEvent* k) {
  if (k->key() != Qt::Key_F12 || !(k->modifiers() & Qt::ShiftModifier)) return false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->objectName() == QLatin1String("Tpassword") || qobject_cast<Tczekaj*>(w)))
      return false;
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
  Image3DblClick();
  return true;
}

bool TPXD_brimal::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (zdarzenie->type() == QEvent::MouseButtonDblClick) {
    if (obiekt == wersja) {
      wersjaDblClick();
      return true;
    }
    if (obiekt == Image3) {
      Image3DblClick();
      return true;
    }
    return false;
  }
  if (zdarzenie->type() != QEvent::KeyPress) return false;
  auto* k = static_cast<QKeyEvent*>(zdarzenie);
  if (ApplicationEvents1ShortCut(k)) return true;
  auto* w = qobject_cast<QWidget*>(obiekt);
  if (!w || w == Edit1 || w->window() != this || QApplication::activeModalWidget()) return false;
  return FormShortCut(k);
}

bool TPXD_brimal::dodaj_do_rachunku(int num, int id_prod, const QString& typ, platform::Currency ilosc,
                                    platform::Currency cena, bool mc, const QString& wyd_opis) {
  return ::dodaj_do_rachunku(num, id_prod, typ, ilosc, cena, mc, wyd_opis);
}

bool TPXD_brimal::znajdz_towar(const QString& kreskowy, int& id, QChar& typ, QChar& grupa, QChar& mod_cen,
                               QString& nazwa, platform::Currency& cena) {
  return ::znajdz_towar(kreskowy, id, typ, grupa, mod_cen, nazwa, cena);
}

void TPXD_brimal::odswiez_paragon() {
  try {
    ::odswiez_paragon(paragon_lista);
  } catch (const std::exception& e) {
    pokaz_blad(e);
  }
}

void TPXD_brimal::TimerDrukowanieTimer() {
  // Inside the screen's wait (a slow call, a lock, a card payment) the run comes at the next tick.
  if (platform::ui::insideWait()) return;
  TimerDrukowanie->stop();
  if (!DM1 || !DM1->polaczony()) return;  // on again only when the setting is read
  praca_kuchni(TimerDrukowanie, [this] {
    try {
      const TWynikDrukowaniaKuchni wynik = drukuj_zamowienia_kuchni(DM1->IBBaza, bar, katalog_danych);
      // Tickets that did not print wait for the next run; the waiters learn why once. The lock
      // is free while they read.
      const QStringList nowe = nowe_bledy_kuchni(bledy_kuchni_, wynik);
      powiedz_o_serwerze_wydrukow(wynik.bledy);
      powiedz_o_bonach(DM1->IBBaza, bar, nowe, wynik.pytania);
    } catch (const std::exception& e) {
      // The requests stay and the next run tries them again.
      qWarning().noquote() << "Zamówienia na kuchnię:" << e.what();
    }
  });
}

void TPXD_brimal::sledzenie_bonowTimer() {
  // The auto-print follows the tickets itself; without tickets in hand nothing is asked.
  if (TimerDrukowanie->isActive() || sprawdzanie_serwera_ || praca_kuchni_ || platform::ui::insideWait() ||
      !sa_bony_w_toku() || !DM1 ||
      !DM1->polaczony())
    return;
  sledzenie_bonow->stop();
  praca_kuchni(sledzenie_bonow, [this] {
    try {
      const TRozliczenieBonow r = rozlicz_bony_kuchni(DM1->IBBaza, bar);
      powiedz_o_serwerze_wydrukow(r.komunikaty);
      powiedz_o_bonach(DM1->IBBaza, bar, r.komunikaty, r.pytania);
    } catch (const std::exception& e) {
      qWarning().noquote() << "Zamówienia na kuchnię:" << e.what();
    }
  });
}

void TPXD_brimal::praca_kuchni(QTimer* zegar, const std::function<void()>& praca) {
  // One at a time: the one under way starts its own timer again when it ends.
  if (sprawdzanie_serwera_ || praca_kuchni_) {
    if (zegar != zegar_w_toku_) zegar->start();
    return;
  }
  zegar_w_toku_ = zegar;
  std::shared_ptr<platform::report::PrintBackend> drukarki = platform::report::printBackend();
  if (!drukarki->serverSilent()) {
    wykonaj_prace_kuchni(zegar, praca);
    return;
  }
  sprawdzanie_serwera_ = true;
  auto odpowiada = std::make_shared<std::atomic<bool>>(false);
  QThread* watek = QThread::create([drukarki, odpowiada] { *odpowiada = drukarki->answers(); });
  connect(watek, &QThread::finished, watek, &QObject::deleteLater);
  connect(watek, &QThread::finished, this, [this, zegar, praca, odpowiada] {
    sprawdzanie_serwera_ = false;
    // The settings or the connection may have changed while the server was asked.
    if (!DM1 || !DM1->polaczony() || (zegar == TimerDrukowanie && !czytaj_wydruk_tabletu())) return;
    // The answer came inside the screen's wait: the run waits for the next tick.
    if (platform::ui::insideWait()) {
      zegar->start();
      return;
    }
    if (*odpowiada) {
      wykonaj_prace_kuchni(zegar, praca);
      return;
    }
    powiedz_o_serwerze_wydrukow({});
    zegar->start();
  });
  watek->start();
}

void TPXD_brimal::wykonaj_prace_kuchni(QTimer* zegar, const std::function<void()>& praca) {
  {
    // The screen is served while the print server keeps a call waiting; nobody waits for
    // this work, so it shows no wait window, and the other timers wait for it.
    QScopedValueRollback<bool> trwa(praca_kuchni_, true);
    platform::ui::UnattendedWork sama;
    praca();
  }
  if (!platform::report::printBackend()->serverSilent()) serwer_wydrukow_milczy_ = false;
  zegar->start();
}

void TPXD_brimal::powiedz_o_serwerze_wydrukow(const QStringList& powiedziane) {
  if (!platform::report::printBackend()->serverSilent() || serwer_wydrukow_milczy_) return;
  serwer_wydrukow_milczy_ = true;
  for (const QString& k : powiedziane)
    if (k.contains(platform::report::silentPrintServerMessage())) return;  // the run's own message said it
  zadaj_pytanie(false,
                platform::report::silentPrintServerMessage() +
                    QStringLiteral("\nZamówienia na kuchnię czekają i zostaną wydrukowane, gdy serwer znów odpowie."),
                14, false);
}

namespace {

// The create-db script and its sql folder travel with the program, so an installed or
// moved copy makes its database without the build's sources.
QString skrypt_bazy() {
  const QString skrypt = katalog_programu + QStringLiteral("create-db");
  return QFileInfo(skrypt).isExecutable() ? skrypt : QString();
}

// A new workstation starts on its own demo database, so it can sell at once. True when
// the database was made.
bool utworz_baze_demo(const QString& plik) {
  const QString skrypt = skrypt_bazy();
  if (skrypt.isEmpty()) {
    std::fprintf(stderr, "OstreliaPXD: create-db not found beside the program, %s not created\n", qPrintable(plik));
    return false;
  }
  QProcess proces;
  proces.setProcessChannelMode(QProcess::MergedChannels);
  proces.start(skrypt, {plik, QStringLiteral("--demo")});
  if (!proces.waitForFinished(120000) || proces.exitStatus() != QProcess::NormalExit || proces.exitCode() != 0) {
    proces.kill();
    proces.waitForFinished(1000);
    std::fprintf(stderr, "OstreliaPXD: create-db failed: %s\n", proces.readAll().constData());
    return false;
  }
  return true;
}

QString wartosc_linii(const QStringList& linie, const QString& nazwa) {
  for (const QString& l : linie) {
    const qsizetype r = l.indexOf('=');
    if (r > 0 && l.left(r).trimmed().compare(nazwa, Qt::CaseInsensitive) == 0) return l.mid(r + 1).trimmed();
  }
  return {};
}

}  // namespace

void TPXD_brimal::polacz_z_baza() {
  if (!DM1) throw KomunikatBledu(QStringLiteral("Brak modułu danych DM1"));
  if (DM1->polaczony()) DM1->rozlacz();
  const QString domyslna = katalog_danych + QStringLiteral("OSTRELIA.FDB");
  const TPolaczenieIni ini = czytaj_polaczenie(katalog_programu + QStringLiteral("OstreliaPXD.ini"), domyslna);
  polaczenie->setText(ini.skrot);
  eureka.baza = ini.baza;
  // The embedded engine keeps its locks in a folder of the user's own; one another account
  // holds is refused, with the reason, before the engine stops on it.
  const QString blokady = platform::paths::prepareFirebirdLockFolder();
  if (!blokady.isEmpty() && zbadaj_plik_bazy(ini.baza).lokalny) {
    zadaj_pytanie(false, komunikat_braku_polaczenia(blokady), 16, false);
    zakoncz_aplikacje_bledem(komunikat_braku_polaczenia(blokady));
    return;
  }
  // The demo database comes with a workstation set up to sell from it.
  if (ini.baza == domyslna && !QFile::exists(domyslna) && utworz_baze_demo(domyslna)) {
    // The engine makes the file readable by its group: it is the user's alone from the first start.
    platform::paths::makePrivateTree(katalog_danych);
    ustaw_stanowisko_demo();
  }
  // "run --server" serves the demo database from a server: the same set-up, empty values only.
  else if (qEnvironmentVariable("OSTRELIA_STANOWISKO_DEMO") == QLatin1String("1")) ustaw_stanowisko_demo();
  std::optional<platform::db::DbError> ostatni_blad;
  const bool polaczono = polacz_dwie_proby(ini.baza, [&ostatni_blad](const QString& baza, const QStringList& linie) {
    try {
      DM1->polacz(baza, wartosc_linii(linie, QStringLiteral("user_name")),
                  haslo_polaczenia(wartosc_linii(linie, QStringLiteral("password"))),
                  wartosc_linii(linie, QStringLiteral("lc_ctype")));
      return true;
    } catch (const platform::db::DbError& e) {
      std::fprintf(stderr, "OstreliaPXD: %s\n", e.what());
      ostatni_blad = e;
      return false;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "OstreliaPXD: %s\n", e.what());
      return false;
    }
  });
  if (!polaczono) {
    // The operator learns why, in Polish, under the usual first line.
    const QString przyczyna = przyczyna_braku_polaczenia(ini.baza, zbadaj_plik_bazy(ini.baza), ostatni_blad ? &*ostatni_blad : nullptr);
    zadaj_pytanie(false, komunikat_braku_polaczenia(przyczyna), 16, false);
    zakoncz_aplikacje_bledem(komunikat_braku_polaczenia(przyczyna));
  }
}

bool TPXD_brimal::baza_polaczona() const { return DM1 && DM1->polaczony(); }

void TPXD_brimal::wypelnij_dane_awarii() {
  if (baza_polaczona()) {
    const platform::db::Variant nazwa = zwroc_sql(QStringLiteral("select NAZWA from FIRMA where ID = :ID"),
                                                  QStringLiteral("ID"), {platform::db::Variant(id_firmy)});
    // The other programs of the suite store the company's name scrambled.
    eureka.firma = nazwa.isEmpty() ? QString() : ansi_na_tekst(odkoduj(nazwa.toBytes()));
    eureka.Opis = DM1->zwroc_opis_komputera(id_stacji);
  }
  platform::crash::setCustomLines(EurekaLogEvents1CustomDataRequest());
}

QStringList TPXD_brimal::EurekaLogEvents1CustomDataRequest() const {
  QString baza = QStringLiteral("Baza=") + eureka.baza;
  if (!baza_polaczona()) baza += QStringLiteral(" (Brak połączenia)");
  QString stacja = QStringLiteral("Stacja rejestr=");
  try {
    stacja += odczytaj_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("EdycjaFaktury"),
                                  QStringLiteral("WymusPrefix"), QString());
  } catch (...) {
  }
  return {QStringLiteral("Firma=") + eureka.firma,
          baza,
          QStringLiteral("Opis komputera=") + eureka.Opis,
          QStringLiteral("Operator=") + pxd_operator.nazwisko,
          QStringLiteral("Operator rejestr=") + pxd_operator.fk_prefix,
          stacja};
}
