/*
 * Carries out one card-terminal operation per call: realizuj_platnosc resets the per-operation
 * state, dispatches to a registered or built-in protocol flow and disconnects afterwards. Flows
 * talk through wyslij_komunikat and odbierz_odpowiedz, which choose between a length-prefixed TCP
 * message and the STX/ETX/LRC frame with ACK/NAK over TCP or UDP. Every wait goes through
 * czekaj_na_dane, which sleeps in 50 ms slices, keeps the dialog processing events and respects
 * both the receive's deadline and the operation's bound granica_. Button presses made during a
 * wait are queued and run by the next receive, except while wstrzymane_akcje_ marks a send in
 * progress.
 */
#include "devices/terminale_platnicze.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "devices/terminale_platnicze_pep.h"
#include "platform/core/Clock.h"
#include "platform/core/Currency.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <iconv.h>
#include <map>
#include <pugixml.hpp>
#include <sstream>

namespace devices {
namespace {

using Zegar = std::chrono::steady_clock;

// The registry key and section under which the constructor reads the four terminal settings.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kSekcja = QStringLiteral("Program");
// One wait slice: the longest a wait goes without letting the dialog process its events or
// rechecking its deadline.
constexpr int kPlasterMs = 50;
// A POLCARD message is its two-byte length and at most that many bytes.
constexpr qsizetype kNajwiekszyPolcard = 2 + 65535;
// A PAYTEL frame: the longest is the pairing's, an RSA key in hexadecimal.
constexpr qsizetype kNajwiekszyPaytel = 8192;
// A PeP message travels in one datagram.
constexpr qsizetype kNajwiekszyPep = 65536;

// A function-local static, so the map exists before any ustaw_przebieg call whatever the order of
// static initialisation. It is shared by every Tterm_plat.
std::map<TProtokol, TPrzebiegTerminala>& przebiegi() {
  static std::map<TProtokol, TPrzebiegTerminala> mapa;
  return mapa;
}

// Converts text to ISO-8859-2 through iconv in 4096-byte output chunks and returns an empty array
// if the converter cannot be opened. A full chunk makes iconv stop with E2BIG; the chunk is
// appended and the loop resumes where the conversion stopped.
QByteArray iso8859_2(const QString& tekst) {
  iconv_t cd = iconv_open("ISO-8859-2", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  QByteArray wynik;
  QByteArray we = tekst.toUtf8();
  char* in = we.data();
  size_t inLeft = static_cast<size_t>(we.size());
  char out[4096];
  while (inLeft > 0) {
    char* o = out;
    size_t oLeft = sizeof out;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    wynik.append(out, static_cast<qsizetype>(sizeof out - oLeft));
    // Any other error leaves in pointing at the character that could not be converted; that
    // character is replaced by one '?' and skipped.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A character the code page has no place for: '?' as the link would send it.
      wynik.append('?');
      // The whole UTF-8 sequence is skipped, its length read from the lead byte: 110xxxxx means
      // two bytes, 1110xxxx three, 11110xxx four, and anything else one. For example '€' (E2 82
      // AC) advances by 3.
      const int dl = (static_cast<unsigned char>(*in) & 0xE0) == 0xC0 ? 2
                     : (static_cast<unsigned char>(*in) & 0xF0) == 0xE0 ? 3
                     : (static_cast<unsigned char>(*in) & 0xF8) == 0xF0 ? 4
                                                                         : 1;
      // The step is capped at what is left, so a sequence cut short at the end cannot push inLeft
      // below zero.
      const size_t krok = std::min(inLeft, static_cast<size_t>(dl));
      in += krok;
      inLeft -= krok;
    }
  }
  iconv_close(cd);
  return wynik;
}

// The reverse conversion, for PAYTEL replies; if iconv cannot be opened, the bytes are read as
// Latin-1 instead.
QString z_iso8859_2(const QByteArray& bajty) {
  QString wynik;
  wynik.reserve(bajty.size());
  iconv_t cd = iconv_open("UTF-8", "ISO-8859-2");
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bajty);
  QByteArray we = bajty;
  char* in = we.data();
  size_t inLeft = static_cast<size_t>(we.size());
  // Each ISO-8859-2 byte becomes at most two UTF-8 bytes, so one call fits in this buffer.
  // Whatever was converted up to where iconv stopped is returned.
  QByteArray out(static_cast<qsizetype>(inLeft * 2 + 4), '\0');
  char* o = out.data();
  size_t oLeft = static_cast<size_t>(out.size());
  iconv(cd, &in, &inLeft, &o, &oLeft);
  iconv_close(cd);
  return QString::fromUtf8(out.constData(), out.size() - static_cast<qsizetype>(oLeft));
}

QByteArray ascii(const QString& tekst) {
  QByteArray b;
  b.reserve(tekst.size());
  for (QChar c : tekst) b.append(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?');
  return b;
}

// The mirror of ascii: bytes 128 to 255 are read as '?'.
QString z_ascii(const QByteArray& bajty) {
  QString s;
  s.reserve(bajty.size());
  for (char c : bajty) s.append(static_cast<unsigned char>(c) < 128 ? QChar(c) : QChar(u'?'));
  return s;
}

}  // namespace

Tterm_plat::Tterm_plat(TKontrolkiTerminala* kontrolki_)
    : IdTCPClient(std::make_unique<TLaczeTcp>()), IdUDPClient(std::make_unique<TLaczeUdp>()), kontrolki(kontrolki_) {
  ustaw(odczytaj_rej_string(kKlucz, kSekcja, QStringLiteral("TerminalKartPlatniczychProtokol"), QString()),
        odczytaj_rej_string(kKlucz, kSekcja, QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("0.0.0.0")),
        odczytaj_rej_integer(kKlucz, kSekcja, QStringLiteral("TerminalKartPlatniczychPORT"), 0),
        odczytaj_rej_string(kKlucz, kSekcja, QStringLiteral("TerminalKartPlatniczychDane"), QString()));
}

Tterm_plat::~Tterm_plat() = default;

void Tterm_plat::ustaw(const QString& prot, const QString& ip, int port, const QString& dane_) {
  const QString p = prot.trimmed().toUpper();
  if (p == QLatin1String("POLCARD"))
    protokol = TProtokol::POLCARD;
  else if (p == QLatin1String("PAYTEL"))
    protokol = TProtokol::PAYTEL;
  else if (p == QLatin1String("PEP"))
    protokol = TProtokol::PEP;
  IdTCPClient->Host = ip.isEmpty() ? QStringLiteral("0.0.0.0") : ip;
  IdTCPClient->Port = port;
  IdUDPClient->Port = port;
  dane = dane_;
}

QString Tterm_plat::nazwa_protokolu(TProtokol p) {
  switch (p) {
    case TProtokol::POLCARD: return QStringLiteral("POLCARD");
    case TProtokol::PAYTEL: return QStringLiteral("PAYTEL");
    case TProtokol::PEP: return QStringLiteral("PEP");
    default: return QString();
  }
}

// ---- the operation

const QString Tterm_plat::kObceDane =
    QStringLiteral("Błąd komunikacji: terminal przysyła dane, które nie są odpowiedzią.");

// Once foreign bytes have been seen in this operation, any failure text passed through here is
// replaced by kObceDane, so the operator hears of the foreign traffic.
QString Tterm_plat::bez_odpowiedzi(const QString& tekst) const { return obce_dane_ ? kObceDane : tekst; }

// Called at the start of every operation, since ustaw may have changed protokol since the last
// one.
void Tterm_plat::ustaw_granice_lacza() {
  IdTCPClient->MaksBufora = protokol == TProtokol::PAYTEL ? kNajwiekszyPaytel : kNajwiekszyPolcard;
  IdUDPClient->MaksBufora = kNajwiekszyPep;
}

// Everything per-operation is reset before the flow runs: the flags, granica_ (now plus 300
// protocol seconds), the once-per-deadline marker, the link bounds, the controls and both queues.
bool Tterm_plat::realizuj_platnosc(double& kwota) {
  mogla_obciazyc = false;
  zatwierdzona_bez_zapisu = false;
  obce_dane_ = false;
  odezwal_sie_ = false;
  przetworzone_ = Zegar::now();
  granica_ = przetworzone_ + czas(kNajdluzszaOperacja);
  ostatnie_spojrzenie_ = {};
  ustaw_granice_lacza();
  wyczysc_kontrolki(true);
  przychodzace_.clear();
  oczekujace_.clear();
  bool wynik = false;
  // Amounts below half a grosz are refused unless they are one of the two sentinels. For example
  // 0.004 and -5 are refused, while 0.005 and kKwotaTestu go on.
  if (kwota < 0.005 && kwota != kKwotaTestu && kwota != kKwotaParowania) {
    pokaz_komunikat(QStringLiteral("Nieprawidłowa kwota płatności."));
  } else {
    wynik = realizuj_protokol(kwota);
  }
  // Answers nobody collected and messages nobody asked for belong to this exchange only.
  przychodzace_.clear();
  oczekujace_.clear();
  wyczysc_kontrolki(false);
  return wynik;
}

bool Tterm_plat::realizuj_protokol(double& kwota) {
  if (protokol == TProtokol::NIEZNANY) {
    pokaz_komunikat(QStringLiteral("Nieprawidłowa konfiguracja terminala kart płatniczych!"));
    return false;
  }
  // A flow registered with ustaw_przebieg takes precedence over the protocol's built-in one.
  const auto it = przebiegi().find(protokol);
  // A registered but empty std::function counts as none, so the built-in flow is used.
  TPrzebiegTerminala przebieg = it != przebiegi().end() ? it->second : nullptr;
  if (!przebieg && protokol == TProtokol::POLCARD)
    przebieg = [](Tterm_plat& t, double& k) { return t.realizuj_platnosc_polcard(k); };
  if (!przebieg && protokol == TProtokol::PAYTEL)
    przebieg = [](Tterm_plat& t, double& k) { return t.realizuj_platnosc_paytel(k); };
  if (!przebieg && protokol == TProtokol::PEP)
    przebieg = [](Tterm_plat& t, double& k) { return t.realizuj_platnosc_pep(k); };
  if (!przebieg) {
    pokaz_komunikat(QStringLiteral("Funkcja niedostępna dla wybranego typu terminala!"));
    return false;
  }
  // A flow's own failure is shown by the flow; whatever escapes it still must not leave
  // the link open or end the dialog.
  try {
    // rozlacz_terminal runs after the normal return and in both handlers, so the link is closed
    // even when the flow throws one of these.
    const bool ok = przebieg(*this, kwota);
    rozlacz_terminal();
    return ok;
  } catch (const TBladTerminala& e) {
    rozlacz_terminal();
    pokaz_komunikat(e.tekst());
  } catch (const std::exception& e) {
    rozlacz_terminal();
    pokaz_komunikat(opis_bledu(e));
  }
  return false;
}

// This also sets mogla_obciazyc, so it belongs only to failures that came after the payment
// request reached the terminal.
QString Tterm_plat::niepewny_wynik(const QString& tekst) {
  mogla_obciazyc = true;
  return tekst + QStringLiteral("\r\nUwaga: karta mogła zostać obciążona. Przed ponowną próbą sprawdź wydruk terminala.");
}

// The check is written as a subtraction so that zebrane + dochodzi cannot overflow. With 16000
// characters collected, 384 more fit and 385 do not.
bool Tterm_plat::dane_wyniku_mieszcza(qsizetype zebrane, qsizetype dochodzi) {
  if (dochodzi <= kNajwiecejDanychWyniku - zebrane) return true;
  qWarning() << "card terminal: result data past" << kNajwiecejDanychWyniku << "characters; a part of" << dochodzi
             << "characters and what follows dropped";
  return false;
}

QString Tterm_plat::drugi_wynik(bool sukces, double kwota) {
  return QStringLiteral("Terminal przysłał drugi, inny wynik tej płatności; liczy się pierwszy (%1, %2 zł). "
                        "Sprawdź wydruk terminala.")
      .arg(sukces ? QStringLiteral("przyjęta") : QStringLiteral("nieudana"),
           platform::Currency::fromRaw(grosze(kwota) * 100).toString(2, formaty().DecimalSeparator));
}

// Only a success is examined. An amount that rounds to 0 grosze or less (0.004 gives 0) turns it
// into a failure with the message.
void Tterm_plat::odrzuc_kwote_niedodatnia(bool& sukces, double kwota, QString& komunikat) {
  if (!sukces || grosze(kwota) > 0) return;
  sukces = false;
  komunikat = QStringLiteral("Terminal zwrócił kwotę autoryzacji %1 zł. To nie jest płatność - nic nie zostało zaliczone.")
                  .arg(platform::Currency::fromRaw(grosze(kwota) * 100).toString(2, formaty().DecimalSeparator));
}

// Replaces any earlier flow for p in the shared map; storing an empty function brings back the
// built-in flow.
void Tterm_plat::ustaw_przebieg(TProtokol p, TPrzebiegTerminala przebieg) { przebiegi()[p] = std::move(przebieg); }

// The test runs the whole operation with the sentinel amount, so the same resets, dispatch and
// disconnect apply.
bool Tterm_plat::test() {
  double k = kKwotaTestu;
  return realizuj_platnosc(k);
}

bool Tterm_plat::paruj() {
  double k = kKwotaParowania;
  return realizuj_platnosc(k);
}

// Round-to-nearest is forced for this one call and the caller's mode is restored afterwards. For
// example 0.125 gives 12.5 and then 12, while 0.375 gives 37.5 and then 38.
qint64 Tterm_plat::grosze(double kwota) {
  // nearbyint follows the rounding mode; the default one rounds halves to even.
  const int tryb = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double g = std::nearbyint(kwota * 100.0);
  std::fesetround(tryb);
  return static_cast<qint64>(g);
}

// Milliseconds are rounded to nearest before scaling: 2.5 gives 2500, which is then passed to
// platform::clock::scaled.
std::chrono::milliseconds Tterm_plat::czas(double sekundy) {
  return std::chrono::milliseconds(platform::clock::scaled(static_cast<int>(std::lround(sekundy * 1000.0))));
}

// ---- the dialog's controls

void Tterm_plat::pokaz_komunikat(const QString& tekst) { zadaj_pytanie(false, tekst, false); }

// Does nothing without a status control. An empty text hides the line and any other text shows it.
void Tterm_plat::ustaw_status(const QString& tekst) {
  if (!kontrolki || !kontrolki->jest(TKontrolkiTerminala::status)) return;
  kontrolki->ustaw_tekst_statusu(tekst);
  kontrolki->pokaz(TKontrolkiTerminala::status, !tekst.isEmpty());
}

// Hides the entry field (also clearing its text and limit), the four buttons and, when asked, the
// status line. The flows' handlers are always dropped, so a later press falls back to the
// defaults.
void Tterm_plat::wyczysc_kontrolki(bool z_statusem) {
  if (kontrolki) {
    using K = TKontrolkiTerminala;
    if (z_statusem && kontrolki->jest(K::status)) {
      kontrolki->ustaw_tekst_statusu(QString());
      kontrolki->pokaz(K::status, false);
    }
    if (kontrolki->jest(K::wprowadz)) {
      kontrolki->pokaz(K::wprowadz, false);
      kontrolki->ustaw_tekst_wprowadz(QString());
      kontrolki->ustaw_limit_wprowadz(0);
    }
    for (K::Kontrolka k : {K::przeslij, K::tak, K::nie, K::przerwij})
      if (kontrolki->jest(k)) kontrolki->pokaz(k, false);
  }
  takOnClick = nullptr;
  nieOnClick = nullptr;
  przeslijOnClick = nullptr;
  przerwijOnClick = nullptr;
}

// ---- buttons

void Tterm_plat::takClick() { przycisk(takOnClick, &Tterm_plat::domyslne_tak, TProtokol::POLCARD); }
void Tterm_plat::nieClick() { przycisk(nieOnClick, &Tterm_plat::domyslne_nie, TProtokol::POLCARD); }
void Tterm_plat::przeslijClick() { przycisk(przeslijOnClick, &Tterm_plat::domyslne_przeslij, TProtokol::POLCARD); }
// Only the abort has a default under PEP; the tak, nie and przeslij defaults act only under
// POLCARD.
void Tterm_plat::przerwijClick() { przycisk(przerwijOnClick, &Tterm_plat::domyslne_przerwij, TProtokol::PEP); }

// The flow's handler wins; otherwise the default runs when protokol matches dla. Inside a wait
// (zajety_ > 0) the action is queued for the next receive. Outside one it runs at once, and a
// TBladTerminala it raises is shown, not propagated. Returns whether anything ran or was queued.
bool Tterm_plat::przycisk(std::function<void()>& reakcja, void (Tterm_plat::*domyslna)(), TProtokol dla) {
  // The action is copied, so a queued one survives wyczysc_kontrolki clearing the handler.
  std::function<void()> f = reakcja;
  if (!f && domyslna && protokol == dla) f = [this, domyslna] { (this->*domyslna)(); };
  if (!f) return false;
  if (zajety_ > 0) {
    oczekujace_.push_back(std::move(f));
  } else {
    try {
      f();
    } catch (const TBladTerminala& e) {
      pokaz_komunikat(e.tekst());
    }
  }
  return true;
}

// Goes through wyslij_komunikat, so under PEP pep::bez_potwierdzenia_wyslanej decides whether it
// is sent once or framed and acknowledged.
void Tterm_plat::domyslne_przerwij() { wyslij_komunikat(QStringLiteral("UP00190\x1C\x1C")); }

void Tterm_plat::domyslne_tak() { wyslij_komunikat(QStringLiteral("|2821000|01|001|0|")); }
void Tterm_plat::domyslne_nie() { wyslij_komunikat(QStringLiteral("|2821000|01|001|1|")); }

// Does nothing without an entry field. For entry kind 2 the text is parsed as money and sent in
// whole grosze, so 12.50 becomes "1250"; text that does not parse sends nothing. The kind takes
// two digits and the length three: kind 2 with "1250" gives "|2821000|02|004|1250|".
void Tterm_plat::domyslne_przeslij() {
  if (!kontrolki || !kontrolki->jest(TKontrolkiTerminala::wprowadz)) return;
  const int rodzaj = kontrolki->rodzaj_wprowadz();
  QString wartosc = kontrolki->tekst_wprowadz();
  if (rodzaj == 2) {
    const auto kw = platform::Currency::parse(wartosc);
    if (!kw) return;
    wartosc = QString::number(grosze(kw->toDouble()));
  }
  wyslij_komunikat(QStringLiteral("|2821000|%1|%2|%3|")
                       .arg(rodzaj, 2, 10, QLatin1Char('0'))
                       .arg(wartosc.size(), 3, 10, QLatin1Char('0'))
                       .arg(wartosc));
}

// Each action is moved out of the queue before it runs, so an action that queues another leaves
// the queue consistent. Exceptions are not caught here and reach the receive that called it.
bool Tterm_plat::wykonaj_oczekujace() {
  if (oczekujace_.empty()) return false;
  while (!oczekujace_.empty()) {
    auto f = std::move(oczekujace_.front());
    oczekujace_.pop_front();
    f();
  }
  return true;
}

// ---- links

TLaczeTerminala* Tterm_plat::lacze() const {
  switch (protokol) {
    case TProtokol::POLCARD:
    case TProtokol::PAYTEL: return IdTCPClient.get();
    case TProtokol::PEP: return IdUDPClient.get();
    default: return nullptr;
  }
}

// A TCP protocol reuses an open connection. A new one clears the buffer, allows 2.5 protocol
// seconds to connect and sets ReadTimeout to 1000 ms, which odbierz_polcard turns into one
// protocol second for a message's rest. The callback keeps the dialog live and gives up when the
// program closes.
void Tterm_plat::polacz_terminal() {
  if (protokol == TProtokol::POLCARD || protokol == TProtokol::PAYTEL) {
    if (IdTCPClient->polaczony()) return;
    IdTCPClient->bufor().clear();
    IdTCPClient->ConnectTimeout = static_cast<int>(czas(2.5).count());
    IdTCPClient->ReadTimeout = 1000;
    const bool ok = IdTCPClient->polacz([this] {
      if (!kontrolki) return true;
      if (kontrolki->zamykanie()) return false;
      // zajety_ marks this processing, so a button pressed now is queued rather than sent in the
      // middle of the connect.
      ++zajety_;
      kontrolki->przetworz_komunikaty();
      --zajety_;
      przetworzone_ = Zegar::now();
      return true;
    });
    // The terminal needs a moment after accepting before it listens.
    const auto termin = Zegar::now() + czas(0.5);
    // The pause is waited out only after a successful connect, in slices of at most 50 ms, and
    // stops early if the program closes; the check after it still fails if the peer dropped
    // meanwhile.
    while (ok && Zegar::now() < termin && !(kontrolki && kontrolki->zamykanie())) {
      IdTCPClient->czekaj(std::min<int>(kPlasterMs, static_cast<int>(
                                                        std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            termin - Zegar::now()).count())));
      if (kontrolki) {
        ++zajety_;
        kontrolki->przetworz_komunikaty();
        --zajety_;
      }
    }
    if (!IdTCPClient->polaczony()) throw TBladTerminala(QStringLiteral("Błąd połączenia."));
    return;
  }
  // PEP has no connection; discovering its terminal stands in for one.
  if (protokol == TProtokol::PEP) {
    odkryj_pep();
    return;
  }
  // Reached only for NIEZNANY.
  throw TBladTerminala(QStringLiteral("Błąd połączenia."));
}

