#include "sales/main/glowne_logowanie.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "common/helpers/typy.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "platform/core/Clock.h"
#include "platform/core/DesktopOpen.h"
#include "platform/core/Process.h"
#include "platform/db/DbError.h"
#include "platform/io/NamedLock.h"
#include "platform/ui/Application.h"
#include "reports/sprzedaz_platnosciami_wydruk.h"
#include "sales/basket/szczegolowa_lista.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/main/program.h"
#include "sales/payment/karnety.h"
#include "sales/tables/rachunki_edycja.h"
#include "settings/ustawienia.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <signal.h>

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

constexpr auto kKoncowkaTematu = zakoduj_ct("aktualizacja OstreliaPXD");
constexpr auto kHostSerwisu = zakoduj_ct("serwis.brimal.pl");

void czekaj_chwile(int ms) {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QThread::msleep(static_cast<unsigned long>(ms));
}

// Alive and not a zombie waiting to be reaped.
bool proces_zyje(qint64 pid) {
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray linia = stat.readAll();
  const qsizetype nawias = linia.lastIndexOf(')');
  return nawias < 0 || nawias + 2 >= linia.size() || linia.at(nawias + 2) != 'Z';
}

}  // namespace

TPauzaBlokady::TPauzaBlokady(QTimer* blokowanie) : blokowanie_(blokowanie) {
  if (blokowanie_) blokowanie_->stop();
}

TPauzaBlokady::~TPauzaBlokady() {
  if (!blokowanie_) return;
  if (blokowanie_stacji_klienckiej && !aplikacja_konczy_prace())
    blokowanie_->start();
  else
    blokowanie_->stop();
}

bool petla_logowania(bool pierwsze) {
  for (;;) {
    R_oper op;
    zaloguj_operatora(logowanie_blokada_stacji, op);
    pxd_operator = op;
    if (ma_prawo_miejsca(logowanie_blokada_stacji, pxd_operator)) return true;
    // A test that lost its operator, or a request to end, must not keep the loop going.
    if (aplikacja_konczy_prace()) return false;
    if (!pierwsze) continue;
    if (zadaj_pytanie(true, QStringLiteral("Czy chcesz zakończyć pracę?"), 22, false)) return false;
  }
}

bool stoliki_rozliczone(bool* sprawdzone) {
  if (sprawdzone) *sprawdzone = true;
  platform::db::Variant w;
  const bool jest = wykonaj_sql(nullptr,
                                QStringLiteral("select 'T' as CZY_SA\r\nfrom PXD_KOSZYK S\r\n"
                                               "where S.ID_SPRZEDAZY = :ID_SPRZEDAZY and\r\n"
                                               "      S.STOLIK > 0 and\r\n"
                                               "      S.OPERATOR = :OPERATOR"),
                                QStringLiteral("ID_SPRZEDAZY;OPERATOR"),
                                {platform::db::Variant(bar), platform::db::Variant(pxd_operator.nazwisko)}, w);
  const QString blad = ostatni_blad_sql();
  if (!blad.isEmpty()) {
    // Not known to be settled is not settled: the tables may still hold unpaid lines.
    if (sprawdzone) *sprawdzone = false;
    qWarning() << "stoliki_rozliczone:" << blad;
    if (!obsluz_utrate_polaczenia(blad.section(QLatin1Char('\n'), 0, 0).trimmed(), false))
      zadaj_pytanie(false, QStringLiteral("Nie udało się sprawdzić rozliczenia stolików !!!\n\rSpróbuj ponownie."), false);
    return false;
  }
  return !jest || w.toString() != QStringLiteral("T");
}

int numer_wersji() { return wersja_glowna * 10000 + wersja_poboczna * 1000 + wersja_wydanie; }

bool nowa_wersja_programu(const QString& zapisana, int numer) {
  bool ok = false;
  const int z = zapisana.trimmed().toInt(&ok);
  return !ok || z < numer;
}

QString poprzednia_wersja_tematu(const QString& z) {
  if (z.size() < 5) return {};
  return z.mid(0, 1) + '.' + z.mid(1, 1) + '.' + z.mid(2, 3) + QStringLiteral(" - ");
}

QString tresc_maila_aktualizacji(const QString& firma, const QString& id, const QDateTime& teraz, const QString& ip,
                                 const QString& ftp_local, const QString& wersja_qnv) {
  const QLocale l;
  // Texts from the database and the network go in as text, never as markup.
  QString t = QStringLiteral("<B>") + firma.toHtmlEscaped() + QStringLiteral("</B><BR>&nbsp;<br>");
  t += id.toHtmlEscaped() + QStringLiteral("<BR>");
  t += l.toString(teraz.date(), QLocale::ShortFormat) + ' ' + l.toString(teraz.time(), QLocale::LongFormat) +
       QStringLiteral("<BR>");
  t += (ip.isEmpty() ? QStringLiteral("Błąd pobierania IP") : ip.toHtmlEscaped()) + QStringLiteral("<BR>");
  t += QStringLiteral("Aktualizacja z: ") + ftp_local.toHtmlEscaped() + QStringLiteral("<BR>");
  t += QStringLiteral("Wersja QNV: ") + wersja_qnv.toHtmlEscaped() + QStringLiteral("<BR>");
  t += QStringLiteral("<BR>");
  return t;
}

