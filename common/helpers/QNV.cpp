#include "common/helpers/QNV.h"

#include "common/helpers/pytanie_.h"

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/settings/Registry.h"
#include "updater/qnvcommon/Pipes.h"
#include "updater/qnvcommon/RunFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <cstdlib>
#include <memory>

using platform::settings::Registry;

namespace {

const QString kKluczQNV = QStringLiteral("\\Software\\brimal\\QNV");
// The registry stand-in keeps a key's default value under an empty name.
const QString kDomyslna = QString();

struct TStanQNV {
  QString klucz_programu;
  QString plik_wersji_przygotowanej;
  QString sciezka_aktualizatora;
  QString plik_wersji_aktualizatora;
  QString nazwa_instancji;
  bool zarejestrowany = false;
  QString ostatnio_zgloszona;
  QString serwer;
  bool serwer_oczekuje = false;
  std::unique_ptr<RunFile> mutex_run;
};

TStanQNV& stan() {
  static TStanQNV s;
  return s;
}

QString zSeparatorem(const QString& katalog) {
  const QString k = QDir::cleanPath(katalog);
  return k.endsWith('/') ? k : k + '/';
}

bool plikJest(const QString& plik) {
  struct stat st {};
  return ::lstat(QFile::encodeName(plik).constData(), &st) == 0;
}

// An installation is moving this program's files: one cut short is recorded in the program
// folder (root's), and the service marks one under way in its own folder. Both only root
// writes; asked after the run file is held, so an installation that did not see the run
// file is seen here.
bool instalacja_w_toku() {
  const QString dziennik = zSeparatorem(platform::paths::programFolder()) + QString::fromLatin1(kInstallJournal);
  return plikJest(dziennik) || (IsServiceRunning() && ServiceMarked(stan().nazwa_instancji, kMarkInstalling));
}

}  // namespace

TQNVStatus& status_aktualizacji() {
  static TQNVStatus s;
  return s;
}

TQNVSystem& system_aktualizacji() {
  static TQNVSystem s{
      [](const QString& program, const QStringList& arguments) {
        // The updater must not inherit the program's open database file: it starts the
        // new version, which opens that database again.
        return platform::process::startDetached(program, arguments);
      },
      [] { std::_Exit(0); },
      [] {
        if (QCoreApplication* app = QCoreApplication::instance())
          QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
      }};
  return s;
}

bool inicjuj_aktualizacje(const QString& klucz_programu, bool zakoncz) {
  TStanQNV& s = stan();
  s.mutex_run.reset();
  s.klucz_programu = klucz_programu;
  s.plik_wersji_przygotowanej = zSeparatorem(platform::paths::programFolder()) + QStringLiteral("Update/nwersja.inf");
  s.zarejestrowany = false;
  s.nazwa_instancji.clear();

  const Registry hklm(Registry::Root::LocalMachine);
  if (hklm.keyExists(kKluczQNV)) {
    s.sciezka_aktualizatora = hklm.readValue(kKluczQNV, kDomyslna).value_or(QString());
    s.plik_wersji_aktualizatora =
        s.sciezka_aktualizatora.isEmpty()
            ? QString()
            : zSeparatorem(QFileInfo(s.sciezka_aktualizatora).absolutePath()) + QStringLiteral("nwersja.inf");
  }
  const QString klucz = kKluczQNV + '\\' + klucz_programu;
  if (!klucz_programu.isEmpty() && !klucz_programu.contains('\\') && hklm.keyExists(klucz)) {
    s.nazwa_instancji = hklm.readValue(klucz, kDomyslna).value_or(QString());
    const QString katalog = hklm.readValue(klucz, QStringLiteral("Katalog")).value_or(QString());
    // Without an instance name there are no lock names: no update support either.
    s.zarejestrowany = !s.nazwa_instancji.isEmpty() && !katalog.isEmpty() &&
                       zSeparatorem(katalog).compare(zSeparatorem(platform::paths::programFolder()),
                                                     Qt::CaseInsensitive) == 0;
  }
  if (!s.zarejestrowany) return false;

  // The run lock first: a service that has not begun installing waits for it from now on,
  // so only an installation already moving files is handed over to.
  s.mutex_run = std::make_unique<RunFile>();
  QString powod;
  if (!s.mutex_run->take(s.nazwa_instancji, &powod)) {
    // Running without it, the program would be unseen: the service could install under it.
    qWarning("QNV: plik pracy %s: %s", qPrintable(s.nazwa_instancji), qPrintable(powod));
    s.mutex_run.reset();
    zadaj_pytanie(false,
                  QStringLiteral("Nie można założyć blokady pracy programu dla serwisu aktualizacji (%1). "
                                 "Bez niej serwis mógłby zainstalować nową wersję w czasie pracy programu, "
                                 "więc program nie zostanie uruchomiony. Powiadom administratora.")
                      .arg(powod),
                  false);
    if (zakoncz) system_aktualizacji().zakoncz_proces();
    return true;
  }
  if (!instalacja_w_toku()) return false;
  uruchom_aktualizacje(false);
  if (zakoncz) {
    s.mutex_run.reset();
    system_aktualizacji().zakoncz_proces();
  }
  return true;
}

