#pragma once
// Who runs the calls a thread makes to the database server. A thread without a runner
// makes them itself; the screen's thread installs one that keeps the screen alive and
// bounds how long a call that gets no answer may hold it.

#include <functional>

namespace platform::db {

class ServerCallRunner {
 public:
  virtual ~ServerCallRunner() = default;
  // Runs call and returns when it has ended, rethrowing what it threw. abort, made from
  // any thread, asks the client library to give the call up (it then fails at once).
  virtual void run(const std::function<void()>& call, const std::function<void()>& abort) = 0;
};

// For the calling thread only; nullptr puts the calls back on the thread itself.
void setServerCallRunner(ServerCallRunner* runner);
ServerCallRunner* serverCallRunner();

}  // namespace platform::db