QString adres_raportu_aktualizacji() {
  return odczytaj_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("Siec"),
                             QStringLiteral("AdresRaportuAktualizacji"), QString())
      .trimmed();
}
QString koncowka_tematu_aktualizacji() { return odkoduj(kKoncowkaTematu); }

std::function<void(const QString&)>& otwieracz_plikow() {
  // Only in a graphical program for text: the system's opener falls through to a terminal.
  static std::function<void(const QString&)> f = [](const QString& plik) { platform::desktop::openFile(plik); };
  return f;
}

void pokaz_co_nowego() {
  const QString plik = katalog_programu + QStringLiteral("CoNowego.txt");
  if (QFile::exists(plik) && otwieracz_plikow()) otwieracz_plikow()(plik);
}

QString kod_dostepu_tekst(int kod) {
  const QString c = QString::number(kod);
  return QStringLiteral("Kod dostępu: ") + c.mid(0, 3) + ' ' + c.mid(3, 3) + ' ' + c.mid(6, 3);
}

int losuj_kod_dostepu() { return QRandomGenerator::global()->bounded(100000000, 1000000000); }

QString mutex_serwisu_zdalnego() { return QStringLiteral("WinVNC_Win32_SC_Instance_Mutex"); }

TSerwisZdalny konfiguracja_serwisu_zdalnego() {
  TSerwisZdalny s;
  s.program = odczytaj_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("SerwisZdalny"),
                                  katalog_programu + QStringLiteral("SerwisZdalny/winvnc_SC.exe"));
  s.host = odczytaj_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("SerwisZdalnyHost"),
                               odkoduj(kHostSerwisu));
  return s;
}

void uruchom_serwis_zdalny(const TSerwisZdalny& s, int kod) {
  const int limit = platform::clock::scaled(s.limit_ms);
  bool dziala = true;
  if (platform::io::NamedLock::exists(mutex_serwisu_zdalnego())) {
    QProcess stop;
    stop.start(s.program, {QStringLiteral("-kill")});
    if (stop.waitForStarted(limit)) {
      if (!stop.waitForFinished(limit)) {
        stop.kill();
        stop.waitForFinished(1000);
      }
      // The old client lets its name go when it has ended; it may not take longer than this.
      QElapsedTimer t;
      t.start();
      while (platform::io::NamedLock::exists(mutex_serwisu_zdalnego()) && t.elapsed() < limit) czekaj_chwile(50);
    }
    dziala = !platform::io::NamedLock::exists(mutex_serwisu_zdalnego());
  }
  bool aktywny = false;
  qint64 pid = 0;
  if (dziala &&
      platform::process::startDetached(s.program,
                                       {QStringLiteral("-id"), QString::number(kod), QStringLiteral("-connect"),
                                        s.host + QStringLiteral(":5499"), QStringLiteral("-noregistry")},
                                       QString(), &pid)) {
    // The client keeps running while it serves; one that ends within the wait has failed.
    QElapsedTimer t;
    t.start();
    aktywny = proces_zyje(pid);
    while (aktywny && !platform::io::NamedLock::exists(mutex_serwisu_zdalnego()) && t.elapsed() < limit) {
      czekaj_chwile(50);
      aktywny = proces_zyje(pid);
    }
  }
  zadaj_pytanie(false, aktywny ? kod_dostepu_tekst(kod) : QStringLiteral("Błąd !!!"), false);
}

std::function<void()>& zakoncz_proces_hak() {
  static std::function<void()> f = [] { std::_Exit(1); };
  return f;
}

bool test_polaczenia() {
  if (DM1 && !DM1->polaczony()) return false;
  return zwroc_sql(QStringLiteral("select 1 from RDB$DATABASE"), QString(), {}).toInt() == 1;
}

bool obsluz_utrate_polaczenia(const QString& komunikat, bool polaczenie_zerwane) {
  if (aplikacja_konczy_prace()) return false;
  QString tekst;
  if (komunikat == QStringLiteral("connection shutdown")) {
    test_polaczenia();
    tekst = QStringLiteral("Zostałeś odłączony od bazy danych!\r\nProgram zostanie zamknięty.");
  } else {
    static const char* const utrata[] = {"connection lost to database", "Unable to complete network request to host",
                                         "Error reading data from the connection",
                                         "Error writing data to the connection"};
    bool zerwane = polaczenie_zerwane;
    for (const char* u : utrata)
      if (komunikat.contains(QLatin1String(u), Qt::CaseSensitive)) zerwane = true;
    if (!zerwane && test_polaczenia()) return false;
    tekst = QStringLiteral(
        "Błąd fizycznego połączenia sieci komputerowej !!!!\r\nSkontaktuj się z działem informatyki w Twojej firmie "
        "(!nie dzwoń do brimal!).");
  }
  zadaj_pytanie(false, tekst, false);
  zakoncz_aplikacje_bledem(tekst);
  QCoreApplication::processEvents();
  if (zakoncz_proces_hak()) zakoncz_proces_hak()();
  return true;
}

