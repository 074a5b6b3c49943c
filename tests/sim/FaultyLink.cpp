/*
 * Wraps a transport so that the nth sent frame the match accepts goes through whole and is then
 * spoiled once. The spoiling either reports the send as failed or makes the next read throw; every
 * other call goes to the inner link. ScopedFaultyLinks installs a link hook that wraps each new
 * link this way. All wrappers share one flag, which each sets on destruction if it fired.
 */
#include "tests/sim/FaultyLink.h"

#include <stdexcept>

namespace sim {

FaultyLink::FaultyLink(std::unique_ptr<devices::TTransmisja> inner, Match match, int nth, Fault fault)
    : inner_(std::move(inner)), match_(std::move(match)), left_(nth), fault_(fault) {}

bool FaultyLink::_wyslij(const QByteArray& buf) {
  const bool sent = inner_->_wyslij(buf);
  przekazano(inner_->Przekazano());
  // The countdown moves only on matching frames that were actually sent: with nth 2, the first
  // match leaves left_ at 1 and the second fires. Once the fault has fired, later frames pass
  // untouched.
  if (!sent || fired_ || !match_(buf) || --left_ > 0) return sent;
  fired_ = true;
  if (fault_ == Fault::ReadThrows) {
    throwNext_ = true;
    return true;
  }
  // The whole frame is on its way; only the drain is not confirmed.
  przekazano(true);
  return false;
}

int FaultyLink::_odczytaj(quint8& zn, quint32 ATimeout) {
  if (throwNext_) {
    // The throw is one-shot: the flag is cleared before throwing, so later reads go to the inner
    // link.
    throwNext_ = false;
    throw std::runtime_error("link fault after the frame");
  }
  return inner_->_odczytaj(zn, ATimeout);
}

bool FaultyLink::poloczony() { return inner_->poloczony(); }

ScopedFaultyLinks::ScopedFaultyLinks(FaultyLink::Match match, int nth, FaultyLink::Fault fault) {
  auto fired = fired_;
  devices::ustaw_opakowanie_lacza([=](std::unique_ptr<devices::TTransmisja> lacze) -> std::unique_ptr<devices::TTransmisja> {
    struct Tracked : FaultyLink {
      using FaultyLink::FaultyLink;
      std::shared_ptr<bool> any;
      ~Tracked() override {
        // A link's firing is reported only when that link is destroyed, so
        // ScopedFaultyLinks::fired turns true only after the link is gone.
        if (fired()) *any = true;
      }
    };
    auto l = std::make_unique<Tracked>(std::move(lacze), match, nth, fault);
    l->any = fired;
    return l;
  });
}

// An empty function clears the hook, so links made after this scope are no longer wrapped.
ScopedFaultyLinks::~ScopedFaultyLinks() { devices::ustaw_opakowanie_lacza({}); }

}  // namespace sim
