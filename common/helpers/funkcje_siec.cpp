/*
 * Reads network settings from the registry into one shared, mutex-guarded state, and each routine
 * works on a copy taken through konfiguracja_sieci. Mail sending and public-address lookups run on
 * detached threads started by uruchom_watek_sieci. Those threads are counted in watki and can be
 * cancelled through the przerwij flag, which is handed to the HTTP and SMTP calls. Documentation
 * opening counts its own threads in a separate busy counter. inicjuj_funkcje_siec resets the flag
 * and reloads the settings; zakoncz_funkcje_siec waits for documentation threads, then for the
 * network threads within a bound, and clears the database id. Error texts stay encoded by
 * zakoduj_ct until odkoduj turns one back to be returned.
 */
#include "common/helpers/funkcje_siec.h"

#include "common/helpers/pytanie_.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "platform/core/Clock.h"
#include "platform/core/Cp1250.h"
#include "platform/core/DesktopOpen.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/net/Http.h"
#include "platform/net/Smtp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// The maker's addresses, accounts and messages, kept scrambled in the program.
constexpr auto kBrakSerweraPoczty = zakoduj_ct("Nie ustawiono serwera poczty (ustawienie Siec\\SerwerPoczty).");
constexpr auto kBrakPolaczenia = zakoduj_ct("Brak połączenia z Internetem.");
constexpr auto kBladPolaczenia = zakoduj_ct("Nie można połączyć się z serwerem poczty.");
constexpr auto kBladLogowania = zakoduj_ct("Błąd logowania do serwera poczty.");
constexpr auto kBrakTls = zakoduj_ct("Serwer poczty nie oferuje szyfrowania (TLS): hasło nie zostało wysłane.");
constexpr auto kBladWysylania = zakoduj_ct("Błąd wysyłania wiadomości.");
constexpr auto kBladZalacznika = zakoduj_ct("Nie można dołączyć pliku do wiadomości.");
constexpr auto kOdpowiedzDo = zakoduj_ct("Odpowiedź do:");

// Base key for every setting this unit reads or writes; the sections Siec and Program are looked
// up under it.
const QString kKluczProgramu = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// The maker's services are the site's settings (section Siec); nothing is compiled in.
TKonfiguracjaSieci domyslna_konfiguracja() {
  // Reads one string from section Siec, trimmed; a missing value gives an empty string, which the
  // routines below treat as not set.
  auto ustawienie = [](const char* nazwa) {
    return odczytaj_rej_string(kKluczProgramu, QStringLiteral("Siec"), QString::fromLatin1(nazwa), QString()).trimmed();
  };
  TKonfiguracjaSieci k;
  k.adres_ip = ustawienie("AdresIP");
  k.dokumentacja = ustawienie("Dokumentacja");
  // The trailing '/' lets a help path "/a.html" be joined later as dokumentacja plus "a.html", so
  // "site/doc" and "site/doc/" both give "site/doc/a.html".
  if (!k.dokumentacja.isEmpty() && !k.dokumentacja.endsWith(QLatin1Char('/'))) k.dokumentacja += QLatin1Char('/');
  k.dokumentacja_domyslna = ustawienie("DokumentacjaDomyslna");
  k.serwer_poczty = ustawienie("SerwerPoczty");
  // A missing port gives 0, which makes the mail sender fall back to port_poczty on the caller's
  // requested port.
  k.port_poczty = odczytaj_rej_integer(kKluczProgramu, QStringLiteral("Siec"), QStringLiteral("PortPoczty"), 0);
  k.konto_poczty = ustawienie("KontoPoczty");
  // Kept scrambled, as the maker's accounts are.
  k.haslo_poczty = odczytaj_rej_haslo(kKluczProgramu, QStringLiteral("Siec"), QStringLiteral("HasloPoczty"));
  k.nadawca = ustawienie("Nadawca");
  k.ukryta_kopia = ustawienie("UkrytaKopia");
  k.serwer_aktualizacji = ustawienie("SerwerAktualizacji");
  return k;
}

// Unit state lives for the whole process: detached threads may still read it at exit.
struct StanJednostki {
  std::mutex blokada;
  // Filled from the registry when stan() first runs, so that first call reads the settings.
  TKonfiguracjaSieci konfiguracja = domyslna_konfiguracja();
  QString identyfikator_bazy;

