#pragma once
// The fiscal-printer simulators of every kind behind one face for the sale roads: started
// on a pseudo-terminal or a loopback TCP port, and their receipts read back alike (lines as
// "name x quantity = value", the total, the payments as "form amount").

#include "tests/sim/ElzabEscPrinter.h"
#include "tests/sim/ElzabStxPrinter.h"
#include "tests/sim/NovitusPrinter.h"
#include "tests/sim/PosnetPrinter.h"
#include "tests/sim/ThermalPrinter.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <ostream>
#include <memory>

namespace drogi {

struct ParagonDrukarki {
  QStringList pozycje;
  qint64 suma = 0;
  QStringList platnosci;
};

class DrukarkaDrogi {
 public:
  virtual ~DrukarkaDrogi() = default;
  virtual QString sciezka() const = 0;
  virtual int port() const = 0;
  virtual QList<ParagonDrukarki> paragony() const = 0;
  // The next receipt's closing is carried out, but the printer's answer to it is lost.
  virtual void zgub_odpowiedz_na_zamkniecie() = 0;
  // The next receipt's closing never reaches the printer's works: no answer, nothing done.
  virtual void zgub_zamkniecie() = 0;
  // The next receipt's closing is carried out, but its answer arrives unreadable.
  virtual void zaklocz_odpowiedz_na_zamkniecie() = 0;
  virtual int anulowane() const = 0;
  // Whether a frame on the line is a receipt's closing.
  virtual bool zamkniecie(const QByteArray& ramka) const = 0;

  // The receipts once `ile` of them are printed, or at a bound: the printer carries out what
  // reached it on a thread of its own, maybe after the driver stopped waiting for its answer.
  QList<ParagonDrukarki> paragony_gdy(qsizetype ile) const {
    for (QDeadlineTimer limit(30000); paragony().size() < ile && !limit.hasExpired();) QThread::msleep(5);
    return paragony();
  }
};

namespace szczegoly {

// "2", "2.00", "2,000" alike.
inline QString ilosc(QString t) {
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  return QString::number(t.toDouble());
}

// The name without the rate the driver may append ("Kawa[23]").
inline QString nazwa(const QString& n) {
  static const QRegularExpression stawka(QStringLiteral("\\s*\\[[^\\]]*\\]$"));
  return QString(n).remove(stawka).trimmed();
}

inline QString pozycja(const QString& n, const QString& il, qint64 wartosc) {
  return QStringLiteral("%1 x %2 = %3").arg(nazwa(n), ilosc(il)).arg(wartosc);
}

template <class Drukarka>
class Symulator : public DrukarkaDrogi {
 public:
  using Odczyt = std::function<QList<ParagonDrukarki>(const Drukarka&)>;
  using Usterka = std::function<void(Drukarka&)>;
  using Ramka = std::function<bool(const QByteArray&)>;
  Symulator(bool tcp, Odczyt odczyt, Usterka zgub, Usterka nie_wykonaj, Usterka zaklocz, Ramka zamkniecie)
      : d_(tcp ? Drukarka::tcp() : Drukarka::pty()),
        odczyt_(std::move(odczyt)),
        zgub_(std::move(zgub)),
        nie_wykonaj_(std::move(nie_wykonaj)),
        zaklocz_(std::move(zaklocz)),
        zamkniecie_(std::move(zamkniecie)) {}
  QString sciezka() const override { return d_->path(); }
  int port() const override { return d_->port(); }
  QList<ParagonDrukarki> paragony() const override { return odczyt_(*d_); }
  void zgub_odpowiedz_na_zamkniecie() override { zgub_(*d_); }
  void zgub_zamkniecie() override { nie_wykonaj_(*d_); }
  void zaklocz_odpowiedz_na_zamkniecie() override { zaklocz_(*d_); }
  int anulowane() const override { return d_->cancelledReceipts(); }
  bool zamkniecie(const QByteArray& ramka) const override { return zamkniecie_(ramka); }

