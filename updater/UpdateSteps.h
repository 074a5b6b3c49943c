#pragma once
#include <QString>

class TQNVsrv;

namespace qnv {

// What the service does with a client's update beyond its own bookkeeping: fetching
// and preparing a version, installing it, and updating the service itself. The
// service calls these from its scheduler, its UPDATE command and its self-update timer.
class UpdateSteps {
 public:
  virtual ~UpdateSteps() = default;
  // Prepares the newest version found at address in folder's "Update" folder: above 0
  // when one is prepared, 0 when nothing newer was found, below 0 on failure.
  virtual int DoPrepareUpdate(TQNVsrv& service, const QString& address, const QString& folder) = 0;
  // Installs the prepared version of the program in folder; raises on failure.
  virtual void DoUpdate(TQNVsrv& service, const QString& folder, const QString& program) = 0;
  // One run of the service's own update; raises on failure.
  virtual void SelfUpdate(TQNVsrv& service) = 0;
};

// Until fetching and installing are built in, every step fails and says so in the log.
class MissingUpdateSteps final : public UpdateSteps {
 public:
  int DoPrepareUpdate(TQNVsrv& service, const QString& address, const QString& folder) override;
  void DoUpdate(TQNVsrv& service, const QString& folder, const QString& program) override;
  void SelfUpdate(TQNVsrv& service) override;
};

}  // namespace qnv
