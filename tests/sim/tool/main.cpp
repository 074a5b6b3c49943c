// ostrelia-sim: one device simulator as a program of its own, so a person can point the
// point of sale at it and read what it prints.
//   ostrelia-sim --kind THERMAL --pty [--link PATH] [--out FILE] [--workstation]
//   ostrelia-sim --kind THERMAL --tcp PORT [--out FILE]
//   ostrelia-sim --kind POLCARD|PAYTEL|PEP [--out FILE] [--workstation]
#include "common/helpers/funkcje.h"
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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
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

QString company() {
  return QString::number(odczytaj_rej_integer(kKey, QStringLiteral("OstreliaPXD"), QStringLiteral("Firma"), 1));
}

QString linkOf(const Kind& kind) { return platform::paths::userDataFolder() + QStringLiteral("/drukarka-") + kind.name; }

// Points this user's workstation printer at the link, unless another printer is set up
// (a link of another of these simulators is not another printer).
bool pointWorkstation(const Kind& kind, const QString& link) {
  const QString firma = company();
  const QString portName = QStringLiteral("PortDrukarkiFiskalnej_") + firma;
  const QString current = odczytaj_rej_string(kKey, kPrinter, portName, QString()).trimmed();
  bool ours = current.isEmpty() || current == link;
  for (const Kind& k : sim::tool::kinds()) ours = ours || (k.protocol.isEmpty() && current == linkOf(k));
  if (!ours) return false;
  zapisz_rej_string(kKey, kPrinter, portName, link);
  // A kind chosen in the settings stays; the simulator follows it (parseOptions).
  const QString kindName = QStringLiteral("RodzajDrukarki_") + firma;
  if (odczytaj_rej_string(kKey, kPrinter, kindName, QString()).trimmed().isEmpty())
    zapisz_rej_string(kKey, kPrinter, kindName, QString::number(kind.printerKind));
  const QString speed = QStringLiteral("PortDrukarkiFiskalnejSzybkosc_") + firma;
  if (odczytaj_rej_string(kKey, kPrinter, speed, QString()).trimmed().isEmpty())
    zapisz_rej_string(kKey, kPrinter, speed, QStringLiteral("9600"));
  return true;
}

const QString kTerminalValues[] = {QStringLiteral("TerminalKartPlatniczychProtokol"), QStringLiteral("TerminalKartPlatniczychIP"),
                                   QStringLiteral("TerminalKartPlatniczychPORT"), QStringLiteral("TerminalKartPlatniczychDane")};

// The workstation's card-terminal settings, in the order of kTerminalValues.
QStringList terminalSettings() {
  QStringList values;
  for (const QString& name : kTerminalValues) values << odczytaj_rej_string(kKey, QStringLiteral("Program"), name, QString());
  return values;
}

void writeTerminalSettings(const QStringList& values) {
  for (int i = 0; i < 4; ++i) zapisz_rej_string(kKey, QStringLiteral("Program"), kTerminalValues[i], values.value(i));
}

QStringList terminalOf(const Kind& kind, const RunningDevice& device) {
  return {kind.protocol, device.address(), QString::number(device.port()), device.terminalData()};
}

// One simulator per link: a second copy would take the link from the first. Empty when
// this copy holds the link's lock, else why not; the exit code in `code`.
QString lockLink(const QString& link, int& code) {
  const QString lock = link + QStringLiteral(".lock");
  const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  code = 1;
  if (fd < 0) return QStringLiteral("cannot make ") + lock + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};  // held until the process ends
  if (errno != EWOULDBLOCK) return QStringLiteral("cannot lock ") + lock + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
  code = 3;
  return QStringLiteral("another simulator already serves ") + link;
}

struct Options {
  const Kind* kind = nullptr;
  bool pty = false;
  QString tcpPort;
  QString link;
  QString out;
  bool workstation = false;
  bool stopWithParent = false;
};

QStringList kindNames() {
  QStringList names;
  for (const Kind& k : sim::tool::kinds()) names << k.name + QStringLiteral(" (") + k.description + ')';
  return names;
}

