#include "devices/terminale_platnicze_polcard.h"

#include "common/helpers/funkcje.h"
#include "devices/terminale_platnicze.h"
#include "platform/core/Cp1250.h"
#include "platform/core/Currency.h"

#include <QDebug>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

namespace devices {
namespace polcard {
namespace {

struct TTag {
  const char* tag;
  bool tekst;       // decoded from the code page; else kept as hexadecimal digits
  int bajty_dlugosci;
};

// Tried in this order; the first that reads wins.
constexpr TTag kTagi[] = {
    {"9F21", false, 1}, {"9A", false, 1},  {"1A04", true, 2},  {"1A05", true, 2},  {"5F34", true, 1},
    {"1A07", true, 2},  {"1A08", true, 2}, {"1B19", true, 2},  {"9F03", false, 1}, {"1A1B", true, 2},
    {"1A0A", true, 2},  {"1A0B", true, 2}, {"1A0C", true, 2},  {"4F", true, 2},    {"9F26", true, 1},
    {"9F12", true, 1},  {"50", true, 1},   {"9F02", false, 1}, {"8A", true, 1},    {"9C", false, 1},
    {"1A06", true, 2},  {"1A0D", true, 2}, {"1A0E", true, 2},  {"1A0F", true, 2},  {"1A10", true, 2},
    {"1A11", true, 2},  {"1A12", true, 2}, {"1A13", true, 2},  {"1A14", true, 2},  {"9F36", true, 1},
    {"1A15", true, 2},  {"1A16", true, 2}, {"1A17", true, 2},  {"1A18", true, 2},  {"1A19", true, 2},
    {"1A1A", true, 2},  {"1A1C", true, 2}, {"1A1D", true, 2},  {"1A1E", true, 2},  {"1A1F", true, 2},
    {"1A20", true, 2},  {"84", true, 1},   {"1B01", true, 2},  {"1B02", true, 2},  {"1B03", true, 2},
    {"1B04", true, 2},  {"1B08", true, 2}, {"9F27", true, 1},  {"1B05", true, 2},  {"1B06", true, 2},
    {"1B07", true, 2},  {"1B09", true, 2}, {"1B10", true, 2},  {"1B11", true, 2},  {"1B12", true, 2},
    {"1B1A", true, 2},  {"1B1B", true, 2}, {"1B1F", true, 2},  {"1B20", true, 2},  {"1C01", true, 2},
    {"1C02", true, 2},  {"1C03", true, 2}, {"1C04", true, 2},  {"1C05", true, 2},  {"1C06", true, 2},
    {"1B1C", true, 2},  {"1B1D", true, 2}, {"1B1E", true, 2},
};

bool szesnastkowe(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 127 || !std::isxdigit(c.unicode())) return false;
  return true;
}

// The entry of this tag at the front of the data: its value and how many digits it takes.
std::optional<std::pair<QString, qsizetype>> czytaj_wpis(const QString& dane, const TTag& t) {
  const QString tag = QString::fromLatin1(t.tag);
  if (!dane.startsWith(tag, Qt::CaseInsensitive)) return std::nullopt;
  qsizetype poz = tag.size();
  const QString dl = dane.mid(poz, 2 * t.bajty_dlugosci);
  if (dl.size() != 2 * t.bajty_dlugosci || !szesnastkowe(dl)) return std::nullopt;
  const qsizetype cyfr = 2 * dl.toLongLong(nullptr, 16);
  poz += dl.size();
  const QString wartosc = dane.mid(poz, cyfr);
  if (wartosc.size() != cyfr || !szesnastkowe(wartosc)) return std::nullopt;
  if (!t.tekst) return std::make_pair(wartosc, poz + cyfr);
  const QByteArray bajty = QByteArray::fromHex(wartosc.toLatin1());
  for (char b : bajty)
    if (static_cast<unsigned char>(b) < 32) return std::nullopt;
  return std::make_pair(platform::cp1250::decode(bajty), poz + cyfr);
}

}  // namespace

QString pole_polcard(QString& reszta, int n) {
  if (reszta.startsWith(QLatin1Char('|'))) reszta.remove(0, 1);
  if (n < 0 || reszta.size() < n + 1 || reszta.at(n) != QLatin1Char('|')) {
    reszta.clear();
    return QString();
  }
  const QString pole = reszta.left(n);
  reszta.remove(0, n + 1);
  return pole;
}

std::vector<TWpisDanych> wpisy_danych(const QString& dane) {
  std::vector<TWpisDanych> wpisy;
  QString reszta = dane;
  while (!reszta.isEmpty()) {
    bool znany = false;
    for (const TTag& t : kTagi) {
      const auto w = czytaj_wpis(reszta, t);
      if (!w) continue;
      wpisy.push_back({QString::fromLatin1(t.tag), w->first});
      reszta.remove(0, w->second);
      znany = true;
      break;
    }
    if (!znany) {
      wpisy.push_back({QStringLiteral("??"), reszta});
      break;
    }
  }
  return wpisy;
}

void dopisz_dane(pugi::xml_node root, const QString& dane) {
  for (const TWpisDanych& w : wpisy_danych(dane)) {
    pugi::xml_node e = root.append_child("dane");
    e.append_attribute("TagID").set_value(w.tag.toUtf8().constData());
    e.text().set(w.wartosc.toUtf8().constData());
  }
}

}  // namespace polcard

