#include "common/data/bazy_operacje_serwer.h"

#include "platform/db/DbError.h"
#include "platform/db/ServerCalls.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/OffThreadCall.h"
#include "platform/ui/Seam.h"

#include <QtGlobal>
#include <ibase.h>

namespace {

// Without a wait window the screen still lives: timers and painting.
class OczekiwanieBezOkna : public TOczekiwanieSerwera {
 public:
  void pokaz(const QString&, bool) override {}
  bool czekaj(int ms) override {
    platform::ui::keepScreenAlive(ms);
    return false;
  }
  void ukryj() override {}
};

class WywolaniaSerwera : public platform::db::ServerCallRunner {
 public:
  void run(const std::function<void()>& call, const std::function<void()>& abort) override {
    static OczekiwanieBezOkna bez_okna;
    TOczekiwanieSerwera* o = platform::ui::Seam<TOczekiwanieSerwera>::current();
    if (!o) o = &bez_okna;
    platform::ui::OffThreadWait w;
    w.showAfterMs = kSerwerCiszaMs;
    w.abortAfterMs = kSerwerLimitMs;
    w.show = [o] { o->pokaz(komunikat_serwer_nie_odpowiada(), false); };
    w.keepAlive = [o](int ms) { o->czekaj(ms); };
    w.hide = [o] { o->ukryj(); };
    w.abort = abort;
    const platform::ui::OffThreadResult r = platform::ui::runOffThread(call, w);
    if (r.end == platform::ui::OffThreadEnd::Abandoned)
      qWarning("database: a call unanswered for %d s did not end when given up; left behind", kSerwerLimitMs / 1000);
    else if (r.end == platform::ui::OffThreadEnd::Aborted)
      qWarning("database: a call unanswered for %d s was given up", kSerwerLimitMs / 1000);
    if (r.end == platform::ui::OffThreadEnd::Abandoned ||
        (r.end == platform::ui::OffThreadEnd::Aborted && r.error))
      // What the client library says of a call it gave up is no text for an operator.
      throw platform::db::DbError(komunikat_serwer_nie_odpowiedzial(), {isc_network_error, isc_net_read_err});
    if (r.error) std::rethrow_exception(r.error);
  }
};

WywolaniaSerwera& wywolania() {
  static WywolaniaSerwera w;
  return w;
}

}  // namespace

QString komunikat_serwer_nie_odpowiada() {
  return QStringLiteral(
             "Serwer bazy danych nie odpowiada.\r\nSprawdź połączenie sieciowe tego komputera (kabel, Wi-Fi) lub "
             "poproś o sprawdzenie serwera.\r\nJeśli serwer nie odpowie w ciągu %1 s, połączenie zostanie przerwane.")
      .arg(kSerwerLimitMs / 1000);
}

QString komunikat_serwer_nie_odpowiedzial() {
  return QStringLiteral("Serwer bazy danych nie odpowiedział przez %1 s: połączenie zostało przerwane.")
      .arg(kSerwerLimitMs / 1000);
}

void zainstaluj_oczekiwanie_serwera() { platform::db::setServerCallRunner(&wywolania()); }

void odinstaluj_oczekiwanie_serwera() { platform::db::setServerCallRunner(nullptr); }
