/*
 * Takes an image file from disk to the two encoded files that get sent, the full picture and a
 * thumbnail. `carregarAnexoImagem` reads the file and `anexoDeBytes` checks it and makes a
 * preview; both return refusals as text. `prepararAnexo` later works from the kept original bytes
 * and throws `FalhaPreparo` instead. The format is judged by leading bytes, never by the file
 * name, and dimensions are checked before pixels are decoded.
 */
#include "app/foundation/imagem_anexo.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <qcoro/qcorofuture.h>

namespace {

const QString kNaoAbre = QStringLiteral("Não foi possível processar a imagem.");

// The length test comes first, so a buffer too short for the sequence simply does not match.
bool tem(const QByteArray& b, qsizetype em, const char* seq, qsizetype n) {
  return b.size() >= em + n && std::memcmp(b.constData() + em, seq, size_t(n)) == 0;
}

// Does no bounds check: the caller must have made sure that four bytes exist at `em`. The same
// holds for `u32be`.
quint32 u32le(const QByteArray& b, qsizetype em) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData() + em);
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 u32be(const QByteArray& b, qsizetype em) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData() + em);
  return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

QString naoAbre(FormatoImagem f) {
  return QStringLiteral("O cabeçalho diz ") + infoFormato(f).nome + QStringLiteral(", mas o conteúdo não abre como imagem.");
}

// The size as shown (orientation applied) and whether the file stores it turned by 90°.
struct Tamanho {
  int largura = 0;
  int altura = 0;
  bool girada = false;
};

std::optional<Tamanho> tamanhoDe(const QByteArray& bytes) {
  QBuffer b;
  b.setData(bytes);
  if (!b.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader r(&b);
  r.setAutoTransform(true);
  const QSize s = r.size();
  if (!s.isValid()) return std::nullopt;
  // This bit is also set in the 270° turn and the mirrored quarter turns, so it covers each case
  // where width and height swap. A picture stored as 4000x3000 and turned is reported as
  // 3000x4000.
  const bool girada = r.transformation() & QImageIOHandler::TransformationRotate90;
  return girada ? Tamanho{s.height(), s.width(), true} : Tamanho{s.width(), s.height(), false};
}

// First frame, upright, decoded straight at `alvo` (shown orientation).
QImage decodificarEm(const QByteArray& bytes, QSize alvo, bool girada) {
  QBuffer b;
  b.setData(bytes);
  if (!b.open(QIODevice::ReadOnly)) return {};
  QImageReader r(&b);
  r.setAutoTransform(true);
  // The reader scales the stored picture and turns it afterwards.
  r.setScaledSize(girada ? alvo.transposed() : alvo);
  return r.read();
}

// Fits the longer side to `lado` and never enlarges: 4000x3000 at 2048 gives 2048x1536. The floor
// of 1 matters for thin strips: 10000x2 at 240 would round to a height of 0.
QSize reduzido(int largura, int altura, int lado) {
  const int maior = std::max(largura, altura);
  const double fator = maior > lado ? double(lado) / maior : 1.0;
  return {std::max(1, int(std::lround(largura * fator))), std::max(1, int(std::lround(altura * fator)))};
}

QImage decodificar(const QByteArray& bytes, int lado) {
  const std::optional<Tamanho> t = tamanhoDe(bytes);
  if (!t) return {};
  return decodificarEm(bytes, reduzido(t->largura, t->altura, lado), t->girada);
}

// Expects four bytes per pixel with alpha last, so the image must already be RGBA8888. Stops at
// the first pixel that is not opaque.
bool temTransparencia(const QImage& rgba) {
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar* linha = rgba.constScanLine(y);
    for (int x = 0; x < rgba.width(); ++x)
      if (linha[x * 4 + 3] != 255) return true;
  }
  return false;
}

QByteArray jpegDe(QByteArray rgba, int largura, int altura, int qualidade) {
  // This QImage borrows the buffer without copying it; `rgba` is held by value so that it outlives
  // the write.
  const QImage img(reinterpret_cast<const uchar*>(rgba.constData()), largura, altura, largura * 4, QImage::Format_RGBA8888);
  QByteArray saida;
  QBuffer b(&saida);
  b.open(QIODevice::WriteOnly);
  QImageWriter w(&b, "jpeg");
  w.setQuality(qualidade);
  if (!w.write(img)) return {};
  return saida;
}

QByteArray pngDe(const QImage& img) {
  QByteArray saida;
  QBuffer b(&saida);
  b.open(QIODevice::WriteOnly);
  QImageWriter w(&b, "png");
  if (!w.write(img)) return {};
  return saida;
}