void Tterm_plat::rozlacz_terminal() {
  // Each protocol has its own shutdown; NIEZNANY does nothing.
  if (protokol == TProtokol::POLCARD || protokol == TProtokol::PAYTEL) IdTCPClient->rozlacz();
  if (protokol == TProtokol::PEP) pozegnaj_pep();
}

QByteArray Tterm_plat::koduj(const QString& tekst) const {
  return protokol == TProtokol::PAYTEL ? iso8859_2(tekst) : ascii(tekst);
}

QString Tterm_plat::dekoduj(const QByteArray& bajty) const {
  return protokol == TProtokol::PAYTEL ? z_iso8859_2(bajty) : z_ascii(bajty);
}

// Seconds to wait for an ACK on each attempt: 5 for PEP, 3 otherwise.
int Tterm_plat::ackSekund() const { return protokol == TProtokol::PEP ? 5 : 3; }

// The deadline is clipped to granica_: a 60-second receive with 20 seconds of the operation left
// gets 20.
Zegar::time_point Tterm_plat::termin_odbioru(double sekundy) const {
  return std::min(Zegar::now() + czas(sekundy), granica_);
}

bool Tterm_plat::po_czasie() const { return Zegar::now() >= granica_ || (kontrolki && kontrolki->zamykanie()); }