  std::mutex licznik_blokada;  // the busy counter of documentation threads
  int licznik = 0;

  std::mutex watki_blokada;  // mail and address-lookup threads
  std::condition_variable watki_koniec;
  int watki = 0;
  // Set by czekaj_na_watki_sieci once its limit passes; its address is the cancel flag of every
  // HTTP and SMTP request here; only inicjuj_funkcje_siec clears it.
  std::atomic<bool> przerwij{false};
};

StanJednostki& stan() {
  // The object is never deleted, so detached threads still running after static destruction never
  // touch a destroyed mutex; the function-local static is initialised once even under concurrent
  // first calls.
  static auto* s = new StanJednostki;
  return *s;
}

// Runs f on a thread of its own that the end of the unit waits for.
template <typename F>
void uruchom_watek_sieci(F f) {
  {
    // Counted before the thread exists, so a waiter cannot see zero while a thread is about to
    // start.
    std::lock_guard lock(stan().watki_blokada);
    ++stan().watki;
  }
  auto koniec = [] {
    std::lock_guard lock(stan().watki_blokada);
    --stan().watki;
    stan().watki_koniec.notify_all();
  };
  try {
    // f's exceptions are swallowed so koniec always runs and the count always returns to zero.
    std::thread([f = std::move(f), koniec]() mutable {
      try {
        f();
      } catch (...) {
      }
      koniec();
    }).detach();
  } catch (...) {
    koniec();  // no thread could be started: nothing to wait for
  }
}