// The command line; a message and an exit code when it cannot be used.
std::optional<Options> parseOptions(QCoreApplication& app, int& code) {
  QCommandLineParser p;
  p.setApplicationDescription(QStringLiteral("Runs one device simulator on a pseudo-terminal or a TCP port."));
  p.addHelpOption();
  const QStringList names = kindNames();
  p.addOption({QStringLiteral("kind"), QStringLiteral("The device: ") + names.join(QStringLiteral(", ")), QStringLiteral("KIND")});
  p.addOption({QStringLiteral("pty"), QStringLiteral("Listen on a new pseudo-terminal.")});
  p.addOption({QStringLiteral("tcp"), QStringLiteral("Listen on this loopback TCP port."), QStringLiteral("PORT")});
  p.addOption({QStringLiteral("link"), QStringLiteral("Make PATH a link to the pseudo-terminal."), QStringLiteral("PATH")});
  p.addOption({QStringLiteral("out"), QStringLiteral("Append what the device prints to FILE (default: standard output)."),
               QStringLiteral("FILE")});
  p.addOption({QStringLiteral("workstation"),
               QStringLiteral("Point this user's workstation printer at the pseudo-terminal unless another printer is set up "
                              "(link and output then default to the data folder); a card terminal becomes the "
                              "workstation's terminal while it runs.")});
  p.addOption({QStringLiteral("stop-with-parent"), QStringLiteral("End when the process that started it ends.")});
  p.process(app);

  Options o;
  o.kind = sim::tool::findKind(p.value(QStringLiteral("kind")));
  o.pty = p.isSet(QStringLiteral("pty"));
  o.tcpPort = p.value(QStringLiteral("tcp"));
  o.link = p.value(QStringLiteral("link"));
  o.out = p.value(QStringLiteral("out"));
  o.workstation = p.isSet(QStringLiteral("workstation"));
  o.stopWithParent = p.isSet(QStringLiteral("stop-with-parent"));
  code = 2;
  if (!o.kind) return fail(QStringLiteral("--kind must be one of: ") + names.join(QStringLiteral(", "))), std::nullopt;
  if (!o.kind->protocol.isEmpty()) {
    if (o.pty || p.isSet(QStringLiteral("tcp")) || !o.link.isEmpty())
      return fail(QStringLiteral("a card terminal listens on loopback ports of its own: no --pty, --tcp or --link")),
             std::nullopt;
    if (o.workstation && o.out.isEmpty())
      o.out = platform::paths::userDataFolder() + QStringLiteral("/terminal-") + o.kind->name + QStringLiteral(".txt");
    code = 0;
    return o;
  }
  if (o.pty == p.isSet(QStringLiteral("tcp"))) return fail(QStringLiteral("give either --pty or --tcp PORT")), std::nullopt;
  if (o.workstation && !o.pty) return fail(QStringLiteral("--workstation needs --pty")), std::nullopt;
  if (o.workstation) {
    // The workstation's printer kind, once chosen in its settings, decides which printer serves it.
    const QString chosen = odczytaj_rej_string(kKey, kPrinter, QStringLiteral("RodzajDrukarki_") + company(), QString()).trimmed();
    if (!chosen.isEmpty() && chosen != QString::number(o.kind->printerKind)) {
      const Kind* serving = nullptr;
      for (const Kind& k : sim::tool::kinds())
        if (k.protocol.isEmpty() && QString::number(k.printerKind) == chosen) serving = &k;
      code = 3;
      if (!serving) return fail(QStringLiteral("no simulator speaks the workstation's printer kind ") + chosen), std::nullopt;
      std::fprintf(stderr, "ostrelia-sim: the workstation's printer is kind %s: %s serves it\n", qPrintable(chosen),
                   qPrintable(serving->name));
      o.kind = serving;
    }
    // The workstation's simulator keeps its link and its printout in the data folder.
    const QString data = platform::paths::userDataFolder() + '/';
    platform::paths::ensureFolder(data);
    if (o.link.isEmpty()) o.link = linkOf(*o.kind);
    if (o.out.isEmpty()) o.out = data + QStringLiteral("drukarka-") + o.kind->name + QStringLiteral(".txt");
  }
  code = 0;
  return o;
}

