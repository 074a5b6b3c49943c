#include "common/helpers/funkcje_siec.h"
#include "platform/ui/Questions.h"

#include "common/helpers/funkcje.h"
#include "platform/core/Cp1250.h"
#include "platform/core/Paths.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <mutex>

using namespace std::chrono_literals;

namespace {

void zapisz_plik(const QString& sciezka, const QByteArray& dane) {
  // Parent folders are made first, so callers can write to nested paths such as av1/erp/BAZA-7.
  QDir().mkpath(QFileInfo(sciezka).absolutePath());
  QFile f(sciezka);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(dane);
}

// Parses the mails of a Maildir with Python's own e-mail package (an independent reader).
QJsonArray odczytaj_maile(const QString& maildir) {
  // The script is written afresh each call; its output is one JSON object per file in new/, in
  // sorted file order.
  const QString skrypt = testenv::root() + "/czytaj_maile.py";
  zapisz_plik(skrypt, R"(import sys, json, glob, base64, email, email.policy
out = []
for f in sorted(glob.glob(sys.argv[1] + "/new/*")):
    m = email.message_from_binary_file(open(f, "rb"), policy=email.policy.default)
    d = {"subject": str(m["Subject"]), "from": str(m["From"]), "to": str(m["To"]),
         "reply_to": str(m.get("Reply-To", "")), "rcpt": m["X-RcptTo"], "mail_from": m["X-MailFrom"],
         "bcc_header": m.get("Bcc") is not None, "user_agent": str(m.get("User-Agent", "")),
         "html": None, "charset": None, "attachments": []}
    for part in m.walk():
        if part.get_content_type() == "text/html":
            d["html"] = part.get_content()
            d["charset"] = part.get_content_charset()
        elif part.get_filename():
            d["attachments"].append({"name": part.get_filename(),
                                     "data": base64.b64encode(part.get_payload(decode=True)).decode()})
    out.append(d)
print(json.dumps(out))
)");
  QProcess p;
  p.start("/usr/bin/python3", {skrypt, maildir});
  p.waitForFinished(20000);
  // Output that is not a JSON array gives an empty array, so a failed reader shows up as a count
  // of 0.
  return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// A fresh Maildir (the sink stores into it only when its three folders exist).
QString nowy_maildir() {
  // The counter gives each call its own folder (maildir1, maildir2, ...), so cases never see each
  // other's mail.
  static int n = 0;
  const QString d = testenv::makeFolder(QStringLiteral("maildir%1").arg(++n));
  for (const char* sub : {"cur", "new", "tmp"}) QDir(d).mkpath(sub);
  return d;
}

class Siec : public ::testing::Test {
 protected:
  void SetUp() override {
    k_ = konfiguracja_sieci();
    // Reports the link as up; cases that test the offline path replace it.
    k_.stan_polaczenia = [] { return true; };
    // Short limits keep failing cases quick; cases that need longer set their own.
    k_.limit_ip = 300ms;
    k_.limit_http = 2000ms;
    k_.limit_polaczenia_poczty = 2000ms;
    k_.limit_poczty = 10000ms;
    // No account means no login, so plain sinks accept the mail.
    k_.konto_poczty.clear();
    k_.haslo_poczty.clear();
    k_.serwer_poczty = "127.0.0.1";
    k_.nadawca = "pos@ostrelia.test";
    // The blind copy must reach the envelope recipients but no header.
    k_.ukryta_kopia = "kopia@ostrelia.test";
    ustaw_konfiguracje_sieci(k_);
  }
  void TearDown() override {
    // Waits up to 5 s for background network threads so none runs on after the configuration is
    // restored.
    czekaj_na_watki_sieci(5s);
    czekaj_na_watki();
    przywroc_konfiguracje_sieci();
    inicjuj_funkcje_siec();
  }
  void ustaw(const std::function<void(TKonfiguracjaSieci&)>& zmiana) {
    zmiana(k_);
    ustaw_konfiguracje_sieci(k_);
  }
  TKonfiguracjaSieci k_;
};

// Sends synchronously with fixed text; the error starts as "not set", so an empty result shows the
// function cleared it.
QString wyslij(int port, const QString& pliki, const QString& do_kogo = "anna@ostrelia.test jan@ostrelia.test") {
  QString blad = "not set";
  // The reply-to address carries spaces that must be trimmed, and the database path
  // "serwer:/baza.fdb" must not reach the body.
  wyslij_mail(true, do_kogo, QStringLiteral("Ośrodek Zdrój"), "  biuro@ostrelia.test ",
              QStringLiteral("Raport zmiany – Łódź"), "OstreliaPXD 2.1.320", "Ostrelia", QStringLiteral("Sanatorium Żuraw"),
              "KASA1 00-11-22-33-44-55", "serwer:/baza.fdb", QStringLiteral("Zażółć gęślą jaźń €"), "2.1.320", port,
              pliki, blad);
  return blad;
}

TEST_F(Siec, HttpsGetDecodesByteOrderMarksAndFailsToEmptyText) {
  const QString www = testenv::makeFolder("www");
  const QString polski = QStringLiteral("zażółć gęślą jaźń");
  zapisz_plik(www + "/utf8.txt", "\xEF\xBB\xBF" + polski.toUtf8());
  QByteArray le("\xFF\xFE"), be("\xFE\xFF");
  // Each code unit is split into its two bytes, low first for the little-endian file and high
  // first for the big-endian one; every letter here fits in one unit.
  for (QChar c : polski) {
    le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
  }
  zapisz_plik(www + "/utf16le.txt", le);
  zapisz_plik(www + "/utf16be.txt", be);
  // With no byte order mark the body is read as UTF-8.
  zapisz_plik(www + "/bez.txt", polski.toUtf8());
  auto serwer = testenv::startHttpServer(www);
  ASSERT_TRUE(serwer->running());
  const QString baza = QStringLiteral("http://127.0.0.1:%1/").arg(serwer->port());

  for (const char* plik : {"utf8.txt", "utf16le.txt", "utf16be.txt", "bez.txt"})
    EXPECT_EQ(pobierz_https(baza + plik), polski) << plik;
  // A missing file, a non-HTTP scheme and a port with no listener all give empty text.
  EXPECT_EQ(pobierz_https(baza + "brak.txt"), QString());
  EXPECT_EQ(pobierz_https("ftp://127.0.0.1/plik"), QString());
  EXPECT_EQ(pobierz_https(QStringLiteral("http://127.0.0.1:%1/").arg(testenv::freePort())), QString());
}

TEST_F(Siec, HttpsGetOfAServerThatNeverAnswersEndsWithinItsLimit) {
  ustaw([](auto& k) { k.limit_http = 300ms; });
  // The silent server accepts the connection and never answers, so only the 300 ms limit ends the
  // get.
  testenv::SilentServer cichy;
  EXPECT_EQ(pobierz_https(QStringLiteral("http://127.0.0.1:%1/x").arg(cichy.port())), QString());
}

// The lookup takes an address and nothing else: a huge, compressed or odd reply gives none.
TEST_F(Siec, PublicAddressRefusesLongCompressedOrOddReplies) {
  const QString skrypt = testenv::root() + "/ip_serwer.py";
  // Each path serves one reply: a 1 MiB body, a compressed address, a body that inflates to 64
  // MiB, an address inside HTML, and an IPv6 address with spaces and a line end; only the last is
  // accepted, trimmed.
  zapisz_plik(skrypt, R"(import gzip, http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body, extra = {"/duzy": (b"1" * (1 << 20), {}),
                       "/gzip": (gzip.compress(b"203.0.113.7"), {"Content-Encoding": "gzip"}),
                       "/bomba": (gzip.compress(b"0" * (64 << 20)), {"Content-Encoding": "gzip"}),
                       "/html": (b"<b>203.0.113.7</b>", {}),
                       "/v6": (b" 2001:db8::7\r\n", {})}[self.path]
        self.send_response(200)
        for k, v in extra.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
)");
  const int port = testenv::freePort();
  testenv::LocalServer serwer({skrypt, QString::number(port)}, port);
  ASSERT_TRUE(serwer.running());
  for (const auto& [sciezka, oczekiwany] : std::initializer_list<std::pair<const char*, const char*>>{
           {"duzy", ""}, {"gzip", ""}, {"bomba", ""}, {"html", ""}, {"v6", "2001:db8::7"}}) {
    // Each path gets a longer limit of its own, so a refusal is not just a timeout.
    ustaw([&](auto& k) {
      k.adres_ip = QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(sciezka);
      k.limit_ip = 3000ms;
    });
    EXPECT_EQ(pobierz_ip().toStdString(), oczekiwany) << sciezka;
  }
}

TEST_F(Siec, PublicAddressComesFromTheServiceOnlyWhenOnline) {
  const QString www = testenv::makeFolder("www");
  zapisz_plik(www + "/ip", "203.0.113.7\n");
  auto serwer = testenv::startHttpServer(www);
  ASSERT_TRUE(serwer->running());
  ustaw([&](auto& k) {
    k.adres_ip = QStringLiteral("http://127.0.0.1:%1/ip").arg(serwer->port());
    k.limit_ip = 3000ms;
  });
  EXPECT_EQ(pobierz_ip(), "203.0.113.7");

  // With the link reported down the lookup gives empty text though the server still serves the
  // address.
  ustaw([](auto& k) { k.stan_polaczenia = [] { return false; }; });
  EXPECT_EQ(pobierz_ip(), QString());
}

TEST_F(Siec, PublicAddressLookupOfASilentServiceGivesUpAfterItsShortLimit) {
  testenv::SilentServer cichy;
  ustaw([&](auto& k) { k.adres_ip = QStringLiteral("http://127.0.0.1:%1/ip").arg(cichy.port()); });
  // The 300 ms limit from SetUp applies; the thread doing the lookup must then end within 5 s.
  EXPECT_EQ(pobierz_ip(), QString());
  EXPECT_TRUE(czekaj_na_watki_sieci(5s));
}

TEST(PortPoczty, OnlySubmissionOrPlainSmtpPortsAreUsed) {
  // 587 and 25 are kept; 465, 0 and negative ports become 587.
  EXPECT_EQ(port_poczty(587), 587);
  EXPECT_EQ(port_poczty(25), 25);
  EXPECT_EQ(port_poczty(465), 587);
  EXPECT_EQ(port_poczty(0), 587);
  EXPECT_EQ(port_poczty(-1), 587);
}

TEST_F(Siec, MailArrivesWithSubjectHtmlBodyRecipientsAndAttachments) {
  const QString maildir = nowy_maildir();
  auto sink = testenv::startSmtpSink(maildir);
  ASSERT_TRUE(sink->running());
  ustaw([&](auto& k) { k.port_poczty = sink->port(); });
  ustaw_formaty_regionalne();

  QByteArray binarne;
  // The step 131 is odd, so the bytes run through all 256 values: i = 1 gives 131, i = 2 gives 262
  // & 255 = 6.
  for (int i = 0; i < 70000; ++i) binarne.append(char((i * 131) & 0xFF));
  const QString a = testenv::root() + "/raport dobowy.bin";
  const QString b = testenv::root() + QStringLiteral("/żółw.txt");
  zapisz_plik(a, binarne);
  zapisz_plik(b, "linia 1\r\nlinia 2\n");

  // Empty entries between and after the '|' separators are skipped, leaving two attachments; the
  // sink is reached on its configured port although 465 is passed.
  EXPECT_EQ(wyslij(465, a + "||" + b + "|"), QString());

  const QJsonArray maile = odczytaj_maile(maildir);
  ASSERT_EQ(maile.size(), 1);
  const QJsonObject m = maile[0].toObject();
  EXPECT_EQ(m["subject"].toString(), QStringLiteral("Raport zmiany – Łódź"));
  EXPECT_EQ(m["mail_from"].toString(), "pos@ostrelia.test");
  // The envelope holds both recipients and the blind copy, while no Bcc header is written and To
  // does not show the copy.
  EXPECT_EQ(m["rcpt"].toString(), "anna@ostrelia.test, jan@ostrelia.test, kopia@ostrelia.test");
  EXPECT_FALSE(m["bcc_header"].toBool());
  EXPECT_FALSE(m["to"].toString().contains("kopia"));
  EXPECT_TRUE(m["to"].toString().contains(QStringLiteral("Ośrodek Zdrój <anna@ostrelia.test>"))) << m["to"].toString().toStdString();
  EXPECT_TRUE(m["reply_to"].toString().contains("<biuro@ostrelia.test>"));
  EXPECT_TRUE(m["from"].toString().contains(QStringLiteral("Ośrodek Zdrój <pos@ostrelia.test>")))
      << m["from"].toString().toStdString();
  EXPECT_EQ(m["user_agent"].toString(), "Ostrelia");

  // The HTML body is in windows-1250; characters outside it come as references, as the next case
  // shows.
  EXPECT_EQ(m["charset"].toString(), "windows-1250");
  // the reader gives line ends as LF
  const QString html = m["html"].toString().replace("\r\n", "\n");
  EXPECT_TRUE(html.startsWith(
      "<HTML><HEAD><meta content=\"text/html;charset=windows-1250;\" http-equiv=\"Content-Type\"> \n<TITLE>"))
      << html.left(120).toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<b>Raport zmiany – Łódź</b></p>")));
  EXPECT_TRUE(html.contains(QStringLiteral("font-size: 10pt;\"><b>Zażółć gęślą jaźń €</p>")));
  EXPECT_TRUE(html.contains("Wygenerowano z systemu Ostrelia v.2.1.320.<br>"));
  EXPECT_TRUE(html.contains(QStringLiteral("Sanatorium Żuraw<BR>")));
  EXPECT_TRUE(html.contains("OstreliaPXD 2.1.320 KASA1 00-11-22-33-44-55<BR>"));
  EXPECT_TRUE(html.contains(QStringLiteral("Odpowiedź do:   biuro@ostrelia.test <BR>")));
  // The database path is passed in but must not appear in the mail.
  EXPECT_FALSE(html.contains("serwer:/baza.fdb"));
  // The send time appears as two-digit day and month, four-digit year and time, after the regional
  // formats set above.
  EXPECT_TRUE(html.contains(QRegularExpression("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d<BR>")));
  // The reader may or may not leave a final line end, so both endings are accepted.
  EXPECT_TRUE(html.endsWith("</font></td>\n</TD>") || html.endsWith("</font></td>\n</TD>\n")) << html.right(40).toStdString();

  const QJsonArray zal = m["attachments"].toArray();
  ASSERT_EQ(zal.size(), 2);
  EXPECT_EQ(zal[0].toObject()["name"].toString(), "raport dobowy.bin");
  // Attachments are compared byte for byte after decoding, including the mixed line ends of the
  // text file.
  EXPECT_EQ(QByteArray::fromBase64(zal[0].toObject()["data"].toString().toLatin1()), binarne);
  EXPECT_EQ(zal[1].toObject()["name"].toString(), QStringLiteral("żółw.txt"));
  EXPECT_EQ(QByteArray::fromBase64(zal[1].toObject()["data"].toString().toLatin1()), "linia 1\r\nlinia 2\n");
}

TEST_F(Siec, CharactersOutsideTheMailCodePageArriveAsReferences) {
  const QString maildir = nowy_maildir();
  auto sink = testenv::startSmtpSink(maildir);
  ASSERT_TRUE(sink->running());
  ustaw([&](auto& k) { k.port_poczty = sink->port(); });
  QString blad;
  wyslij_mail(true, "a@ostrelia.test", "", "", "Temat", "", "", "", "", "", QStringLiteral("Ελλάδα ☕"), "1", 587, "",
              blad);
  EXPECT_EQ(blad, QString());
  const QJsonArray maile = odczytaj_maile(maildir);
  ASSERT_EQ(maile.size(), 1);
  // Greek letters and a symbol outside windows-1250 become decimal character references in the
  // HTML.
  EXPECT_TRUE(maile[0].toObject()["html"].toString().contains("&#917;&#955;&#955;&#940;&#948;&#945; &#9749;"));
}

TEST_F(Siec, BackgroundMailIsSentFromItsOwnCopiesAndAwaitedAtTheEnd) {
  const QString maildir = nowy_maildir();
  auto sink = testenv::startSmtpSink(maildir);
  ASSERT_TRUE(sink->running());
  ustaw([&](auto& k) { k.port_poczty = sink->port(); });
  QString blad = "untouched";
  {
    QString temat = QStringLiteral("W tle");
    // Passing false sends on a background thread that keeps its own copy of the text: changing
    // temat afterwards must not change the subject, and blad is not written.
    wyslij_mail(false, "a@ostrelia.test", "", "", temat, "", "", "", "", "", "tresc", "1", 587, "", blad);
    temat = "zmieniony";  // the thread must hold its own copy
  }
  EXPECT_EQ(blad, "untouched");
  // Waits for that thread; the mail is read only after it has ended.
  EXPECT_TRUE(czekaj_na_watki_sieci(20s));
  const QJsonArray maile = odczytaj_maile(maildir);
  ASSERT_EQ(maile.size(), 1);
  EXPECT_EQ(maile[0].toObject()["subject"].toString(), "W tle");
}

TEST_F(Siec, MailFailuresGiveTheirOwnMessagesAndNothingIsReportedAsSent) {
  // offline: nothing is tried
  ustaw([](auto& k) { k.stan_polaczenia = [] { return false; }; k.port_poczty = 1; });
  EXPECT_EQ(wyslij(587, ""), QStringLiteral("Brak połączenia z Internetem."));

  // no server
  ustaw([](auto& k) { k.stan_polaczenia = [] { return true; }; k.port_poczty = testenv::freePort(); });
  EXPECT_EQ(wyslij(587, ""), QStringLiteral("Nie można połączyć się z serwerem poczty."));

  // a server that accepts the connection and never greets
  testenv::SilentServer cichy;
  ustaw([&](auto& k) {
    k.port_poczty = cichy.port();
    k.limit_polaczenia_poczty = 300ms;
    k.limit_poczty = 500ms;
  });
  EXPECT_EQ(wyslij(587, ""), QStringLiteral("Nie można połączyć się z serwerem poczty."));

  // an attachment that cannot be read: the mail does not go out half-made
  const QString maildir = nowy_maildir();
  auto sink = testenv::startSmtpSink(maildir);
  ASSERT_TRUE(sink->running());
  // Longer limits come back for a working sink after the short ones above.
  ustaw([&](auto& k) { k.port_poczty = sink->port(); k.limit_poczty = 10s; k.limit_polaczenia_poczty = 2s; });
  // The attachment is missing, so the whole mail is abandoned and the Maildir stays empty.
  EXPECT_EQ(wyslij(587, testenv::root() + "/nie_ma.pdf"), QStringLiteral("Nie można dołączyć pliku do wiadomości."));
  EXPECT_EQ(odczytaj_maile(maildir).size(), 0);

  // no recipient at all
  EXPECT_EQ(wyslij(587, "", "   "), QStringLiteral("Błąd wysyłania wiadomości."));
}

// An SMTP server demanding a login; with a certificate folder it offers STARTTLS. Every
// login it receives is noted in the file "logins" beside the script.
struct SerwerPocztyZLogowaniem {
  // The port is chosen free first, and the folder named after it keeps each server's files apart.
  explicit SerwerPocztyZLogowaniem(bool tls) : maildir(nowy_maildir()), port(testenv::freePort()) {
    const QString dir = testenv::makeFolder(QStringLiteral("smtp%1").arg(port));
    if (tls) {
      int rc = 0;
      const QString out = testenv::sh(dir, "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                                           "-days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>&1",
                                      &rc);
      EXPECT_EQ(rc, 0) << out.toStdString();
      ca = dir + "/cert.pem";
    }
    logins = dir + "/logins";
    // The script appends a line to the logins file on each login attempt and accepts only kasa
    // with dobre; with a certificate folder it requires STARTTLS, and it always requires a login.
    zapisz_plik(dir + "/sink_auth.py", R"(import ssl, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword
def check(server, session, envelope, mechanism, data):
    with open(sys.argv[3], "a") as f:
        f.write("login\n")
    good = isinstance(data, LoginPassword) and data.login == b"kasa" and data.password == b"dobre"
    return AuthResult(success=good, handled=False)
ctx = None
if sys.argv[4] != "-":
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(sys.argv[4] + "/cert.pem", sys.argv[4] + "/key.pem")
c = Controller(Mailbox(sys.argv[2]), hostname="127.0.0.1", port=int(sys.argv[1]), tls_context=ctx,
               require_starttls=ctx is not None, authenticator=check, auth_require_tls=False, auth_required=True)
c.start()
while True:
    time.sleep(60)
)");
    // Arguments: port, Maildir, logins file, and the certificate folder or "-" for none.
    serwer = std::make_unique<testenv::LocalServer>(
        QStringList{dir + "/sink_auth.py", QString::number(port), maildir, logins, tls ? dir : QStringLiteral("-")}, port);
  }
  QString maildir, ca, logins;
  int port;
  std::unique_ptr<testenv::LocalServer> serwer;
};

TEST_F(Siec, RefusedLoginGivesTheAuthenticationMessage) {
  SerwerPocztyZLogowaniem sink(true);
  ASSERT_TRUE(sink.serwer->running());
  ustaw([&](auto& k) {
    k.port_poczty = sink.port;
    k.konto_poczty = "kasa";
    k.haslo_poczty = "zle";
    // The self-signed certificate is trusted, so the STARTTLS step succeeds.
    k.zaufane_ca = sink.ca;
  });
  EXPECT_EQ(wyslij(587, ""), QStringLiteral("Błąd logowania do serwera poczty."));
  // Only the password changes; the same server then takes one mail.
  ustaw([&](auto& k) { k.haslo_poczty = "dobre"; });
  EXPECT_EQ(wyslij(587, ""), QString());
  EXPECT_EQ(odczytaj_maile(sink.maildir).size(), 1);
}

// A server (or anyone between) offering no TLS never receives the login.
TEST_F(Siec, ServerWithoutTlsGetsNoLogin) {
  SerwerPocztyZLogowaniem sink(false);
  ASSERT_TRUE(sink.serwer->running());
  ustaw([&](auto& k) {
    k.port_poczty = sink.port;
    k.konto_poczty = "kasa";
    k.haslo_poczty = "dobre";
  });
  EXPECT_EQ(wyslij(587, ""), QStringLiteral("Serwer poczty nie oferuje szyfrowania (TLS): hasło nie zostało wysłane."));
  // No logins file means the server never saw a login attempt.
  EXPECT_FALSE(QFile::exists(sink.logins));
  EXPECT_TRUE(odczytaj_maile(sink.maildir).isEmpty());
}

class Dokumentacja : public Siec {
 protected:
  void SetUp() override {
    Siec::SetUp();
    www_ = testenv::makeFolder("www");
    // Token files sit under av1/erp/ named by database identifier; the file for INNA is on the
    // server but its text is not taken as a token.
    zapisz_plik(www_ + "/av1/erp/BAZA-7", "$$T0K3N");
    zapisz_plik(www_ + "/av1/erp/INNA", "brak dostepu");
    serwer_ = testenv::startHttpServer(www_);
    ASSERT_TRUE(serwer_->running());
    baza_ = QStringLiteral("http://127.0.0.1:%1/").arg(serwer_->port());
    ustaw([this](auto& k) {
      k.dokumentacja = baza_;
      k.dokumentacja_domyslna = baza_ + "pxd/";
      // Addresses are opened from worker threads, hence the mutex around otwarte_.
      k.otworz_adres = [this](const QString& a) {
        std::lock_guard lock(blokada_);
        otwarte_.append(a);
      };
    });
  }
  void TearDown() override {
    // The database identifier is cleared so it does not reach later cases.
    ustaw_identyfikator_bazy({});
    Siec::TearDown();
  }
  // Clears earlier records, opens, waits for the workers and checks the counter is back to 0,
  // returning the first address opened or a marker text.
  QString otworz(const QString& adres) {
    {
      std::lock_guard lock(blokada_);
      otwarte_.clear();
    }
    OtworzDokumentacje(adres);
    czekaj_na_watki();
    EXPECT_EQ(licznik_watkow(), 0);
    std::lock_guard lock(blokada_);
    return otwarte_.value(0, "<nothing opened>");
  }
  QString www_, baza_;
  std::unique_ptr<testenv::LocalServer> serwer_;
  std::mutex blokada_;
  QStringList otwarte_;
};

TEST_F(Dokumentacja, AddressesAreCompletedAndSignedWithTheDatabaseToken) {
  ustaw_identyfikator_bazy("BAZA-7");
  // An empty address gives the default page; a relative one is joined to the base without its
  // leading slash, '#' becomes "$H" and the token is appended; an upper-case base still counts as
  // the help server; another host is left alone.
  EXPECT_EQ(otworz(""), baza_ + "pxd/$$T0K3N");
  EXPECT_EQ(otworz("/sprzedaz#rabaty"), baza_ + "sprzedaz$Hrabaty$$T0K3N");
  EXPECT_EQ(otworz(baza_.toUpper() + "a#b"), baza_.toUpper() + "a$Hb$$T0K3N");
  EXPECT_EQ(otworz("https://example.org/x#y"), "https://example.org/x#y");

  ustaw_identyfikator_bazy("INNA");
  // With INNA or an unknown identifier no token is added and '#' stays as it is.
  EXPECT_EQ(otworz("/sprzedaz#rabaty"), baza_ + "sprzedaz#rabaty");
  ustaw_identyfikator_bazy("NIEZNANA");
  EXPECT_EQ(otworz("/a#b"), baza_ + "a#b");
}

TEST_F(Dokumentacja, TheBusyCounterCoversThreadsFromTheirStart) {
  ustaw_identyfikator_bazy("BAZA-7");
  // Four opens in quick succession: after the wait the counter is 0 and every address was opened.
  for (int i = 0; i < 4; ++i) OtworzDokumentacje("/strona" + QString::number(i));
  czekaj_na_watki();
  EXPECT_EQ(licznik_watkow(), 0);
  std::lock_guard lock(blokada_);
  EXPECT_EQ(otwarte_.size(), 4);
}

// Help opens only in a graphical browser the desktop names for web addresses: a text one,
// which runs in a terminal over the till, is never started, and the operator is told.
TEST_F(Dokumentacja, HelpOpensOnlyInAGraphicalBrowser) {
  testenv::FakeDesktop pulpit;
  // The fake desktop offers a text browser marked Terminal=true as the default for http;
  // otworz_adres is cleared so the desktop lookup is used.
  for (const char* p : {"lynx", "przegladarka", "x-terminal-emulator"}) pulpit.program(p);
  pulpit.entry("lynx.desktop", "Type=Application\nName=Lynx\nExec=lynx %u\nTerminal=true\n"
                               "MimeType=x-scheme-handler/http;\n");
  pulpit.setDefault("x-scheme-handler/http", "lynx.desktop");
  ustaw([](auto& k) { k.otworz_adres = nullptr; });
  ustaw_identyfikator_bazy("BAZA-7");
  platform::ui::ScriptedQuestions pytania;
  // The scripted questions catch the message meant for the operator.
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  OtworzDokumentacje("/sprzedaz");
  czekaj_na_watki();
  EXPECT_EQ(pytania.texts(), QStringList{"Na tym komputerze nie ma przeglądarki, w której można otworzyć pomoc (" +
                                         baza_ + ")."});

  // Once a graphical browser is the default it is started with the signed address.
  pulpit.application("przegladarka.desktop", "przegladarka %u", "x-scheme-handler/http;");
  pulpit.setDefault("x-scheme-handler/http", "przegladarka.desktop");
  OtworzDokumentacje("/sprzedaz");
  czekaj_na_watki();
  EXPECT_EQ(pulpit.waitForStarts("przegladarka"), (QList<QStringList>{{baza_ + "sprzedaz$$T0K3N"}}));
  // Gives any stray start time to show before checking that lynx and the terminal were never run.
  QThread::msleep(200);  // what else might have started has had its time
  EXPECT_TRUE(pulpit.starts("lynx").isEmpty());
  EXPECT_TRUE(pulpit.starts("x-terminal-emulator").isEmpty());
  // The second open added no further message.
  EXPECT_EQ(pytania.texts().size(), 1);
}

TEST(LicznikWatkow, CountsUpAndDown) {
  // The counter goes up and down by one per call.
  zwieksz_licznik_watkow();
  zwieksz_licznik_watkow();
  EXPECT_EQ(licznik_watkow(), 2);
  zmniejsz_licznik_watkow();
  zmniejsz_licznik_watkow();
  EXPECT_EQ(licznik_watkow(), 0);
  czekaj_na_watki();
}

class AdresMac : public ::testing::Test {
 protected:
  void SetUp() override {
    k_ = konfiguracja_sieci();
    // Adapters are read from a folder named after the running case, one subfolder per adapter with
    // ifindex, type and address files.
    k_.katalog_interfejsow =
        testenv::makeFolder(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ustaw_konfiguracje_sieci(k_);
  }
  void TearDown() override { przywroc_konfiguracje_sieci(); }
  void interfejs(const QString& nazwa, int indeks, const char* adres, int typ = 1) {
    const QString d = k_.katalog_interfejsow + "/" + nazwa;
    zapisz_plik(d + "/ifindex", QByteArray::number(indeks) + "\n");
    zapisz_plik(d + "/type", QByteArray::number(typ) + "\n");
    // A null address leaves the address file out, making the adapter unreadable.
    if (adres) zapisz_plik(d + "/address", QByteArray(adres) + "\n");
  }
  TKonfiguracjaSieci k_;
};

// Order is by ifindex, not by name: lo (1) and eth0 (2) are all zeros, so eth1 (3) wins over wlan0
// (4), written in upper case with dashes.
TEST_F(AdresMac, FirstAdapterWithANonZeroAddressInIndexOrder) {
  interfejs("lo", 1, "00:00:00:00:00:00", 772);
  interfejs("wlan0", 4, "aa:bb:cc:dd:ee:ff");
  interfejs("eth0", 2, "00:00:00:00:00:00");
  interfejs("eth1", 3, "0a:1b:2c:3d:4e:5f");
  EXPECT_EQ(adres_mac(), "0A-1B-2C-3D-4E-5F");
}

TEST_F(AdresMac, NoUsableAddressGivesEmptyText) {
  // An empty folder gives empty text, as do adapters whose addresses are all zeros.
  EXPECT_EQ(adres_mac(), QString());
  interfejs("lo", 1, "00:00:00:00:00:00", 772);
  interfejs("dummy0", 2, "00:00:00:00:00:00");
  EXPECT_EQ(adres_mac(), QString());
  // an adapter that cannot be read ends the search
  interfejs("tun0", 3, nullptr);
  interfejs("eth9", 4, "12:34:56:78:9a:bc");
  EXPECT_EQ(adres_mac(), QString());
}

TEST_F(AdresMac, WorkstationIdFallsBackToTheStoredThenToANewRandomOne) {
  const QString klucz = "Software\\BRIMAL\\Ostrelia\\";
  // no adapter, nothing stored: 17 letters A..T, stored for the next start
  const QString nowy = wyznacz_id_stacji();
  EXPECT_TRUE(QRegularExpression("^[A-T]{17}$").match(nowy).hasMatch()) << nowy.toStdString();
  EXPECT_EQ(odczytaj_rej_string(klucz, "Program", "ID_STACJI", ""), nowy);
  EXPECT_EQ(wyznacz_id_stacji(), nowy);

  // A stored value is trimmed; an adapter with an address then takes precedence over it.
  zapisz_rej_string(klucz, "Program", "ID_STACJI", "  KASA-BASEN  ");
  EXPECT_EQ(wyznacz_id_stacji(), "KASA-BASEN");

  interfejs("eth0", 2, "52:54:00:12:34:56");
  EXPECT_EQ(wyznacz_id_stacji(), "52-54-00-12-34-56");
}

TEST(AdresMacSystemu, HasTheAdapterFormatWhenPresent) {
  // Runs on the real machine, so only the shape is checked: the adapter form, or the 17-letter
  // fallback.
  const QString mac = adres_mac();
  if (!mac.isEmpty()) {
    EXPECT_TRUE(QRegularExpression("^([0-9A-F]{2}-){5}[0-9A-F]{2}$").match(mac).hasMatch()) << mac.toStdString();
  }
  const QString id = wyznacz_id_stacji();
  EXPECT_TRUE(QRegularExpression("^(([0-9A-F]{2}-){5}[0-9A-F]{2}|[A-T]{17})$").match(id).hasMatch()) << id.toStdString();
}

TEST(KatalogTymczasowy, ExistsAndEndsWithASeparator) {
  const QString k = zwroc_katalog_tymczasowy();
  EXPECT_TRUE(k.endsWith('/'));
  EXPECT_TRUE(QDir(k).exists());
  // The temporary folder lies under the test root and ends with '/'.
  EXPECT_TRUE(k.startsWith(testenv::root())) << k.toStdString();
}

TEST(ZakonczenieJednostki, ForgetsTheDatabaseIdentifier) {
  inicjuj_funkcje_siec();
  ustaw_identyfikator_bazy("GUID-1");
  EXPECT_EQ(identyfikator_bazy(), "GUID-1");
  // zakoncz_funkcje_siec forgets the identifier; calling inicjuj_funkcje_siec afterwards leaves
  // the unit set up for later cases.
  zakoncz_funkcje_siec(1s);
  EXPECT_EQ(identyfikator_bazy(), QString());
  inicjuj_funkcje_siec();
}

}  // namespace

namespace {

// The maker's help, mail and address services are settings of the site: nothing is
// compiled in, and a service not set says so when used.
TEST(KonfiguracjaSieci, ServicesComeFromTheSettingsAndSayWhenNotSet) {
  const QString klucz = "Software\\BRIMAL\\Ostrelia\\";
  // Reloads the configuration from settings, where nothing is set yet, so every service field is
  // empty.
  przywroc_konfiguracje_sieci();
  TKonfiguracjaSieci k = konfiguracja_sieci();
  EXPECT_TRUE(k.adres_ip.isEmpty());
  EXPECT_TRUE(k.dokumentacja.isEmpty());
  EXPECT_TRUE(k.dokumentacja_domyslna.isEmpty());
  EXPECT_TRUE(k.serwer_poczty.isEmpty());
  EXPECT_TRUE(k.haslo_poczty.isEmpty());
  EXPECT_TRUE(k.serwer_aktualizacji.isEmpty());

  // Not set: the mail says why it did not go, the address lookup gives nothing at once,
  // the help tells the operator.
  QString blad;
  // With no mail server set the mail is not sent and the error names the setting to fill in.
  wyslij_mail(true, "anna@ostrelia.test", "Ostrelia", "", "Temat", "", "", "", "", "", "Treść", "", 587, "", blad);
  EXPECT_EQ(blad, QString::fromUtf8("Nie ustawiono serwera poczty (ustawienie Siec\\SerwerPoczty)."));
  EXPECT_EQ(pobierz_ip(), QString());
  platform::ui::ScriptedQuestions pytania;
  {
    platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
    // Both help requests tell the operator and start no thread, so the counter stays 0.
    OtworzDokumentacje(QString());
    OtworzDokumentacje("/ostreliapxd/sprzedaz.html");
  }
  EXPECT_EQ(licznik_watkow(), 0);
  ASSERT_EQ(pytania.asked().size(), 2u);
  EXPECT_TRUE(pytania.asked()[0].text.startsWith(QString::fromUtf8("Nie ustawiono adresu pomocy")));
  // A blank server gives empty text and the error; a given local server is trimmed and needs no
  // setting.
  EXPECT_EQ(serwer_aktualizacji(" ", blad), QString());
  EXPECT_EQ(blad, QString::fromUtf8("Nie ustawiono serwera aktualizacji (ustawienie Siec\\SerwerAktualizacji)."));
  // The database's own local server needs no setting.
  EXPECT_EQ(serwer_aktualizacji(" ftp.sanatorium.lan ", blad), "ftp.sanatorium.lan");
  EXPECT_TRUE(blad.isEmpty());

  // The settings go under Siec; on reload Dokumentacja gains a trailing '/' and SerwerAktualizacji
  // loses its spaces.
  for (const auto& [nazwa, wartosc] : std::initializer_list<std::pair<const char*, const char*>>{
           {"AdresIP", "https://ip.ostrelia.test/"},
           {"Dokumentacja", "https://pomoc.ostrelia.test"},
           {"DokumentacjaDomyslna", "https://pomoc.ostrelia.test/pxd/"},
           {"SerwerPoczty", "poczta.ostrelia.test"},
           {"PortPoczty", "2525"},
           {"KontoPoczty", "pos"},
           {"Nadawca", "pos@ostrelia.test"},
           {"UkrytaKopia", "kopia@ostrelia.test"},
           {"SerwerAktualizacji", " aktualizacje.ostrelia.test "}})
    ASSERT_TRUE(zapisz_rej_string(klucz, "Siec", nazwa, wartosc));
  // zapisz_rej_haslo stores the password so that neither the read-back value nor the settings file
  // holds it as typed; the reload gives it back with its leading space.
  ASSERT_TRUE(zapisz_rej_haslo(klucz, "Siec", "HasloPoczty", " tajne ąę"));
  // The password is not in the settings file as typed.
  const QString zapisane = odczytaj_rej_string(klucz, "Siec", "HasloPoczty", QString());
  EXPECT_FALSE(zapisane.isEmpty());
  EXPECT_FALSE(zapisane.contains("tajne"));
  {
    QFile plik(platform::paths::userRegistryFile());
    ASSERT_TRUE(plik.open(QIODevice::ReadOnly));
    EXPECT_FALSE(plik.readAll().contains("tajne"));
  }
  przywroc_konfiguracje_sieci();
  k = konfiguracja_sieci();
  EXPECT_EQ(k.adres_ip, "https://ip.ostrelia.test/");
  EXPECT_EQ(k.dokumentacja, "https://pomoc.ostrelia.test/");
  EXPECT_EQ(k.dokumentacja_domyslna, "https://pomoc.ostrelia.test/pxd/");
  EXPECT_EQ(k.serwer_poczty, "poczta.ostrelia.test");
  EXPECT_EQ(k.port_poczty, 2525);
  EXPECT_EQ(k.konto_poczty, "pos");
  EXPECT_EQ(k.haslo_poczty, " tajne ąę");
  EXPECT_EQ(k.nadawca, "pos@ostrelia.test");
  EXPECT_EQ(k.ukryta_kopia, "kopia@ostrelia.test");
  EXPECT_EQ(k.serwer_aktualizacji, "aktualizacje.ostrelia.test");
  // A null argument gives the configured update server.
  EXPECT_EQ(serwer_aktualizacji(QString(), blad), "aktualizacje.ostrelia.test");
  EXPECT_TRUE(blad.isEmpty());
  EXPECT_EQ(serwer_aktualizacji("ftp.sanatorium.lan", blad), "ftp.sanatorium.lan");
  // With the help address set, both an empty and a relative page count as set.
  EXPECT_TRUE(dokumentacja_ustawiona(QString()));
  EXPECT_TRUE(dokumentacja_ustawiona("/pxd/a.html"));
}

}  // namespace
