/*
 * Appends an incremental update to a finished PDF: a new Info dictionary and, optionally, a
 * signature. readPdfTail reads the last classic cross-reference table and trailer to find the
 * catalogue and the first page. finishPdf asks TPDFPodpis::DodajPodpis for the signature objects,
 * writes them with Info, a new xref section and a trailer whose /Prev links to the old one. Only
 * then does Podpisz overwrite the placeholder with /ByteRange and a PKCS#7 signature over the
 * SHA-1 of everything outside the hex area. Signing must come last, because the byte range runs to
 * the file's final end.
 */
#include "platform/report/PdfSignature.h"

#include <QRegularExpression>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <map>

namespace platform::report {
namespace {

// The marker and the end string enclose the placeholder written by DodajPodpis, so Podpisz can
// find it after the file is assembled.
const QByteArray kMarker = "/Podpis$$$";
const QByteArray kEnd = "$$$Podpis)>>";

// The end (one past) of the dictionary starting at "<<" at pos; -1 when it does not close.
qsizetype dictionaryEnd(const QByteArray& s, qsizetype pos) {
  // Counts nested << and >>, jumps over a single-bracket hex string, and skips literal strings
  // with their nested parentheses and backslash escapes, so brackets inside strings do not count.
  // For "<</A <</B 1>> >>" it returns one past the final >>.
  int depth = 0;
  for (qsizetype i = pos; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
      ++depth;
      ++i;
    } else if (c == '>' && i + 1 < s.size() && s[i + 1] == '>') {
      ++i;
      if (--depth == 0) return i + 1;
    } else if (c == '<') {
      i = s.indexOf('>', i);
      if (i < 0) return -1;
    } else if (c == '(') {
      int nest = 1;
      for (++i; i < s.size() && nest > 0; ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '(') ++nest;
        else if (s[i] == ')') --nest;
      }
      // The inner loop has already moved one past the closing parenthesis, so this step back
      // offsets the outer loop's ++i.
      --i;
    }
  }
  return -1;
}

QByteArray objectDictionary(const QByteArray& pdf, const std::map<int, qsizetype>& offsets, int number) {
  const auto it = offsets.find(number);
  if (it == offsets.end()) return {};
  // Looks up the object's offset from the xref and takes the first dictionary after its "obj"
  // keyword. An unknown number or an unclosed dictionary gives an empty array.
  const qsizetype obj = pdf.indexOf("obj", it->second);
  const qsizetype open = obj < 0 ? -1 : pdf.indexOf("<<", obj);
  const qsizetype end = open < 0 ? -1 : dictionaryEnd(pdf, open);
  return end < 0 ? QByteArray() : pdf.mid(open, end - open);
}

int reference(const QByteArray& dict, const char* key) {
  // Matches "/Key n g R" and returns n, ignoring the generation: "/Root 1 0 R" gives 1. A missing
  // key gives 0.
  const QRegularExpression re(QStringLiteral("/%1\\s*(\\d+)\\s+\\d+\\s+R").arg(QLatin1String(key)));
  const auto m = re.match(QString::fromLatin1(dict));
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QByteArray pdfDate(const QDateTime& t) {
  // The format is "D:", then year to second as 14 digits in UTC, then a zero offset.
  return "D:" + t.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "+00'00'";
}

QByteArray textString(const QString& text) {
  QByteArray hex = "<FEFF";
  // Writes a UTF-16BE hex string after the FEFF byte order mark, 4 hex digits per QChar. For
  // example, "A" becomes <FEFF0041>.
  for (QChar c : text) hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
  return hex + ">";
}

std::shared_ptr<PKCS7> makePkcs7(const Certificate& signer, const std::vector<std::shared_ptr<X509>>& chain,
                                 const EVP_MD* md, const QByteArray& content) {
  // PKCS7_PARTIAL creates an empty signed-data structure that the signer and certificates are
  // added to before PKCS7_final.
  std::shared_ptr<PKCS7> p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, PKCS7_PARTIAL | PKCS7_BINARY), PKCS7_free);
  if (!p7) return nullptr;
  // No signed attributes: the message signs the embedded digest itself.
  if (!PKCS7_sign_add_signer(p7.get(), signer.cert.get(), signer.key.get(), md, PKCS7_NOATTR | PKCS7_BINARY))
    return nullptr;
  for (const auto& c : chain)
    if (X509_cmp(c.get(), signer.cert.get()) != 0) PKCS7_add_certificate(p7.get(), c.get());
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(content.constData(), static_cast<int>(content.size())),
                                               BIO_free);
  // Without PKCS7_DETACHED, the signed content is carried inside the message.
  if (!PKCS7_final(p7.get(), in.get(), PKCS7_BINARY)) return nullptr;
  return p7;
}

}  // namespace

