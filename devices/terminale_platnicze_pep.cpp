/*
 * Carries out payments over the second terminal protocol, whose messages carry their data as
 * hexadecimal TLV fields. Helpers build and parse TLV text, recognise message types exchanged
 * without acknowledgement, read amounts and turn result and stage codes into text.
 * Tterm_plat::odkryj_pep finds the terminal by a UDP discovery datagram and binds the link to the
 * answering address; pozegnaj_pep signs off. TPrzebiegPep sends the payment (UP00101) or the test
 * (UP00199), then loops on messages. It records the first result, its TLV data, stages and
 * questions in an XML document until a final stage or silence, then stores that result.
 */
#include "devices/terminale_platnicze_pep.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/terminale_platnicze.h"
#include "platform/core/Currency.h"

#include <QDebug>
#include <openssl/rand.h>

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <optional>

namespace devices {
namespace pep {

// Linear search: an existing tag has its value replaced in place, otherwise the pair is appended,
// so a duplicated tag keeps its first position with its last value.
void TDaneTlv::ustaw(const QString& tag, const QString& wartosc) {
  for (auto& [t, w] : wpisy_)
    if (t == tag) {
      w = wartosc;
      return;
    }
  wpisy_.emplace_back(tag, wartosc);
}

bool TDaneTlv::jest(const QString& tag) const {
  for (const auto& [t, w] : wpisy_)
    if (t == tag) return true;
  return false;
}

// An absent tag and an empty value both give empty text; jest tells them apart.
QString TDaneTlv::wartosc(const QString& tag) const {
  for (const auto& [t, w] : wpisy_)
    if (t == tag) return w;
  return {};
}

namespace {

QString hex(qint64 v, int cyfr) { return QString::number(v, 16).toUpper().rightJustified(cyfr, QLatin1Char('0')); }

// The next n hexadecimal digits as a number; raises when they are not there. Digits only:
// a sign or a blank read as a number would give a length below zero and a reading that
// goes backwards for ever.
int czytaj_bajty(const QString& t, qsizetype& poz, int bajtow) {
  // Example: at position 0 of "DF0205", one byte reads "DF" as 223 and moves poz to 2.
  bool ok = false;
  const QString s = t.mid(poz, 2 * bajtow);
  const bool cyfry = std::all_of(s.begin(), s.end(), [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
  });
  // Exactly 2 × bajtow hex digits must be present; a short tail or any other character leaves ok
  // false and throws.
  const int v = s.size() == 2 * bajtow && cyfry ? s.toInt(&ok, 16) : 0;
  if (!ok) throw TBladTerminala(QStringLiteral("Nieprawidłowa długość."));
  poz += 2 * bajtow;
  return v;
}

}  // namespace

// Example: an 8-digit value is 4 bytes and gets length "04". 200 bytes get "81C8", 300 bytes get
// "82012C". An odd value gains a trailing '0', so "123" is sent as "1230".
QString zbuduj_tlv(const QString& tag, const QString& wartosc_hex) {
  QString w = wartosc_hex.toUpper();
  if (w.size() % 2) w.append(QLatin1Char('0'));
  const qsizetype n = w.size() / 2;
  const QString dl = n < 128 ? hex(n, 2) : n <= 255 ? QStringLiteral("81") + hex(n, 2) : QStringLiteral("82") + hex(n, 4);
  return tag.toUpper() + dl + w;
}

TDaneTlv rozbierz_tlv(const QString& tekst) {
  TDaneTlv d;
  qsizetype poz = 0;
  while (poz < tekst.size()) {
    const qsizetype start = poz;
    const int pierwszy = czytaj_bajty(tekst, poz, 1);
    // A first tag byte whose low five bits are all set is followed by one more tag byte, as in
    // DF02; longer tags are not read.
    if ((pierwszy & 0x1F) == 0x1F) czytaj_bajty(tekst, poz, 1);
    const QString tag = tekst.mid(start, poz - start).toUpper();
    int n = czytaj_bajty(tekst, poz, 1);
    // Only the one-byte form and the 81 and 82 long forms are accepted; any other byte from 0x80
    // up throws.
    if (n == 0x81)
      n = czytaj_bajty(tekst, poz, 1);
    else if (n == 0x82)
      n = czytaj_bajty(tekst, poz, 2);
    else if (n >= 0x80)
      throw TBladTerminala(QStringLiteral("Nieprawidłowa długość."));
    // Values over 255 bytes are refused even in the 82 form.
    if (n > 255) throw TBladTerminala(QStringLiteral("Nieprawidłowa długość."));
    // The value must fit in the text that remains.
    if (tekst.size() - poz < 2 * n) throw TBladTerminala(QStringLiteral("Nieprawidłowa długość."));
    // Values are upper-cased, and a repeated tag overwrites the earlier value.
    d.ustaw(tag, tekst.mid(poz, 2 * n).toUpper());
    poz += 2 * n;
  }
  return d;
}

QString identyfikator_ecr(char typ_plat, int id_plat) {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw TBladTerminala(QStringLiteral("Błąd generowania identyfikatora."));
  // Byte 11 becomes the type character, and bytes 12–15 hold id_plat XOR bytes 8–11 (least
  // significant byte first). XOR-ing bytes 12–15 with bytes 8–11 gives the id back, while the rest
  // stays random. Base64 of 16 bytes gives 24 characters.
  b[11] = static_cast<unsigned char>(typ_plat);
  const quint32 x = static_cast<quint32>(b[8]) | static_cast<quint32>(b[9]) << 8 | static_cast<quint32>(b[10]) << 16 |
                    static_cast<quint32>(b[11]) << 24;
  const quint32 v = static_cast<quint32>(id_plat) ^ x;
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<unsigned char>(v >> (8 * i));
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b), 16).toBase64());
}

