// ostrelia-sim: one device simulator as a program of its own, so a person can point the
// point of sale at it and read what it prints.
//   ostrelia-sim --kind THERMAL --pty [--link PATH] [--out FILE] [--workstation]
//   ostrelia-sim --kind THERMAL --tcp PORT [--out FILE]
#include "common/funkcje.h"
#include "platform/core/Paths.h"
#include "platform/core/StopSignals.h"
#include "tests/sim/tool/Simulators.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using sim::tool::Kind;
using sim::tool::RunningDevice;

const QString kKey = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kPrinter = QStringLiteral("DrukarkaFiskalna");

int fail(const QString& text, int code = 1) {
  std::fprintf(stderr, "ostrelia-sim: %s\n", qPrintable(text));
  return code;
}

// Every connection to the chosen port is carried to the simulator's own loopback port.
void relay(QTcpServer& server, int devicePort) {
  QObject::connect(&server, &QTcpServer::newConnection, [&server, devicePort] {
    while (QTcpSocket* client = server.nextPendingConnection()) {
      auto* device = new QTcpSocket(client);
      device->connectToHost(QStringLiteral("127.0.0.1"), quint16(devicePort));
      QObject::connect(client, &QTcpSocket::readyRead, device, [client, device] { device->write(client->readAll()); });
      QObject::connect(device, &QTcpSocket::readyRead, client, [client, device] { client->write(device->readAll()); });
      QObject::connect(device, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
      QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
  });
}

// Points this user's workstation printer at the link, unless another printer is set up.
bool pointWorkstation(const Kind& kind, const QString& link) {
  const QString firma = QString::number(odczytaj_rej_integer(kKey, QStringLiteral("OstreliaPXD"), QStringLiteral("Firma"), 1));
  const QString portName = QStringLiteral("PortDrukarkiFiskalnej_") + firma;
  const QString current = odczytaj_rej_string(kKey, kPrinter, portName, QString()).trimmed();
  if (!current.isEmpty() && current != link) return false;
  zapisz_rej_string(kKey, kPrinter, portName, link);
  zapisz_rej_string(kKey, kPrinter, QStringLiteral("RodzajDrukarki_") + firma, QString::number(kind.printerKind));
  const QString speed = QStringLiteral("PortDrukarkiFiskalnejSzybkosc_") + firma;
  if (odczytaj_rej_string(kKey, kPrinter, speed, QString()).trimmed().isEmpty())
    zapisz_rej_string(kKey, kPrinter, speed, QStringLiteral("9600"));
  return true;
}

// One simulator per link: a second copy would take the link from the first.
bool lockLink(const QString& link) {
  const int fd = ::open(QFile::encodeName(link + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;  // held until the process ends
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ostrelia-sim"));
  QCommandLineParser p;
  p.setApplicationDescription(QStringLiteral("Runs one device simulator on a pseudo-terminal or a TCP port."));
  p.addHelpOption();
  QStringList names;
  for (const Kind& k : sim::tool::kinds()) names << k.name + QStringLiteral(" (") + k.description + ')';
  p.addOption({QStringLiteral("kind"), QStringLiteral("The device: ") + names.join(QStringLiteral(", ")), QStringLiteral("KIND")});
  p.addOption({QStringLiteral("pty"), QStringLiteral("Listen on a new pseudo-terminal.")});
  p.addOption({QStringLiteral("tcp"), QStringLiteral("Listen on this loopback TCP port."), QStringLiteral("PORT")});
  p.addOption({QStringLiteral("link"), QStringLiteral("Make PATH a link to the pseudo-terminal."), QStringLiteral("PATH")});
  p.addOption({QStringLiteral("out"), QStringLiteral("Append what the device prints to FILE (default: standard output)."),
               QStringLiteral("FILE")});
  p.addOption({QStringLiteral("workstation"),
               QStringLiteral("Point this user's workstation printer at the pseudo-terminal unless another printer is set up "
                              "(link and output then default to the data folder).")});
  p.addOption({QStringLiteral("stop-with-parent"), QStringLiteral("End when the process that started it ends.")});
  p.process(app);

  if (p.isSet(QStringLiteral("stop-with-parent"))) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) return 0;
  }
  const Kind* kind = sim::tool::findKind(p.value(QStringLiteral("kind")));
  if (!kind) return fail(QStringLiteral("--kind must be one of: ") + names.join(QStringLiteral(", ")), 2);
  const bool pty = p.isSet(QStringLiteral("pty"));
  if (pty == p.isSet(QStringLiteral("tcp"))) return fail(QStringLiteral("give either --pty or --tcp PORT"), 2);
  const bool workstation = p.isSet(QStringLiteral("workstation"));
  if (workstation && !pty) return fail(QStringLiteral("--workstation needs --pty"), 2);

  const QString data = platform::paths::userDataFolder() + '/';
  QString link = p.value(QStringLiteral("link"));
  QString out = p.value(QStringLiteral("out"));
  if (workstation) {
    platform::paths::ensureFolder(data);
    if (link.isEmpty()) link = data + QStringLiteral("drukarka-") + kind->name;
    if (out.isEmpty()) out = data + QStringLiteral("drukarka-") + kind->name + QStringLiteral(".txt");
  }
  if (!link.isEmpty() && !lockLink(link)) return fail(QStringLiteral("another simulator already serves ") + link, 3);
  if (workstation && !pointWorkstation(*kind, link))
    return fail(QStringLiteral("the workstation has a printer of its own; not started"), 3);

  QFile output;
  const bool toFile = !out.isEmpty() && out != QStringLiteral("-");
  if (toFile ? !(output.setFileName(out), output.open(QIODevice::Append | QIODevice::Text))
             : !output.open(stdout, QIODevice::WriteOnly | QIODevice::Text))
    return fail(QStringLiteral("cannot write ") + out);

  std::unique_ptr<RunningDevice> device = kind->start(pty ? sim::tool::Link::Pty : sim::tool::Link::Tcp);
  QTcpServer server;
  QString where;
  if (pty) {
    where = device->path();
    if (!link.isEmpty()) {
      QFile::remove(link);
      if (!QFile::link(device->path(), link)) return fail(QStringLiteral("cannot make the link ") + link);
      where = link + QStringLiteral(" (") + device->path() + ')';
    }
  } else {
    bool ok = false;
    const int port = p.value(QStringLiteral("tcp")).toInt(&ok);
    if (!ok || port < 1 || port > 65535 || !server.listen(QHostAddress::LocalHost, quint16(port)))
      return fail(QStringLiteral("cannot listen on port ") + p.value(QStringLiteral("tcp")));
    relay(server, device->port());
    where = QStringLiteral("127.0.0.1:") + QString::number(port);
  }

  auto flush = [&] {
    const QStringList lines = device->newPrintouts();
    if (lines.isEmpty()) return;
    output.write((lines.join('\n') + '\n').toUtf8());
    output.flush();
  };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, flush);
  poll.start(200);
  platform::stop::installStopHandler([] { QCoreApplication::quit(); });
  std::fprintf(stdout, "ostrelia-sim: %s on %s, printing to %s\n", qPrintable(kind->name), qPrintable(where),
               toFile ? qPrintable(QFileInfo(out).absoluteFilePath()) : "standard output");
  std::fflush(stdout);
  const int code = app.exec();
  flush();
  if (!link.isEmpty() && QFileInfo(link).isSymLink()) QFile::remove(link);
  return code;
}
