#pragma once
// Certificates made by the openssl command, as an operator's files would be: a CA and a
// signer issued by it, saved as PKCS#12 (with or without a password) or PEM.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testenv {

// Runs a command through the shell in the folder; its output, or a failure text.
inline QString sh(const QString& dir, const QString& command, int* exitCode = nullptr) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  p.waitForFinished(60000);
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromLocal8Bit(p.readAll());
}

// In dir: ca.pem/ca.key and a signer signer.pem/signer.key issued by it (valid from now for
// `days`); the signer also as signer.p12 (friendly name, chain, password as given).
inline bool makeSigner(const QString& dir, const QString& friendlyName, const QString& password = {}, int days = 30) {
  QDir().mkpath(dir);
  int rc = 0;
  const QString out = sh(dir,
                         QStringLiteral(
                             "set -e; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days %1 "
                             "-subj '/CN=Testowe CA' 2>&1;"
                             "openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "
                             "'/CN=Kasa Testowa/O=Uzdrowisko' 2>&1;"
                             "openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem "
                             "-days %1 2>&1;"
                             "openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -name '%2' "
                             "-passout pass:%3 -out signer.p12 2>&1")
                             .arg(days)
                             .arg(friendlyName, password),
                         &rc);
  if (rc != 0) qWarning("%s", qPrintable(out));
  return rc == 0;
}

}  // namespace testenv
