/*
 * Fetches image bytes from the configured origins, keeps them in a size-bounded cache and decodes
 * them into images no larger than needed. A request goes from CacheBytes::pegar to the byte cache
 * and, on a miss, to baixar, which joins callers of the same address into one download; concluir
 * then answers them all. Decoding and the image cache are separate steps left to the caller. The
 * waiting table and the caches are shared without locks, so all calls must come from one thread.
 */
#include "app/ui/rede_imagens.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <cmath>

#include "app/foundation/config_site.h"
#include "app/ui/curvas.h"

namespace imagens {

namespace {
bool terminaEm(const QString& url, QLatin1String fim) {
  const QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.scheme().isEmpty()) return false;
  return u.path().toLower().endsWith(fim);
}

bool mesmaOrigem(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}
}  // namespace

bool ehGif(const QString& url) { return terminaEm(url, QLatin1String(".gif")); }
bool ehSvg(const QString& url) { return terminaEm(url, QLatin1String(".svg")); }

std::optional<int> larguraDecodificacao(std::optional<qreal> largura, std::optional<qreal> maximo, qreal dpr) {
  if (!(dpr > 0) || !std::isfinite(dpr)) dpr = 1;
  // A known width wins over a maximum: 40 at a ratio of 1.5 gives 120 pixels, while a maximum of
  // 400 at ratio 1 gives 600. A non-finite width falls through to the maximum.
  if (largura && std::isfinite(*largura)) return int(std::lround(*largura * dpr * 2));
  if (maximo && std::isfinite(*maximo)) return int(limitar(std::lround(*maximo * dpr * 1.5), 64, 2048));
  return std::nullopt;
}

// Accepts only https addresses on one of the two configured origins; without a configuration
// everything is refused. baixar applies it to the first address and again to each redirect.
bool enderecoConfiavel(const QUrl& url) {
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !temConfig()) return false;
  for (const QString& o : {config().origem, config().supabaseUrl}) {
    const QUrl base(o);
    if (base.isValid() && base.scheme() == QLatin1String("https") && mesmaOrigem(url, base)) return true;
  }
  return false;
}

