#include "sales/main/program.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_historia.h"
#include "common/data/bazy_operacje_serwer.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/klawiatura.h"
#include "common/dialogs/powitanie_.h"
#include "common/helpers/QNV.h"
#include "common/helpers/funkcje_siec.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "devices/blokada_unikat.h"
#include "devices/otoczenie.h"
#include "platform/core/Paths.h"
#include "platform/core/StopSignals.h"
#include "platform/crash/CrashReporter.h"
#include "platform/io/NamedLock.h"
#include "platform/io/SingleInstance.h"
#include "platform/ui/Display.h"
#include "reports/historia_lista.h"
#include "reports/podglad_wydruku.h"
#include "reports/sprzedaz_platnosciami_wydruk.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/szczegolowa_lista.h"
#include "sales/basket/uslugi_pow_opcjonalne.h"
#include "sales/basket/uslugi_powiazane.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/dialogs/drukowanie_.h"
#include "sales/dialogs/edycja_ceny.h"
#include "sales/dialogs/ilosc_zmiana.h"
#include "sales/dialogs/nip_ed.h"
#include "sales/dialogs/przycz_zmiany.h"
#include "sales/main/glowne.h"
#include "sales/main/glowne_ustawienia.h"
#include "sales/payment/basen_wybor.h"
#include "sales/payment/karnety.h"
#include "sales/payment/kuracjusz_wybor.h"
#include "sales/payment/platnosc_zmiana.h"
#include "sales/payment/potwierdzenie_na_pokoj.h"
#include "sales/payment/reszta_wydanie.h"
#include "sales/tables/rachunki_edycja.h"

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <iostream>
#include <string>

namespace {

std::atomic<bool> g_konczy{false};
std::atomic<bool> g_blad{false};
std::atomic<bool> g_zatrzymany{false};

// Makes a form held in its unit's global, which is cleared when the form goes.
template <class T>
std::function<QObject*()> tworz(T*& globalna) {
  return [&globalna]() -> QObject* {
    globalna = new T();
    QObject::connect(globalna, &QObject::destroyed, [&globalna] { globalna = nullptr; });
    return globalna;
  };
}

// A form whose own unit is not in the program yet: an empty hidden window of its name,
// with the caption of the button that would open it.
std::function<QObject*()> pusty(const QString& klasa, const QString& napis) {
  return [klasa, napis]() -> QObject* {
    auto* w = new QWidget();
    w->setObjectName(klasa);
    w->setProperty("niezbudowany", napis);
    return w;
  };
}

Tklawiat* klawiat = nullptr;

std::unique_ptr<platform::io::SingleInstance>& kopia_programu() {
  static std::unique_ptr<platform::io::SingleInstance> kopia;
  return kopia;
}

void przywroc_okno_glowne() {
  if (!PXD_brimal) return;
  PXD_brimal->setWindowState(PXD_brimal->windowState() & ~Qt::WindowMinimized);
  if (!PXD_brimal->isVisible()) return;
  PXD_brimal->raise();
  PXD_brimal->activateWindow();
}

}  // namespace

void zakoncz_aplikacje() {
  g_konczy = true;
  // Lock waits give up rather than hold the end of the program.
  ustaw_aplikacja_konczy(true);
  QCoreApplication::quit();
}

void zatrzymaj_program() {
  g_zatrzymany = true;
  zakoncz_aplikacje();
  // Every loop ends, a modal window's too, and a window opened from now on returns at once,
  // so a stop goes through whatever is on screen, even before the main loop runs.
  QCoreApplication::exit(0);
}

void zakoncz_aplikacje_bledem(const QString& powod) {
  if (!g_blad.exchange(true)) {
    // The dialog's line break (LF CR) and any other run of white space make one line.
    std::fprintf(stderr, "OstreliaPXD: %s\n", qPrintable(powod.simplified()));
    std::fflush(stderr);
  }
  zakoncz_aplikacje();
}

bool aplikacja_konczy_prace() { return g_konczy; }

// A stop from outside (logout, shutdown) is an orderly end even where it cut a failing start short.
int kod_wyjscia_programu() { return g_blad && !g_zatrzymany ? 1 : 0; }

void wyczysc_zakonczenie_aplikacji() {
  g_konczy = false;
  g_blad = false;
  g_zatrzymany = false;
  ustaw_aplikacja_konczy(false);
}

