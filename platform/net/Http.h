#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>

// Outgoing HTTP(S), SMTP and connectivity over libcurl and the system's interfaces.
namespace platform::net {

struct HttpResult {
  bool ok = false;         // a 2xx answer arrived whole
  long status = 0;         // the HTTP status, 0 when none arrived
  QByteArray body;
  QString contentType;     // as sent, e.g. "text/plain; charset=utf-8"
  QString error;           // why it failed
};

struct HttpOptions {
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds totalTimeout{15000};
  // Checked while the request runs; setting it ends the request with an error.
  const std::atomic<bool>* cancel = nullptr;
  // A body longer than this (bytes, 0: no limit) ends the request with an error; what was
  // read stays bounded by it.
  qint64 maxBody = 0;
  // Asks for and decodes compressed bodies; off, a body is taken as sent.
  bool decompress = true;
  // Issuers trusted in place of the system's (empty: the system's).
  QString caFile;
};

// GET with redirects followed (never from https to http) and TLS peers verified. Never throws.
HttpResult httpGet(const QString& url, const HttpOptions& options = {});

// True when some interface other than loopback is up and running with an address.
bool hasNetworkConnection();

// Once per process, before the first transfer on any thread.
void initialiseCurl();

}  // namespace platform::net