PdfTail readPdfTail(const QByteArray& pdf, QString* error) {
  PdfTail t;
  auto fail = [&](const char* why) {
    if (error) *error = QStringLiteral("Nieznana budowa pliku PDF: %1.").arg(QLatin1String(why));
    return PdfTail{};
  };
  // The last startxref is taken, because each incremental update appends a newer one.
  const qsizetype sx = pdf.lastIndexOf("startxref");
  if (sx < 0) return fail("brak startxref");
  bool ok = false;
  t.startxref = pdf.mid(sx + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
  // Only a classic "xref" table at that offset is accepted. Only this newest section is read and
  // /Prev is not followed, so the catalogue and page objects must be listed in it.
  if (!ok || t.startxref <= 0 || t.startxref >= pdf.size() || !pdf.mid(t.startxref).startsWith("xref"))
    return fail("brak tablicy xref");
  // The classic cross-reference table: subsections of "first count", then 20-byte entries.
  std::map<int, qsizetype> offsets;
  qsizetype pos = pdf.indexOf('\n', t.startxref) + 1;
  while (pos > 0 && pos < pdf.size() && !pdf.mid(pos, 7).startsWith("trailer")) {
    const qsizetype eol = pdf.indexOf('\n', pos);
    const QList<QByteArray> head = pdf.mid(pos, eol - pos).trimmed().split(' ');
    if (eol < 0 || head.size() != 2) return fail("zła tablica xref");
    const int first = head[0].toInt();
    const int count = head[1].toInt();
    pos = eol + 1;
    // Each entry is 20 bytes: a 10-digit offset, a 5-digit generation and a type at index 17. For
    // example, "0000000017 00000 n \r\n" records object first + i at offset 17. Free entries ("f")
    // are not recorded.
    for (int i = 0; i < count; ++i, pos += 20) {
      const QByteArray entry = pdf.mid(pos, 20);
      if (entry.size() < 18) return fail("zła tablica xref");
      if (entry[17] == 'n') offsets[first + i] = entry.left(10).toLongLong();
    }
  }
  const qsizetype open = pdf.indexOf("<<", pos);
  const qsizetype end = open < 0 ? -1 : dictionaryEnd(pdf, open);
  if (end < 0) return fail("brak trailera");
  const QByteArray trailer = pdf.mid(open, end - open);
  const QString tr = QString::fromLatin1(trailer);
  const auto size = QRegularExpression(QStringLiteral("/Size\\s*(\\d+)")).match(tr);
  // /Size is the first unused object number, where finishPdf starts numbering new objects.
  t.size = size.hasMatch() ? size.captured(1).toInt() : 0;
  t.root = reference(trailer, "Root");
  t.info = reference(trailer, "Info");
  const auto id = QRegularExpression(QStringLiteral("/ID\\s*(\\[[^\\]]*\\])")).match(tr);
  if (id.hasMatch()) t.id = id.captured(1).toLatin1();
  t.catalogue = objectDictionary(pdf, offsets, t.root);
  if (t.size <= 0 || t.catalogue.isEmpty()) return fail("brak katalogu");
  int node = reference(t.catalogue, "Pages");
  // Follows the first /Kids entry down at most 32 levels. The first child that is not a /Pages
  // node is taken as the first page.
  for (int depth = 0; node > 0 && depth < 32; ++depth) {
    const QByteArray dict = objectDictionary(pdf, offsets, node);
    const auto kid = QRegularExpression(QStringLiteral("/Kids\\s*\\[\\s*(\\d+)\\s+\\d+\\s+R")).match(QString::fromLatin1(dict));
    if (!kid.hasMatch()) break;
    node = kid.captured(1).toInt();
    const QByteArray child = objectDictionary(pdf, offsets, node);
    if (!QRegularExpression(QStringLiteral("/Type\\s*/Pages\\b")).match(QString::fromLatin1(child)).hasMatch()) {
      t.firstPage = node;
      break;
    }
  }
  if (t.firstPage == 0) return fail("brak stron");
  t.ok = true;
  return t;
}

TPDFPodpis::TPDFPodpis(const Certificate& signer, std::vector<std::shared_ptr<X509>> chain)
    : FSigner(signer), FCerts(std::move(chain)) {}

QByteArray TPDFPodpis::podpis(const QByteArray& content, QString* error) const {
  // With no algorithm chosen, FMd is null, no message is made, and the error path reports it.
  auto p7 = FMd ? makePkcs7(FSigner, FCerts, FMd, content) : nullptr;
  unsigned char* der = nullptr;
  const int n = p7 ? i2d_PKCS7(p7.get(), &der) : -1;
  if (n <= 0) {
    if (error) *error = opensslError(QStringLiteral("podpis nie powstał"));
    return {};
  }
  // i2d_PKCS7 allocates the DER buffer; it is copied out and then freed with OPENSSL_free.
  QByteArray out(reinterpret_cast<const char*>(der), n);
  OPENSSL_free(der);
  return out;
}

bool TPDFPodpis::DodajPodpis(int catalogueNumber, const QByteArray& catalogue, int firstPage, int firstFree,
                             const QDateTime& created) {
  FObiekty.clear();
  // The size of a signature of a digest. SHA-1 with RSA first: readers hash the signed
  // ranges with the signer's algorithm and compare that with the embedded SHA-1 digest, so
  // a SHA-256 signer reads as a digest mismatch; SHA-256 only for a key that refuses SHA-1.
  QByteArray proba;
  QString blad;
  for (const EVP_MD* md : {EVP_sha1(), EVP_sha256()}) {
    FMd = md;
    // A trial signature over 20 zero bytes, the size of a SHA-1 digest, measures the DER length
    // that the real signature will have.
    proba = podpis(QByteArray(20, '\0'), &blad);
    if (!proba.isEmpty()) break;
  }
  if (proba.isEmpty()) {
    FMd = nullptr;
    FBlad = QStringLiteral("CryptSignMessage ") + blad;
    return false;
  }
  // Three consecutive numbers from firstFree go to the field, its appearance and the signature
  // value, which is why finishPdf then adds 3 to its next number.
  const int field = firstFree, ap = firstFree + 1, sig = firstFree + 2;
  auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };
  QByteArray cat = catalogue;
  // The catalogue ends with the ">>" found by dictionaryEnd, so the AcroForm entry goes just
  // before that closing pair. The changed catalogue is rewritten under its own number.
  cat.insert(cat.size() - 2, "/AcroForm <</Fields [" + ref(field) + "] /SigFlags 3>>\n");
  FObiekty.emplace_back(catalogueNumber, cat);
  // The widget has a zero rectangle, so it is invisible. It points at the first page, its
  // appearance and the signature value.
  FObiekty.emplace_back(field, "<</Type /Annot /Subtype /Widget /T (Signature1) /F 132 /FT /Sig /Rect [0 0 0 0] /DR <<>> /P " +
                                   ref(firstPage) + " /AP <</N " + ref(ap) + ">> /V " + ref(sig) + ">>");
  // The appearance is a zero-sized form whose stream is the 8 bytes that follow, as /Length
  // states.
  FObiekty.emplace_back(ap, QByteArray("<</Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 0 0] /Matrix [1 0 0 1 0 0] "
                                       "/Resources <<>> /Filter /FlateDecode /Length 8>>\nstream\n") +
                                QByteArray("\x78\x9C\x03\x00\x00\x00\x00\x01", 8) + "\nendstream");
  // The placeholder comes last, closed by ")>>" with nothing between, as the signing seeks it.
  FObiekty.emplace_back(sig, "<</Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.sha1 /M (" + pdfDate(created) +
                                 ")" + kMarker + "(" + QByteArray(2 * proba.size() + 40, '0') + kEnd);
  return true;
}