QCoro::Task<ArquivoPreparado> codificar(QImage imagem, bool permitirJpeg, int qualidade) {
  const QImage rgba = imagem.convertToFormat(QImage::Format_RGBA8888);
  // Drops this reference to the source picture so that two full-size copies need not stay in
  // memory while encoding.
  imagem = QImage();
  if (rgba.isNull()) throw FalhaPreparo(kNaoAbre);
  // JPEG has no alpha channel, so a picture with any transparency becomes PNG even where JPEG is
  // permitted.
  if (permitirJpeg && !temTransparencia(rgba)) {
    QByteArray linhas;
    linhas.reserve(qsizetype(rgba.width()) * rgba.height() * 4);
    // The rows are packed one after another because `codificarJpeg` takes a bare buffer with
    // exactly width x 4 bytes per row.
    for (int y = 0; y < rgba.height(); ++y) linhas.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rgba.width() * 4);
    const QByteArray jpeg = co_await imagem_anexo::codificarJpeg(linhas, rgba.width(), rgba.height(), qualidade);
    if (jpeg.isEmpty()) throw FalhaPreparo(kNaoAbre);
    co_return ArquivoPreparado{jpeg, QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
  }
  const QByteArray png = pngDe(rgba);
  if (png.isEmpty()) throw FalhaPreparo(kNaoAbre);
  co_return ArquivoPreparado{png, QStringLiteral("png"), QStringLiteral("image/png")};
}

}  // namespace

const InfoFormato& infoFormato(FormatoImagem f) {
  // Indexed by the enum's value, so the rows must keep the order of `FormatoImagem`. The table is
  // static, which lets callers hold the reference across a suspension.
  static const InfoFormato tabela[] = {
      {QStringLiteral("JPEG"), QStringLiteral("jpg"), QStringLiteral("image/jpeg"),
       {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("jfif")}},
      {QStringLiteral("PNG"), QStringLiteral("png"), QStringLiteral("image/png"), {QStringLiteral("png")}},
      {QStringLiteral("GIF"), QStringLiteral("gif"), QStringLiteral("image/gif"), {QStringLiteral("gif")}},
      {QStringLiteral("WEBP"), QStringLiteral("webp"), QStringLiteral("image/webp"), {QStringLiteral("webp")}},
      {QStringLiteral("BMP"), QStringLiteral("bmp"), QStringLiteral("image/bmp"), {QStringLiteral("bmp"), QStringLiteral("dib")}},
      {QStringLiteral("TIFF"), QStringLiteral("tif"), QStringLiteral("image/tiff"), {QStringLiteral("tif"), QStringLiteral("tiff")}},
  };
  return tabela[int(f)];
}

bool AnexoImagem::extensaoDivergente() const {
  // A name without a dot gives an empty extension, which is in no list and so counts as divergent.
  return !infoFormato(formato).extensoes.contains(imagem_anexo::extensaoDe(nome));
}