 private:
  std::unique_ptr<Drukarka> d_;
  Odczyt odczyt_;
  Usterka zgub_;
  Usterka nie_wykonaj_;
  Usterka zaklocz_;
  Ramka zamkniecie_;
};

inline QList<ParagonDrukarki> thermal(const sim::ThermalPrinter& p) {
  QList<ParagonDrukarki> w;
  for (const sim::ThermalReceipt& r : p.receipts()) {
    ParagonDrukarki x;
    for (const sim::ThermalLine& l : r.lines) x.pozycje << pozycja(l.name, l.quantity, l.value);
    x.suma = r.total;
    if (r.cash) x.platnosci << QStringLiteral("gotówka %1").arg(r.cash);
    if (r.card) x.platnosci << QStringLiteral("karta %1").arg(r.card);
    if (r.pass) x.platnosci << QStringLiteral("karnet %1").arg(r.pass);
    if (r.other) x.platnosci << QStringLiteral("inna %1").arg(r.other);
    w << x;
  }
  return w;
}

inline QList<ParagonDrukarki> posnet(const sim::PosnetPrinter& p) {
  QList<ParagonDrukarki> w;
  for (const sim::PosnetReceipt& r : p.receipts()) {
    ParagonDrukarki x;
    for (const sim::PosnetLine& l : r.lines) x.pozycje << pozycja(l.name, l.quantity, l.value);
    x.suma = r.total;
    for (const sim::PosnetPayment& pl : r.payments) {
      const QString forma = pl.type == 0   ? QStringLiteral("gotówka")
                            : pl.type == 2 ? QStringLiteral("karta")
                                           : QStringLiteral("inna");
      x.platnosci << QStringLiteral("%1 %2").arg(forma).arg(pl.amount);
    }
    w << x;
  }
  return w;
}

inline QList<ParagonDrukarki> elzab(const QList<sim::ElzabReceipt>& paragony) {
  QList<ParagonDrukarki> w;
  for (const sim::ElzabReceipt& r : paragony) {
    ParagonDrukarki x;
    for (const sim::ElzabLine& l : r.lines) x.pozycje << pozycja(l.name, l.quantity, l.value);
    x.suma = r.total;
    for (const sim::ElzabPayment& pl : r.payments)
      x.platnosci << QStringLiteral("%1 %2").arg(pl.name.trimmed().toLower()).arg(pl.amount);
    w << x;
  }
  return w;
}

inline QList<ParagonDrukarki> novitus(const sim::NovitusPrinter& p) {
  QList<ParagonDrukarki> w;
  for (const sim::NovitusReceipt& r : p.receipts()) {
    ParagonDrukarki x;
    for (const sim::NovitusLine& l : r.lines) x.pozycje << pozycja(l.name, l.quantity, l.value);
    x.suma = r.total;
    for (const sim::NovitusPayment& pl : r.payments) {
      const QString forma = pl.kind == 0   ? QStringLiteral("gotówka")
                            : pl.kind == 1 ? QStringLiteral("karta")
                                           : QStringLiteral("inna");
      x.platnosci << QStringLiteral("%1 %2").arg(forma).arg(pl.amount);
    }
    w << x;
  }
  return w;
}

}  // namespace szczegoly

// One printer kind: its name, the kind the workstation's settings give it, its start, and
// what the operator is told when a receipt's ending is carried out with its answer lost
// (empty: the driver learns from the printer that the receipt was printed).
struct RodzajDrukarki {
  const char* nazwa;
  int rodzaj;
  bool tcp;
  std::function<std::unique_ptr<DrukarkaDrogi>(bool)> uruchom;
  QString zgubione_zamkniecie;
  friend void PrintTo(const RodzajDrukarki& r, std::ostream* os) { *os << r.nazwa; }
};

// The receipt's closing: "$x" on THERMAL; on Novitus the second "$e", after the cancel its
// connection sends.
inline std::unique_ptr<DrukarkaDrogi> uruchom_thermal(bool tcp) {
  return std::make_unique<szczegoly::Symulator<sim::ThermalPrinter>>(
      tcp, &szczegoly::thermal,
      [](sim::ThermalPrinter& p) { p.failNth(QStringLiteral("$x"), 1, sim::ThermalPrinter::kReplyLost); },
      [](sim::ThermalPrinter& p) { p.failNth(QStringLiteral("$x"), 1, sim::ThermalPrinter::kNoReply); },
      [](sim::ThermalPrinter& p) { p.failNth(QStringLiteral("$x"), 1, sim::ThermalPrinter::kReplyGarbled); },
      [](const QByteArray& r) { return r.contains("$x"); });
}
inline std::unique_ptr<DrukarkaDrogi> uruchom_posnet(bool tcp) {
  return std::make_unique<szczegoly::Symulator<sim::PosnetPrinter>>(tcp, &szczegoly::posnet, [](sim::PosnetPrinter& p) {
    p.failNth(QStringLiteral("trend"), 1, sim::PosnetPrinter::kExecutedLost);
  }, [](sim::PosnetPrinter& p) { p.failNth(QStringLiteral("trend"), 1, sim::PosnetPrinter::kNoReply); },
  [](sim::PosnetPrinter& p) { p.failNth(QStringLiteral("trend"), 1, sim::PosnetPrinter::kBadChecksum); },
  [](const QByteArray& r) { return r.contains("trend\t"); });
}
inline std::unique_ptr<DrukarkaDrogi> uruchom_elzab_esc(bool tcp) {
  return std::make_unique<szczegoly::Symulator<sim::ElzabEscPrinter>>(
      tcp, [](const sim::ElzabEscPrinter& p) { return szczegoly::elzab(p.receipts()); },
      [](sim::ElzabEscPrinter& p) { p.failNth('$', 1, sim::ElzabEscPrinter::Fault::ExecutedSilent); },
      [](sim::ElzabEscPrinter& p) { p.failNth('$', 1, sim::ElzabEscPrinter::Fault::Silent); },
      [](sim::ElzabEscPrinter& p) { p.failNth('$', 1, sim::ElzabEscPrinter::Fault::Garbage); },
      [](const QByteArray& r) { return r == "\x1b$"; });
}
inline std::unique_ptr<DrukarkaDrogi> uruchom_elzab_stx(bool tcp) {
  return std::make_unique<szczegoly::Symulator<sim::ElzabStxPrinter>>(
      tcp, [](const sim::ElzabStxPrinter& p) { return szczegoly::elzab(p.receipts()); },
      [](sim::ElzabStxPrinter& p) {
        p.failNth(QStringLiteral("LCL"), 1, sim::ElzabStxPrinter::Fault::ExecutedSilent);
      },
      [](sim::ElzabStxPrinter& p) { p.failNth(QStringLiteral("LCL"), 1, sim::ElzabStxPrinter::Fault::Silent); },
      [](sim::ElzabStxPrinter& p) { p.failNth(QStringLiteral("LCL"), 1, sim::ElzabStxPrinter::Fault::BadChecksum); },
      [](const QByteArray& r) { return r.contains("LCL\x1dRA"); });
}
inline std::unique_ptr<DrukarkaDrogi> uruchom_novitus(bool tcp) {
  return std::make_unique<szczegoly::Symulator<sim::NovitusPrinter>>(
      tcp, &szczegoly::novitus,
      [](sim::NovitusPrinter& p) { p.failNth(QStringLiteral("$e"), 2, sim::NovitusPrinter::kDoneReplyLost); },
      [](sim::NovitusPrinter& p) { p.failNth(QStringLiteral("$e"), 2, sim::NovitusPrinter::kNoReply); },
      [](sim::NovitusPrinter& p) { p.failNth(QStringLiteral("$e"), 2, sim::NovitusPrinter::kDoneGarbage); },
      [](const QByteArray& r) { return r.contains("1;0;1;0$e"); });
}

}  // namespace drogi