bool TPDFPodpis::Podpisz(QByteArray& pdf, qsizetype from) {
  FBlad.clear();
  // The search starts at from, so only the placeholder of this update is used.
  const qsizetype a = pdf.indexOf(kMarker, from);
  if (a < 0) return false;
  qsizetype e = pdf.indexOf(kEnd, a);
  if (e < 0) {
    const qsizetype close = pdf.indexOf(")>>", a);
    if (close < 0) return false;
    e = close - 9;
  }
  // e is where the end string starts, so e + 9 is its ')', and b = e + 10 is the first '>' after
  // it. That ')' later becomes the hex string's closing '>'.
  const qsizetype b = e + 10;
  const qsizetype s = pdf.size();
  // "<" stands where the text ends, a blank earlier when that keeps the hex area even.
  qsizetype v = a;
  QByteArray t;
  // v depends on the length of t, which depends on the digits of v, so this repeats until it
  // settles. For example, with a = 1000, b = 5000 and s = 6000, t is 38 bytes. p = 1038, and b − p
  // = 3962 is even, so v = 1038. The next pass gives the same p, and the loop stops.
  for (int i = 0; i < 16; ++i) {
    t = "/ByteRange[0 " + QByteArray::number(v) + " " + QByteArray::number(b) + " " + QByteArray::number(s - b) +
        "]/Contents ";
    qsizetype p = a + t.size();
    if ((b - p) % 2 != 0) ++p;
    if (p == v) break;
    v = p;
  }
  t += a + t.size() == v ? "<" : " <";
  // The text must end with '<' exactly at v, and v must lie before b; otherwise the layout could
  // not be kept and nothing is signed.
  if (v >= b || a + t.size() != v + 1) return false;
  // The replacement has the same length as the bytes it covers, so b and s stay valid.
  pdf.replace(a, t.size(), t);
  pdf[b - 1] = '>';

  // FBlad names each stage before it runs, so a failure reports the stage where it stopped.
  FBlad = QStringLiteral("THashSHA1.Create");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr)) return FBlad += ' ' + opensslError(), false;
  FBlad = QStringLiteral("HashSHA.Update");
  // The digest covers [0, v) and [b, s), that is everything but the hex string with its angle
  // brackets.
  if (!EVP_DigestUpdate(ctx.get(), pdf.constData(), static_cast<size_t>(v)) ||
      !EVP_DigestUpdate(ctx.get(), pdf.constData() + b, static_cast<size_t>(s - b)))
    return FBlad += ' ' + opensslError(), false;
  FBlad = QStringLiteral("HashSHA.HashAsBytes");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_DigestFinal_ex(ctx.get(), digest, &len)) return FBlad += ' ' + opensslError(), false;

  FBlad = QStringLiteral("CryptSignMessage");
  QString blad;
  // The 20-byte SHA-1 digest itself is what is signed, as the sha1 subfilter expects.
  const QByteArray der = podpis(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(len)), &blad);
  if (der.isEmpty()) return FBlad += ' ' + blad, false;
  const qsizetype area = b - v - 2;
  if (area < 2 * der.size()) return false;
  // The hex area is filled with '0', and the signature's hex is written over its start, so the
  // zeros pad it to the reserved length.
  QByteArray buffer(area, '0');
  const QByteArray hex = der.toHex().toUpper();
  buffer.replace(0, hex.size(), hex);
  FBlad = QStringLiteral("WriteBuffer");
  pdf.replace(v + 1, area, buffer);
  FBlad.clear();
  return true;
}