namespace {
bool kod_z(const QString& t, const char* poczatek, std::initializer_list<const char*> nazwy) {
  // The prefix is matched first, character 7 must be FS, and characters 5–6 are the code compared
  // with the list: "UP01080" followed by FS gives "80".
  if (!t.startsWith(QLatin1String(poczatek)) || t.size() < 8 || t.at(7) != QChar(FS)) return false;
  const QString n = t.mid(5, 2);
  for (const char* x : nazwy)
    if (n == QLatin1String(x)) return true;
  return false;
}
}  // namespace

bool bez_potwierdzenia_wyslanej(const QString& t) { return kod_z(t, "UP0", {"10", "80", "90"}); }
bool bez_potwierdzenia_odebranej(const QString& t) { return kod_z(t, "UP1", {"52", "54", "57", "70"}); }

// Example: "2100001250" loses its "21" and reads as 1250 grosze, which is 12.50. Other values are
// read as grosze directly. Non-numbers and negatives return false and leave kwota unchanged.
bool kwota_z_df02(const QString& wartosc, double& kwota) {
  QString w = wartosc;
  // The register's own form: "21" and the grosze in 8 digits.
  if (w.size() == 10 && w.startsWith(QLatin1String("21"))) w = w.mid(2);
  bool ok = false;
  const qint64 g = w.toLongLong(&ok, 10);
  if (!ok || g < 0) return false;
  kwota = static_cast<double>(g) / 100.0;
  return true;
}

QString tekst_wyniku(const QString& kod) {
  static const std::pair<int, const char*> kTeksty[] = {
      {0, "transakcja zakończona poprawnie - akceptacja"},
      {1, "odrzucona przez host autoryzacyjny"},
      {3, "odrzucona przez host autoryzacyjny"},
      {2, "transakcja odrzucona – inna przyczyna"},
      {4, "transakcja odrzucona – dane karty przekazano do innej aplikacji (flota)"},
      {5, "transakcja odrzucona z powodu braku pobrania raportu zamknięcia dnia"},
      {6, "odrzucona przez host autoryzacyjny z powodu błędnego PINu"},
      {8, "transakcja odrzucona – brak zgody na autoryzację częściową"},
      {20, "próba unieważnienia transakcji już unieważnionej"},
      {30, "kasjer niezalogowany"},
      {80, "niedozwolone unieważnienie transakcji offline"},
      {81, "próba unieważnienia transakcji, która jest unieważnieniem"},
      {82, "brak unieważnianej transakcji"},
      {83, "niezgodna kwota unieważnienia"},
      {94, "niedozwolony typ transakcji"},
      {95, "brak nr unieważnianej transakcji w komunikacie"},
      {96, "nieprawidłowa kwota transakcji"},
      {97, "nieprawidłowy typ transakcji"},
      {98, "nieprawidłowy format tagów danych komunikatu"},
      {99, "nieprawidłowy format komunikatu"},
  };
  bool ok = false;
  const int k = kod.toInt(&ok);
  if (ok)
    for (const auto& [nr, t] : kTeksty)
      if (nr == k) return QString::fromUtf8(t);
  // Codes missing from the table, and non-numbers, show as "błąd: " followed by the raw code.
  return QStringLiteral("błąd: ") + kod;
}