namespace imagem_anexo {

QStringList extensoesSeletorImagem() {
  QStringList r;
  // Relies on `tiff` being the last enum value; a format added after it would be left out of the
  // picker.
  for (int f = 0; f <= int(FormatoImagem::tiff); ++f) r << infoFormato(FormatoImagem(f)).extensoes;
  return r;
}

std::optional<FormatoImagem> detectarFormato(const QByteArray& b) {
  if (tem(b, 0, "\xFF\xD8\xFF", 3)) return FormatoImagem::jpeg;
  if (tem(b, 0, "\x89PNG\r\n\x1A\n", 8)) return FormatoImagem::png;
  if (tem(b, 0, "GIF8", 4) && (tem(b, 4, "7a", 2) || tem(b, 4, "9a", 2))) return FormatoImagem::gif;
  if (tem(b, 0, "RIFF", 4) && tem(b, 8, "WEBP", 4)) return FormatoImagem::webp;
  // Two letters are weak evidence, so the header size that follows the 14-byte file header must
  // also be a known one. Reading it needs 14 + 4 = 18 bytes.
  if (tem(b, 0, "BM", 2) && b.size() >= 18) {
    static const quint32 cabecalhos[] = {12, 40, 52, 56, 64, 108, 124};
    const quint32 n = u32le(b, 14);
    if (std::find(std::begin(cabecalhos), std::end(cabecalhos), n) != std::end(cabecalhos)) return FormatoImagem::bmp;
  }
  if (tem(b, 0, "II*\0", 4) || tem(b, 0, "MM\0*", 4)) return FormatoImagem::tiff;
  return std::nullopt;
}

// `inicio` needs just the first bytes, while `tamanho` is the size of the whole file. The checks
// run from empty to unknown, TIFF and oversized, and the first that fails supplies the message.
// The last two still report the format.
Cabecalho validarCabecalho(const QByteArray& inicio, qint64 tamanho) {
  if (tamanho <= 0) return {QStringLiteral("O arquivo está vazio."), std::nullopt};
  const std::optional<FormatoImagem> f = detectarFormato(inicio);
  if (!f) return {QStringLiteral("Esse arquivo não é uma imagem válida. Aceitos: PNG, JPG, GIF, WEBP e BMP."), std::nullopt};
  if (*f == FormatoImagem::tiff)
    return {QStringLiteral("TIFF foi reconhecido, mas não é exibido no chat. Converta para PNG ou JPG."), f};
  if (tamanho > kMaxBytes)
    return {QStringLiteral("A imagem precisa ter no máximo ") + tamanhoLegivel(kMaxBytes) + QStringLiteral(" (esta tem ") +
                tamanhoLegivel(tamanho) + QStringLiteral(")."),
            f};
  return {std::nullopt, f};
}

QString tamanhoLegivel(qint64 n) {
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  if (n >= 1048576)
    return QString::number(double(n) / 1048576.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" MB");
  // Kilobytes are rounded to whole numbers and megabytes keep one decimal with a comma: 1536 gives
  // "2 KB" and 1572864 gives "1,5 MB".
  return QString::number(std::lround(double(n) / 1024.0)) + QStringLiteral(" KB");
}

QString extensaoDe(const QString& nome) {
  const qsizetype i = nome.lastIndexOf(QLatin1Char('.'));
  return i < 0 ? QString() : nome.mid(i + 1).toLower();
}

// Copies the PNG chunk by chunk and leaves out those listed in `fora`. The kept chunks are copied
// whole, so their checksums still match and the pixels are not recompressed.
std::optional<QByteArray> pngSemMetadados(const QByteArray& bytes) {
  if (!tem(bytes, 0, "\x89PNG\r\n\x1A\n", 8)) return std::nullopt;
  static const QByteArrayList fora{"eXIf", "tEXt", "zTXt", "iTXt", "tIME"};
  QByteArray r = bytes.left(8);
  qsizetype em = 8;
  // A chunk takes at least 12 bytes: length, type and checksum of 4 each, around the data.
  while (bytes.size() - em >= 12) {
    // Summed in 64 bits, since a length near the 32-bit limit plus 12 would wrap round and pass
    // the next test.
    const qint64 total = qint64(u32be(bytes, em)) + 12;
    if (total > bytes.size() - em) break;
    const QByteArray tipo = bytes.mid(em + 4, 4);
    if (!fora.contains(tipo)) r.append(bytes.constData() + em, qsizetype(total));
    em += qsizetype(total);
    // Whatever follows the end chunk is dropped. A file that runs out before it yields nothing,
    // and `prepararAnexo` then re-encodes the picture.
    if (tipo == "IEND") return r;
  }
  return std::nullopt;
}

QCoro::Task<QByteArray> codificarJpeg(QByteArray rgba, int largura, int altura, int qualidade) {
  // `jpegDe` trusts the dimensions it is given, so a buffer too small for them is turned away here
  // with an empty result.
  if (largura < 1 || altura < 1 || rgba.size() < qsizetype(largura) * altura * 4) co_return QByteArray();
  // Encoding runs on a pool thread while the coroutine waits, so the calling thread stays free.
  QFuture<QByteArray> trabalho = QtConcurrent::run(jpegDe, rgba, largura, altura, qualidade);
  co_return co_await trabalho;
}

ResultadoAnexo anexoDeBytes(QString nome, QByteArray bytes) {
  const Cabecalho c = validarCabecalho(bytes.left(32), bytes.size());
  if (c.erro) return {std::nullopt, c.erro};
  const FormatoImagem f = *c.formato;
  // Obtains the size without decoding the pixels, so the limits below can refuse a huge picture
  // before memory is spent on it.
  const std::optional<Tamanho> t = tamanhoDe(bytes);
  if (!t || t->largura < 1 || t->altura < 1) return {std::nullopt, naoAbre(f)};
  if (std::max(t->largura, t->altura) > kMaxLado)
    return {std::nullopt, QStringLiteral("A imagem é grande demais: no máximo 16384 px por lado.")};
  // Only JPEG decodes at a reduced size; the others are decoded whole first.
  if (f != FormatoImagem::jpeg && qint64(t->largura) * t->altura * 4 > kMaxBytesDecodificados)
    return {std::nullopt, QStringLiteral("A imagem é grande demais para abrir: no máximo 33 milhões de pixels.")};
  const QImage previa = decodificarEm(bytes, reduzido(t->largura, t->altura, 240), t->girada);
  if (previa.isNull()) return {std::nullopt, naoAbre(f)};
  AnexoImagem a;
  a.nome = nome;
  a.formato = f;
  a.bytes = bytes;
  a.largura = t->largura;
  a.altura = t->altura;
  a.previa = previa;
  return {a, std::nullopt};
}

QCoro::Task<ResultadoAnexo> carregarAnexoImagem(QString caminho) {
  const QString ilegivel = QStringLiteral("Não foi possível ler o arquivo.");
  // With no separator both searches give -1, and the name starts at 0. Either slash counts, so
  // "fotos\a.png" gives "a.png".
  const QString nome = caminho.mid(std::max(caminho.lastIndexOf(QLatin1Char('/')), caminho.lastIndexOf(QLatin1Char('\\'))) + 1);
  QFile arquivo(caminho);
  if (!arquivo.open(QIODevice::ReadOnly)) co_return ResultadoAnexo{std::nullopt, ilegivel};
  const qint64 tamanho = arquivo.size();
  // 32 bytes are enough for the header check, so a wrong or oversized file is refused before the
  // rest is read.
  const QByteArray inicio = arquivo.read(32);
  const Cabecalho c = validarCabecalho(inicio, tamanho);
  if (c.erro) co_return ResultadoAnexo{std::nullopt, c.erro};
  if (!arquivo.seek(0)) co_return ResultadoAnexo{std::nullopt, ilegivel};
  // One byte more than allowed tells a file that grew meanwhile.
  const QByteArray bytes = arquivo.read(kMaxBytes + 1);
  if (arquivo.error() != QFileDevice::NoError) co_return ResultadoAnexo{std::nullopt, ilegivel};
  arquivo.close();
  // The format is detected again on the full read, because the file may have been replaced between
  // the two reads.
  if (detectarFormato(bytes) != c.formato || bytes.size() > kMaxBytes)
    co_return ResultadoAnexo{std::nullopt, QStringLiteral("O arquivo mudou durante a leitura. Tente de novo.")};
  co_return anexoDeBytes(nome, bytes);
}

QCoro::Task<AnexoPreparado> prepararAnexo(AnexoImagem anexo) {
  const InfoFormato& info = infoFormato(anexo.formato);
  AnexoPreparado p;
  bool pronto = false;
  if (anexo.formato == FormatoImagem::gif) {
    // The original bytes go out unchanged, so an animation survives; decoding would keep just the
    // first frame.
    p.completo = {anexo.bytes, info.extensao, info.mime};
    p.largura = anexo.largura;
    p.altura = anexo.altura;
    pronto = true;
  } else if (anexo.formato == FormatoImagem::png && std::max(anexo.largura, anexo.altura) <= 2048) {
    // A PNG that already fits keeps its pixels exactly. If its chunks cannot be walked to the end,
    // `pronto` stays false and the general path below takes over.
    if (std::optional<QByteArray> limpo = pngSemMetadados(anexo.bytes)) {
      p.completo = {*limpo, info.extensao, info.mime};
      p.largura = anexo.largura;
      p.altura = anexo.altura;
      pronto = true;
    }
  }
  if (!pronto) {
    QImage cheia = decodificar(anexo.bytes, 2048);
    if (cheia.isNull()) throw FalhaPreparo(kNaoAbre);
    p.largura = cheia.width();
    p.altura = cheia.height();
    // Formats outside these two stay lossless: a 4000x3000 BMP becomes a 2048x1536 PNG.
    const bool jpeg = anexo.formato == FormatoImagem::jpeg || anexo.formato == FormatoImagem::webp;
    p.completo = co_await codificar(std::move(cheia), jpeg, 85);
  }
  // Checked again although loading enforced the same limit, because a re-encoded PNG can be larger
  // than the file it came from.
  if (p.completo.bytes.size() > kMaxBytes)
    throw FalhaPreparo(QStringLiteral("Mesmo reduzida, a imagem passou de ") + tamanhoLegivel(kMaxBytes) + QStringLiteral("."));
  // Decoded afresh from the original, since `cheia` has been moved away or was never made. JPEG is
  // permitted for any format here, and pictures within 400 px keep their size.
  QImage mini = decodificar(anexo.bytes, 400);
  if (mini.isNull()) throw FalhaPreparo(kNaoAbre);
  p.miniatura = co_await codificar(std::move(mini), true, 75);
  co_return p;
}

}  // namespace imagem_anexo
