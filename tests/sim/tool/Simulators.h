#pragma once
// The device simulators as programs of their own: a table of kinds, each starting its
// simulator on a pseudo-terminal or a loopback TCP port and telling what the device has
// printed so far as lines a person reads.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace sim::tool {

class RunningDevice {
 public:
  virtual ~RunningDevice() = default;
  // The pseudo-terminal's path, or empty on TCP.
  virtual QString path() const = 0;
  // The loopback TCP port, or 0 on a pseudo-terminal.
  virtual int port() const = 0;
  // What was printed since the last call, as readable lines.
  virtual QStringList newPrintouts() = 0;
  // A card terminal's address and its own setting (the PeP terminal's id).
  virtual QString address() const { return QStringLiteral("127.0.0.1"); }
  virtual QString terminalData() const { return {}; }
};

enum class Link { Pty, Tcp };

struct Kind {
  QString name;         // as given to --kind
  QString description;
  // The printer kind of the workstation settings (RodzajDrukarki_) this device speaks.
  int printerKind = 0;
  std::function<std::unique_ptr<RunningDevice>(Link)> start;
  // A card terminal's protocol (TerminalKartPlatniczychProtokol); empty for a printer.
  // Terminals listen on loopback ports of their own.
  QString protocol;
};

// Every simulator the program offers; a new one is one more entry.
const std::vector<Kind>& kinds();
const Kind* findKind(const QString& name);

}  // namespace sim::tool