bool svgSeguro(const QByteArray& corpo) {
  // The size is checked before the text is decoded and searched.
  if (corpo.size() > kLimiteSvg) return false;
  // Lowercasing lets the patterns below match any letter case.
  const QString t = QString::fromUtf8(corpo).toLower();
  static const QRegularExpression proibido(QStringLiteral("<!entity|<!doctype|<image[\\s>/]|<\\?xml-stylesheet|@import|<script|<foreignobject"));
  if (t.contains(proibido)) return false;
  // References are allowed only to the document's own ids.
  static const QRegularExpression href(QStringLiteral("href\\s*=\\s*[\"']\\s*([^\"']*)"));
  for (auto m = href.globalMatch(t); m.hasNext();)
    if (!m.next().captured(1).startsWith(QLatin1Char('#'))) return false;
  // "url(#a)" passes; "url(b.png)" and an empty "url()" are refused.
  static const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?\\s*([^)'\"\\s]*)"));
  for (auto m = url.globalMatch(t); m.hasNext();)
    if (!m.next().captured(1).startsWith(QLatin1Char('#'))) return false;
  return true;
}

// ---- downloads

namespace {
// One caller waiting for an address. If contexto is destroyed first, its pointer turns null and
// aoFim is dropped, while the download goes on for the others.
struct Espera {
  QPointer<QObject> contexto;
  AoBaixar aoFim;
};

// Waiting callers by address; an entry exists exactly while an answer is still due.
QHash<QString, QList<Espera>>& pendentes() {
  static QHash<QString, QList<Espera>> p;
  return p;
}

QNetworkAccessManager& rede() {
  // Allocated once and not deleted, so no static destructor runs for it at exit.
  static QNetworkAccessManager* r = [] {
    auto* n = new QNetworkAccessManager;
    n->setCookieJar(nullptr);
    return n;
  }();
  return *r;
}

void concluir(const QString& url, std::optional<QByteArray> r) {
  // The entry is taken out before any callback runs, so a callback may ask for the same address
  // again and start a new download without disturbing this loop.
  const QList<Espera> esperas = pendentes().take(url);
  for (const Espera& e : esperas)
    if (e.contexto) e.aoFim(r);
}
}  // namespace

int baixando() { return int(pendentes().size()); }

void baixar(const QString& url, qint64 limite, QObject* contexto, AoBaixar aoFim, int tempoLimiteMs) {
  auto& p = pendentes();
  if (auto it = p.find(url); it != p.end()) {
    // A joining caller gets the result of the download under way; its own limite and tempoLimiteMs
    // are not used.
    it->append({contexto, std::move(aoFim)});
    return;
  }
  p[url].append({contexto, std::move(aoFim)});
  const QUrl u(url, QUrl::StrictMode);
  if (!enderecoConfiavel(u)) {
    // Told later, as a download would be.
    QMetaObject::invokeMethod(&rede(), [url] { concluir(url, std::nullopt); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest pedido(u);
  pedido.setTransferTimeout(tempoLimiteMs);
  // Under this policy a redirect waits until redirectAllowed is emitted, which lets the handler
  // below check each destination first.
  pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  pedido.setMaximumRedirectsAllowed(3);
  pedido.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  QNetworkReply* r = rede().get(pedido);
  auto excedeu = std::make_shared<bool>(false);
  QObject::connect(r, &QNetworkReply::redirected, r, [r](const QUrl& destino) {
    if (enderecoConfiavel(destino)) Q_EMIT r->redirectAllowed();
    else r->abort();
  });
  auto vigiar = [r, limite, excedeu] {
    const QVariant declarado = r->header(QNetworkRequest::ContentLengthHeader);
    // The declared length stops a large body early; the buffered count covers a length that is
    // absent or wrong. Nothing reads the reply before it finishes, so bytesAvailable() is the
    // whole amount received. The flag is set before abort() because abort() emits finished itself.
    if ((declarado.isValid() && declarado.toLongLong() > limite) || r->bytesAvailable() > limite) {
      *excedeu = true;
      r->abort();
    }
  };
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, vigiar);
  QObject::connect(r, &QIODevice::readyRead, r, vigiar);
  QObject::connect(r, &QNetworkReply::finished, r, [r, url, excedeu] {
    r->deleteLater();
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only a complete 200 counts; a reply without an HTTP status reads as 0 and fails.
    if (*excedeu || r->error() != QNetworkReply::NoError || status != 200) {
      concluir(url, std::nullopt);
      return;
    }
    concluir(url, r->readAll());
  });
}

// ---- caches

std::optional<QByteArray> LruBytes::pegar(const QString& chave) {
  auto it = _pos.find(chave);
  if (it == _pos.end()) return std::nullopt;
  // The list runs from least to most recently used. splice moves the node without invalidating the
  // iterators held in _pos.
  _ordem.splice(_ordem.end(), _ordem, *it);
  return (*it)->second;
}

void LruBytes::guardar(const QString& chave, const QByteArray& bytes) {
  if (auto it = _pos.find(chave); it != _pos.end()) {
    _total -= (*it)->second.size();
    _ordem.erase(*it);
    _pos.erase(it);
  }
  _ordem.emplace_back(chave, bytes);
  _pos.insert(chave, std::prev(_ordem.end()));
  _total += bytes.size();
  // Drops the oldest entries until the total fits: with a limit of 100, holding 60 then 30 and
  // adding 50 makes 140, so the 60 goes and 80 remain. An entry larger than the limit ends up
  // evicting itself too.
  while (_total > _limite && !_ordem.empty()) {
    _total -= _ordem.front().second.size();
    _pos.remove(_ordem.front().first);
    _ordem.pop_front();
  }
}

void LruBytes::esvaziar() {
  _ordem.clear();
  _pos.clear();
  _total = 0;
}

std::optional<QImage> LruImagens::pegar(const QString& chave) {
  auto it = _pos.find(chave);
  if (it == _pos.end()) return std::nullopt;
  _ordem.splice(_ordem.end(), _ordem, *it);
  return (*it)->second;
}

void LruImagens::guardar(const QString& chave, const QImage& img) {
  if (auto it = _pos.find(chave); it != _pos.end()) {
    _total -= (*it)->second.sizeInBytes();
    _ordem.erase(*it);
    _pos.erase(it);
  }
  _ordem.emplace_back(chave, img);
  _pos.insert(chave, std::prev(_ordem.end()));
  // Counts decoded pixels, not file size: a 1000×1000 image at 32 bits takes 4,000,000 bytes.
  _total += img.sizeInBytes();
  while (_total > _limite && !_ordem.empty()) {
    _total -= _ordem.front().second.sizeInBytes();
    _pos.remove(_ordem.front().first);
    _ordem.pop_front();
  }
}

void LruImagens::esvaziar() {
  _ordem.clear();
  _pos.clear();
  _total = 0;
}

CacheBytes& CacheBytes::i() {
  static CacheBytes c;
  return c;
}

void CacheBytes::pegar(const QString& url, QObject* contexto, AoBaixar aoFim) {
  if (auto b = _lru.pegar(url)) {
    QPointer<QObject> ctx(contexto);
    // A hit is also answered through the event loop, so aoFim does not run before pegar returns.
    QMetaObject::invokeMethod(contexto, [ctx, b = *b, f = std::move(aoFim)] {
      if (ctx) f(b);
    }, Qt::QueuedConnection);
    return;
  }
  const qint64 limite = ehSvg(url) ? kLimiteSvg : kLimiteCorpo;
  // The cache stores before any view hears, so a second view asking then finds it held.
  baixar(url, limite, contexto, [this, url, f = std::move(aoFim)](std::optional<QByteArray> r) {
    // Each waiting caller brings its own wrapper, so the check keeps later ones from storing the
    // same bytes again.
    if (r && !_lru.contem(url)) _lru.guardar(url, *r);
    f(std::move(r));
  });
}

LruImagens& cacheImagens() {
  static LruImagens c(64 * 1024 * 1024);
  return c;
}

std::optional<QImage> decodificar(const QByteArray& bytes, std::optional<int> largura) {
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader leitor(&buf);
  leitor.setDecideFormatFromContent(true);
  const QSize s = leitor.size();
  // The size is asked for before the pixels are decoded, so an oversized image is refused before
  // its memory is allocated. An image whose size can't be told is refused too.
  if (!s.isValid() || s.width() > kLadoMaximo || s.height() > kLadoMaximo) return std::nullopt;
  // Only shrinks, keeping proportions: 1000×500 at width 300 becomes 300×150. The height stays at
  // least 1, as 2000×3 at width 100 would round to 0.
  if (largura && *largura > 0 && *largura < s.width())
    leitor.setScaledSize(QSize(*largura, std::max(1, int(std::lround(qreal(s.height()) * *largura / s.width())))));
  QImage img = leitor.read();
  if (img.isNull()) return std::nullopt;
  return img;
}

}  // namespace imagens
