#pragma once
#include "devices/komunikacja.h"

#include <QByteArray>
#include <functional>
#include <memory>

namespace sim {

// A line between a driver and its printer that goes wrong at one frame (the receipt's
// closing): the frame reaches the printer whole, and then either the send is reported
// failed (a serial port whose output queue did not drain in time) or the next read raises
// an error. Everything else passes through unchanged.
class FaultyLink : public devices::TTransmisja {
 public:
  enum class Fault { SendReportedFailed, ReadThrows };
  using Match = std::function<bool(const QByteArray& frame)>;
  FaultyLink(std::unique_ptr<devices::TTransmisja> inner, Match match, int nth, Fault fault);

  using devices::TTransmisja::_odczytaj;
  bool _wyslij(const QByteArray& buf) override;
  int _odczytaj(quint8& zn, quint32 ATimeout) override;
  bool poloczony() override;
  void odetnij() override { inner_->odetnij(); }

  // Whether the frame came by.
  bool fired() const { return fired_; }

 private:
  std::unique_ptr<devices::TTransmisja> inner_;
  Match match_;
  int left_;
  Fault fault_;
  bool fired_ = false;
  bool throwNext_ = false;
};

// Every link the drivers connect while it lives goes through a FaultyLink set up so; the
// drivers' link hook is cleared again at its end.
class ScopedFaultyLinks {
 public:
  ScopedFaultyLinks(FaultyLink::Match match, int nth, FaultyLink::Fault fault);
  ~ScopedFaultyLinks();
  ScopedFaultyLinks(const ScopedFaultyLinks&) = delete;
  ScopedFaultyLinks& operator=(const ScopedFaultyLinks&) = delete;
  // Whether the frame came by on any of them.
  bool fired() const { return *fired_; }

 private:
  std::shared_ptr<bool> fired_ = std::make_shared<bool>(false);
};

}  // namespace sim
