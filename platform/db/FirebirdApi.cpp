#include "platform/db/FirebirdApi.h"

#include "platform/db/Transaction.h"

#include <atomic>

namespace platform::db::fb {

Firebird::IMaster* master() {
  static Firebird::IMaster* m = Firebird::fb_get_master_interface();
  return m;
}

Firebird::IUtil* util() {
  static Firebird::IUtil* u = master()->getUtilInterface();
  return u;
}

Firebird::IProvider* provider() {
  // The dispatcher lives as long as the process; releasing it at exit would race the engine's own shutdown.
  static Firebird::IProvider* p = master()->getDispatcher();
  return p;
}

namespace {
std::atomic<std::uint64_t> g_statementsSent{0};
}

void noteStatementSent() { g_statementsSent.fetch_add(1, std::memory_order_relaxed); }

}  // namespace platform::db::fb

namespace platform::db {

std::uint64_t statementsSent() { return fb::g_statementsSent.load(std::memory_order_relaxed); }

}  // namespace platform::db
