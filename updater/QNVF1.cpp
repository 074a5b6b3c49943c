#include "updater/QNVF1.h"

#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"
#include "updater/qnvcommon/Pipes.h"
#include "updater/qnvcommon/RunFiles.h"

#include "platform/core/Clock.h"
#include "platform/core/Process.h"
#include "platform/core/StopSignals.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdio>

using platform::io::NamedLock;

namespace {

const QString kTerminated = QStringLiteral("Niespodziewane zakończenie programu !!!");
const QString kUnexpected = QStringLiteral("Niespodziewany błąd !!! ");
// How long the window waits for a preparation under way before the service installs what
// is ready: a slow update server may keep a preparation for hours.
constexpr int kPreparationWaitMs = 60000;
// Every other wait ends too: for the program to close, for a lock, for the installation.
constexpr int kProgramCloseWaitMs = 600000;
constexpr int kInstallationWaitMs = 1800000;
// A wait longer than this says what it waits for.
constexpr int kTellAfterMs = 10000;

QPixmap banner(int width) {
  QPixmap pixmap(width, 72);
  QPainter p(&pixmap);
  QLinearGradient g(0, 0, width, 72);
  g.setColorAt(0, QColor(0, 0, 128));
  g.setColorAt(1, QColor(70, 130, 200));
  p.fillRect(pixmap.rect(), g);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPointSize(14);
  f.setBold(true);
  p.setFont(f);
  p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Aktualizacja programu"));
  return pixmap;
}

}  // namespace

std::atomic<bool>& TForm1::terminating() {
  static std::atomic<bool> flag{false};
  return flag;
}

TForm1::TForm1(const QStringList& arguments, QWidget* parent) : QWidget(parent), arguments_(arguments) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral(" Automatyczna aktualizacja programu ..."));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(366, 403);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(banner(366 - 16));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  QFont bold = Memo1->font();
  bold.setBold(true);
  Memo1->setFont(bold);
  QPalette navy = Memo1->palette();
  navy.setColor(QPalette::Text, QColor(0, 0, 128));
  Memo1->setPalette(navy);
  BitBtn4 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral(" Wyjdź"), this);
  BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
  BitBtn4->setMinimumHeight(40);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(Image1);
  layout->addWidget(Memo1, 1);
  layout->addWidget(BitBtn4);

  start.setObjectName(QStringLiteral("start"));
  start.setSingleShot(true);
  start.setInterval(1000);
  connect(&start, &QTimer::timeout, this, &TForm1::startTimer);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);

  zakoncz = [] { QCoreApplication::exit(0); };
  uruchom = [](const QString& program, const QString& folder) {
    platform::process::startDetached(program, {}, folder);
  };
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  start.start();
}

// The operator may always leave: a wait under way ends, and what the service does goes on.
void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  BitBtn4Click();
}

void TForm1::BitBtn4Click() {
  left_ = true;
  zakoncz();
}

void TForm1::add(const QString& line) { Memo1->appendPlainText(line); }

void TForm1::pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool TForm1::waitUI(const QString& what, int limitMs, const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  bool told = false;
  for (;;) {
    if (terminating() || left_) throw EQNVError(kTerminated);
    if (done()) return true;
    if (limitMs >= 0 && waited.hasExpired(limitMs)) return false;
    if (!told && waited.hasExpired(kTellAfterMs)) {
      add(QStringLiteral("Czekam na %1 (najdłużej %2 s) ...").arg(what).arg(limitMs / 1000));
      told = true;
    }
    pump(50);
  }
}

