/*
 * Fakes the drivers' document lock within one process: each workstation's lock objects share one
 * FakeLockTable keyed by name and document, and record takes, refusals and releases in its
 * journal. Dodaj takes a pair or waits for it, Komunikat describes the last refusal, and the
 * destructor releases everything the object holds. The hook classes below install and clear the
 * drivers' global callbacks.
 */
#include "tests/sim/FakeDocumentLock.h"

#include "devices/komunikacja.h"

#include "platform/core/Clock.h"

#include <chrono>
#include <thread>

namespace sim {

class FakeDocumentLock final : public devices::IBlokadaDokumentu {
 public:
  FakeDocumentLock(std::shared_ptr<FakeLockTable> table, QString computer, QString operatorName)
      : table_(std::move(table)), computer_(std::move(computer)), operator_(std::move(operatorName)) {}

  ~FakeDocumentLock() override {
    // onRelease runs before the table's mutex is taken, so it can call isHeld or journal without
    // deadlocking on the non-recursive mutex; holdsAny locks the mutex itself for the same reason.
    if (table_->onRelease && holdsAny()) table_->onRelease();
    std::lock_guard lock(table_->m_);
    for (auto it = table_->held_.begin(); it != table_->held_.end();) {
      if (it.value().owner == this) {
        table_->journal_.append(QStringLiteral("release %1 %2 by %3").arg(it.key().first).arg(it.key().second).arg(computer_));
        it = table_->held_.erase(it);
      } else {
        ++it;
      }
    }
  }

  bool Dodaj(const QString& nazwa, int id_dok, int id_operatora, int czekaj_s) override {
    // Cleared on every call, so Komunikat only names the holder behind the latest refusal.
    holderComputer_.clear();
    holderOperator_.clear();
    const auto start = std::chrono::steady_clock::now();
    // The wait is czekaj_s seconds passed through platform::clock::scaled; a negative czekaj_s
    // never times out.
    const auto wait = std::chrono::milliseconds(platform::clock::scaled(czekaj_s * 1000));
    for (;;) {
      {
        std::lock_guard lock(table_->m_);
        const auto key = qMakePair(nazwa, id_dok);
        auto it = table_->held_.find(key);
        // Taking a pair this object already holds succeeds again and is journalled again.
        if (it == table_->held_.end() || it.value().owner == this) {
          table_->held_.insert(key, FakeLockTable::Holder{this, computer_, operator_});
          // The op value is the numeric operator id passed in, not the workstation's operator
          // name.
          table_->journal_.append(QStringLiteral("take %1 %2 by %3 op %4").arg(nazwa).arg(id_dok).arg(computer_).arg(id_operatora));
          return true;
        }
        // With czekaj_s 0 the first busy check already times out, so the call refuses without
        // sleeping.
        if (czekaj_s >= 0 && std::chrono::steady_clock::now() - start >= wait) {
          holderComputer_ = it.value().computer;
          holderOperator_ = it.value().operatorName;
          table_->journal_.append(QStringLiteral("refused %1 %2 to %3").arg(nazwa).arg(id_dok).arg(computer_));
          return false;
        }
      }
      // Sleeping outside the locked scope lets the holder release in the meantime.
      std::this_thread::sleep_for(std::chrono::milliseconds(platform::clock::scaled(200)));
    }
  }

  QString Komunikat(const QString& poczatek) const override {
    QString t = poczatek + QStringLiteral(" odbywa się na ") +
                (holderComputer_.isEmpty() ? QStringLiteral("innym komputerze") : holderComputer_);
    if (!holderOperator_.isEmpty()) t += QStringLiteral("\r\nprzez: ") + holderOperator_;
    return t + QStringLiteral(" !");
  }

 private:
  bool holdsAny() const {
    std::lock_guard lock(table_->m_);
    for (const auto& h : table_->held_)
      if (h.owner == this) return true;
    return false;
  }

  std::shared_ptr<FakeLockTable> table_;
  QString computer_;
  QString operator_;
  QString holderComputer_;
  QString holderOperator_;
};

std::shared_ptr<FakeLockTable> FakeLockTable::create() { return std::shared_ptr<FakeLockTable>(new FakeLockTable()); }

devices::TUtworzBlokade FakeLockTable::workstation(const QString& computer, const QString& operatorName) {
  auto self = shared_from_this();
  // The factory captures a shared pointer, so the table lives as long as any factory or lock made
  // from it.
  return [self, computer, operatorName]() -> std::unique_ptr<devices::IBlokadaDokumentu> {
    return std::make_unique<FakeDocumentLock>(self, computer, operatorName);
  };
}

void FakeLockTable::use(const QString& computer, const QString& operatorName) {
  devices::ustaw_tworzenie_blokady(workstation(computer, operatorName));
}

bool FakeLockTable::isHeld(const QString& name, int document) const {
  std::lock_guard lock(m_);
  return held_.contains(qMakePair(name, document));
}

QStringList FakeLockTable::journal() const {
  std::lock_guard lock(m_);
  return journal_;
}

DeviceHooksReset::~DeviceHooksReset() {
  devices::ustaw_tworzenie_blokady({});
  devices::ustaw_pokaz_komunikat({});
  devices::ustaw_biezacego_operatora({});
  devices::ustaw_opakowanie_lacza({});
}

CapturedMessages::CapturedMessages() : messages_(std::make_shared<QStringList>()) {
  auto m = messages_;
  devices::ustaw_pokaz_komunikat([m](const QString& t) { m->append(t); });
}

CapturedMessages::~CapturedMessages() { devices::ustaw_pokaz_komunikat({}); }

QStringList CapturedMessages::all() const { return *messages_; }

}  // namespace sim