// Sets the operation's bound outright, so it can lengthen it as well as shorten it.
void Tterm_plat::ostatnia_chwila(double sekundy) { granica_ = Zegar::now() + czas(sekundy); }

// Only growth of the buffer during this call counts as new data. With tylko_nowe false, bytes
// already buffered end the wait at once.
bool Tterm_plat::czekaj_na_dane(Zegar::time_point termin, bool tylko_nowe) {
  TLaczeTerminala* l = lacze();
  if (!l) return false;
  if (!tylko_nowe && !l->bufor().isEmpty()) return true;
  for (;;) {
    // The deadline comes first: bytes that are no answer never stretch a wait. What is
    // already on the line is still taken once: the screen's thread may have been held past
    // the deadline while the answer came in time.
    const auto teraz = Zegar::now();
    const qsizetype przed = l->bufor().size();
    if (teraz >= termin) {
      // Past the deadline, one final zero-length poll is allowed for each deadline value. A second
      // call with the same termin returns false at once, so a caller looping on one deadline
      // cannot spin forever.
      if (ostatnie_spojrzenie_ == termin || (kontrolki && kontrolki->zamykanie())) return false;
      ostatnie_spojrzenie_ = termin;
      l->czekaj(0);
      if (l->przepelnione()) obce_dane_ = true;
      if (l->bufor().size() > przed) odezwal_sie_ = true;
      return l->bufor().size() > przed;
    }
    const auto zostalo = std::chrono::duration_cast<std::chrono::milliseconds>(termin - teraz).count();
    // Sleeps at most one slice, so the checks below run at least every 50 ms.
    l->czekaj(static_cast<int>(std::clamp<long long>(zostalo, 0, kPlasterMs)));
    // A peer that closed may still have sent its last bytes: they count.
    const bool zyje = l->polaczony();
    if (l->przepelnione()) obce_dane_ = true;
    const bool nowe = l->bufor().size() > przed;
    if (nowe) odezwal_sie_ = true;
    // The window is served every slice, however busy the line is.
    if (kontrolki && (!nowe || Zegar::now() - przetworzone_ >= std::chrono::milliseconds(kPlasterMs))) {
      if (kontrolki->zamykanie()) return false;
      ++zajety_;
      kontrolki->przetworz_komunikaty();
      --zajety_;
      przetworzone_ = Zegar::now();
    }
    if (nowe) return true;
    // Tested after the new-data check, so a closed peer's last bytes are delivered first.
    if (!zyje) return false;
    // A queued button answer ends the wait so the receive can run it, except inside a send or a
    // message's rest.
    if (!oczekujace_.empty() && wstrzymane_akcje_ == 0) return false;
  }
}

