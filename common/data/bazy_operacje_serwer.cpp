#include "common/data/bazy_operacje_serwer.h"

#include "platform/db/DbError.h"
#include "platform/db/ServerCalls.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/OffThreadCall.h"
#include "platform/ui/Seam.h"

#include "platform/core/Clock.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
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
    using Zegar = std::chrono::steady_clock;
    static OczekiwanieBezOkna bez_okna;
    TOczekiwanieSerwera* o = platform::ui::Seam<TOczekiwanieSerwera>::current();
    if (!o) o = &bez_okna;
    // A call made while another waits (work the wait's events ran) ends by the other's
    // bound too, so it never holds the other past its own.
    const Zegar::time_point start = Zegar::now();
    Zegar::time_point koniec = start + std::chrono::milliseconds(platform::clock::scaled(kSerwerLimitMs));
    if (termin_) koniec = std::min(koniec, *termin_);
    const std::optional<Zegar::time_point> zewnetrzny = std::exchange(termin_, koniec);
    platform::ui::OffThreadWait w;
    w.nominal = false;
    w.showAfterMs = platform::clock::scaled(kSerwerCiszaMs);
    w.abortAfterMs =
        static_cast<int>(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(koniec - start).count()));
    w.abandonAfterAbortMs = platform::clock::scaled(5000);
    w.show = [o] { o->pokaz(komunikat_serwer_nie_odpowiada(), false); };
    w.keepAlive = [o](int ms) { o->czekaj(ms); };
    w.hide = [o] { o->ukryj(); };
    w.abort = abort;
    // A call nothing can cancel (an opening, before there is a link to cut) is left at its bound.
    if (!abort) w.abandonAfterAbortMs = 0;
    const platform::ui::OffThreadResult r = platform::ui::runOffThread(call, w);
    termin_ = zewnetrzny;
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

 private:
  // The bound of the call now waited for on this thread.
  static thread_local std::optional<std::chrono::steady_clock::time_point> termin_;
};

thread_local std::optional<std::chrono::steady_clock::time_point> WywolaniaSerwera::termin_;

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