QString dekoduj_tresc(const QByteArray& body, const QString& typ) {
  if (body.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(body.mid(3));
  if (body.startsWith("\xFF\xFE")) {
    QStringDecoder d(QStringDecoder::Utf16LE);
    return d(body.mid(2));
  }
  if (body.startsWith("\xFE\xFF")) {
    QStringDecoder d(QStringDecoder::Utf16BE);
    return d(body.mid(2));
  }
  // With no byte-order mark the charset comes from the Content-Type; for example, text/html;
  // charset="Windows-1250" yields windows-1250 after the quotes are removed and the text is
  // lowercased. An unnamed or unknown charset is read as UTF-8.
  const QString zestaw = typ.section(QStringLiteral("charset="), 1).section(';', 0, 0).trimmed().remove('"').toLower();
  if (zestaw == QLatin1String("windows-1250") || zestaw == QLatin1String("cp1250")) return ansi_na_tekst(body);
  if (zestaw == QLatin1String("iso-8859-1") || zestaw == QLatin1String("latin1")) return QString::fromLatin1(body);
  return QString::fromUtf8(body);
}

platform::net::HttpOptions opcje_http(std::chrono::milliseconds limit) {
  platform::net::HttpOptions o;
  o.totalTimeout = limit;
  // Connecting may take at most 5 s of the total: a 3000 ms limit gives 3000/3000, a 15000 ms
  // limit gives 5000 to connect and 15000 in all.
  o.connectTimeout = std::min(limit, std::chrono::milliseconds(5000));
  o.cancel = &stan().przerwij;
  return o;
}

constexpr qint64 kNajdluzszaOdpowiedzIp = 4096;

// The reply's text when it is one IPv4 or IPv6 address (spaces around it allowed), else empty.
QString tylko_adres_ip(const QString& odpowiedz) {
  // Text longer than any printable address is refused before parsing; non-Latin-1 characters
  // become '?', which no address parser accepts. The buffer fits both an IPv4 and an IPv6 result.
  const QByteArray t = odpowiedz.trimmed().toLatin1();
  if (t.isEmpty() || t.size() > INET6_ADDRSTRLEN) return {};
  unsigned char bufor[sizeof(in6_addr)];
  if (::inet_pton(AF_INET, t.constData(), bufor) == 1 || ::inet_pton(AF_INET6, t.constData(), bufor) == 1)
    return QString::fromLatin1(t);
  return {};
}

QString pobierz(const QString& adres, std::chrono::milliseconds limit) {
  try {
    // A non-OK reply and an exception both give an empty string, so callers cannot tell an empty
    // body from a failure.
    const auto wynik = platform::net::httpGet(adres, opcje_http(limit));
    return wynik.ok ? dekoduj_tresc(wynik.body, wynik.contentType) : QString();
  } catch (...) {
    return {};
  }
}

// The program's short date format ("dd/mm/yyyy", "mm" for the month) in Qt's terms.
QString data_programu(const QDate& d) {
  QString format = formaty().ShortDateFormat;
  // In Qt "mm" means minutes, so the month becomes "MM"; with separator "." the format
  // "dd/mm/yyyy" turns into "dd.MM.yyyy".
  format.replace(QLatin1String("mm"), QLatin1String("MM"));
  format.replace(QLatin1Char('/'), formaty().DateSeparator);
  return d.toString(format);
}

// Characters outside Windows-1250 go as HTML references, so nothing is lost.
QByteArray html_w_ansi(const QString& html) {
  QByteArray out;
  out.reserve(html.size());
  for (int i = 0; i < html.size(); ++i) {
    const QChar c = html[i];
    // A surrogate pair becomes one reference to the whole code point, e.g. U+1F600 gives
    // "&#128512;"; a character Windows-1250 lacks, such as U+0436, gives "&#1078;".
    if (c.isHighSurrogate() && i + 1 < html.size()) {
      out += "&#" + QByteArray::number(QChar::surrogateToUcs4(c, html[i + 1])) + ";";
      ++i;
    } else if (platform::cp1250::canEncode(QString(c))) {
      out += tekst_na_ansi(QString(c));
    } else {
      out += "&#" + QByteArray::number(c.unicode()) + ";";
    }
  }
  return out;
}

// The subject and body are inserted as they stand, so tresc may carry its own HTML; the lines are
// joined with CRLF.
QString html_maila(const TDaneMaila& m, const QString& odpowiedz) {
  const QDateTime teraz = platform::clock::now();
  const QStringList linie = {
      QStringLiteral("<HTML><HEAD><meta content=\"text/html;charset=windows-1250;\" http-equiv=\"Content-Type\"> "),
      QStringLiteral("<TITLE>") + m.temat + QStringLiteral("</TITLE>"),
      QStringLiteral("</HEAD>"),
      QStringLiteral("<div style=\"width: 800px; text-align: left; font-family: Arial; font-size: 8pt;\">"),
      QStringLiteral("<p style=\"color: rgb(0, 0, 0); font-size: 12pt;\"><b>") + m.temat + QStringLiteral("</b></p>"),
      QStringLiteral("<p style=\"color: rgb(0, 0, 0); font-size: 12pt;\">&nbsp;</p>"),
      QStringLiteral("<p style=\"color: rgb(0, 0, 0); font-size: 10pt;\"><b>") + m.tresc + QStringLiteral("</p>"),
      QStringLiteral("<p style=\"color: rgb(0, 0, 0); font-size: 10pt;\">&nbsp;</p>"),
      QStringLiteral("<TABLE width=\"800\" border=\"0\"><tr>"),
      QStringLiteral("<td align=\"left\"><font face=\"Arial\" size=\"-2\" color=\"silver\">--<br>"),
      QStringLiteral("Wygenerowano z systemu ") + m.ostrelia_nazwa + QStringLiteral(" v.") + m.wersja +
          QStringLiteral(".<br>"),
      data_programu(teraz.date()) + QLatin1Char(' ') + teraz.time().toString(QStringLiteral("HH:mm:ss")) +
          QStringLiteral("<BR>"),
      m.firma + QStringLiteral("<BR>"),
      m.wysylajacy + QLatin1Char(' ') + m.mac + QStringLiteral("<BR>"),
      odpowiedz + QLatin1Char(' ') + m.mail_reply + QStringLiteral("<BR>"),
      QStringLiteral("</font></td>"),
      QStringLiteral("</TD>"),
  };
  return linie.join(QStringLiteral("\r\n"));
}

QString wyslij_synchronicznie(const TDaneMaila& m) {
  // One snapshot of the settings serves the whole send; a missing server or no connection is
  // reported before any socket is opened.
  const TKonfiguracjaSieci k = konfiguracja_sieci();
  if (k.serwer_poczty.isEmpty()) return odkoduj(kBrakSerweraPoczty);
  if (!jest_polaczenie()) return odkoduj(kBrakPolaczenia);

  platform::net::SmtpServer serwer;
  serwer.host = k.serwer_poczty;
  // A port from the settings wins; otherwise the caller's is filtered, so 465 becomes 587.
  serwer.port = k.port_poczty > 0 ? k.port_poczty : port_poczty(m.port);
  serwer.user = k.konto_poczty;
  serwer.password = k.haslo_poczty;
  serwer.caFile = k.zaufane_ca;
  serwer.connectTimeout = k.limit_polaczenia_poczty;
  serwer.totalTimeout = k.limit_poczty;
  serwer.cancel = &stan().przerwij;

  platform::net::MailMessage wiad;
  wiad.userAgent = m.ostrelia_nazwa;
  wiad.subject = m.temat;
  wiad.date = platform::clock::now();
  // Reply-To, From and every recipient share the display name opis_do; From uses the configured
  // sender address.
  wiad.replyTo = {m.opis_do, m.mail_reply.trimmed()};
  wiad.from = {m.opis_do, k.nadawca};
  if (!k.ukryta_kopia.trimmed().isEmpty()) wiad.bcc.append({m.opis_do, k.ukryta_kopia.trimmed()});
  // Recipients are split on spaces, so "a@x b@y" gives two; with none left the generic send error
  // is returned without connecting.
  for (const QString& adres : m.mail_do.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts))
    wiad.to.append({m.opis_do, adres});
  if (wiad.to.isEmpty()) return odkoduj(kBladWysylania);
  for (const QString& plik : m.pliki.split(QLatin1Char('|'), Qt::SkipEmptyParts)) wiad.attachments.append(plik);
  wiad.htmlCharset = "windows-1250";
  // The body is built with the decoded reply label, then converted to Windows-1250 bytes to match
  // htmlCharset.
  wiad.htmlBody = html_w_ansi(html_maila(m, odkoduj(kOdpowiedzDo)));

  const auto wynik = platform::net::sendMail(serwer, wiad);
  using Etap = platform::net::SmtpResult::Stage;
  // Each failing stage has its own message; a failure while sending falls through to the generic
  // one.
  switch (wynik.failed) {
    case Etap::None:
      return {};
    case Etap::Prepare:
      return odkoduj(kBladZalacznika);
    case Etap::Connect:
      return odkoduj(kBladPolaczenia);
    case Etap::Tls:
      return odkoduj(kBrakTls);
    case Etap::Authenticate:
      return odkoduj(kBladLogowania);
    case Etap::Send:
      break;
  }
  return odkoduj(kBladWysylania);
}