// ---- the shared frame

quint8 Tterm_plat::oblicz_lrc(const QByteArray& bajty, qsizetype od, qsizetype do_) {
  // A negative od is raised to 0 and do_ is cut at the last byte. When od > do_ the loop does not
  // run and the result is 0.
  quint8 lrc = 0;
  if (od < 0) od = 0;
  do_ = std::min(do_, bajty.size() - 1);
  for (qsizetype i = od; i <= do_; ++i) lrc ^= static_cast<quint8>(bajty.at(i));
  return lrc;
}

// The LRC covers the text and ETX but not STX: for the text "A" it is 0x41 ^ 0x03 = 0x42.
QByteArray Tterm_plat::ramka(const QByteArray& tekst) {
  QByteArray r;
  r.reserve(tekst.size() + 3);
  r.append(STX).append(tekst).append(ETX);
  r.append(static_cast<char>(oblicz_lrc(r, 1, r.size() - 1)));
  return r;
}

bool Tterm_plat::ramka_poprawna(const QByteArray& r) {
  // The XOR over text, ETX and LRC is zero exactly when the LRC matches; for example 41 03 42
  // gives 0.
  return r.size() >= 3 && r.at(0) == STX && oblicz_lrc(r, 1, r.size() - 1) == 0;
}

// Anything before the first STX, ACK or NAK is dropped and flagged as foreign, and a lone ACK or
// NAK is consumed and returned. A frame needs its first ETX plus one LRC byte; until both are
// there nothing is consumed and nic is returned. A complete frame is removed and its text set
// whether it is good or bad.
Tterm_plat::Przod Tterm_plat::przod_bufora(QByteArray& tekst) {
  QByteArray& b = lacze()->bufor();
  qsizetype i = 0;
  while (i < b.size() && b.at(i) != STX && b.at(i) != ACK && b.at(i) != NAK) ++i;
  if (i > 0) obce_dane_ = true;
  b.remove(0, i);
  if (b.isEmpty()) return Przod::nic;
  if (b.at(0) == ACK || b.at(0) == NAK) {
    const bool ack = b.at(0) == ACK;
    b.remove(0, 1);
    return ack ? Przod::ack : Przod::nak;
  }
  const qsizetype etx = b.indexOf(ETX, 1);
  // etx + 1 >= size means the LRC byte has not arrived yet.
  if (etx < 0 || etx + 1 >= b.size()) return Przod::nic;
  const QByteArray r = b.left(etx + 2);
  b.remove(0, etx + 2);
  tekst = r.mid(1, etx - 1);
  if (ramka_poprawna(r)) return Przod::ramka;
  obce_dane_ = true;
  return Przod::zla_ramka;
}

