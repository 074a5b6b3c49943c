// The update service's socket ("QNVsrv"): each input is the whole byte stream one client
// sends (a 32-bit length, then UTF-16 text), served by the service's own pipe server and
// command handler over a client key that exists, with the update steps left out.
#include "fuzz/FuzzSupport.h"
#include "platform/settings/Registry.h"
#include "updater/QNVS1.h"
#include "updater/qnvcommon/Pipes.h"

#include <QCoreApplication>
#include <QDir>
#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class NoSteps final : public qnv::UpdateSteps {
 public:
  int DoPrepareUpdate(TQNVsrv&, const QString&, const QString&) override { return 0; }
  void DoUpdate(TQNVsrv&, const QString&, const QString&) override {}
  void SelfUpdate(TQNVsrv&) override {}
};

TQNVsrv* service = nullptr;
std::unique_ptr<TPBPipeServer> server;

void setUpClient() {
  using platform::settings::Registry;
  Registry reg(Registry::Root::LocalMachine);
  const QString key = QString::fromLatin1(kQNVKey) + QStringLiteral("\\POS");
  const QString folder = fuzzsupport::root() + QStringLiteral("/pos");
  QDir().mkpath(folder + QStringLiteral("/Update"));
  WriteVersionFile(folder + QStringLiteral("/Update/nwersja.inf"), {QStringLiteral("2.1.321")});
  reg.writeValue(key, QString::fromLatin1(kDefaultValue), QStringLiteral("OstreliaPXD"));
  reg.writeValue(key, QStringLiteral("Katalog"), folder);
  reg.writeValue(key, QStringLiteral("Program"), QStringLiteral("OstreliaPXD"));
  reg.writeValue(key, QStringLiteral("AutoUpdate"), QStringLiteral("1"));
}

// Sends the stream as it stands; a stream shorter than its length closes its sending side,
// as a client that gave up does, so the server is not left waiting for the rest.
void send(const QByteArray& stream) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(server->Path());
  std::memcpy(addr.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof addr.sun_path - 1));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  qsizetype sent = 0;
  while (sent < stream.size()) {
    const ssize_t n = ::send(fd, stream.constData() + sent, size_t(stream.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += n;
  }
  const bool whole = stream.size() >= 4 && qFromLittleEndian<quint32>(stream.constData()) <= quint32(stream.size() - 4);
  if (!whole) ::shutdown(fd, SHUT_WR);
  char reply[16];
  while (::recv(fd, reply, sizeof reply, 0) > 0) {
  }
  ::close(fd);
}

int threads() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// The server's connection thread ends just after its reply: waited for, so its last
// frees fall within the input that caused them and no leak is seen that is none.
void waitForConnectionThreads(int baseline) {
  for (int i = 0; i < 20000 && threads() > baseline; ++i) ::usleep(100);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::setUpProcess(argc, argv);
  setUpClient();
  service = new TQNVsrv(std::make_shared<NoSteps>());
  server = std::make_unique<TPBPipeServer>(
      QNVPipeName(), [](const QString& data) { service->PipeServerReceivedData(data); },
      [](const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int baseline = threads();
  send(fuzzsupport::bytes(data, size));
  waitForConnectionThreads(baseline);
  // The handler's queued calls (the scheduler brought forward) are not run here.
  QCoreApplication::removePostedEvents(nullptr);
  return 0;
}