using polcard::pole_polcard;

// One POLCARD exchange. The register opens, sends the amount, then follows what the
// terminal sends until the result and its data are in, the terminal ends, or it falls
// silent. A result that came is stored whatever happens after it.
class TPrzebiegPolcard {
 public:
  TPrzebiegPolcard(Tterm_plat& t, double kwota) : t_(t), kwota_(kwota) {}

  bool wykonaj() {
    if (kwota_ == Tterm_plat::kKwotaParowania) {
      t_.pokaz_komunikat(QStringLiteral("Parowanie nieobsługiwane."));
      return false;
    }
    if (kwota_ < 0.005 && kwota_ != Tterm_plat::kKwotaTestu) {
      t_.pokaz_komunikat(QStringLiteral("Nieprawidłowa kwota płatności."));
      return false;
    }
    dokument_ = Tterm_plat::dokument_wyniku(TProtokol::POLCARD, QString());
    try {
      t_.polacz_terminal();
      if (!otworz()) return false;
      if (kwota_ == Tterm_plat::kKwotaTestu) {
        t_.rozlacz_terminal();
        t_.pokaz_komunikat(QStringLiteral("Połączenie poprawne."));
        return true;
      }
      wyslano_ = true;
      t_.wyslij_komunikat(QStringLiteral("|2811011|00|%1|").arg(Tterm_plat::grosze(kwota_), 12, 10, QLatin1Char('0')));
      if (!sluchaj()) return false;
    } catch (const std::exception& e) {
      // Before the request nothing was paid; after a result, the result counts and is kept.
      if (!status_odebrany_) {
        t_.rozlacz_terminal();
        const auto* b = dynamic_cast<const TBladTerminala*>(&e);
        const QString tekst = b ? b->tekst() : QString::fromStdString(e.what());
        t_.pokaz_komunikat(wyslano_ ? t_.niepewny_wynik(tekst) : tekst);
        return false;
      }
    }
    t_.rozlacz_terminal();
    zapisz();
    QStringList teksty;
    if (!sukces_)
      teksty << (status_ == QLatin1String("1000") ? QStringLiteral("Płatność odrzucona!")
                                                  : QStringLiteral("Płatność nieudana!"));
    if (drugi_wynik_) teksty << t_.drugi_wynik(sukces_, kwota_);
    if (!teksty.isEmpty()) t_.pokaz_komunikat(teksty.join(QStringLiteral("\r\n")));
    return sukces_;
  }

 private:
  // A prompt may ask for up to 999 s; the operator is not kept waiting longer than this.
  static constexpr int kNajdluzszeCzekanie = 120;

  bool otworz() {
    t_.wyslij_komunikat(QStringLiteral("|2841011|0|"));
    if (!t_.odbierz_odpowiedz(15).startsWith(QLatin1String("|2840000|0|"))) {
      t_.rozlacz_terminal();
      t_.pokaz_komunikat(t_.bez_odpowiedzi(QStringLiteral("Błąd transmisji!")));
      return false;
    }
    return true;
  }

  // Follows the terminal; false when the exchange ended without any result (shown).
  bool sluchaj() {
    for (;;) {
      const QString m = t_.odbierz_odpowiedz(czekaj_);
      if (m.isEmpty()) {
        if (status_odebrany_) return true;
        t_.rozlacz_terminal();
        t_.pokaz_komunikat(t_.niepewny_wynik(t_.bez_odpowiedzi(QStringLiteral("Upłynął czas oczekiwania!"))));
        return false;
      }
      if (m.startsWith(QLatin1String("|2830010|"))) {
        if (status_odebrany_) return true;
        t_.rozlacz_terminal();
        t_.pokaz_komunikat(QStringLiteral("Błąd POS!"));
        return false;
      }
      if (obsluz(m)) return true;
    }
  }

  // One message; true when the result is complete.
  bool obsluz(const QString& m) {
    if (m.startsWith(QLatin1String("|2830110|"))) {
      QString reszta = m.mid(8);
      bool ok = false;
      const int s = pole_polcard(reszta, 2).toInt(&ok);
      czekaj_ = ok ? std::min(s, kNajdluzszeCzekanie) : 15;
      return false;
    }
    if (m.startsWith(QLatin1String("|2820110|"))) {
      t_.wyczysc_kontrolki(true);
      return false;
    }
    if (m.startsWith(QLatin1String("|2820010|"))) {
      pytanie(m.mid(8));
      return false;
    }
    // A result may carry its further data in the same message; further data may also
    // come as messages of their own once a result is in.
    QString reszta = m;
    if (m.startsWith(QLatin1String("|2810000|"))) {
      reszta = m.mid(8);
      // The first result counts: another status later changes nothing.
      if (status_odebrany_ && inny_status(reszta)) {
        qWarning().noquote() << "card terminal: a second result" << m.left(200) << "ignored; the first, status"
                             << status_ << ", counts";
        drugi_wynik_ = true;
        return false;
      }
      if (wynik(reszta)) return true;
    }
    if (reszta.startsWith(QLatin1String("|2810200|")) && status_odebrany_) {
      reszta = reszta.mid(8);
      return dalsze_dane(reszta);
    }
    return false;
  }