void Tterm_plat::wyslij_ramke(const QByteArray& tekst, double ackSekund_) {
  TLaczeTerminala* l = lacze();
  if (!l) throw TBladTerminala(QStringLiteral("Błąd wysyłania."));
  const QByteArray r = ramka(tekst);
  // The guard raises wstrzymane_akcje_ for the whole send and lowers it on every exit, return or
  // throw, so queued button answers never run while a frame awaits its ACK.
  ++wstrzymane_akcje_;
  struct Koniec {
    int& n;
    ~Koniec() { --n; }
  } koniec{wstrzymane_akcje_};
  for (int proba = 0; proba < kProbWysylania; ++proba) {
    // A failed write ends all attempts and goes straight to the error.
    if (!l->wyslij(r)) break;
    const auto termin = Zegar::now() + czas(ackSekund_);
    for (bool nastepna = false; !nastepna;) {
      QByteArray t;
      switch (przod_bufora(t)) {
        case Przod::ack: return;
        // A NAK starts the next attempt with a fresh ACK deadline.
        case Przod::nak: nastepna = true; continue;
        case Przod::ramka:
          // The terminal spoke first: its message is acknowledged now and handed to the
          // next receive, and the acknowledgement of ours is still awaited.
          if (!potwierdzaj_ramke || potwierdzaj_ramke(t)) l->wyslij(QByteArray(1, ACK));
          przychodzace_.push_back(t);
          continue;
        // A damaged frame from the terminal is refused with NAK but does not use up an attempt.
        case Przod::zla_ramka: l->wyslij(QByteArray(1, NAK)); continue;
        case Przod::nic: break;
      }
      // Silence until the ACK deadline also moves on to the next attempt; after three attempts the
      // send fails.
      if (!czekaj_na_dane(termin, true)) nastepna = true;
    }
    // A dropped link or a closing program ends the attempts early.
    if (!l->polaczony() || (kontrolki && kontrolki->zamykanie())) break;
  }
  throw TBladTerminala(QStringLiteral("Błąd wysyłania."));
}

