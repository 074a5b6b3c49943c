/*
 * Caches the process-wide Firebird entry points in function statics and gives each thread its own
 * status. It also counts statements sent and prepared, runs a before-send hook that is guarded
 * against re-entry, and stores a per-thread ServerCallRunner pointer.
 */
#include "platform/db/FirebirdApi.h"

#include "platform/db/Transaction.h"

#include <atomic>
#include <functional>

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

Firebird::IStatus* threadStatus() {
  struct Owned {
    Firebird::IStatus* status = master()->getStatus();
    ~Owned() { status->dispose(); }
  };
  // Each thread gets one status, which is disposed when that thread ends.
  thread_local Owned owned;
  return owned.status;
}

namespace {
std::atomic<std::uint64_t> g_statementsSent{0};
std::atomic<std::uint64_t> g_statementsPrepared{0};
std::function<void(bool)> g_beforeSend;
thread_local bool t_inHook = false;
}  // namespace

void beforeSend(bool commit) {
  if (!g_beforeSend || t_inHook) return;
  // The flag stops statements sent by the hook itself from calling the hook again.
  t_inHook = true;
  try {
    g_beforeSend(commit);
  } catch (...) {
    // The flag is reset before the exception propagates, so the next send still calls the hook.
    t_inHook = false;
    throw;
  }
  t_inHook = false;
}

void noteStatementSent() {
  g_statementsSent.fetch_add(1, std::memory_order_relaxed);
  beforeSend(false);
}

void abortCall(Firebird::IAttachment* attachment) noexcept {
  if (!attachment) return;
  try {
    Status st;
    // fb_cancel_abort asks the server to abort the call running on this attachment; a failure only
    // means nothing was left to abort.
    attachment->cancelOperation(&st, fb_cancel_abort);
  } catch (const Firebird::FbException&) {
    // Nothing runs any more, or the link is gone already.
  }
}

void notePrepared() { g_statementsPrepared.fetch_add(1, std::memory_order_relaxed); }

}  // namespace platform::db::fb

namespace platform::db {

std::uint64_t statementsSent() { return fb::g_statementsSent.load(std::memory_order_relaxed); }

std::uint64_t statementsPrepared() { return fb::g_statementsPrepared.load(std::memory_order_relaxed); }

namespace {
// Attachment::attach hands remote openings to this thread's runner; when none is set, it opens
// directly.
thread_local ServerCallRunner* t_runner = nullptr;
}

void setServerCallRunner(ServerCallRunner* runner) { t_runner = runner; }

ServerCallRunner* serverCallRunner() { return t_runner; }

void setBeforeSendHook(std::function<void(bool)> hook) { fb::g_beforeSend = std::move(hook); }

}  // namespace platform::db
