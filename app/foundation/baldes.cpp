/*
 * Prepares profile and community pictures and uploads them to the public bucket, returning their
 * public URL. The file variants read the bytes and pass them to the byte variants, which check the
 * real format, settle on an extension and content type, and build a path containing the current
 * time. Profile pictures are first scaled down where that saves space; community pictures go up
 * unchanged. Both end in `subir`, and a refusal or failure on the way gives null.
 */
#include "app/foundation/baldes.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>
#include <cmath>

#include "app/foundation/imagem_anexo.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"

namespace baldes {

namespace {

std::optional<QByteArray> lerArquivo(const QString& caminho) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

QString nomeDe(const QString& caminho) {
  // Accepts both separators. With neither present both searches give -1, so the text is kept from
  // position 0, that is, whole.
  return caminho.mid(std::max(caminho.lastIndexOf(QLatin1Char('/')), caminho.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// The format by its bytes, refusing what is not a picture the site may serve.
std::optional<FormatoImagem> formatoPublico(const QByteArray& bytes) {
  const std::optional<FormatoImagem> f = imagem_anexo::detectarFormato(bytes);
  if (!f || *f == FormatoImagem::tiff) return std::nullopt;
  return f;
}

// The name's extension when it names the format the bytes are, else the format's own.
QString extensaoSegura(const QString& extensao, FormatoImagem f) {
  return infoFormato(f).extensoes.contains(extensao) ? extensao : infoFormato(f).extensao;
}

QCoro::Task<std::optional<QString>> subir(QString caminho, QByteArray bytes, QString tipo, bool substituir) {
  if (!sbIniciado()) co_return std::nullopt;
  const supabase::ResultadoStorage r = co_await sb().storage().enviar(kAvatares, caminho, bytes, tipo, substituir, 3600);
  if (!r.ok()) co_return std::nullopt;
  co_return sb().storage().urlPublica(kAvatares, caminho);
}

}  // namespace

std::optional<QSize> dimensoesAlvo(int largura, int altura, int ladoMax) {
  if (largura <= 0 || altura <= 0 || ladoMax <= 0) return std::nullopt;
  const int maior = std::max(largura, altura);
  if (maior <= ladoMax) return std::nullopt;
  // For 4000x3000 and a limit of 1280 the scale is 0.32, which gives 1280x960. The floor of 1
  // matters for very thin images: 5000x1 at 512 would round its height to 0.
  const double escala = double(ladoMax) / maior;
  return QSize(std::max(1, int(std::round(largura * escala))), std::max(1, int(std::round(altura * escala))));
}

QString extensaoDoArquivo(const QString& nome, bool perfil) {
  const QString base = nomeDe(nome);
  const qsizetype i = base.lastIndexOf(QLatin1Char('.'));
  // "foto.JPG" gives "jpg", "foto" gives "png", and "foto." gives an empty extension.
  QString e = i < 0 ? QStringLiteral("png") : base.mid(i + 1).toLower();
  if (perfil && e.size() > 5) e.truncate(5);
  return e;
}

// Compares exactly, so it expects the lower case that `extensaoDoArquivo` delivers.
QString tipoDoConteudo(const QString& extensao) {
  if (extensao == QLatin1String("png")) return QStringLiteral("image/png");
  if (extensao == QLatin1String("jpg") || extensao == QLatin1String("jpeg")) return QStringLiteral("image/jpeg");
  if (extensao == QLatin1String("webp")) return QStringLiteral("image/webp");
  if (extensao == QLatin1String("gif")) return QStringLiteral("image/gif");
  return QStringLiteral("application/octet-stream");
}

std::optional<QByteArray> reduzirImagem(const QByteArray& bytes, const QString& extensao, int ladoMax) {
  // An animated GIF would come out as a single still frame, so it is left as it is.
  if (extensao == QLatin1String("gif")) return std::nullopt;
  QBuffer entrada;
  entrada.setData(bytes);
  if (!entrada.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader r(&entrada);
  // For data the reader cannot size, both sides are -1; `dimensoesAlvo` then answers null and the
  // function stops here.
  const QSize s = r.size();
  const std::optional<QSize> alvo = dimensoesAlvo(s.width(), s.height(), ladoMax);
  if (!alvo) return std::nullopt;
  r.setScaledSize(*alvo);
  const QImage img = r.read();
  if (img.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer saida(&png);
  saida.open(QIODevice::WriteOnly);
  QImageWriter w(&saida, "png");
  // Re-encoding as PNG can make a photo larger even with fewer pixels; null then tells the caller
  // to keep the original bytes.
  if (!w.write(img) || png.size() >= bytes.size()) return std::nullopt;
  return png;
}

QCoro::Task<std::optional<QString>> subirBytesPerfil(QString meuId, QString nome, QByteArray bytes, bool banner) {
  const std::optional<FormatoImagem> f = formatoPublico(bytes);
  if (!f) co_return std::nullopt;
  QString extensao = extensaoDoArquivo(nome, true);
  // After a reduction the bytes are PNG whatever the file was called, so the extension has to
  // change with them. Otherwise the original bytes stay and the extension is matched to their
  // detected format.
  if (std::optional<QByteArray> menor = reduzirImagem(bytes, extensao, banner ? 1280 : 512)) {
    bytes = *menor;
    extensao = QStringLiteral("png");
  } else {
    extensao = extensaoSegura(extensao, *f);
  }
  // By the extension, which already names what the bytes are.
  const QString tipo = tipoDoConteudo(extensao);
  // The time in milliseconds gives a new picture a new path, and so a new URL, instead of reusing
  // the previous one.
  const QString caminho = meuId + QLatin1Char('/') + (banner ? QStringLiteral("banner-") : QString()) +
                          QString::number(Relogio::i().agoraMs()) + QLatin1Char('.') + extensao;
  co_return co_await subir(caminho, bytes, tipo, true);
}

QCoro::Task<std::optional<QString>> subirBytesComunidade(QString pasta, QString nome, QByteArray bytes) {
  const std::optional<FormatoImagem> f = formatoPublico(bytes);
  if (!f) co_return std::nullopt;
  const QString extensao = extensaoSegura(extensaoDoArquivo(nome, false), *f);
  const QString caminho = pasta + QStringLiteral("/comunidade-") + QString::number(Relogio::i().agoraMs()) + QLatin1Char('.') + extensao;
  // Takes the content type from the detected format rather than the extension, and does not ask to
  // replace an existing object, unlike the profile upload.
  co_return co_await subir(caminho, bytes, infoFormato(*f).mime, false);
}

QCoro::Task<std::optional<QString>> subirImagemPerfil(QString meuId, QString arquivo, bool banner) {
  const std::optional<QByteArray> bytes = lerArquivo(arquivo);
  if (!bytes) co_return std::nullopt;
  // Only the bare name goes on, since it serves just to derive the extension; local folders never
  // reach the bucket path.
  co_return co_await subirBytesPerfil(meuId, nomeDe(arquivo), *bytes, banner);
}

QCoro::Task<std::optional<QString>> subirImagemComunidade(QString pasta, QString arquivo) {
  const std::optional<QByteArray> bytes = lerArquivo(arquivo);
  if (!bytes) co_return std::nullopt;
  co_return co_await subirBytesComunidade(pasta, nomeDe(arquivo), *bytes);
}

std::optional<QString> caminhoNoBucket(const std::optional<QString>& url, const QString& bucket) {
  const QString texto = url.value_or(QString());
  const QString marca = QLatin1Char('/') + bucket + QLatin1Char('/');
  // For the bucket "avatares", "/public/avatares/u1/a%20b.png" gives "u1/a b.png". A null URL
  // became empty text above, finds no marker and gives null.
  const qsizetype i = texto.indexOf(marca);
  if (i < 0) return std::nullopt;
  return QUrl::fromPercentEncoding(texto.mid(i + marca.size()).toUtf8());
}

QCoro::Task<void> removerDoBucket(QStringList caminhos, QString bucket) {
  if (caminhos.isEmpty() || !sbIniciado()) co_return;
  co_await sb().storage().remover(bucket, caminhos);
}

}  // namespace baldes
