// Writes the seed inputs the simulators and encoders make: each printer driver's working
// session with its simulator (the simulator's reply to every request recorded in turn), the
// card terminals' conversations and a page file.
//   fuzz_seeds FOLDER   (FOLDER/<target>/session)
#include "devices/komunikacja.h"
#include "devices/otoczenie.h"
#include "fuzz/Drukarki.h"
#include "fuzz/FuzzSupport.h"
#include "platform/report/PageFile.h"
#include "tests/sim/ElzabEscPrinter.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/sim/ElzabStxPrinter.h"
#include "tests/sim/NovitusPrinter.h"
#include "tests/sim/PepTerminal.h"
#include "tests/sim/PolcardTerminal.h"
#include "tests/sim/PosnetPrinter.h"
#include "tests/sim/ThermalPrinter.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

using fuzzdrukarki::Rodzaj;

// A link that keeps what the printer answered to each request.
class Nagrywajaca : public devices::TTransmisja {
 public:
  // The connect result is kept from construction and combined with the TCP link's own state in
  // poloczony.
  explicit Nagrywajaca(int port) { polaczone_ = tcp_.Polacz(QStringLiteral("127.0.0.1"), port); }

  // Each send closes the reply gathered since the previous send, and nothing is kept before the
  // first send. Example: send A, read "x" and "y", send B, read "z"; odpowiedzi then holds "xy"
  // and biezaca_ holds "z", and wszystkie gives both, one reply per request as the fuzz responder
  // consumes them.
  bool _wyslij(const QByteArray& buf) override {
    if (wyslane_) odpowiedzi.append(biezaca_);
    biezaca_.clear();
    wyslane_ = true;
    return tcp_._wyslij(buf);
  }
  using devices::TTransmisja::_odczytaj;
  // Only a read that returned one byte is recorded. The using declaration keeps the base class's
  // other _odczytaj overloads visible next to this override.
  int _odczytaj(quint8& zn, quint32 ATimeout) override {
    const int r = tcp_._odczytaj(zn, ATimeout);
    if (r == 1) biezaca_.append(char(zn));
    return r;
  }
  bool poloczony() override { return polaczone_ && tcp_.poloczony(); }

  // Adds the reply still being gathered after the last request; a link that never sent gives an
  // empty list.
  QList<QByteArray> wszystkie() const {
    QList<QByteArray> out = odpowiedzi;
    if (wyslane_) out.append(biezaca_);
    return out;
  }

 private:
  devices::TTransmisjaTCP tcp_;
  bool polaczone_ = false;
  bool wyslane_ = false;
  QByteArray biezaca_;
  QList<QByteArray> odpowiedzi;
};

// Starts the kind's simulator on TCP and stores it in trzymaj as shared_ptr<void>, whose deleter
// still destroys the real type. The caller keeps it running through the session without naming its
// type. Returns 0 only for a value outside the enumerators.
int port(Rodzaj r, std::shared_ptr<void>& trzymaj) {
  auto keep = [&](auto p) {
    const int n = p->port();
    trzymaj = std::shared_ptr<typename decltype(p)::element_type>(std::move(p));
    return n;
  };
  switch (r) {
    case Rodzaj::Thermal: return keep(sim::ThermalPrinter::tcp());
    case Rodzaj::Posnet: return keep(sim::PosnetPrinter::tcp());
    case Rodzaj::ElzabEsc: return keep(sim::ElzabEscPrinter::tcp());
    case Rodzaj::ElzabStx: return keep(sim::ElzabStxPrinter::tcp());
    case Rodzaj::Novitus: return keep(sim::NovitusPrinter::tcp());
  }
  return 0;
}

