#pragma once
// The test process as an ordinary account for the length of a scope, where permissions
// matter and the suite runs as root (who may write any folder). Real and effective ids are
// both the account's, so the system's access checks meet it too; root stays the saved id
// and comes back at the end. Run as an ordinary account already, nothing changes.

#include <sys/types.h>
#include <unistd.h>

namespace testenv {

class JakoZwykleKonto {
 public:
  static constexpr uid_t kNobody = 65534;

  JakoZwykleKonto() {
    if (::geteuid() != 0) return;
    if (::setresgid(kNobody, kNobody, 0) != 0) return;
    if (::setresuid(kNobody, kNobody, 0) != 0) {
      ::setresgid(0, 0, 0);
      return;
    }
    zmienione_ = true;
  }
  ~JakoZwykleKonto() {
    if (!zmienione_) return;
    // The saved id lets the account become root again, and root then its group.
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0) ::_exit(99);
  }
  JakoZwykleKonto(const JakoZwykleKonto&) = delete;
  JakoZwykleKonto& operator=(const JakoZwykleKonto&) = delete;

  // The account the scope runs as: nobody under root, else the process's own.
  static uid_t uid() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

 private:
  bool zmienione_ = false;
};

}  // namespace testenv
