/*
 * Tests the HTTP client and the mail sender against local servers started for each test: static
 * file and silent servers, Python HTTPS servers using certificates made by the openssl tool, and
 * an SMTP sink that writes a maildir. httpGet results carry ok, the HTTP status (0 when nothing
 * answered), the body and an error text; the tests check body caps, timeouts, cancelling,
 * certificate checks and redirect rules. The mail tests check header encoding, dates, the stage at
 * which sendMail fails and what reaches the sink.
 */
#include "platform/net/Http.h"
#include "platform/net/Smtp.h"

#include "tests/support/LocalServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

using namespace platform::net;
using namespace std::chrono_literals;

namespace {

TEST(HttpGet, ReturnsBodyAndStatusOrAClearError) {
  const QString www = testenv::makeFolder("www");
  QFile f(www + "/a.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("tresc");
  f.close();
  auto server = testenv::startHttpServer(www);
  ASSERT_TRUE(server->running());
  const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server->port());

  const HttpResult ok = httpGet(base + "a.txt");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "tresc");

  const HttpResult missing = httpGet(base + "b.txt");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.isEmpty());
  EXPECT_FALSE(missing.error.isEmpty());

  // freePort gives a port nothing listens on, so the connection fails and no status exists.
  const HttpResult down = httpGet(QStringLiteral("http://127.0.0.1:%1/").arg(testenv::freePort()));
  EXPECT_FALSE(down.ok);
  EXPECT_EQ(down.status, 0);
  EXPECT_FALSE(down.error.isEmpty());
}

// A reply longer than the caller's cap ends the transfer; nothing of it is kept.
TEST(HttpGet, ABodyOverTheCapIsRefused) {
  const QString www = testenv::makeFolder("www");
  QFile f(www + "/duzy.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A one-MiB body against a 4096-byte cap; the error has to name the cap.
  f.write(QByteArray(1 << 20, 'x'));
  f.close();
  auto server = testenv::startHttpServer(www);
  ASSERT_TRUE(server->running());
  HttpOptions options;
  options.maxBody = 4096;
  const HttpResult r = httpGet(QStringLiteral("http://127.0.0.1:%1/duzy.txt").arg(server->port()), options);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.body.isEmpty());
  EXPECT_TRUE(r.error.contains("4096")) << r.error.toStdString();
  // 2 << 20 is two MiB, room enough for the whole body.
  options.maxBody = 2 << 20;
  EXPECT_EQ(httpGet(QStringLiteral("http://127.0.0.1:%1/duzy.txt").arg(server->port()), options).body.size(), 1 << 20);
}

TEST(HttpGet, ASilentServerOrACancelEndsTheRequest) {
  testenv::SilentServer silent;
  const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port());
  HttpOptions options;
  // The silent server never answers, so only the 200 ms total limit can end this request.
  options.totalTimeout = 200ms;
  EXPECT_FALSE(httpGet(url, options).ok);

  // The flag is set before the call and the limit is ten minutes, so an early end can only come
  // from the cancel.
  std::atomic<bool> cancel{true};
  options.totalTimeout = 600s;
  options.cancel = &cancel;
  const HttpResult r = httpGet(url, options);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.isEmpty());
}

TEST(HttpGet, RefusesAServerWhoseCertificateCannotBeVerified) {
  const QString dir = testenv::makeFolder("tls");
  QProcess openssl;
  // A self-signed certificate valid for one day; no CA file is passed to httpGet, so verification
  // has to fail.
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out",
                            dir + "/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1"});
  ASSERT_TRUE(openssl.waitForFinished(20000));
  ASSERT_EQ(openssl.exitCode(), 0);
  QFile script(dir + "/https.py");
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script serves its folder over TLS with that key pair; its arguments are the port and the
  // folder.
  script.write(R"(import http.server, ssl, sys
server = http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), http.server.SimpleHTTPRequestHandler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[2] + "/cert.pem", sys.argv[2] + "/key.pem")
server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
)");
  script.close();
  const int port = testenv::freePort();
  testenv::LocalServer server({dir + "/https.py", QString::number(port), dir}, port);
  ASSERT_TRUE(server.running());
  const HttpResult r = httpGet(QStringLiteral("https://127.0.0.1:%1/cert.pem").arg(port));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.body.isEmpty());
  EXPECT_TRUE(r.error.contains("certificate", Qt::CaseInsensitive)) << r.error.toStdString();
}

// A redirect from https to plain http would hand the answer to anyone on the way: refused.
TEST(HttpGet, NeverFollowsARedirectFromHttpsToHttp) {
  const QString dir = testenv::makeFolder("tls-redirect");
  int rc = 0;
  const QString out = testenv::sh(dir, "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 "
                                       "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>&1", &rc);
  ASSERT_EQ(rc, 0) << out.toStdString();
  const QString www = testenv::makeFolder("tls-redirect/www");
  QFile f(www + "/ip");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("203.0.113.7");
  f.close();
  auto plain = testenv::startHttpServer(www);
  ASSERT_TRUE(plain->running());
  QFile script(dir + "/https.py");
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The handler answers /ok with "ok" and sends every other path a 302 to its third argument, the
  // plain server's /ip.
  script.write(R"(import http.server, ssl, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/ok":
            self.send_response(200); self.send_header("Content-Length", "2"); self.end_headers(); self.wfile.write(b"ok")
        else:
            self.send_response(302); self.send_header("Location", sys.argv[3]); self.send_header("Content-Length", "0"); self.end_headers()
    def log_message(self, *a):
        pass
server = http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[2] + "/cert.pem", sys.argv[2] + "/key.pem")
server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
)");
  script.close();
  const int port = testenv::freePort();
  testenv::LocalServer server(
      {dir + "/https.py", QString::number(port), dir, QStringLiteral("http://127.0.0.1:%1/ip").arg(plain->port())}, port);
  ASSERT_TRUE(server.running());
  HttpOptions options;
  options.caFile = dir + "/cert.pem";
  const HttpResult ok = httpGet(QStringLiteral("https://127.0.0.1:%1/ok").arg(port), options);
  // Success on /ok shows the certificate is trusted, so the failure below comes from the redirect
  // alone.
  ASSERT_TRUE(ok.ok) << ok.error.toStdString();
  const HttpResult r = httpGet(QStringLiteral("https://127.0.0.1:%1/ip").arg(port), options);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.body.isEmpty());
  // Plain http may still move to http.
  EXPECT_EQ(httpGet(QStringLiteral("http://127.0.0.1:%1/ip").arg(plain->port())).body, "203.0.113.7");
}

