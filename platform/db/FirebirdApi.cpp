#include "platform/db/FirebirdApi.h"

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

}  // namespace platform::db::fb