bool openOutput(QFile& output, const QString& out) {
  if (out.isEmpty() || out == QStringLiteral("-")) return output.open(stdout, QIODevice::WriteOnly | QIODevice::Text);
  output.setFileName(out);
  return output.open(QIODevice::Append | QIODevice::Text);
}

// Makes the device reachable (the link to its pty, or the relay from the chosen port);
// where it is, or empty when that failed.
QString attach(const Options& o, RunningDevice& device, QTcpServer& server) {
  if (!o.kind->protocol.isEmpty()) return device.address() + ':' + QString::number(device.port());
  if (o.pty) {
    if (o.link.isEmpty()) return device.path();
    QFile::remove(o.link);
    if (!QFile::link(device.path(), o.link)) return fail(QStringLiteral("cannot make the link ") + o.link), QString();
    return o.link + QStringLiteral(" (") + device.path() + ')';
  }
  bool ok = false;
  const int port = o.tcpPort.toInt(&ok);
  if (!ok || port < 1 || port > 65535 || !server.listen(QHostAddress::LocalHost, quint16(port)))
    return fail(QStringLiteral("cannot listen on port ") + o.tcpPort), QString();
  relay(server, device.port());
  return QStringLiteral("127.0.0.1:") + QString::number(port);
}

// Writes what the device prints as it comes, until a stop signal.
int serve(QCoreApplication& app, RunningDevice& device, QFile& output) {
  auto flush = [&] {
    const QStringList lines = device.newPrintouts();
    if (lines.isEmpty()) return;
    output.write((lines.join('\n') + '\n').toUtf8());
    output.flush();
  };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, flush);
  poll.start(200);
  platform::stop::installStopHandler([] { QCoreApplication::quit(); });
  const int code = app.exec();
  flush();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ostrelia-sim"));
  int code = 0;
  const std::optional<Options> o = parseOptions(app, code);
  if (!o) return code;
  if (o->stopWithParent) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) return 0;
  }
  if (!o->link.isEmpty()) {
    int lockCode = 0;
    if (const QString refused = lockLink(o->link, lockCode); !refused.isEmpty()) return fail(refused, lockCode);
  }
  const bool terminal = !o->kind->protocol.isEmpty();
  if (o->workstation && !terminal && !pointWorkstation(*o->kind, o->link))
    return fail(QStringLiteral("the workstation has a printer of its own; not started"), 3);
  if (!o->out.isEmpty() && o->out != QStringLiteral("-")) platform::paths::ensureFolder(QFileInfo(o->out).absolutePath());
  QFile output;
  if (!openOutput(output, o->out)) return fail(QStringLiteral("cannot write ") + o->out);

  std::unique_ptr<RunningDevice> device = o->kind->start(o->pty ? sim::tool::Link::Pty : sim::tool::Link::Tcp);
  QTcpServer server;
  const QString where = attach(*o, *device, server);
  if (where.isEmpty()) return 1;
  // The workstation pays on this terminal while it runs, and gets its own terminal back after.
  QStringList previousTerminal;
  if (o->workstation && terminal) {
    previousTerminal = terminalSettings();
    writeTerminalSettings(terminalOf(*o->kind, *device));
  }
  const QString printsTo = output.fileName().isEmpty() ? QStringLiteral("standard output") : QFileInfo(o->out).absoluteFilePath();
  std::fprintf(stdout, "ostrelia-sim: %s on %s, printing to %s\n", qPrintable(o->kind->name), qPrintable(where),
               qPrintable(printsTo));
  std::fflush(stdout);
  const int result = serve(app, *device, output);
  if (o->workstation && terminal && terminalSettings() == terminalOf(*o->kind, *device)) writeTerminalSettings(previousTerminal);
  if (!o->link.isEmpty() && QFileInfo(o->link).isSymLink()) QFile::remove(o->link);
  return result;
}