QString tekst_etapu(int etap, const QString& kod) {
  switch (etap) {
    case 0: return QStringLiteral("Analiza pakietu, wybór aplikacji do uruchomienia.");
    case 1: return QStringLiteral("Uruchomienie aplikacji płatniczej i oczekiwanie na odczyt karty.");
    case 2:
      return QStringLiteral(
          "Autoryzacja posiadacza karty (wprowadzanie PIN, sprawdzanie podpisu użytkownika, dowodu tożsamości itd.).");
    case 3: return QStringLiteral("Drukowanie odcinka.");
    case 4: return QStringLiteral("Głosowa autoryzacja transakcji.");
    case 5: return QStringLiteral("Oczekiwanie na usunięcie karty procesorowej z czytnika.");
    case 6: return QStringLiteral("Oczekiwanie na wprowadzenie dodatkowych danych przez klienta.");
    case 11: return QStringLiteral("Łączenie z hostem i autoryzacja transakcji.");
    default:
      // For stages 12 to 19 the second character of the code is appended: "13" adds "(3)".
      if (etap >= 12 && etap <= 19)
        return QStringLiteral("Łączenie z hostem i autoryzacja transakcji (") + kod.mid(1, 1) + QStringLiteral(").");
      return {};
  }
}

}  // namespace pep

namespace {

// Port used for discovery and sign-off, on both the terminal's side and the source of the answer.
constexpr int kPortOdkrywania = 5000;

// Each Latin-1 character becomes two upper-case hex digits: "AB" gives "4142".
QString hex_ascii(const QString& t) { return QString::fromLatin1(t.toLatin1().toHex().toUpper()); }

// The address this machine speaks from toward ip (the route decides); 0.0.0.0 when none.
quint32 adres_lokalny(const QString& ip) {
  // Connecting a UDP socket sends nothing; it only makes the kernel choose a route, whose source
  // address getsockname then reports in host byte order.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPortOdkrywania);
  quint32 wynik = 0;
  if (::inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr) == 1 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t dl = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &dl) == 0) wynik = ntohl(a.sin_addr.s_addr);
  }
  ::close(fd);
  return wynik;
}

// Whether the discovery goes to many (the limited broadcast or one of this machine's
// broadcast addresses, or a name): then any address may answer it.
bool do_wielu(const QString& ip) {
  in_addr a{};
  // Text that is not an IPv4 address, such as a host name, is treated as going to many.
  if (::inet_pton(AF_INET, ip.trimmed().toLatin1().constData(), &a) != 1) return true;
  if (a.s_addr == htonl(INADDR_BROADCAST)) return true;
  ifaddrs* lista = nullptr;
  // When the interface list cannot be read, the address is treated as a single host.
  if (::getifaddrs(&lista) != 0) return false;
  bool wynik = false;
  for (ifaddrs* i = lista; i && !wynik; i = i->ifa_next)
    wynik = i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET && (i->ifa_flags & IFF_BROADCAST) &&
            reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr == a.s_addr;
  ::freeifaddrs(lista);
  return wynik;
}

}  // namespace