bool finishPdf(QByteArray& pdf, const QString& title, const Certificate* signer, const QString& certificateFolder,
               QString* error, const QDateTime& now) {
  const PdfTail tail = readPdfTail(pdf, error);
  if (!tail.ok) return false;
  // New objects are numbered from the old /Size.
  int next = tail.size;
  std::vector<std::pair<int, QByteArray>> objects;
  std::unique_ptr<TPDFPodpis> podpis;
  auto signingFailed = [&](const QString& blad) {
    if (error) *error = (QStringLiteral("Błąd podpisywania pliku.\r\n") + blad).trimmed();
    return false;
  };
  if (signer) {
    if (!signer->usable(now)) return signingFailed(QStringLiteral("Certyfikat jest nieważny lub bez klucza prywatnego."));
    podpis = std::make_unique<TPDFPodpis>(*signer, certificateChain(*signer, certificateFolder));
    if (!podpis->DodajPodpis(tail.root, tail.catalogue, tail.firstPage, next, now)) return signingFailed(podpis->Blad());
    objects = podpis->obiekty();
    // Three is added for the field, appearance and signature; the rewritten catalogue keeps its
    // own number.
    next += 3;
  }
  // An existing Info number is reused, so the new dictionary replaces it; otherwise Info takes the
  // next free number.
  const int info = tail.info > 0 ? tail.info : next++;
  objects.emplace_back(info, "<</Title " + textString(title) + " /Creator (OstreliaPXD) /Producer (brimal) /CreationDate (" +
                                 pdfDate(now) + ")>>");

  // Kept as the old end of the file, so the signature search only looks in the appended update.
  const qsizetype from = pdf.size();
  if (!pdf.endsWith('\n')) pdf += '\n';
  std::map<int, qsizetype> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = pdf.size();
    pdf += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n";
  // Each object gets its own one-entry subsection, in ascending order. Each entry is exactly 20
  // bytes: a 10-digit offset, " 00000 n " and '\n'.
  for (const auto& [number, offset] : offsets)
    pdf += QByteArray::number(number) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  // /Prev links to the previous xref, and an existing /ID is carried over.
  pdf += "trailer\n<</Size " + QByteArray::number(next) + " /Root " + QByteArray::number(tail.root) + " 0 R /Info " +
         QByteArray::number(info) + " 0 R /Prev " + QByteArray::number(tail.startxref) +
         (tail.id.isEmpty() ? QByteArray() : " /ID " + tail.id) + ">>\nstartxref\n" + QByteArray::number(xref) +
         "\n%%EOF\n";
  // Signing runs after %%EOF is written, because the second byte range must end at the file's
  // final size.
  if (podpis && !podpis->Podpisz(pdf, from)) return signingFailed(podpis->Blad());
  return true;
}

}  // namespace platform::report