// An empty string also counts as all zeros, which makes adres_mac return empty when no adapter
// gave an address.
bool same_zera(const QString& mac) {
  for (QChar c : mac)
    if (c != QLatin1Char('0') && c != QLatin1Char('-')) return false;
  return true;
}

}  // namespace

// Returns a copy made under the lock, so a concurrent ustaw_konfiguracje_sieci cannot change
// values in the middle of an operation.
TKonfiguracjaSieci konfiguracja_sieci() {
  std::lock_guard lock(stan().blokada);
  return stan().konfiguracja;
}

void ustaw_konfiguracje_sieci(const TKonfiguracjaSieci& konfiguracja) {
  std::lock_guard lock(stan().blokada);
  stan().konfiguracja = konfiguracja;
}

// Builds a fresh default, so the injected hooks (stan_polaczenia, otworz_adres) and the timeouts
// are reset along with the registry values.
void przywroc_konfiguracje_sieci() { ustaw_konfiguracje_sieci(domyslna_konfiguracja()); }

QString serwer_aktualizacji(const QString& serwer_lokalny, QString& blad) {
  blad.clear();
  // A non-blank local server wins after trimming; blad is set only when both sources are empty.
  if (const QString lokalny = serwer_lokalny.trimmed(); !lokalny.isEmpty()) return lokalny;
  const QString serwer = konfiguracja_sieci().serwer_aktualizacji;
  if (serwer.isEmpty()) blad = QStringLiteral("Nie ustawiono serwera aktualizacji (ustawienie Siec\\SerwerAktualizacji).");
  return serwer;
}

void ustaw_identyfikator_bazy(const QString& identyfikator) {
  std::lock_guard lock(stan().blokada);
  stan().identyfikator_bazy = identyfikator;
}

QString identyfikator_bazy() {
  std::lock_guard lock(stan().blokada);
  return stan().identyfikator_bazy;
}