// Discovery: the terminal with our identifier answers ":" when free; from then on it is
// spoken to at the address it answered from, on the configured port.
void Tterm_plat::odkryj_pep() {
  // The configured terminal identifier must be exactly 8 characters; it ends the discovery
  // datagram.
  if (dane.size() != 8) throw TBladTerminala(QStringLiteral("Nieprawidłowy identyfikator terminana."));
  TLaczeUdp& u = *IdUDPClient;
  const QString ip = IdTCPClient->Host;
  if (!u.otworz()) throw TBladTerminala(QStringLiteral("Błąd połączenia."));
  // Pending datagrams are drained first, so an old answer is not taken as the reply.
  while (u.czekaj(0)) {
  }
  u.bufor().clear();
  // Only the terminal asked answers the discovery.
  u.przyjmuj_od(do_wielu(ip) ? QString() : ip.trimmed(), kPortOdkrywania);
  const quint32 lokalny = adres_lokalny(ip);
  const int port = u.port_lokalny();
  // Datagram layout: '?', the local IPv4 address in 4 bytes, the local port in 2 bytes (both most
  // significant byte first), byte 0x80, then the 8-character id, 15 bytes in all. Example: port
  // 50000 becomes C3 50.
  QByteArray p;
  p.append('?');
  for (int i = 3; i >= 0; --i) p.append(static_cast<char>((lokalny >> (8 * i)) & 0xFF));
  p.append(static_cast<char>((port >> 8) & 0xFF)).append(static_cast<char>(port & 0xFF));
  p.append(static_cast<char>(0x80)).append(dane.toLatin1());
  if (!u.wyslij_do(ip, kPortOdkrywania, p)) throw TBladTerminala(QStringLiteral("Connect timeout."));
  if (!czekaj_na_dane(std::chrono::steady_clock::now() + czas(5), true))
    throw TBladTerminala(QStringLiteral("Connect timeout."));
  const QByteArray odp = u.bufor();
  u.bufor().clear();
  // A valid answer is 16 bytes, and ':' in its first byte means the terminal is free.
  if (odp.size() != 16) throw TBladTerminala(QStringLiteral("Błędna odpowiedź."));
  if (odp.at(0) != ':') throw TBladTerminala(QStringLiteral("Terminal zajęty."));
  // Later messages go to the answering host on the configured port u.Port, not the discovery port.
  u.ustaw_adresata(u.nadawca(), u.Port);
  // From here on only the terminal found speaks: from its address and its message port.
  u.przyjmuj_od(u.nadawca(), u.Port);
}

// Sends '.', seven zero bytes and the id, then waits up to 5 s for a reply whose content is
// discarded; the link is closed in any case, and nothing happens when it is not open.
void Tterm_plat::pozegnaj_pep() {
  TLaczeUdp& u = *IdUDPClient;
  if (!u.otwarte()) return;
  while (u.czekaj(0)) {
  }
  u.bufor().clear();
  u.przyjmuj_od(do_wielu(IdTCPClient->Host) ? QString() : IdTCPClient->Host.trimmed(), kPortOdkrywania);
  QByteArray p;
  p.append('.').append(7, '\0').append(dane.toLatin1());
  if (u.wyslij_do(IdTCPClient->Host, kPortOdkrywania, p)) czekaj_na_dane(std::chrono::steady_clock::now() + czas(5), true);
  u.bufor().clear();
  u.rozlacz();
}

// One PeP exchange: discovery, the payment (or the test), then the terminal's stages,
// questions and result until it ends or falls silent. A result that came is stored
// whatever happens after it.
class TPrzebiegPep {
 public:
  // Whether this run is a test is fixed from the amount passed in.
  TPrzebiegPep(Tterm_plat& t, double& kwota) : t_(t), kwota_(kwota), test_(kwota == Tterm_plat::kKwotaTestu) {}

  bool wykonaj() {
    if (kwota_ == Tterm_plat::kKwotaParowania) {
      t_.pokaz_komunikat(QStringLiteral("Parowanie nieobsługiwane."));
      return false;
    }
    if (kwota_ < 0.005 && !test_) {
      t_.pokaz_komunikat(QStringLiteral("Nieprawidłowa kwota płatności."));
      return false;
    }
    // The amount travels as 8 digits of grosze: anything larger would be misread.
    if (!test_ && Tterm_plat::grosze(kwota_) > kNajwiekszaKwota) {
      t_.pokaz_komunikat(QStringLiteral("Kwota płatności przekracza największą kwotę obsługiwaną przez terminal (") +
                         platform::Currency::fromRaw(kNajwiekszaKwota * 100).toString(2, formaty().DecimalSeparator) +
                         QStringLiteral(" zł)."));
      return false;
    }
    dokument_ = Tterm_plat::dokument_wyniku(TProtokol::PEP, QString());
    // Frames of the types listed in bez_potwierdzenia_odebranej are not acknowledged; Przywroc
    // clears the predicate on every exit from wykonaj, including a throw.
    t_.potwierdzaj_ramke = [](const QByteArray& b) { return !pep::bez_potwierdzenia_odebranej(QString::fromLatin1(b)); };
    struct Przywroc {
      Tterm_plat& t;
      ~Przywroc() { t.potwierdzaj_ramke = nullptr; }
    } przywroc{t_};
    std::optional<bool> wczesniej;
    try {
      t_.polacz_terminal();
      wczesniej = rozmowa();
    } catch (const std::exception&) {
      // An error before anything was recorded ends the run unsaved; otherwise it falls through,
      // and what arrived is stored.
      if (!wynik_odebrany_ && dokument_->child("platnosc").first_child().empty()) {
        t_.rozlacz_terminal();
        t_.pokaz_komunikat(bez_wyniku(t_.bez_odpowiedzi(QStringLiteral("Nieoczekiwany błąd."))));
        return false;
      }
    }
    if (wczesniej) return *wczesniej;
    if (sukces_ && !test_) Tterm_plat::odrzuc_kwote_niedodatnia(sukces_, kwota_, tekst_);
    if (wynik_odebrany_ || !dokument_->child("platnosc").first_child().empty()) zapisz();
    t_.rozlacz_terminal();
    QStringList teksty;
    if (!sukces_) teksty << bez_wyniku(QStringLiteral("Płatność nieudana!\r\n") + tekst_);
    // A conflicting later result is reported next to the outcome.
    if (drugi_wynik_) teksty << t_.drugi_wynik(sukces_, kwota_);
    if (!teksty.isEmpty()) t_.pokaz_komunikat(teksty.join(QStringLiteral("\r\n")));
    return sukces_;
  }

