#pragma once
// Pictures at public addresses: which addresses are fetched at all, one shared download per
// address with a byte cap and a 20 s limit, the GIF/SVG byte cache and the decoded-picture cache.
// The addresses come from rows other users write, so only https from hosts the site
// configuration trusts is fetched, and every body and picture size is bounded.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <list>
#include <optional>

namespace imagens {

// The address parses and its path, lower-cased, ends in ".gif" / ".svg".
bool ehGif(const QString& url);
bool ehSvg(const QString& url);
// Decode width in device pixels: largura × dpr × 2, else the layout's finite maximum × dpr × 1.5
// within 64..2048, else none.
std::optional<int> larguraDecodificacao(std::optional<qreal> largura, std::optional<qreal> maximo, qreal dpr);
// https on the site's origin or the backend's (storage) origin of the loaded configuration.
bool enderecoConfiavel(const QUrl& url);
// An SVG body QtSvg may parse: no entity declarations, no <image>, no reference outside the
// document (QtSvg's <image> reads local files).
bool svgSeguro(const QByteArray& corpo);

inline constexpr qint64 kLimiteCorpo = 10 * 1024 * 1024;  // raster and GIF bodies
inline constexpr qint64 kLimiteSvg = 1024 * 1024;
inline constexpr int kLadoMaximo = 8192;  // larger pictures are refused before decoding
inline constexpr int kTempoLimiteMs = 20000;

using AoBaixar = std::function<void(std::optional<QByteArray>)>;
// GET with the limits above; nothing for another status than 200, an untrusted address or
// redirect, a body over `limite`, a network error or the time limit. One download per address
// at a time; every caller whose `contexto` still lives is told, on the UI thread, later.
void baixar(const QString& url, qint64 limite, QObject* contexto, AoBaixar aoFim, int tempoLimiteMs = kTempoLimiteMs);
// Downloads running now.
int baixando();

// Bytes by address, least recently used out first, bounded in bytes. An entry larger than the
// bound evicts everything and then itself.
class LruBytes {
 public:
  explicit LruBytes(qint64 limite) : _limite(limite) {}
  std::optional<QByteArray> pegar(const QString& chave);
  void guardar(const QString& chave, const QByteArray& bytes);
  bool contem(const QString& chave) const { return _pos.contains(chave); }
  qint64 total() const { return _total; }
  int entradas() const { return int(_pos.size()); }
  void esvaziar();

 private:
  qint64 _limite;
  qint64 _total = 0;
  std::list<std::pair<QString, QByteArray>> _ordem;  // oldest first
  QHash<QString, std::list<std::pair<QString, QByteArray>>::iterator> _pos;
};

// Decoded pictures by (address, decode width), bounded in bytes (64 MiB).
class LruImagens {
 public:
  explicit LruImagens(qint64 limite) : _limite(limite) {}
  std::optional<QImage> pegar(const QString& chave);
  void guardar(const QString& chave, const QImage& img);
  qint64 total() const { return _total; }
  int entradas() const { return int(_pos.size()); }
  void esvaziar();

 private:
  qint64 _limite;
  qint64 _total = 0;
  std::list<std::pair<QString, QImage>> _ordem;
  QHash<QString, std::list<std::pair<QString, QImage>>::iterator> _pos;
};

// The process's GIF/SVG bytes: 48 MiB.
class CacheBytes {
 public:
  static CacheBytes& i();
  // Held bytes at once (as most recent), else one shared download.
  void pegar(const QString& url, QObject* contexto, AoBaixar aoFim);
  LruBytes& lru() { return _lru; }

 private:
  LruBytes _lru{50331648};
};

LruImagens& cacheImagens();

// Decodes a picture (first frame) at most `largura` device pixels wide; nothing for what is not
// a picture or is larger than kLadoMaximo on a side.
std::optional<QImage> decodificar(const QByteArray& bytes, std::optional<int> largura);

}  // namespace imagens