bool jest_polaczenie() {
  const auto stan_polaczenia = konfiguracja_sieci().stan_polaczenia;
  // An injected check replaces the platform's network test.
  return stan_polaczenia ? stan_polaczenia() : platform::net::hasNetworkConnection();
}

QString pobierz_ip() {
  const TKonfiguracjaSieci k = konfiguracja_sieci();
  // Without a service address or a connection this returns at once, and no thread is started.
  if (k.adres_ip.isEmpty() || !jest_polaczenie()) return {};
  // The lookup runs on a thread of its own; the caller waits only for the short limit.
  auto obietnica = std::make_shared<std::promise<QString>>();
  std::future<QString> wynik = obietnica->get_future();
  uruchom_watek_sieci([obietnica, adres = k.adres_ip, limit = k.limit_ip] {
    QString ip;
    try {
      // An address is a few dozen bytes: a longer or compressed reply is no answer.
      platform::net::HttpOptions o = opcje_http(limit);
      o.maxBody = kNajdluzszaOdpowiedzIp;
      o.decompress = false;
      const auto wynik = platform::net::httpGet(adres, o);
      if (wynik.ok) ip = tylko_adres_ip(QString::fromLatin1(wynik.body));
    } catch (...) {
    }
    obietnica->set_value(ip);
  });
  // The caller waits the request limit plus 500 ms of slack, for example 3500 ms for the default
  // 3000, and then returns empty even if the lookup later succeeds.
  if (wynik.wait_for(k.limit_ip + std::chrono::milliseconds(500)) != std::future_status::ready) return {};
  return wynik.get();
}

QString pobierz_https(const QString& adres) { return pobierz(adres, konfiguracja_sieci().limit_http); }

// Only 587 and 25 pass through: port_poczty(25) is 25, while 0 or 465 give 587.
int port_poczty(int port) { return port == 587 || port == 25 ? port : 587; }

void wyslij_mail(bool synchronicznie, const QString& mail_do, const QString& opis_do, const QString& mail_reply,
                 const QString& temat, const QString& wysylajacy, const QString& ostrelia_nazwa, const QString& firma,
                 const QString& mac, const QString& polaczenie, const QString& tresc, const QString& wersja, int port,
                 const QString& pliki, QString& blad) {
  TDaneMaila dane{mail_do, opis_do, mail_reply, temat, wysylajacy, ostrelia_nazwa, firma, mac, polaczenie,
                  tresc, wersja, port, pliki};
  // Sending in the background leaves blad as the caller passed it; the values are copied into dane
  // first.
  if (!synchronicznie) {
    Twyslij_mail_Thread::uruchom(std::move(dane));
    return;
  }
  try {
    blad = wyslij_synchronicznie(dane);
  } catch (...) {
    // A mail that did not go out is never reported as sent.
    blad = odkoduj(kBladWysylania);
  }
}

void Twyslij_mail_Thread::uruchom(TDaneMaila dane) {
  // The shared pointer keeps the object alive for the detached thread, which owns the last
  // reference.
  auto watek = std::make_shared<Twyslij_mail_Thread>(Twyslij_mail_Thread(std::move(dane)));
  uruchom_watek_sieci([watek] { watek->Execute(); });
}

void Twyslij_mail_Thread::Execute() {
  QString blad;
  // Reuses the synchronous path, so exceptions are already turned into an error text here.
  wyslij_mail(true, dane_.mail_do, dane_.opis_do, dane_.mail_reply, dane_.temat, dane_.wysylajacy,
              dane_.ostrelia_nazwa, dane_.firma, dane_.mac, dane_.polaczenie, dane_.tresc, dane_.wersja, dane_.port,
              dane_.pliki, blad);
  // Nobody waits for this mail: a failure is left in the log.
  if (!blad.isEmpty()) qWarning() << "mail not sent:" << dane_.temat << blad;
}

// The busy counter has its own mutex, separate from the count of mail and lookup threads.
void zwieksz_licznik_watkow() {
  std::lock_guard lock(stan().licznik_blokada);
  ++stan().licznik;
}

void zmniejsz_licznik_watkow() {
  std::lock_guard lock(stan().licznik_blokada);
  --stan().licznik;
}

int licznik_watkow() {
  std::lock_guard lock(stan().licznik_blokada);
  return stan().licznik;
}