  void pytanie(QString reszta) {
    t_.wyczysc_kontrolki(true);
    const int dlugosc = pole_polcard(reszta, 3).toInt();
    if (dlugosc < 1) return;
    t_.ustaw_status(pole_polcard(reszta, dlugosc));
    if (pole_polcard(reszta, 1).size() != 1) return;
    const QString r = pole_polcard(reszta, 1);
    if (r.size() != 1 || !r.at(0).isDigit()) return;
    const int rodzaj = r.toInt();
    pokaz_wprowadzanie(rodzaj);
    // The terminal may ask for more time for the answer, never for less.
    const int s = std::min(pole_polcard(reszta, 3).toInt(), kNajdluzszeCzekanie);
    if (s > czekaj_) czekaj_ = s;
  }

  void pokaz_wprowadzanie(int rodzaj) {
    TKontrolkiTerminala* k = t_.kontrolki;
    if (!k) return;
    using K = TKontrolkiTerminala;
    k->ustaw_rodzaj_wprowadz(rodzaj);
    if (rodzaj == 1 && k->jest(K::tak) && k->jest(K::nie)) {
      k->pokaz(K::tak, true);
      k->pokaz(K::nie, true);
    } else if (rodzaj >= 2 && rodzaj <= 4 && k->jest(K::przeslij) && k->jest(K::wprowadz)) {
      if (rodzaj == 3) k->ustaw_limit_wprowadz(3);
      if (rodzaj == 4) k->ustaw_limit_wprowadz(6);
      k->pokaz(K::przeslij, true);
      k->pokaz(K::wprowadz, true);
    }
  }

  bool inny_status(QString reszta) const {
    pole_polcard(reszta, 3);
    pole_polcard(reszta, 1);
    return pole_polcard(reszta, 4) != status_;
  }

  // Data of the result up to what any result carries; true when more came (the rest is
  // dropped and the result taken as complete).
  bool dopisz(const QString& dane) {
    if (!Tterm_plat::dane_wyniku_mieszcza(dane_.size(), dane.size())) return true;
    dane_ += dane;
    return false;
  }

  // The result packet; true when its data completes the result.
  bool wynik(QString& reszta) {
    pakiet_ = pole_polcard(reszta, 3);
    podstatus_ = pole_polcard(reszta, 1);
    status_ = pole_polcard(reszta, 4);
    status_odebrany_ = true;
    sukces_ = status_ == QLatin1String("0000");
    dokument_->child("platnosc").attribute("Status").set_value(status_.toUtf8().constData());
    const int dlugosc = pole_polcard(reszta, 4).toInt();
    if (dlugosc != 0) return dopisz(pole_polcard(reszta, dlugosc)) || pakiet_ == QLatin1String("000");
    t_.przerwa_polcard(0.5);
    t_.wyslij_komunikat(QStringLiteral("|2811211|"));
    return false;
  }

  // A further-data packet; true when the data is complete or no longer belongs to the result.
  bool dalsze_dane(QString& reszta) {
    const QString pakiet = pole_polcard(reszta, 3);
    if (pole_polcard(reszta, 1) != podstatus_) return true;
    if (pole_polcard(reszta, 4) != status_) return true;
    const int dlugosc = pole_polcard(reszta, 4).toInt();
    return dopisz(pole_polcard(reszta, dlugosc)) || pakiet == QLatin1String("000");
  }

  // The row goes in before anything is shown. Details that cannot be read never keep it
  // out, and a payment taken whose row cannot be written is told to the operator.
  void zapisz() {
    try {
      if (!dane_.isEmpty()) polcard::dopisz_dane(dokument_->child("platnosc"), dane_);
    } catch (...) {
    }
    t_.zapisz_potwierdzenie_przebiegu(sukces_, dokument_.get(), kwota_);
  }

  Tterm_plat& t_;
  const double kwota_;
  std::unique_ptr<pugi::xml_document> dokument_;
  double czekaj_ = 15;
  bool status_odebrany_ = false;
  bool wyslano_ = false;
  bool sukces_ = false;
  bool drugi_wynik_ = false;
  QString status_, pakiet_, podstatus_, dane_;
};

bool Tterm_plat::realizuj_platnosc_polcard(double kwota) { return TPrzebiegPolcard(*this, kwota).wykonaj(); }

void Tterm_plat::przerwa_polcard(double sekundy) {
  // Whatever arrives meanwhile stays buffered for the next receive; answers still go out.
  const auto termin = std::chrono::steady_clock::now() + czas(sekundy);
  while (std::chrono::steady_clock::now() < termin) {
    if (wstrzymane_akcje_ == 0) wykonaj_oczekujace();
    if (!IdTCPClient->polaczony() || (kontrolki && kontrolki->zamykanie())) return;
    czekaj_na_dane(termin, true);
  }
}

}  // namespace devices
