#pragma once
// What every printer driver's tests share: the workstation's printer settings, the
// driver on an in-memory link, and the driver against a simulated printer over TCP or a
// pseudo-terminal.
#include "common/helpers/funkcje.h"
#include "devices/drukarki_fiskalne.h"
#include "devices/lacze_thermal.h"
#include "devices/otoczenie.h"
#include "platform/settings/Registry.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/FakeTransmisja.h"
#include "tests/sim/TestClock.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>

namespace na_drukarce {

inline const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
inline const QString kSekcja = QStringLiteral("DrukarkaFiskalna");
constexpr int kFirma = 1;

// A printer setting of company kFirma ("PortDrukarkiFiskalnej_" and the like).
inline void ustaw(const QString& nazwa, const QString& wartosc) {
  zapisz_rej_string(kKlucz, kSekcja, nazwa + QString::number(kFirma), wartosc);
}

inline QByteArray bytes(std::initializer_list<int> b) {
  QByteArray out;
  for (int x : b) out.append(static_cast<char>(x));
  return out;
}

// The driver d talking to link, a scripted in-memory line; the test sets the line's
// framing the way the driver's own connect would.
template <class Sterownik>
class NaLaczu : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = std::make_unique<sim::FakeTransmisja>();
    link = t.get();
    d.tran = std::move(t);
  }

  // The call sends the one frame with the reply limit raised to limit while it waits, and
  // sets the usual limit back: once answered with the printer's success (true), once not
  // answered at all (false).
  template <class Wywolanie>
  void wysyla_z_limitem(Wywolanie call, const QByteArray& ramka, quint32 limit, const QByteArray& sukces,
                        quint32 zwykly = 10000) {
    for (const bool fails : {false, true}) {
      quint32 limitAtSend = 0;
      link->sent.clear();
      link->responder = [&](const QByteArray&) -> std::optional<QByteArray> {
        limitAtSend = d.tran->TimeOut();
        if (fails) return std::nullopt;
        return sukces;
      };
      EXPECT_EQ(call(d), !fails);
      ASSERT_EQ(link->sent.size(), 1);
      EXPECT_EQ(link->sent[0], ramka);
      EXPECT_EQ(limitAtSend, limit);
      EXPECT_EQ(d.tran->TimeOut(), zwykly);
    }
  }

  sim::FrozenClock clock_;
  sim::DeviceHooksReset hooks_;
  sim::CapturedMessages messages;
  Sterownik d;
  sim::FakeTransmisja* link = nullptr;
};

// The driver d of a THERMAL-family printer on the in-memory link, framed as the family's
// link is: ESC "P" ... ESC "\" with the XOR checksum, 2 s per character.
template <class Sterownik>
class NaLaczuThermal : public NaLaczu<Sterownik> {
 protected:
  void SetUp() override {
    NaLaczu<Sterownik>::SetUp();
    devices::protokol_thermal::ustaw_lacze(*this->link);
  }
};

// One reply to a THERMAL-family command and what the driver makes of it.
struct OdpowiedzThermal {
  const char* name;
  std::optional<QByteArray> reply;  // none: no reply at all
  bool linkBroken;                  // the command cannot even be sent
  bool result;
  QString message;  // the one message shown; empty: none
};
inline void PrintTo(const OdpowiedzThermal& c, std::ostream* os) { *os << c.name; }

enum class Link { Tcp, Pty };
inline void PrintTo(Link l, std::ostream* os) { *os << (l == Link::Tcp ? "Tcp" : "Pty"); }

// A simulated printer of kind Drukarka set as the workstation's printer: over TCP (with the
// document locks of workstation KASA-1) or over a pseudo-terminal at the given speed.
template <class Drukarka>
class NaDrukarce : public ::testing::Test {
 protected:
  // rodzaj: the printer kind setting written before each test (empty: none).
  NaDrukarce(QString rodzaj, QString szybkosc, QString operator_)
      : rodzaj_(std::move(rodzaj)), szybkosc_(std::move(szybkosc)), operator_(std::move(operator_)) {}

  void SetUp() override {
    platform::settings::Registry(platform::settings::Registry::Root::CurrentUser).deleteKey(kKlucz + kSekcja);
    devices::ustaw_biezacego_operatora([] { return 7; });
    if (!rodzaj_.isEmpty()) ustaw("RodzajDrukarki_", rodzaj_);
  }

  void attach(Link link) {
    if (link == Link::Tcp) {
      printer = Drukarka::tcp();
      ustaw("PortDrukarkiFiskalnej_", "ETHERNET");
      ustaw("PortDrukarkiFiskalnejEthIP_", "127.0.0.1");
      ustaw("PortDrukarkiFiskalnejEthPort_", QString::number(printer->port()));
      locks->use("KASA-1", "Anna");
    } else {
      printer = Drukarka::pty();
      ustaw("PortDrukarkiFiskalnej_", printer->path());
      ustaw("PortDrukarkiFiskalnejSzybkosc_", szybkosc_);
    }
  }

  std::unique_ptr<devices::TDrukarkaFiskalna> connect() { return connect(operator_); }
  std::unique_ptr<devices::TDrukarkaFiskalna> connect(const QString& op) {
    auto d = devices::UtworzDrukarkeFiskalna(kFirma, op);
    EXPECT_NE(d, nullptr) << messages.all().join("|").toStdString();
    return d;
  }

  sim::DeviceHooksReset hooks_;
  sim::CapturedMessages messages;
  std::shared_ptr<sim::FakeLockTable> locks = sim::FakeLockTable::create();
  std::unique_ptr<Drukarka> printer;

 private:
  QString rodzaj_, szybkosc_, operator_;
};

}  // namespace na_drukarce
