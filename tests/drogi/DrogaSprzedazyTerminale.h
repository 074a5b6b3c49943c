#pragma once
// The card-terminal simulators of every protocol behind one face for the sale roads: each
// approves one payment, and tells the payment request it heard as one text.

#include "tests/sim/PaytelTerminal.h"
#include "tests/sim/PepTerminal.h"
#include "tests/sim/PolcardTerminal.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

namespace drogi {

class TerminalDrogi {
 public:
  virtual ~TerminalDrogi() = default;
  // The workstation's terminal settings as the settings dialog stores them.
  virtual QString protokol() const = 0;
  virtual QString adres() const = 0;
  virtual int port() const = 0;
  virtual QString dane() const { return {}; }
  // The register's payment request as the terminal heard it; empty when none came.
  virtual QString prosba_o_platnosc() const = 0;
  // Whatever the terminal found wrong in the conversation.
  virtual QStringList bledy() const { return {}; }
};

// POLCARD on TCP: opening, the payment, an approval with a card entry, the end.
class PolcardDrogi : public TerminalDrogi {
 public:
  explicit PolcardDrogi(qint64 grosze) {
    t_.play(sim::PolcardTerminal::approving(grosze, sim::PolcardTerminal::entry("1A08", 2, "A1B2C3")));
  }
  QString protokol() const override { return QStringLiteral("POLCARD"); }
  QString adres() const override { return QStringLiteral("127.0.0.1"); }
  int port() const override { return t_.port(); }
  QString prosba_o_platnosc() const override {
    for (const QString& m : t_.heard())
      if (m.startsWith(QStringLiteral("|2811011|"))) return m;
    return {};
  }
  QStringList bledy() const override { return t_.failures(); }

 private:
  sim::PolcardTerminal t_;
};

// PAYTEL on TCP, never paired with this workstation: paired and paid in one go.
class PaytelDrogi : public TerminalDrogi {
 public:
  QString protokol() const override { return QStringLiteral("PAYTEL"); }
  QString adres() const override { return QStringLiteral("127.0.0.1"); }
  int port() const override { return t_.port(); }
  QString prosba_o_platnosc() const override {
    for (const QStringList& f : t_.heard())
      if (f.value(1) == QLatin1String("S1")) return f.join(QLatin1Char('|'));
    return {};
  }

 private:
  sim::PaytelTerminal t_;
};

// PeP on UDP: found by its id, the payment approved.
class PepDrogi : public TerminalDrogi {
 public:
  PepDrogi() {
    sim::PepTerminal::Script s;
    s.expect(QStringLiteral("UP00101"))
        .send(sim::PepTerminal::message(QStringLiteral("UP10151"), QStringLiteral("0")))
        .silence();
    t_.play(s);
  }
  QString protokol() const override { return QStringLiteral("PEP"); }
  QString adres() const override { return t_.address(); }
  int port() const override { return t_.port(); }
  QString dane() const override { return QStringLiteral("TERM0001"); }
  QString prosba_o_platnosc() const override {
    for (const QString& m : t_.heard())
      if (m.startsWith(QStringLiteral("UP00101"))) return m;
    return {};
  }
  QStringList bledy() const override { return t_.failures(); }

 private:
  sim::PepTerminal t_;
};

// One terminal kind for a payment of the given amount, and what its request must hold.
struct RodzajTerminala {
  const char* nazwa;
  std::function<std::unique_ptr<TerminalDrogi>(qint64 grosze)> uruchom;
  std::function<QString(qint64 grosze)> kwota_w_prosbie;
  friend void PrintTo(const RodzajTerminala& r, std::ostream* os) { *os << r.nazwa; }
};

}  // namespace drogi