void zainstaluj_obsluge_bledow() {
  obsluga_utraty_polaczenia() = [](const std::exception& e) {
    const auto* b = dynamic_cast<const platform::db::DbError*>(&e);
    if (!b) return false;
    return obsluz_utrate_polaczenia(b->text().section(QLatin1Char('\n'), 0, 0).trimmed(), b->isConnectionLost());
  };
  platform::ui::Application::setExceptionHandler([](const std::exception_ptr& e) {
    // A wait window left by the failed work would hold the screen.
    Tczekaj::czekaj_0();
    pokaz_blad(e);
  });
}

QWidget* formularz_o_nazwie(const QString& nazwa) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == nazwa) return w;
  return nullptr;
}

namespace {

class TCzekajNaUkrycie : public QObject {
 public:
  explicit TCzekajNaUkrycie(QEventLoop& petla) : petla_(petla) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide || e->type() == QEvent::Close) QTimer::singleShot(0, &petla_, &QEventLoop::quit);
    return false;
  }

 private:
  QEventLoop& petla_;
};

// A window not in the program yet is never shown empty: its button says so instead.
void pokaz_formularz(const QString& nazwa) {
  QWidget* w = formularz_o_nazwie(nazwa);
  if (formularz_niezbudowany(w)) {
    Tczekaj::czekaj_0();
    jeszcze_niedostepne(w->property("niezbudowany").toString());
  } else if (w) {
    pokaz_modalnie(w);
  }
}

// The settings dialog's wait window is the program's own.
class CzekanieUstawien : public IOknoCzekania {
 public:
  void pokaz(int ktore) override { Tczekaj::czekaj_1(ktore); }
  void zamknij() override { Tczekaj::czekaj_0(); }
};

void pokaz_ustawienia() {
  CzekanieUstawien czekanie;
  platform::ui::ScopedSeam<IOknoCzekania> seam(czekanie);
  Tust ust;
  ust.exec();
}

TEkranyPulpitu ekrany_domyslne() {
  TEkranyPulpitu e;
  e.lista = [](QChar grupa, bool paragon, const QString& kod) { ::pokaz_liste_grupy(grupa, kod, paragon); };
  e.rachunek = [](const QString& tytul, int stolik) { pokaz_rachunek(tytul, stolik); };
  e.stoliki = [] { pokaz_stoliki(); };
  e.karnety = [] { pokaz_karnety_informacyjnie(); };
  e.historia = [] { pokaz_formularz(QStringLiteral("This_lista")); };
  e.ustawienia = [] { pokaz_ustawienia(); };
  e.raport_operatora = [](const TWydruk& w) {
    CzekanieUstawien czekanie;
    platform::ui::ScopedSeam<IOknoCzekania> seam(czekanie);
    drukuj_sprzedaz_platnosciami(w);
  };
  e.szuflada = [](int firma) { devices::OtworzKasetkeJesliWlaczone(firma, 1); };
  return e;
}

}  // namespace

TEkranyPulpitu& ekrany_pulpitu() {
  static TEkranyPulpitu e = ekrany_domyslne();
  return e;
}

void przywroc_ekrany_pulpitu() { ekrany_pulpitu() = ekrany_domyslne(); }

int pokaz_modalnie(QWidget* okno) {
  if (!okno) return 0;
  if (auto* d = qobject_cast<QDialog*>(okno)) return d->exec();
  const Qt::WindowModality dawna = okno->windowModality();
  okno->setWindowModality(Qt::ApplicationModal);
  QEventLoop petla;
  TCzekajNaUkrycie straz(petla);
  okno->installEventFilter(&straz);
  okno->show();
  if (okno->isVisible()) petla.exec();
  okno->removeEventFilter(&straz);
  okno->hide();
  okno->setWindowModality(dawna);
  return 0;
}

TWydruk zlecenie_raportu_operatora() {
  TWydruk w;
  if (DM1) w.handle_db = DM1->IBBaza.attachment();
  w.drukarka = drukarka_rozliczenie;
  w.kopi = drukarka_rozliczenie_kopii;
  w.podglad = drukarka_rozliczenie_podglad;
  w.podpis_wydruku = stopka_wydruku;
  const QDateTime dzis(platform::clock::now().date(), QTime(0, 0));
  w.dt1 = dzis;
  w.dt2 = dzis;
  w.duplex = false;
  w.tytul = bar;
  w.tlo = pxd_operator.nazwisko;
  const QString prefiks =
      odczytaj_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString()).trimmed();
  w.pytanie = prefiks.isEmpty() ? pxd_operator.fk_prefix : prefiks.left(2);
  return w;
}