void TForm1::startTimer() {
  start.stop();
  if (!IsServiceRunning()) {
    add(QStringLiteral("Serwis aktualizacji nie jest uruchomiony !!!"));
    add(QStringLiteral("Proszę ponowenie uruchomić komputer !!!"));
    return;
  }
  if (arguments_.size() != 2) {
    add(QStringLiteral("Zła ilość parametrów wywołania programu !!!"));
    return;
  }
  try {
    work(arguments_[1]);
  } catch (const std::exception& e) {
    const QString message = QString::fromUtf8(e.what());
    add(QStringLiteral("Błąd: ") + message + QStringLiteral(" !!!"));
    OperatorLog(QStringLiteral("QNV Error: ") + message);
    BitBtn4->setEnabled(true);
  }
}

void TForm1::work(const QString& K) {
  using platform::settings::Registry;
  const Registry reg(Registry::Root::LocalMachine);
  const QString key = QString::fromLatin1(kQNVKey) + '\\' + K;
  // A key names one subkey; one with a separator would reach another.
  if (K.isEmpty() || K.contains('\\') || !reg.keyExists(key))
    throw EQNVError(QStringLiteral("QNV OpenKey(") + key + QStringLiteral(") failed"));
  const QString N = reg.readValue(key, QString::fromLatin1(kDefaultValue)).value_or(QString());
  QString katalog = reg.readValue(key, QStringLiteral("katalog")).value_or(QString());
  if (!katalog.endsWith('/')) katalog += '/';
  const QString program = reg.readValue(key, QStringLiteral("program")).value_or(QString());
  // The service cannot install into a folder that is not there, nor write why.
  if (!QDir(katalog).exists()) throw EQNVError(QStringLiteral("Katalog ") + katalog + QStringLiteral(" nie istnieje"));

  // What was prepared before the installation: the installed version must end up equal.
  int preparedCount = 0;
  QString prepared;
  ReadVersionFile(katalog + QStringLiteral("Update/nwersja.inf"), preparedCount, prepared);

  add(QStringLiteral("Czekam na zamknięcie programu !!!"));
  // This account's window for the client; no other account sees or holds it.
  NamedLock window(QStringLiteral("Local\\") + N);
  if (!window.create()) throw EQNVError(kUnexpected + window.errorString());

  // What the service does for the client is told by its marks, which only it writes.
  auto marked = [&N](const char* mark) { return ServiceMarked(N, mark); };
  const int programClose = platform::clock::scaled(kProgramCloseWaitMs);
  const int installation = platform::clock::scaled(kInstallationWaitMs);
  if (marked(kMarkInstalling)) {
    // The program is closed and the service moves its files: only its end is waited for.
    add(QStringLiteral("Program zamknięty aktualizauje wersje ..."));
    if (!waitUI(QStringLiteral("zakończenie instalacji przez serwis"), installation, [&] { return !marked(kMarkInstalling); }))
      throw EQNVError(QStringLiteral("instalacja trwa dłużej niż %1 min").arg(kInstallationWaitMs / 60000));
  } else {
    const bool existed = marked(kMarkPreparing);
    auto done = std::make_shared<TEvent>();
    auto error = std::make_shared<std::atomic<int>>(0);
    const QString command = QStringLiteral("UPDATE ") + K;
    TPBPipeClient::SendDataAsync(QNVPipeName(), command, done, error, kPipeNoReplyLimit);
    // The service waits for every program of the client to close before it goes on.
    if (!waitUI(QStringLiteral("zamknięcie programu"), programClose, [&] { return done->IsSet() || marked(kMarkInstalling); }))
      throw EQNVError(QStringLiteral("program nadal działa po %1 s").arg(kProgramCloseWaitMs / 1000));
    if (existed && preparedCount == 1 && !prepared.isEmpty()) {
      // A version is ready: the service installs it whatever the preparation waits for.
      add(QStringLiteral("Program zamknięty; serwis pobiera nowszą wersję, instaluję przygotowaną ") + prepared +
          QStringLiteral(" ..."));
    } else if (existed) {
      add(QStringLiteral("Program zamknięty czekam na przygotowanie aktualizacji ..."));
      if (!waitUI(QStringLiteral("przygotowanie aktualizacji"), platform::clock::scaled(kPreparationWaitMs),
                  [&] { return !marked(kMarkPreparing); }))
        add(QStringLiteral("Przygotowanie aktualizacji trwa dłużej niż %1 s (serwis czeka na serwer aktualizacji); "
                           "instaluję to, co jest przygotowane ...")
                .arg(kPreparationWaitMs / 1000));
      // The preparation that was under way may have made a newer version ready.
      ReadVersionFile(katalog + QStringLiteral("Update/nwersja.inf"), preparedCount, prepared);
      add(QStringLiteral("Aktualizauje wersje ..."));
    } else {
      add(QStringLiteral("Program zamknięty aktualizuje wersje ..."));
    }
    for (int sent = 1;; ++sent) {
      if (!waitUI(QStringLiteral("zakończenie instalacji przez serwis"), installation, [&done] { return done->IsSet(); }))
        throw EQNVError(QStringLiteral("serwis nie skończył instalacji w ciągu %1 min").arg(kInstallationWaitMs / 60000));
      if (*error == 0) break;
      if (sent == 10) throw EQNVError(kUnexpected + QString::fromUtf8(EOSError(*error, SysErrorMessage(*error)).what()));
      waitUI(QString(), 1000, [] { return false; });
      done->ResetEvent();
      TPBPipeClient::SendDataAsync(QNVPipeName(), command, done, error, kPipeNoReplyLimit);
    }
  }
  window.close();

  const QString log = katalog + QStringLiteral("Update.log");
  if (QFileInfo::exists(log)) {
    add(QStringLiteral("Błędy podczas aktualizacji !!!"));
    QFile file(log);
    if (file.open(QIODevice::ReadOnly))
      for (const QString& line : ReadTextLines(file.readAll())) add(line);
    throw EQNVError(QStringLiteral("Wystąpiły błędy podczas aktualizacji !!!"));
  }
  // No log is no proof: a service that died mid-way writes none. The installation is
  // whole only when the prepared version is the installed one and nothing waits to move.
  QString installed;
  ReadVersionLine(katalog + QStringLiteral("nwersja.inf"), installed);
  const bool wanted = preparedCount == 1 && !prepared.isEmpty();
  if (qnv::InstallationUnfinished(katalog) || (wanted && (installed != prepared || qnv::FilesLeftToInstall(katalog)))) {
    add(QStringLiteral("Błędy podczas aktualizacji !!!"));
    add(QStringLiteral("Aktualizacja nie została dokończona: zainstalowana wersja ") + installed +
        QStringLiteral(", przygotowana ") + prepared);
    throw EQNVError(QStringLiteral("Wystąpiły błędy podczas aktualizacji !!!"));
  }
  add(QStringLiteral("Zaktualizowano..."));
  add(QStringLiteral("Poczekaj na ponowne uruchomienie programu ..."));
  uruchom(katalog + program, katalog);
  zakoncz();
}

namespace qnv {

int runUpdaterWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("QNV"));
  platform::ui::installPolishTranslations(app);
  QStringList arguments = app.arguments();
  arguments.removeFirst();
  platform::stop::installStopHandler([] {
    TForm1::terminating() = true;
    QCoreApplication::exit(1);
  });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { TForm1::terminating() = true; });
  TForm1 form(arguments);
  form.show();
  return app.exec();
}

int forwardCommand(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList arguments = app.arguments();
  arguments.removeFirst();
  const QString word = arguments.value(0).toUpper();
  const qsizetype needed = word == QLatin1String("SERWER") ? 3 : 5;
  if (arguments.size() != needed) return 0;
  try {
    TPBPipeClient::SendData(QNVPipeName(), arguments.mid(0, 3).join(' '));
    return 0;
  } catch (const std::exception& e) {
    const QString text = arguments.join(' ') + QStringLiteral(" Error: ") + QString::fromUtf8(e.what());
    OperatorLog(text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return 1;
  }
}

}  // namespace qnv