std::optional<QByteArray> Tterm_plat::odbierz_ramke(double sekundy) {
  TLaczeTerminala* l = lacze();
  if (!l) return std::nullopt;
  // Past the bound, even messages already here start nothing: a terminal that talks on
  // and on ends like a silent one.
  if (Zegar::now() >= granica_) return std::nullopt;
  const auto termin = termin_odbioru(sekundy);
  int zle = 0;
  for (;;) {
    // Frames kept by wyslij_ramke come first, in the order they arrived.
    if (!przychodzace_.empty()) {
      QByteArray t = przychodzace_.front();
      przychodzace_.pop_front();
      return t;
    }
    // Queued answers run before reading, and the loop restarts because their sends may have stored
    // replies in przychodzace_.
    if (wstrzymane_akcje_ == 0 && wykonaj_oczekujace()) continue;
    QByteArray t;
    switch (przod_bufora(t)) {
      case Przod::ack:
      case Przod::nak: continue;  // late acknowledgements of something already settled
      case Przod::ramka:
        if (!potwierdzaj_ramke || potwierdzaj_ramke(t)) l->wyslij(QByteArray(1, ACK));
        return t;
      case Przod::zla_ramka:
        l->wyslij(QByteArray(1, NAK));
        // Three damaged frames within one receive end it, even before the deadline.
        if (++zle >= kProbOdbioru) return std::nullopt;
        continue;
      case Przod::nic: break;
    }
    if (!czekaj_na_dane(termin, true)) {
      // A button press cut the wait short; it runs on the next turn instead of failing the
      // receive.
      if (wstrzymane_akcje_ == 0 && !oczekujace_.empty()) continue;
      return std::nullopt;
    }
  }
}