 private:
  static constexpr qint64 kNajwiekszaKwota = 99999999;
  QString bez_wyniku(const QString& tekst) {
    return wyslano_ && !wynik_odebrany_ ? t_.niepewny_wynik(tekst) : tekst;
  }
  void wyslij(const QString& tekst) { t_.wyslij_komunikat(tekst); }
  // Message form: code, two FS characters, then the TLV text, which may be empty.
  static QString komunikat(const char* kod, const QString& tlv = {}) {
    return QLatin1String(kod) + QChar(FS) + QChar(FS) + tlv;
  }
  void status(const QString& s) {
    status_ = s;
    t_.ustaw_status(s);
  }

  std::optional<bool> rozmowa() {
    // Seconds per receive: 15 at first, 135 once a stage or an answered question arrives, 3 after
    // a result, or the question's own time plus 15.
    czekaj_ = 15;
    if (test_) {
      // The test needs only the terminal to echo UP00199.
      wyslij(komunikat("UP00199", pep::zbuduj_tlv("DF08", "00000000")));
    } else {
      const QString wersja = zwroc_wersje(wersja_glowna, wersja_poboczna, wersja_wydanie);
      // Set before sending, so a failure during the send is still reported as an uncertain result.
      wyslano_ = true;
      wyslij(komunikat("UP00101",
                       pep::zbuduj_tlv("DF01", "0001") +
                           pep::zbuduj_tlv("DF02", "21" + QString::number(Tterm_plat::grosze(kwota_))
                                                              .rightJustified(8, QLatin1Char('0'))) +
                           pep::zbuduj_tlv("DF0B", "04") +
                           pep::zbuduj_tlv("DF11", hex_ascii(QStringLiteral("brimal;PXD;") + wersja)) +
                           pep::zbuduj_tlv("DF12", hex_ascii(QStringLiteral("0;") +
                                                             pep::identyfikator_ecr(t_.typ_plat.toLatin1(), t_.id_plat)))));
      // A stop button is shown while the card is awaited; etap hides it once a stage above 1
      // arrives.
      if (t_.kontrolki && t_.kontrolki->jest(TKontrolkiTerminala::przerwij)) {
        t_.kontrolki->pokaz(TKontrolkiTerminala::przerwij, true);
        przerwij_widoczny_ = true;
      }
    }
    for (;;) {
      QString m = t_.odbierz_odpowiedz(czekaj_);
      if (m.isEmpty()) {
        // Silence after a result means the terminal has finished; the result is stored.
        if (wynik_odebrany_) return std::nullopt;
        if (!przerwano_) {
          // Silence, the operation's bound or a stop: the terminal is told to abort and
          // given a last moment to answer, whatever it says meanwhile.
          przerwano_ = true;
          tekst_ = QStringLiteral("Upłynął czas oczekiwania!");
          // Only one abort is sent; a message that answers it is handled as usual.
          wyslij(komunikat("UP00190"));
          czekaj_ = 3;
          t_.ostatnia_chwila(3);
          m = t_.odbierz_odpowiedz(3);
        }
        // No answer even to the abort: the link is closed and the run ends without the storing
        // path.
        if (m.isEmpty()) {
          t_.IdUDPClient->rozlacz();
          t_.pokaz_komunikat(bez_wyniku(t_.bez_odpowiedzi(QStringLiteral("Upłynął czas oczekiwania!"))));
          return false;
        }
      }
      const QStringList p = m.split(QChar(FS));
      const QString kod = p.at(0);
      // UP00199 outside a test changes nothing.
      if (kod == QLatin1String("UP00199")) {
        if (test_) {
          t_.rozlacz_terminal();
          t_.pokaz_komunikat(QStringLiteral("Połączenie poprawne."));
          return true;
        }
      } else if (kod == QLatin1String("UP10151")) {
        wynik(p);
      } else if (kod == QLatin1String("UP10152")) {
        if (etap(p)) return std::nullopt;
      } else if (kod == QLatin1String("UP10154")) {
        dane_wyniku(p.value(2));
        // The result is in and what follows is more than any result carries: it is done.
        if (ucieto_ && wynik_odebrany_) return std::nullopt;
      } else if (kod == QLatin1String("UP10170")) {
        pytanie(p.value(2));
      } else if (kod == QLatin1String("UP10171")) {
        t_.wyczysc_kontrolki(true);
        status_.clear();
        // Receiving UP10171 clears the question's controls and resumes the long wait.
        czekaj_ = 135;
      }
    }
  }

