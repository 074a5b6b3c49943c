// Printing for real through a private print server: queues, trays, jobs with their
// options, and raw bytes that must arrive unchanged.

#include "platform/report/CupsBackend.h"
#include "platform/report/Output.h"
#include "platform/report/Report.h"
#include "tests/support/PrivateCups.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace platform::report;

namespace {

// A printer's socket port: keeps every byte each connection sends.
class SocketPrinter {
 public:
  // Listens on a loopback TCP port and starts the thread that reads it, so a raw queue can point
  // at `port()`.
  SocketPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port is left zero, so the kernel picks a free one, read back with getsockname.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, after `fd_` and `port_` are set.
    thread_ = std::thread([this] { serve(); });
  }
  // `serve` polls with a 50 ms timeout, so it sees `stop_` soon; the join comes before close so
  // the thread never polls a closed descriptor.
  ~SocketPrinter() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // Counts connections that have ended, not ones still sending.
  int connections() const { return connections_; }
  QByteArray received() const {
    // `serve` appends on its own thread, so the copy is taken under the lock.
    std::lock_guard lock(guard_);
    return bytes_;
  }

 private:
  // Connections are served one after another, and each is read until the peer closes or recv
  // fails. Every connection's bytes go onto one buffer, so successive jobs arrive concatenated.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout or error returns to the loop, which checks `stop_` again.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buffer[4096];
      while (true) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        std::lock_guard lock(guard_);
        bytes_.append(buffer, static_cast<int>(n));
      }
      ::close(c);
      ++connections_;
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  // Guards `bytes_` only; mutable so the const `received` can lock it.
  mutable std::mutex guard_;
  QByteArray bytes_;
};

// The job's attributes as the server keeps them.
struct JobAttributes {
  // IPP job-state enum; stays 0 when the server gives no answer or no such attribute.
  int state = 0;
  int copies = 0;
  QString sides;
  QString mediaSource;
  QString handling;
};

// Asks the server for one job's attributes over the default connection, as the current user;
// cupsDoRequest frees the request. Attributes that are absent keep their defaults in the result.
JobAttributes jobAttributes(int id) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const QByteArray uri = QStringLiteral("ipp://localhost/jobs/%1").arg(id).toLatin1();
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  JobAttributes j;
  if (!response) return j;
  if (auto* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) j.state = ippGetInteger(a, 0);
  if (auto* a = ippFindAttribute(response, "copies", IPP_TAG_INTEGER)) j.copies = ippGetInteger(a, 0);
  if (auto* a = ippFindAttribute(response, "sides", IPP_TAG_KEYWORD)) j.sides = ippGetString(a, 0, nullptr);
  // IPP_TAG_ZERO matches any value tag, so the tray is read whatever tag the server gives it.
  if (auto* a = ippFindAttribute(response, "media-source", IPP_TAG_ZERO)) j.mediaSource = ippGetString(a, 0, nullptr);
  if (auto* a = ippFindAttribute(response, "multiple-document-handling", IPP_TAG_KEYWORD))
    j.handling = ippGetString(a, 0, nullptr);
  ippDelete(response);
  return j;
}

