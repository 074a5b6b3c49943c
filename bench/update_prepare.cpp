// Preparing an update of a 100 MB archive of 2,000 files from a local FTP server, against
// the same archive fetched with curl and unpacked with bsdtar.
#include "BenchSupport.h"

#include "updater/FtpClient.h"
#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The archive holds 2,000 files of 50,000 bytes each, 100,000,000 bytes in all. These values also
// set the bytes-processed figure and the printed size: 100,000,000 / 1,000,000 = 100 MB.
constexpr int kFiles = 2000;
constexpr int kFileBytes = 50 * 1000;  // 2,000 x 50 kB: 100 MB

// Binds a loopback socket to port 0, which makes the kernel pick an unused port, then reads that
// port back with getsockname. It closes the socket so that the FTP server can bind the port.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// True once a TCP connect to the loopback port succeeds. The fixture polls this to learn when the
// FTP server is accepting connections.
bool listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Random contents: the archive is as large as its files, 100 MB.
void writeArchive(const QString& file) {
  // Writes a zip through libarchive. Each entry gets a header and then its 50,000 bytes.
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_filename(a, QFile::encodeName(file).constData());
  // The fixed seed makes every run write the same bytes.
  QRandomGenerator random(40);
  QByteArray data(kFileBytes, 'x');
  for (int i = 0; i < kFiles; ++i) {
    // Fills the buffer four bytes at a time. 50,000 is a multiple of 4, so the last copy ends
    // exactly at the buffer's end.
    for (int k = 0; k < kFileBytes; k += 4) {
      const quint32 r = random.generate();
      std::memcpy(data.data() + k, &r, 4);
    }
    archive_entry* e = archive_entry_new();
    // Puts 100 files in each folder, which gives folders k0 to k19. For example, i = 250 becomes
    // pos/k2/plik250.dat.
    archive_entry_set_pathname(e, QStringLiteral("pos/k%1/plik%2.dat").arg(i / 100).arg(i).toUtf8().constData());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, kFileBytes);
    archive_write_header(a, e);
    archive_write_data(a, data.constData(), size_t(data.size()));
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Builds everything in a temporary root: the program and lock directories, the archive with its
// two-line list, and a pyftpdlib server. The server serves that tree on a free loopback port with
// the updater's own credentials.
struct Fixture {
  QTemporaryDir root;
  QString ftpRoot;
  int port = 0;
  QProcess server;

  Fixture() {
    // Both environment variables point into the temporary root, so the run touches no real
    // installation.
    qputenv("OSTRELIA_PROGRAM_DIR", (root.path() + "/qnv").toLocal8Bit());
    qputenv("BRIMAL_LOCK_DIR", (root.path() + "/locks").toLocal8Bit());
    QDir().mkpath(root.path() + "/qnv");
    ftpRoot = root.path() + "/ftp";
    QDir().mkpath(ftpRoot + "/pxd");
    writeArchive(ftpRoot + "/pxd/pos.zip");
    QFile list(ftpRoot + "/pxd/nwersja.txt");
    list.open(QIODevice::WriteOnly);
    // Two CRLF-ended lines: the version 2.1.321 and the archive's name. The version is one above
    // the 2.1.320 that prepareOnce writes locally.
    list.write("2.1.321\r\npos.zip\r\n");
    list.close();
    port = freePort();
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start("/usr/bin/python3", {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", QString::number(port), "-d", ftpRoot,
                                      "-u", qnv::updateServerUser(), "-P", qnv::updateServerPassword()});
    // Polls up to 500 times at 20 ms each, which allows the server about 10 seconds to start
    // listening.
    for (int i = 0; i < 500 && !listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!listening(port)) throw std::runtime_error("the FTP server did not start");
  }
  // Killing the server and waiting up to 5 s keeps it from outliving the benchmark.
  ~Fixture() {
    server.kill();  // the process this fixture started
    server.waitForFinished(5000);
  }
  QString freshFolder(const QString& name) {
    // The trailing slash lets callers append file names directly.
    const QString folder = root.path() + "/" + name + "/";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Each run starts without the write-back of the one before.
    ::sync();
    return folder;
  }
};

Fixture& fixture() {
  // The fixture is built on the first call and destroyed at program exit, and its destructor stops
  // the server.
  static Fixture f;
  return f;
}

// One round of each, alternately, so a machine busy with other work weighs on both alike.
struct Totals {
  // Sums in seconds over all iterations. Only the preparation time is reported as the iteration
  // time.
  double prepare = 0;
  double tools = 0;
} totals;

// The local version is written before the clock starts, so only DoPrepareUpdate is timed. A return
// of 1 counts as success. Because of the "&& ok", a single failure keeps ok false for the rest of
// the run.
double prepareOnce(Fixture& f, TQNVsrv& service, bool& ok) {
  const QString folder = f.freshFolder("pos");
  WriteVersionFile(folder + "nwersja.inf", {"2.1.320"});
  const auto start = std::chrono::steady_clock::now();
  ok = service.DoPrepareUpdate(QStringLiteral("ftp://127.0.0.1:%1/pxd").arg(f.port), folder) == 1 && ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the download and the unpacking together, so they compare with the whole preparation.
double toolsOnce(Fixture& f, bool& ok) {
  const QString folder = f.freshFolder("curl");
  const QString url = QStringLiteral("ftp://127.0.0.1:%1/pxd/pos.zip").arg(f.port);
  const QString user = qnv::updateServerUser() + ':' + qnv::updateServerPassword();
  const auto start = std::chrono::steady_clock::now();
  // At the lowest priority, as the preparation runs.
  ok = QProcess::execute("nice", {"-n", "19", "curl", "-s", "-u", user, "-o", folder + "pos.zip", url}) == 0 && ok;
  ok = QProcess::execute("nice", {"-n", "19", "bsdtar", "-xf", folder + "pos.zip", "-C", folder}) == 0 && ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PrepareUpdate(benchmark::State& state) {
  auto& f = fixture();
  TQNVsrv service(std::make_shared<qnv::FileUpdateSteps>());
  bool ok = true;
  for (auto _ : state) {
    const double tools = toolsOnce(f, ok);
    const double prepare = prepareOnce(f, service, ok);
    totals.tools += tools;
    totals.prepare += prepare;
    // Manual time makes the benchmark report only the preparation, not the curl and bsdtar round.
    state.SetIterationTime(prepare);
  }
  // This check comes after the loop, so all ten rounds still run before the error is reported.
  if (!ok) state.SkipWithError("preparation, curl or bsdtar failed");
  // Gives the mean per round. For example, 20 s of tools time over 10 iterations is 2,000 ms.
  state.counters["curl_bsdtar_ms"] = totals.tools * 1000 / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileBytes);
}

}  // namespace

BENCHMARK(BM_PrepareUpdate)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The guard skips the ratio when no tools time was recorded, which avoids dividing by zero. For
  // example, 11 s of preparation over 10 s of tools prints 1.10, within the 1.2 target.
  if (totals.tools > 0)
    std::printf("preparation / (curl + bsdtar) of %d files, %d MB: %.2f (target at most 1.2)\n", kFiles,
                kFiles * kFileBytes / 1000000, totals.prepare / totals.tools);
  return 0;
}