// True only when the file opens and every byte is written; the target's folder is made first.
bool zapisz(const QString& folder, const QString& target, const QString& name, const QByteArray& bytes) {
  QDir().mkpath(folder + '/' + target);
  QFile f(folder + '/' + target + '/' + name);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A payment approved, one declined, and one asking the operator on the way.
bool polcard(const QString& folder) {
  using T = sim::PolcardTerminal;
  // Two entries of transaction data, used whole in the approved seed and split in the prompt seed.
  const QString dane = T::entry(QStringLiteral("1A08"), 2, "A1B2C3") + T::entry(QStringLiteral("9F02"), 1, "4625");
  const QByteArray otwarcie = T::frame(T::ready());
  // Each reply may hold several frames, all sent in answer to one register message. The prompt
  // seed's result carries the data's first 10 characters and the later moreData carries the rest,
  // so the two pieces rejoin into dane.
  return zapisz(folder, "polcard", "approved",
                fuzzsupport::joinReplies({otwarcie, T::frame(T::result("000", "0000", dane)) + T::frame(T::end())})) &&
         zapisz(folder, "polcard", "declined",
                fuzzsupport::joinReplies({otwarcie, T::frame(T::result("000", "1000", QString())) + T::frame(T::end())})) &&
         zapisz(folder, "polcard", "prompt",
                fuzzsupport::joinReplies({otwarcie, T::frame(T::waitTime("30")) +
                                                        T::frame(T::prompt(QStringLiteral("Podaj PIN"), 3, 30)) +
                                                        T::frame(T::clearPrompt()) +
                                                        T::frame(T::result("001", "0000", dane.left(10))),
                                          T::frame(T::moreData("000", "0000", dane.mid(10))) + T::frame(T::end())}));
}

// The terminal's first messages: its version, a stage, a result with its data.
bool paytel(const QString& folder) {
  const QByteArray fs(1, '\x1c');
  // Every field is followed by the separator byte fs, and the framed message is preceded by
  // sim::ackByte().
  auto msg = [&](std::initializer_list<const char*> pola) {
    QByteArray t;
    for (const char* p : pola) t += QByteArray(p) + fs;
    return sim::ackByte() + sim::terminalFrame(t);
  };
  return zapisz(folder, "paytel", "session",
                fuzzsupport::joinReplies({msg({"2710", "T2", "170", "terminal", "1.0"}), msg({"2710", "T4", "170"}),
                                          msg({"2710", "T5", "170"}), msg({"2711", "I1", "01", "Włóż kartę"}),
                                          msg({"2711", "B2", "0", "4625", "000000", "************1234"}),
                                          msg({"2711", "S2", "0", "000", "4625"})}));
}

// Stages, a question, a result with its data and a late data message.
bool pep(const QString& folder) {
  using T = sim::PepTerminal;
  const QString dane = T::tlv(QStringLiteral("DF02"), QStringLiteral("2100004625")) +
                       T::tlv(QStringLiteral("5A"), QStringLiteral("A1B2C3D4")) + T::tlv(QStringLiteral("DF31"), QStringLiteral("30303030"));
  return zapisz(folder, "pep", "approved",
                fuzzsupport::joinReplies({T::message("UP10152", "1").toLatin1(), T::message("UP10152", "2").toLatin1(),
                                          T::message("UP10151", "0", dane).toLatin1(),
                                          T::message("UP10154", "", T::tlv("DF03", "01")).toLatin1()})) &&
         zapisz(folder, "pep", "question",
                fuzzsupport::joinReplies({T::message("UP10170", "", T::tlv("DF50", "50494E")).toLatin1(),
                                          T::message("UP10171").toLatin1(), T::message("UP10151", "5").toLatin1()}));
}

// A page with every kind of drawing and an image.
bool strona(const QString& folder) {
  using namespace platform::report;
  Document d;
  d.title = QStringLiteral("Raport dobowy");
  const int font = d.fontIndex(FontSpec::points(10, true));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  const int img = d.addImage(image);
  Page p;
  // The page size is given in millimetres through mmToUnits, while the drawing rectangles below
  // are given as plain numbers.
  p.size = QSizeF(mmToUnits(210), mmToUnits(297));
  PageOp text;
  text.rect = QRectF(100, 100, 800, 90);
  text.text = QStringLiteral("Razem: 137,00 zł");
  text.font = font;
  text.align = Qt::AlignLeft | Qt::AlignVCenter;
  PageOp line;
  line.kind = PageOp::Kind::Line;
  line.rect = QRectF(100, 200, 800, 0);
  line.penWidth = 2;
  PageOp fill;
  fill.kind = PageOp::Kind::Fill;
  fill.rect = QRectF(100, 300, 200, 100);
  fill.color = 0xffeeeeee;
  PageOp frame = fill;
  frame.kind = PageOp::Kind::Frame;
  PageOp picture;
  picture.kind = PageOp::Kind::Image;
  picture.rect = QRectF(400, 300, 100, 100);
  picture.image = img;
  p.ops = {text, line, fill, frame, picture};
  // Two copies of the same page, the second turned landscape, so the seed covers both
  // orientations.
  d.pages = {p, p};
  d.pages[1].orientation = QPageLayout::Landscape;
  return zapisz(folder, "pagefile", "report.qrp", encodePages(d));
}

}  // namespace

// Exits 2 on wrong arguments, 1 when any seed failed to be written, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  fuzzsupport::setUpProcess(&argc, &argv, true);
  // Driver messages go to stderr, indented under the kind's name.
  devices::ustaw_pokaz_komunikat([](const QString& t) { std::fprintf(stderr, "  %s\n", qPrintable(t)); });
  const std::pair<Rodzaj, const char*> kinds[] = {{Rodzaj::Thermal, "thermal"},
                                                  {Rodzaj::Posnet, "posnet"},
                                                  {Rodzaj::ElzabEsc, "elzab_esc"},
                                                  {Rodzaj::ElzabStx, "elzab_stx"},
                                                  {Rodzaj::Novitus, "novitus"}};
  int failed = 0;
  for (const auto& [rodzaj, name] : kinds) {
    std::fprintf(stderr, "%s\n", name);
    // Declared inside the loop, so the simulator runs through the session and stops when the
    // iteration ends, after the driver is reset.
    std::shared_ptr<void> printer;
    const int p = port(rodzaj, printer);
    auto d = fuzzdrukarki::sterownik(rodzaj);
    auto link = std::make_unique<Nagrywajaca>(p);
    // A raw pointer kept before ownership passes to the driver, so the recording can be read
    // afterwards.
    Nagrywajaca* nagranie = link.get();
    fuzzdrukarki::ustaw_lacze(*link, rodzaj);
    d->tran = std::move(link);
    fuzzdrukarki::rozmowa(*d, rodzaj);
    // Read before d.reset(), which destroys the link the pointer refers to.
    const QList<QByteArray> odpowiedzi = nagranie->wszystkie();
    d.reset();
    QDir().mkpath(folder + '/' + name);
    QFile f(folder + '/' + name + QStringLiteral("/session"));
    // A failed open or write counts as one failure, and the loop goes on with the next kind.
    if (!f.open(QIODevice::WriteOnly) || f.write(fuzzsupport::joinReplies(odpowiedzi)) < 0) ++failed;
    std::fprintf(stderr, "  %lld replies\n", static_cast<long long>(odpowiedzi.size()));
  }
  // The || stops at the first seed function that fails; any failure here adds one.
  if (!polcard(folder) || !paytel(folder) || !pep(folder) || !strona(folder)) ++failed;
  return failed ? 1 : 0;
}