std::vector<TFormularz> formularze_programu() {
  return {
      {QStringLiteral("DM1"), tworz(DM1)},
      {QStringLiteral("PXD_brimal"), tworz(PXD_brimal)},
      {QStringLiteral("lista"),
       [] {
         QObject* o = tworz(lista)();
         // A scanned code of the main window opens its item's category here.
         if (PXD_brimal && PXD_brimal->Edit1_kod)
           PXD_brimal->Edit1_kod->ustaw_pokaz_liste_grupy(
               [](QChar grupa, const QString& kod) {
                 if (PXD_brimal) PXD_brimal->pokaz_liste_grupy(grupa, kod);
               });
         return o;
       }},
      {QStringLiteral("rachunek_szcz"), tworz(rachunek_szcz)},
      {QStringLiteral("edycja_ceny"), tworz(edycja_ceny)},
      {QStringLiteral("nip_ed"), tworz(nip_ed)},
      {QStringLiteral("r_edycja"), tworz(r_edycja)},
      {QStringLiteral("karnety_form"), tworz(karnety_form)},
      {QStringLiteral("ilosc_zmiana"), tworz(ilosc_zmiana)},
      {QStringLiteral("przycz_zmiany"), tworz(przycz_zmiany)},
      {QStringLiteral("reszta"), pusty(QStringLiteral("Treszta"), QStringLiteral("RESZTA"))},
      {QStringLiteral("us_powiazane"), tworz(us_powiazane)},
      {QStringLiteral("us_pow_opcj"), tworz(us_pow_opcj)},
      {QStringLiteral("klawiat"), tworz(klawiat)},
      {QStringLiteral("his_lista"), tworz(his_lista)},
  };
}

void jeszcze_niedostepne(const QString& co) {
  zadaj_pytanie(false, co.simplified() + QStringLiteral(": funkcja niedostępna w tej wersji programu."), false);
}

bool formularz_niezbudowany(const QObject* forma) { return forma && forma->property("niezbudowany").isValid(); }

TFormularzeProgramu::~TFormularzeProgramu() { zwolnij(); }

void TFormularzeProgramu::utworz(const std::vector<TFormularz>& formularze, const std::function<void()>& po_kazdym) {
  for (const TFormularz& f : formularze) {
    QObject* o = f.utworz();
    nazwy_.append(f.nazwa);
    formy_.push_back(o);
    if (po_kazdym) po_kazdym();
  }
}

QObject* TFormularzeProgramu::formularz(const QString& nazwa) const {
  const qsizetype i = nazwy_.indexOf(nazwa);
  return i < 0 ? nullptr : formy_[size_t(i)];
}

void TFormularzeProgramu::zwolnij() {
  // The data module goes last: the forms before it may still use it while they close.
  while (!formy_.empty()) {
    delete formy_.back();
    formy_.pop_back();
    nazwy_.removeLast();
  }
}

QString nazwa_kopii_programu() { return QStringLiteral("Local\\OstreliaPXD.instance"); }

int zapisz_haslo_serwera_z_wejscia() {
  std::string linia;
  std::getline(std::cin, linia);
  while (!linia.empty() && (linia.back() == '\r' || linia.back() == '\n')) linia.pop_back();
  const QString haslo = QString::fromStdString(linia);
  if (haslo.isEmpty() || !zapisz_haslo_serwera_bazy(haslo)) {
    std::fprintf(stderr, "OstreliaPXD: no password stored\n");
    return 1;
  }
  return 0;
}

int przywolaj_dzialajaca_kopie() {
  if (!platform::io::NamedLock::exists(nazwa_kopii_programu())) return 1;
  platform::io::SingleInstance(nazwa_kopii_programu(), nazwa_kopii_programu()).activateRunning();
  return 0;
}

QString brak_sesji_graficznej(int argc, char** argv) {
  QByteArray platforma = qgetenv("QT_QPA_PLATFORM");
  QByteArray ekran_x = qgetenv("DISPLAY");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0) platforma = argv[i + 1];
    if (std::strcmp(argv[i], "-display") == 0) ekran_x = argv[i + 1];
  }
  const bool x = platforma.isEmpty() || platforma.startsWith("xcb");
  const bool wayland = platforma.isEmpty() || platforma.startsWith("wayland");
  // Only the desktop platforms need a display; offscreen, vnc or a frame buffer do not.
  if (!x && !wayland) return {};
  QByteArray ekran_wayland = qgetenv("WAYLAND_DISPLAY");
  // Asked for by name, Wayland takes its first socket when none is named.
  if (ekran_wayland.isEmpty() && !x) ekran_wayland = "wayland-0";
  if ((!x || ekran_x.isEmpty()) && (!wayland || ekran_wayland.isEmpty()))
    return QStringLiteral("potrzebna jest sesja graficzna: nie ustawiono ani DISPLAY, ani WAYLAND_DISPLAY");
  if (x && !ekran_x.isEmpty() && platform::ui::xServerAnswers(ekran_x)) return {};
  if (wayland && !ekran_wayland.isEmpty() && platform::ui::waylandAnswers(ekran_wayland)) return {};
  QStringList ekrany;
  if (x && !ekran_x.isEmpty()) ekrany << QStringLiteral("DISPLAY=") + QString::fromLocal8Bit(ekran_x);
  if (wayland && !ekran_wayland.isEmpty()) ekrany << QStringLiteral("WAYLAND_DISPLAY=") + QString::fromLocal8Bit(ekran_wayland);
  return QStringLiteral("nie można połączyć się z sesją graficzną (%1): nikt tam nie odpowiada albo nie wpuszcza "
                        "tego użytkownika")
      .arg(ekrany.join(QStringLiteral(", ")));
}