bool sprawdz_aktualizacje(const QString& wersja) {
  TStanQNV& s = stan();
  if (!s.zarejestrowany) return false;
  TQNVStatus& st = status_aktualizacji();
  try {
    if (!s.klucz_programu.isEmpty() && !wersja.isEmpty() && wersja != s.ostatnio_zgloszona && IsServiceRunning()) {
      TPBPipeClient::SendDataAsync(QNVPipeName(), QStringLiteral("WERSJA ") + s.klucz_programu + ' ' + wersja);
      s.ostatnio_zgloszona = wersja;
    }
    ustaw_serwer_aktualizacji(s.serwer);

    const QFileInfo plik(s.plik_wersji_przygotowanej);
    const QDateTime czas = plik.exists() ? plik.lastModified() : QDateTime();
    st.Sprawdzony = czas.isValid() ? czas : platform::clock::now();

    int linie = 0;
    QString przygotowana;
    ReadVersionFile(s.plik_wersji_przygotowanej, linie, przygotowana);
    st.Wersja = przygotowana;
    // Only a version above the one running is worth offering; an older prepared one
    // would install a downgrade.
    const QString biezaca = wersja.isEmpty() ? s.ostatnio_zgloszona : wersja;
    st.Nowsza = !st.Wersja.isEmpty() && CompareVersion(biezaca, st.Wersja) < 0;
    st.Update = st.Nowsza && linie == 1 && !aktualizacja_zablokowana();
    return st.Update;
  } catch (...) {
    return false;
  }
}

bool uruchom_aktualizacje(bool zakoncz) {
  TStanQNV& s = stan();
  if (!s.zarejestrowany) return false;
  bool ok = false;
  try {
    if (!s.klucz_programu.isEmpty() && IsServiceRunning() && !s.sciezka_aktualizatora.isEmpty()) {
      ok = system_aktualizacji().uruchom_program(s.sciezka_aktualizatora,
                                                 {QStringLiteral("UPDATE"), s.klucz_programu});
      if (ok && zakoncz) system_aktualizacji().zamknij_program();
    }
  } catch (...) {
    ok = false;
  }
  return ok;
}

void ustaw_serwer_aktualizacji(const QString& adres) {
  TStanQNV& s = stan();
  if (!s.zarejestrowany || s.klucz_programu.isEmpty()) return;
  try {
    if (!s.serwer_oczekuje && adres == s.serwer) return;
    s.serwer = adres;
    s.serwer_oczekuje = !adres.isEmpty() && !IsServiceRunning();
    if (!s.serwer_oczekuje && !adres.isEmpty())
      TPBPipeClient::SendDataAsync(QNVPipeName(), QStringLiteral("SERWER ") + s.klucz_programu + ' ' + adres);
  } catch (...) {
  }
}

QString zwroc_wersje_aktualizatora() {
  QString wersja;
  ReadVersionLine(stan().plik_wersji_aktualizatora, wersja);
  return wersja;
}

bool aktualizacja_zablokowana() {
  const TStanQNV& s = stan();
  if (s.nazwa_instancji.isEmpty()) return false;
  return IsServiceRunning() && ServiceMarked(s.nazwa_instancji, kMarkLocked);
}

void zakoncz_aktualizacje() { stan().mutex_run.reset(); }

void wyczysc_aktualizacje() {
  TStanQNV& s = stan();
  s.mutex_run.reset();
  s = TStanQNV();
  status_aktualizacji() = TQNVStatus();
}