  void wynik(const QStringList& p) {
    // The first result counts: a later one (an old approval, another amount) changes
    // nothing, and the operator hears of it.
    if (wynik_odebrany_) {
      // An identical repeat is ignored silently; a different one is logged and reported.
      if (p.value(1) != kod_ || p.value(2) != dane_wyniku_) drugi_wynik(p.value(1), p.value(2));
      return;
    }
    dane_wyniku_ = p.value(2);
    kod_ = p.value(1);
    wynik_odebrany_ = true;
    bool ok = false;
    sukces_ = kod_.toInt(&ok) == 0 && ok;
    // For code 2 a text already set, such as the timeout text after an abort, is kept; any other
    // code takes the table text.
    if (kod_.toInt(&ok) != 2 || !ok || tekst_.isEmpty()) tekst_ = pep::tekst_wyniku(kod_);
    status(tekst_);
    dokument_->child("platnosc").attribute("Status").set_value(kod_.toUtf8().constData());
    dane_wyniku(p.value(2));
    // After the result only a short wait remains, for trailing data.
    czekaj_ = 3;
  }

  void drugi_wynik(const QString& kod, const QString& tlv) {
    // Each TLV text is cut to 200 characters in the log.
    qWarning().noquote() << "card terminal: a second result" << kod << tlv.left(200) << "ignored; the first,"
                         << kod_ << dane_wyniku_.left(200) << ", counts";
    drugi_wynik_ = true;
  }

  void dane_wyniku(const QString& tlv) {
    // Once the collected data would exceed what a result may hold, this and all later data are
    // dropped, and ucieto_ stays set.
    if (ucieto_ || !Tterm_plat::dane_wyniku_mieszcza(zebrane_, tlv.size())) {
      ucieto_ = true;
      return;
    }
    zebrane_ += tlv.size();
    // A malformed TLV throws out of rozmowa into the handler in wykonaj.
    const pep::TDaneTlv d = pep::rozbierz_tlv(tlv);
    if (d.jest(QStringLiteral("DF02"))) {
      double k = kwota_;
      const bool liczba = pep::kwota_z_df02(d.wartosc(QStringLiteral("DF02")), k);
      // Once the result named its amount, another one is no part of it.
      if (kwota_z_wyniku_ && liczba && Tterm_plat::grosze(k) != Tterm_plat::grosze(kwota_)) {
        drugi_wynik(QStringLiteral("DF02"), tlv);
        return;
      }
      if (liczba) {
        kwota_ = k;
        // The amount counts as fixed only when it arrives with or after the result, so data that
        // comes earlier can still be replaced.
        kwota_z_wyniku_ = wynik_odebrany_;
      }
    }
    for (const auto& [tag, w] : d.wpisy()) {
      pugi::xml_node e = dokument_->child("platnosc").append_child("TLV");
      e.append_attribute("Tag").set_value(tag.toUtf8().constData());
      e.text().set(w.toUtf8().constData());
    }
  }