TStartProgramu start_programu() {
  TStartProgramu s;
  s.inicjuj_jednostki = [] {
    inicjuj_funkcje_siec();
    instaluj_haki_wydruku();
    zainstaluj_podglad_wydruku();
    devices::ustaw_pokaz_komunikat([](const QString& tekst) { zadaj_pytanie(false, tekst, false); });
    devices::zainstaluj_blokady_urzadzen();
    zainstaluj_wybor_powiazanych();
    zainstaluj_edytor_powiazanych_listy();
    zainstaluj_rachunek_listy();
    zainstaluj_potwierdzenie_na_pokoj();
    zainstaluj_okno_reszty();
    zainstaluj_karnety();
    zainstaluj_wybor_kuracjusza();
    zainstaluj_wybor_basenu();
    zainstaluj_wybor_stolika_listy();
    zainstaluj_oczekiwanie_blokady();
    zainstaluj_oczekiwanie_serwera();
    zainstaluj_zmiane_platnosci();
    ustaw_okno_drukowania([](const platform::report::Document& d, const platform::report::PrintJob& j) {
      return drukuj_w_oknie(d, j);
    });
  };
  s.inicjuj_aktualizacje = [] { return inicjuj_aktualizacje(QStringLiteral("OstreliaPXD"), true); };
  s.jedyna_kopia = [] {
    std::unique_ptr<platform::io::SingleInstance>& kopia = kopia_programu();
    kopia = std::make_unique<platform::io::SingleInstance>(nazwa_kopii_programu(), nazwa_kopii_programu());
    if (kopia->acquire()) {
      kopia->listen(przywroc_okno_glowne);
      return true;
    }
    if (!kopia->errorString().isEmpty()) {
      // Without the lock file the program still serves the operator.
      std::fprintf(stderr, "OstreliaPXD: %s\n", qPrintable(kopia->errorString()));
      return true;
    }
    kopia->activateRunning();
    return false;
  };
  s.inicjuj_aplikacje = [] {
    // Terminal keys, the mail password and the issue log are the user's alone, also where
    // an older start left them readable by others.
    platform::paths::makeUserFilesPrivate();
    // The embedded engine's locks go into the user's own folder before anything opens a database.
    platform::paths::prepareFirebirdLockFolder();
    platform::crash::install(platform::paths::userDataFolder(), QStringLiteral("OstreliaPXD"));
    // Logging out or shutting down ends the program in order, as closing it does.
    platform::stop::installStopHandler(zatrzymaj_program);
  };
  s.pokaz_powitanie = [] {
    powitanie = new Tpowitanie();
    powitanie->show();
    QCoreApplication::processEvents();
  };
  s.formularze = formularze_programu;
  s.petla = [] {
    if (aplikacja_konczy_prace()) return kod_wyjscia_programu();
    if (PXD_brimal) PXD_brimal->showMaximized();
    if (aplikacja_konczy_prace()) return kod_wyjscia_programu();
    const int kod = QApplication::exec();
    return kod != 0 ? kod : kod_wyjscia_programu();
  };
  s.czekaj_na_watki = [] { zakoncz_funkcje_siec(); };
  s.zakonczenie = [] {
    delete powitanie;
    powitanie = nullptr;
    // The one-copy lock goes before the update service learns the program has closed: the
    // updater starts the new release at once, and it must not find this copy still there.
    kopia_programu().reset();
    zakoncz_aktualizacje();
  };
  return s;
}

int uruchom_program(const TStartProgramu& start, TFormularzeProgramu& formy) {
  if (start.inicjuj_jednostki) start.inicjuj_jednostki();
  if (start.inicjuj_aktualizacje && start.inicjuj_aktualizacje()) return 0;
  if (start.jedyna_kopia && !start.jedyna_kopia()) return 0;
  QGuiApplication::setApplicationDisplayName(QStringLiteral("OstreliaPXD"));
  if (start.inicjuj_aplikacje) start.inicjuj_aplikacje();
  if (start.pokaz_powitanie) start.pokaz_powitanie();
  // A request to end raised while the forms are made does not stop the rest of them.
  if (start.formularze) formy.utworz(start.formularze(), [] { QCoreApplication::processEvents(); });
  const int kod = start.petla ? start.petla() : 0;
  if (start.czekaj_na_watki) start.czekaj_na_watki();
  formy.zwolnij();
  if (start.zakonczenie) start.zakonczenie();
  return kod;
}
