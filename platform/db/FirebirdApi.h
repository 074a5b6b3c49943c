#pragma once
// The Firebird client interfaces, for the layer's own sources only.
#include <firebird/Interface.h>
#include <ibase.h>

#include "platform/db/Attachment.h"
#include "platform/db/DbError.h"
#include "platform/db/ServerCalls.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace platform::db::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();

// The status object of the calling thread (IStatus objects must not be shared between
// threads); made once per thread, as a new one per call costs an allocation.
Firebird::IStatus* threadStatus();

// The status for a run of calls. A failure is copied into the exception when it is thrown,
// so the thread's status is left clean for the next user.
class Status final {
 public:
  Status() : status_(threadStatus()), wrapper_(status_) {}
  ~Status() {
    if (wrapper_.isDirty()) status_->init();
  }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  Firebird::ThrowStatusWrapper* operator&() { return &wrapper_; }

 private:
  Firebird::IStatus* status_;
  Firebird::ThrowStatusWrapper wrapper_;
};

// Counts one statement sent for execution (see statementsSent); runs the hook before it.
void noteStatementSent();
// Counts one statement the server prepares (see statementsPrepared).
void notePrepared();
// Runs the hook set by setBeforeSendHook (before a statement or a commit).
void beforeSend(bool commit);

// Runs f, turning a Firebird failure into DbError.
template <typename F>
decltype(auto) guarded(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const Firebird::FbException& e) {
    throw DbError::fromStatus(e.getStatus());
  }
}

// Asks the client library to give up the call now running on the attachment.
void abortCall(Firebird::IAttachment* attachment) noexcept;

// guarded() for a call that waits for the server's answer: run by the thread's runner,
// when it has one, so that an unanswered call can be given up. An embedded database has
// no link that could leave a call unanswered: its calls run on the thread itself, at the
// cost of the call alone. Every call first frees what was left to free with the next one.
template <typename F>
decltype(auto) onServer(const Attachment& attachment, F&& f) {
  using R = std::decay_t<decltype(f())>;
  ServerCallRunner* runner = attachment.remote() ? serverCallRunner() : nullptr;
  if (!runner) {
    // Another thread's frees first: a statement it gave back may be taken here.
    attachment.freePending();
    return static_cast<R>(guarded(std::forward<F>(f)));
  }
  Firebird::IAttachment* handle = attachment.handle();
  auto abort = [handle] { abortCall(handle); };
  if constexpr (std::is_void_v<R>) {
    runner->run(
        [&] {
          attachment.freePending();
          guarded(f);
        },
        abort);
  } else {
    std::optional<R> out;
    runner->run(
        [&] {
          attachment.freePending();
          out.emplace(guarded(f));
        },
        abort);
    return std::move(*out);
  }
}

// Frees what the server holds for us (a cursor, a statement), never failing: a refusal
// releases the interface instead. Where the thread's calls are handed off, it goes with the
// next call, inside that call's bound, rather than costing a handoff of its own.
template <typename F, typename G>
void freeOnServer(const Attachment& attachment, F free, G release) noexcept {
  auto call = [free, release] {
    try {
      free();
    } catch (const Firebird::FbException&) {
      release();
    }
  };
  if (attachment.remote() && serverCallRunner())
    attachment.freeLater(call);
  else
    call();
}

// Firebird's day count starts at 17 November 1858 (the modified Julian day).
constexpr int kJulianDayOfDateZero = 2400001;

}  // namespace platform::db::fb