TEST(MailHeaders, EncodedWordsAndDates) {
  // ASCII text stays as it is; text with other characters becomes a base64 encoded word in UTF-8.
  EXPECT_EQ(encodeHeaderWord("Plain subject"), "Plain subject");
  EXPECT_EQ(encodeHeaderWord(QStringLiteral("Łódź")), "=?UTF-8?B?" + QStringLiteral("Łódź").toUtf8().toBase64() + "?=");
  // a line break in a header text never starts a header of its own
  EXPECT_EQ(encodeHeaderWord("a\r\nBcc: x@y.z"), "a  Bcc: x@y.z");
  // long texts are split between characters into several words
  const QString longText = QString(QStringLiteral("żółć ")).repeated(30);
  const QByteArray encoded = encodeHeaderWord(longText);
  QString decoded;
  for (const QByteArray& word : encoded.split(' ')) {
    const QByteArray w = word.trimmed();
    if (w.isEmpty()) continue;
    ASSERT_TRUE(w.startsWith("=?UTF-8?B?") && w.endsWith("?=")) << w.constData();
    // 10 is the length of "=?UTF-8?B?" and 12 adds the closing "?="; each word decodes on its own,
    // so a split inside a character would spoil the joined text.
    decoded += QString::fromUtf8(QByteArray::fromBase64(w.mid(10, w.size() - 12)));
  }
  EXPECT_EQ(decoded, longText);

  const QDateTime t(QDate(2026, 3, 1), QTime(7, 5, 9), QTimeZone(3600));
  // QTimeZone(3600) is one hour east of UTC, written +0100; the day has no leading zero while the
  // time fields do.
  EXPECT_EQ(formatMailDate(t), "Sun, 1 Mar 2026 07:05:09 +0100");
}

TEST(SendMail, ReportsWhichStepFailed) {
  MailMessage m;
  m.from = {"", "a@b.test"};
  SmtpServer s;
  s.host = "127.0.0.1";
  s.port = testenv::freePort();
  // With no recipient the message fails before any connection is tried.
  EXPECT_EQ(sendMail(s, m).failed, SmtpResult::Stage::Prepare);  // no recipient
  m.to = {{"", "c@d.test"}};
  // Nothing listens on the free port, so the connection stage fails.
  EXPECT_EQ(sendMail(s, m).failed, SmtpResult::Stage::Connect);
  m.attachments = {testenv::root() + "/missing.bin"};
  // A missing attachment is reported as Prepare although the server is still down, so attachments
  // are read before connecting.
  EXPECT_EQ(sendMail(s, m).failed, SmtpResult::Stage::Prepare);
}

TEST(SendMail, DeliversToASinkAndKeepsBlindCopiesOutOfTheHeaders) {
  const QString maildir = testenv::makeFolder("maildir");
  // The sink stores mail in a maildir, which needs cur, new and tmp.
  for (const char* sub : {"cur", "new", "tmp"}) QDir(maildir).mkpath(sub);
  auto sink = testenv::startSmtpSink(maildir);
  ASSERT_TRUE(sink->running());
  MailMessage m;
  m.from = {"Kasa", "kasa@ostrelia.test"};
  m.to = {{"", "a@ostrelia.test"}};
  m.bcc = {{"", "ukryty@ostrelia.test"}};
  m.subject = "Test\r\nX-Injected: 1";
  m.htmlBody = "<p>ok</p>";
  SmtpServer s;
  s.host = "127.0.0.1";
  s.port = sink->port();
  const SmtpResult r = sendMail(s, m);
  ASSERT_TRUE(r.ok()) << r.detail.toStdString();
  const QStringList files = QDir(maildir + "/new").entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile f(maildir + "/new/" + files[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray raw = f.readAll();
  // The header block ends at the first blank line, with LF or CRLF endings.
  const QByteArray headers = raw.left(raw.indexOf("\n\n") >= 0 ? raw.indexOf("\n\n") : raw.indexOf("\r\n\r\n"));
  // The envelope lists the blind copy, while the header block checked next must not name it.
  EXPECT_TRUE(raw.contains("X-RcptTo: a@ostrelia.test, ukryty@ostrelia.test"));
  EXPECT_FALSE(headers.contains("Bcc"));
  EXPECT_FALSE(headers.contains("\nX-Injected"));
  // The subject's CR and LF each became a space, so no X-Injected header line was started.
  EXPECT_TRUE(headers.contains("Subject: Test  X-Injected: 1"));
}

}  // namespace