// There is no timeout: the loop runs until every documentation thread has decremented the counter.
// Events are pumped only on the application's thread, so a wait from the window thread keeps the
// window responsive.
void czekaj_na_watki() {
  while (licznik_watkow() != 0) {
    auto* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool dokumentacja_ustawiona(const QString& adres) {
  const TKonfiguracjaSieci k = konfiguracja_sieci();
  // An empty address needs the default page; "/a.html" needs the help site; any other address,
  // such as a full URL, is always allowed.
  if (adres.isEmpty()) return !k.dokumentacja_domyslna.isEmpty();
  return !adres.startsWith(QLatin1Char('/')) || !k.dokumentacja.isEmpty();
}

void OtworzDokumentacje(const QString& adres) {
  if (!dokumentacja_ustawiona(adres)) {
    // Said on the window thread; a call from elsewhere only leaves it in the log.
    auto* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
      zadaj_pytanie(false, QStringLiteral("Nie ustawiono adresu pomocy (ustawienie Siec\\Dokumentacja)."), 12, false);
    else
      qWarning() << "help address not set";
    return;
  }
  const TKonfiguracjaSieci k = konfiguracja_sieci();
  // Only a graphical browser: the system's opener falls through to a text one in a terminal.
  std::optional<platform::desktop::Program> przegladarka;
  // A browser is looked up only when no opener hook is set; the starting address is chosen exactly
  // as the thread chooses it.
  if (!k.otworz_adres) {
    const QString poczatek =
        adres.isEmpty() ? k.dokumentacja_domyslna : adres.startsWith(QLatin1Char('/')) ? k.dokumentacja : adres;
    const QString schemat = QUrl(poczatek).scheme().toLower();
    // The scheme picks the handler, e.g. "https" asks for x-scheme-handler/https; an address
    // without a scheme finds no browser and is reported.
    if (!schemat.isEmpty()) przegladarka = platform::desktop::programFor(QStringLiteral("x-scheme-handler/") + schemat);
    if (!przegladarka) {
      const QString tekst = QStringLiteral("Na tym komputerze nie ma przeglądarki, w której można otworzyć pomoc (%1).")
                                .arg(poczatek);
      auto* app = QCoreApplication::instance();
      if (app && app->thread() == QThread::currentThread())
        zadaj_pytanie(false, tekst, 12, false);
      else
        qWarning() << "no graphical browser for" << poczatek;
      return;
    }
  }
  // Counted before the thread starts, so a wait that follows at once sees it.
  zwieksz_licznik_watkow();
  // Read on the calling thread and captured by value, so clearing it at shutdown does not change a
  // thread already started.
  const QString id_bazy = identyfikator_bazy();
  try {
    std::thread([adres, k, id_bazy, przegladarka] {
      try {
        QString a = adres;
        if (a.isEmpty())
          a = k.dokumentacja_domyslna;
        else if (a.startsWith(QLatin1Char('/')))
          a = k.dokumentacja + a.mid(1);
        // Only addresses on the help site ask for a token, at help site + "av1/erp/" + the
        // percent-encoded id. A reply starting with "$$" is appended after '#' becomes "$H", so
        // "a.html#x" with "$$t" gives "a.html$Hx$$t".
        if (!k.dokumentacja.isEmpty() && a.startsWith(k.dokumentacja, Qt::CaseInsensitive)) {
          const QString token = pobierz(k.dokumentacja + QStringLiteral("av1/erp/") +
                                            QString::fromLatin1(QUrl::toPercentEncoding(id_bazy)),
                                        k.limit_http);
          if (token.startsWith(QLatin1String("$$"))) {
            a.replace(QLatin1Char('#'), QLatin1String("$H"));
            a += token;
          }
        }
        if (k.otworz_adres) {
          k.otworz_adres(a);
        } else {
          const QStringList polecenie = platform::desktop::commandLine(*przegladarka, {QUrl(a)});
          // The first element is the program and the rest are its arguments.
          platform::process::startDetached(polecenie.first(), polecenie.mid(1));
        }
      } catch (...) {
      }
      // Reached after any exception too, so the busy counter cannot stay raised.
      zmniejsz_licznik_watkow();
    }).detach();
  } catch (...) {
    zmniejsz_licznik_watkow();
  }
}

bool czekaj_na_watki_sieci(std::chrono::milliseconds limit) {
  auto& s = stan();
  std::unique_lock lock(s.watki_blokada);
  // Waits up to limit; threads still running are then told to stop through przerwij and given one
  // more second. The flag stays set until inicjuj_funkcje_siec.
  if (s.watki_koniec.wait_for(lock, limit, [&] { return s.watki == 0; })) return true;
  s.przerwij = true;
  return s.watki_koniec.wait_for(lock, std::chrono::seconds(1), [&] { return s.watki == 0; });
}

QString adres_mac() {
  const QDir katalog(konfiguracja_sieci().katalog_interfejsow);
  struct Interfejs {
    int indeks;
    QString nazwa;
  };
  QList<Interfejs> interfejsy;
  // Each subfolder is one interface; System is included so entries that are symlinks are listed
  // too.
  for (const QString& nazwa : katalog.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    QFile typ(katalog.filePath(nazwa + QStringLiteral("/type")));
    // 772: loopback
    if (typ.open(QIODevice::ReadOnly) && typ.readAll().trimmed() == "772") continue;
    QFile indeks(katalog.filePath(nazwa + QStringLiteral("/ifindex")));
    bool ok = false;
    int n = indeks.open(QIODevice::ReadOnly) ? indeks.readAll().trimmed().toInt(&ok) : 0;
    // An unreadable index sorts last; ties and unreadable ones are ordered by name, so the scan
    // order is stable.
    interfejsy.append({ok ? n : INT_MAX, nazwa});
  }
  std::sort(interfejsy.begin(), interfejsy.end(), [](const Interfejs& a, const Interfejs& b) {
    return a.indeks != b.indeks ? a.indeks < b.indeks : a.nazwa < b.nazwa;
  });

  QString wynik;
  for (const auto& i : interfejsy) {
    QFile plik(katalog.filePath(i.nazwa + QStringLiteral("/address")));
    if (!plik.open(QIODevice::ReadOnly)) break;  // a failing adapter ends the search
    const QList<QByteArray> bajty = plik.readAll().trimmed().split(':');
    // Entries with fewer than six colon-separated fields are skipped; each field is zero-padded
    // and uppercased, so "0:1a:2b:3c:4d:5e" gives "00-1A-2B-3C-4D-5E".
    if (bajty.size() < 6) continue;
    QStringList czesci;
    for (int b = 0; b < 6; ++b) czesci.append(QString::fromLatin1(bajty[b].rightJustified(2, '0').toUpper()));
    wynik = czesci.join(QLatin1Char('-'));
    // The first non-zero address ends the scan; an all-zero one lets the next adapter be tried.
    if (!same_zera(wynik)) break;
  }
  // An all-zero address is no address: every such workstation would share one id.
  return same_zera(wynik) ? QString() : wynik;
}

QString wyznacz_id_stacji() {
  QString id = adres_mac().trimmed();
  if (id.isEmpty()) id = odczytaj_rej_string(kKluczProgramu, QStringLiteral("Program"), QStringLiteral("ID_STACJI"), {}).trimmed();
  if (id.isEmpty()) {
    // bounded(20) yields 0 to 19, i.e. letters 'A' to 'T'; 17 characters match the length of a
    // formatted adapter address.
    for (int i = 0; i < 17; ++i) id.append(QChar(char16_t('A' + QRandomGenerator::global()->bounded(20))));
    zapisz_rej_string(kKluczProgramu, QStringLiteral("Program"), QStringLiteral("ID_STACJI"), id);
  }
  return id;
}

QString zwroc_katalog_tymczasowy() {
  QString katalog = platform::paths::temporaryFolder();
  if (!katalog.endsWith(QLatin1Char('/'))) katalog += QLatin1Char('/');
  return katalog;
}

void inicjuj_funkcje_siec() {
  // Clears a cancellation left by an earlier shutdown and reloads the settings, so the unit can be
  // started again.
  platform::net::initialiseCurl();
  stan().przerwij = false;
  przywroc_konfiguracje_sieci();
}

void zakoncz_funkcje_siec(std::chrono::milliseconds limit_watkow) {
  // Documentation threads are awaited without a bound first, then the mail and lookup threads
  // within limit_watkow.
  czekaj_na_watki();
  czekaj_na_watki_sieci(limit_watkow);
  ustaw_identyfikator_bazy({});
}