QString Tterm_plat::odbierz_polcard(double sekundy) {
  QByteArray& b = IdTCPClient->bufor();
  // There is nothing to read when the link is closed without a full length prefix buffered, or
  // when the operation's bound has passed.
  if ((!IdTCPClient->polaczony() && b.size() < 2) || Zegar::now() >= granica_) return QString();
  const auto termin = termin_odbioru(sekundy);
  for (;;) {
    for (;;) {
      if (wstrzymane_akcje_ == 0 && wykonaj_oczekujace()) continue;
      if (!b.isEmpty()) break;
      if (!czekaj_na_dane(termin, false)) {
        if (wstrzymane_akcje_ == 0 && !oczekujace_.empty()) continue;
        return QString();
      }
    }
    // Once a message has started, the rest must follow within the read time-out.
    ++wstrzymane_akcje_;
    struct Koniec {
      int& n;
      ~Koniec() { --n; }
    } koniec{wstrzymane_akcje_};
    // The allowance for the rest is measured from when the message's first byte was seen.
    const auto termin_reszty = Zegar::now() + czas(IdTCPClient->ReadTimeout / 1000.0);
    // The length is big-endian: bytes 0x01 0x2C give 300, so the message needs 302 bytes in all.
    auto dlugosc = [&b] { return (static_cast<quint8>(b.at(0)) << 8) | static_cast<quint8>(b.at(1)); };
    // Every message of the terminal is a run of "|"-ended fields.
    auto nie_wiadomosc = [&b] { return b.size() > 2 && b.at(2) != '|'; };
    while (b.size() < 2 || b.size() < 2 + dlugosc()) {
      if (!czekaj_na_dane(termin_reszty, true)) {
        if (nie_wiadomosc()) obce_dane_ = true;
        throw TBladTerminala(bez_odpowiedzi(QStringLiteral("Przekroczony czas odczytu z terminala.")));
      }
    }
    const int n = dlugosc();
    // An empty body, or one that does not start with '|', is discarded as foreign. The wait then
    // starts over under the original deadline.
    const bool obce = nie_wiadomosc() || n == 0;
    const QByteArray tekst = b.mid(2, n);
    b.remove(0, 2 + n);
    if (!obce) return dekoduj(tekst);
    // No answer: the wait for one goes on to its deadline.
    obce_dane_ = true;
    if (Zegar::now() >= termin) return QString();
  }
}