// Polls up to 600 times 50 ms, about 30 s, until the state reaches canceled or later (canceled,
// aborted, completed). Otherwise it returns the last state seen.
JobAttributes waitForJob(int id) {
  JobAttributes j;
  for (int i = 0; i < 600; ++i) {
    j = jobAttributes(id);
    if (j.state >= IPP_JSTATE_CANCELED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return j;
}

// Waits up to 30 s and returns standard output only; a tool that fails to start gives empty text.
QString runTool(const QString& tool, const QStringList& arguments) {
  QProcess p;
  p.start(tool, arguments);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// One row per 280-high detail band. The later tests count two pages, one per row, and look for
// each row's numbered text.
Document twoPages() {
  auto report = std::make_shared<Report>();
  report->title = QStringLiteral("Próba druku");
  for (int i = 0; i < 2; ++i) report->rows.rows.push_back({QStringLiteral("Strona z treścią %1").arg(i + 1)});
  report->rows.columns = {"T"};
  report->addBand(BandKind::Detail, 280).elements.push_back(Element::data({0, 0, 150, 8}, "T"));
  return generate(report);
}

class CupsPrinting : public ::testing::Test {
 protected:
  // Adds a file-backed queue "biuro" with a PPD fixture and a raw queue "kuchnia" pointing at the
  // socket printer, then makes "biuro" the default. Each admin call returns empty text on success
  // and its error text otherwise.
  void SetUp() override {
    ASSERT_TRUE(cups_.running()) << qPrintable(cups_.log());
    const QString ppd = testenv::fixture("cups/test-pdf.ppd");
    ASSERT_EQ(cups_.addFileQueue("biuro", "Drukarka Biuro", ppd).toStdString(), "");
    ASSERT_EQ(cups_.addRawQueue("kuchnia", socket_.port()).toStdString(), "");
    ASSERT_EQ(cups_.lpadmin({"-d", "biuro"}).toStdString(), "");
    setPrintBackend(nullptr);
  }
  testenv::PrivateCups cups_;
  // Declared after `cups_`, so it is destroyed before the server.
  SocketPrinter socket_;
};

}  // namespace

// Expects exactly the two queues, "biuro" with its description and default flag, and two trays
// with distinct, non-empty keywords; an unknown queue gives no trays.
TEST_F(CupsPrinting, ListsQueuesWithTheirDescriptionsTheDefaultAndTrays) {
  CupsBackend cups;
  const auto printers = cups.printers();
  ASSERT_EQ(printers.size(), 2u);
  bool seen = false;
  for (const PrinterInfo& p : printers)
    if (p.name == "biuro") {
      seen = true;
      EXPECT_EQ(p.description, "Drukarka Biuro");
      EXPECT_TRUE(p.isDefault);
    }
  EXPECT_TRUE(seen);
  EXPECT_EQ(cups.defaultPrinter(), "biuro");
  const auto trays = cups.trays("biuro");
  ASSERT_EQ(trays.size(), 2u);
  EXPECT_FALSE(trays[0].keyword.isEmpty());
  EXPECT_NE(trays[0].keyword, trays[1].keyword);
  // A queue with a driver names no default tray: empty leaves the choice to the printer.
  const QString defaultTray = cups.defaultTray("biuro");
  EXPECT_TRUE(defaultTray.isEmpty() || defaultTray == trays[0].keyword || defaultTray == trays[1].keyword);
  EXPECT_TRUE(cups.trays("nie-ma-takiej").empty());
}

// A class of queues is a printer a stored name may name, as a queue is.
TEST_F(CupsPrinting, AClassOfQueuesIsListedAndPrintedTo) {
  // A class "kuchnie" holding "kuchnia". It must be accepting and enabled before it takes jobs,
  // and it is then listed next to the queues.
  ASSERT_EQ(cups_.lpadmin({"-p", "kuchnia", "-c", "kuchnie"}).toStdString(), "");
  ASSERT_EQ(cups_.command("cupsaccept", {"kuchnie"}).toStdString(), "");
  ASSERT_EQ(cups_.command("cupsenable", {"kuchnie"}).toStdString(), "");
  CupsBackend cups;
  QStringList names;
  for (const PrinterInfo& p : cups.printers()) names << p.name;
  names.sort();
  EXPECT_EQ(names, (QStringList{"biuro", "kuchnia", "kuchnie"}));
  const Outcome r = sendRawToPrinter("kuchnie", "\x1b\x70", "dzwonek");
  EXPECT_TRUE(r.ok) << qPrintable(r.error);
}

TEST_F(CupsPrinting, AJobArrivesWithItsCopiesDuplexTrayAndPages) {
  CupsBackend cups;
  // The second tray, so the media-source checked below comes from the job's choice.
  const QString tray = cups.trays("biuro").at(1).keyword;
  PrintJob job;
  // The description in other letter case still finds "biuro".
  job.printer = QStringLiteral("Drukarka BIURO");  // by its description
  job.copies = 2;
  job.duplex = Duplex::LongEdge;
  job.tray = tray;
  job.collate = false;
  const Outcome out = printDocument(twoPages(), job);
  ASSERT_TRUE(out.ok) << qPrintable(out.error);
  const JobAttributes j = waitForJob(out.jobId);
  EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED) << qPrintable(cups_.log());
  EXPECT_EQ(j.copies, 2);
  EXPECT_EQ(j.sides, "two-sided-long-edge");
  EXPECT_EQ(j.mediaSource, tray);
  // collate false reaches the server as uncollated copies of separate documents.
  EXPECT_EQ(j.handling, "separate-documents-uncollated-copies");

  // The file queue writes the printed PDF to this file, which pdfinfo and pdftotext then read.
  const QString file = cups_.outputFile("biuro");
  const QString info = runTool("pdfinfo", {file});
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+4"))) << qPrintable(info);  // two pages, two copies
  const QString text = runTool("pdftotext", {file, "-"});
  EXPECT_TRUE(text.contains("Strona z treścią 2")) << qPrintable(text);
}

TEST_F(CupsPrinting, APageRangePrintsOnlyThosePages) {
  PrintJob job;
  job.printer = "biuro";
  // Pages 2 to 2 only: the text must hold the second row and not the first.
  job.firstPage = 2;
  job.lastPage = 2;
  const Outcome out = printDocument(twoPages(), job);
  ASSERT_TRUE(out.ok) << qPrintable(out.error);
  ASSERT_EQ(waitForJob(out.jobId).state, IPP_JSTATE_COMPLETED) << qPrintable(cups_.log());
  const QString text = runTool("pdftotext", {cups_.outputFile("biuro"), "-"});
  EXPECT_TRUE(text.contains("Strona z treścią 2")) << qPrintable(text);
  EXPECT_FALSE(text.contains("Strona z treścią 1")) << qPrintable(text);
}

TEST_F(CupsPrinting, RawBytesArriveUnchanged) {
  QByteArray bytes;
  // Every byte value 0..255, then more bytes including NUL and 0xff, which a raw queue must pass
  // through unchanged.
  for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
  bytes += QByteArray("\x1b\x70\x00\xff\xff", 5);
  const Outcome out = sendRawToPrinter("kuchnia", bytes, "dzwonek");
  ASSERT_TRUE(out.ok) << qPrintable(out.error);
  EXPECT_EQ(waitForJob(out.jobId).state, IPP_JSTATE_COMPLETED) << qPrintable(cups_.log());
  // A completed job on the server does not mean the socket has every byte yet, so it waits up to
  // 200 times 20 ms; hex makes any difference readable.
  for (int i = 0; i < 200 && socket_.received().size() < bytes.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(socket_.received().toHex(), bytes.toHex());
}

// Goes to CupsBackend directly: sendRaw's error starts with a fixed Polish text quoting the queue
// name, and submit's error names the queue too.
TEST_F(CupsPrinting, AnUnknownQueueFailsInPolish) {
  CupsBackend cups;
  const JobResult r = cups.sendRaw("nie-ma-takiej", "x", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.startsWith("Nie można wydrukować na drukarce \"nie-ma-takiej\"")) << qPrintable(r.error);
  PrintJob job;
  job.printer = "nie-ma-takiej";
  const JobResult s = cups.submit(twoPages(), job);
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(s.error.contains("nie-ma-takiej")) << qPrintable(s.error);
}

// A queue is judged by the program's own jobs: another account's held job, or one of this
// account's from another program, is printed past by the server and refuses nothing; a job of
// the program's own held in the queue makes it refuse the next.
TEST_F(CupsPrinting, OnlyTheProgramsOwnHeldJobMakesAQueueRefuse) {
  const QString plik = cups_.path("out/obcy.txt");
  {
    QFile f(plik);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("obcy wydruk\n");
  }
  // Held by hand: "lp" on this server, as the given account or as this one.
  const auto wstrzymany = [&](const QString& kolejka, const QStringList& konto) {
    // Output and errors are merged so a failing `lp` returns everything it printed; success
    // returns empty text.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("lp", QStringList{"-h", cups_.server()} + konto + QStringList{"-H", "indefinite", "-d", kolejka, "-t", "Obcy", plik});
    p.waitForFinished(30000);
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAll());
  };
  struct Case {
    const char* name;
    std::function<QString(const QString& kolejka)> prepare;
    // What `queueState(...).ready()` should report after `prepare`.
    bool ready;
  };
  const std::vector<Case> cases{
      {"another account's held job", [&](const QString& k) { return wstrzymany(k, {"-U", "recepcja"}); }, true},
      {"this account's held job of another program", [&](const QString& k) { return wstrzymany(k, {}); }, true},
      {"the program's own held job",
       [&](const QString& k) {
         // The queue holds what it is sent: the program's first job is held there.
         QString error = cups_.lpadmin({"-p", k, "-o", "job-hold-until-default=indefinite"});
         PrintJob raport;
         raport.printer = k;
         raport.title = "Sprzedaż dnia";
         // "kuchnia" is raw, so it gets raw bytes; "biuro" gets a document.
         const Outcome first = k == "kuchnia" ? sendRawToPrinter(k, "x", "Zamówienie na kuchnię (bon B1/7)")
                                              : printDocument(twoPages(), raport);
         if (!first.ok) error += first.error;
         // Waits up to 200 times 20 ms for the first job to be held, then restores no-hold so the
         // job sent next is not held by default.
         for (int i = 0; i < 200 && jobAttributes(first.jobId).state != IPP_JSTATE_HELD; ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         // Errors are concatenated, so only an empty result means every step succeeded.
         return error + cups_.lpadmin({"-p", k, "-o", "job-hold-until-default=no-hold"});
       },
       false},
  };
  // Each case runs on both queues. The queue state is read before sending. When a program job is
  // held, the wrappers refuse with a Polish message naming the queue; otherwise the new job must
  // complete.
  for (const Case& c : cases) {
    for (const QString kolejka : {"biuro", "kuchnia"}) {
      SCOPED_TRACE(std::string(c.name) + " on " + kolejka.toStdString());
      ASSERT_EQ(c.prepare(kolejka).toStdString(), "") << qPrintable(cups_.log());
      EXPECT_EQ(CupsBackend().queueState(kolejka).ready(), c.ready);
      PrintJob job;
      job.printer = kolejka;
      job.title = "Raport kasy";
      const Outcome out = kolejka == "biuro" ? printDocument(twoPages(), job)
                                             : sendRawToPrinter(kolejka, "bon", "Zamówienie na kuchnię (bon B1/8)");
      if (!c.ready) {
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error.toStdString(),
                  QStringLiteral("Drukarka „%1” ma wstrzymane wydruki w kolejce (mogą czekać na uwierzytelnienie lub zwolnienie).")
                      .arg(kolejka)
                      .toStdString());
      } else {
        ASSERT_TRUE(out.ok) << qPrintable(out.error);
        EXPECT_EQ(waitForJob(out.jobId).state, IPP_JSTATE_COMPLETED) << qPrintable(cups_.log());
      }
      // Nothing held is left for the next case.
      EXPECT_EQ(runTool("cancel", {"-h", cups_.server(), "-a", "-x", kolejka}), "");
    }
  }
}