  // True when the stage ends the transaction.
  bool etap(const QStringList& p) {
    // The first stage turns the opening 15 s wait into 135 s.
    if (czekaj_ == 15) czekaj_ = 135;
    bool ok = false;
    int e = p.value(1).toInt(&ok);
    if (!ok) e = -1;
    if (przerwij_widoczny_ && e > 1 && t_.kontrolki) {
      t_.kontrolki->pokaz(TKontrolkiTerminala::przerwij, false);
      przerwij_widoczny_ = false;
    }
    QString tekst;
    // Stage 9 ends the transaction, showing the result text when there is one.
    if (e == 9) {
      tekst = tekst_.isEmpty() ? QStringLiteral("Ostateczne zakończenie przetwarzania transakcji.") : tekst_;
    } else if (e != 0 || status_.isEmpty()) {
      tekst = pep::tekst_etapu(e, p.value(1));
      if (!tekst.isEmpty() && !tekst_.isEmpty()) tekst = tekst_ + QStringLiteral(", ") + tekst;
    }
    if (!tekst.isEmpty()) status(tekst);
    return e == 9;
  }

  void pytanie(const QString& tlv) {
    t_.wyczysc_kontrolki(true);
    status_.clear();
    przerwij_widoczny_ = false;
    const pep::TDaneTlv d = pep::rozbierz_tlv(tlv);
    const QString rodzaj = d.wartosc(QStringLiteral("DF5A"));
    bool ok = false;
    // DF5A is read as hex: 0 asks about paying in a foreign currency, 1 offers partial
    // authorisation, and anything else shows its raw value.
    const int r = rodzaj.toInt(&ok, 16);
    if (ok && r == 0) {
      status(QStringLiteral("zrealizować płatność w walucie obcej?"));
      const QString a = d.wartosc(QStringLiteral("DF5A")), b = d.wartosc(QStringLiteral("DF5B"));
      // Builds the button handlers: each sends UP00171 echoing DF5A and DF5B with DF5D set to "02"
      // for yes or "01" for no, then clears the question.
      auto odpowiedz = [this, a, b](const char* tak_nie) {
        return [this, a, b, tak_nie] {
          wyslij(komunikat("UP00171", pep::zbuduj_tlv("DF5A", a) + pep::zbuduj_tlv("DF5B", b) +
                                          pep::zbuduj_tlv("DF5D", QLatin1String(tak_nie))));
          t_.wyczysc_kontrolki(true);
          status_.clear();
          czekaj_ = 135;
        };
      };
      if (t_.kontrolki) {
        for (auto k : {TKontrolkiTerminala::tak, TKontrolkiTerminala::nie})
          if (t_.kontrolki->jest(k)) t_.kontrolki->pokaz(k, true);
      }
      t_.takOnClick = odpowiedz("02");
      t_.nieOnClick = odpowiedz("01");
    } else if (ok && r == 1) {
      status(QStringLiteral("oferta transakcji częściowej autoryzacji"));
    } else {
      status(QStringLiteral("dialog ") + rodzaj);
    }
    // DF5C gives the terminal's time for the question in seconds; 60 means waiting 75 s.
    const int s = d.wartosc(QStringLiteral("DF5C")).toInt(&ok);
    if (ok) czekaj_ = s + 15;
  }

  // The row goes in before anything is shown; a payment taken whose row cannot be
  // written is told to the operator.
  void zapisz() {
    dokument_->child("platnosc").attribute("Protokol").set_value("PEP");
    t_.zapisz_potwierdzenie_przebiegu(sukces_, dokument_.get(), kwota_);
  }

  Tterm_plat& t_;
  double& kwota_;
  const bool test_;
  std::unique_ptr<pugi::xml_document> dokument_;
  // Seconds each receive in rozmowa waits for the next message.
  double czekaj_ = 15;
  bool wynik_odebrany_ = false;
  bool wyslano_ = false;
  bool sukces_ = false;
  bool przerwij_widoczny_ = false;
  bool przerwano_ = false;
  bool drugi_wynik_ = false;
  // kwota_z_wyniku_ is set when the amount arrived with or after the result; ucieto_ and zebrane_
  // track the result data accepted so far, in characters.
  bool kwota_z_wyniku_ = false;
  bool ucieto_ = false;
  qsizetype zebrane_ = 0;
  QString kod_, tekst_, status_, dane_wyniku_;
};

// Each call runs a fresh exchange object.
bool Tterm_plat::realizuj_platnosc_pep(double& kwota) { return TPrzebiegPep(*this, kwota).wykonaj(); }

}  // namespace devices