void Tterm_plat::wyslij_komunikat(const QString& tekst) {
  switch (protokol) {
    case TProtokol::POLCARD: {
      const QByteArray t = koduj(tekst);
      QByteArray m;
      // The two-byte prefix holds the encoded length, high byte first; a 300-byte text is preceded
      // by 0x01 0x2C.
      m.append(static_cast<char>((t.size() >> 8) & 0xFF)).append(static_cast<char>(t.size() & 0xFF)).append(t);
      if (!IdTCPClient->wyslij(m)) throw TBladTerminala(QStringLiteral("Błąd wysyłania."));
      return;
    }
    case TProtokol::PEP:
      // The abort and its kin go out once, unacknowledged.
      if (pep::bez_potwierdzenia_wyslanej(tekst)) {
        if (!IdUDPClient->wyslij(ramka(koduj(tekst)))) throw TBladTerminala(QStringLiteral("Błąd wysyłania."));
        return;
      }
      wyslij_ramke(koduj(tekst), ackSekund());
      return;
    case TProtokol::PAYTEL: wyslij_ramke(koduj(tekst), ackSekund()); return;
    default: throw TBladTerminala(QStringLiteral("Błąd wysyłania."));
  }
}

// An empty string stands for "no message" under every protocol.
QString Tterm_plat::odbierz_odpowiedz(double sekundy) {
  switch (protokol) {
    case TProtokol::POLCARD: return odbierz_polcard(sekundy);
    case TProtokol::PAYTEL:
    case TProtokol::PEP: {
      const auto t = odbierz_ramke(sekundy);
      return t ? dekoduj(*t) : QString();
    }
    default: return QString();
  }
}

// ---- result document and confirmation store

std::unique_ptr<pugi::xml_document> Tterm_plat::dokument_wyniku(TProtokol p, const QString& status) {
  auto d = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = d->append_child("platnosc");
  root.append_attribute("Protokol").set_value(nazwa_protokolu(p).toUtf8().constData());
  root.append_attribute("Status").set_value(status.toUtf8().constData());
  return d;
}

QString Tterm_plat::tekst_dokumentu(const pugi::xml_document& dokument) {
  std::ostringstream s;
  dokument.save(s, "", pugi::format_raw, pugi::encoding_utf8);
  return QString::fromUtf8(s.str());
}

// STATUS is "T" for a success and "N" otherwise. POTW is NULL when there is no document.
void Tterm_plat::zapisz_potwierdzenie(bool sukces, const pugi::xml_document* dokument, double kwota) {
  auto s = utworz_sql(0);
  s->setSql(QStringLiteral(
      "insert into KARTA_POTW_ZAPL (OPERATOR, KOMP, RODZAJ, ID_POW, POTW, KWOTA, STATUS) "
      "values (:OPERATOR, :KOMP, :RODZAJ, :ID_POW, :POTW, :KWOTA, :STATUS)"));
  s->setParam(QStringLiteral("OPERATOR"), oper.id);
  s->setParam(QStringLiteral("KOMP"), id_stacji);
  s->setParam(QStringLiteral("RODZAJ"), QString(typ_plat));
  s->setParam(QStringLiteral("ID_POW"), id_plat);
  s->setParam(QStringLiteral("POTW"),
              dokument ? platform::db::Variant(tekst_dokumentu(*dokument)) : platform::db::Variant::null());
  s->setParam(QStringLiteral("KWOTA"), platform::Currency::fromDouble(kwota));
  s->setParam(QStringLiteral("STATUS"), sukces ? QStringLiteral("T") : QStringLiteral("N"));
  s->execute();
  s->transaction().commit();
}

// Any exception from the store is swallowed. A failed payment then passes silently, while an
// approved one sets zatwierdzona_bez_zapisu and shows the amount so the operator can note it.
void Tterm_plat::zapisz_potwierdzenie_przebiegu(bool sukces, const pugi::xml_document* dokument, double kwota) {
  try {
    zapisz_potwierdzenie(sukces, dokument, kwota);
    return;
  } catch (...) {
  }
  if (!sukces) return;
  zatwierdzona_bez_zapisu = true;
  pokaz_komunikat(QStringLiteral("Terminal przyjął płatność kartą %1 zł, ale jej potwierdzenia nie udało się "
                                 "zapisać w bazie danych. Zanotuj tę płatność.")
                      .arg(platform::Currency::fromDouble(kwota).toString(2, formaty().DecimalSeparator)));
}

}  // namespace devices
