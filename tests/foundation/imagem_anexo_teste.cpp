// Picking and preparing chat images, on pictures made here.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include "app/foundation/imagem_anexo.h"
#include "tests/support/qcoro_teste.h"

// GoogleTest looks for PrintTo in the namespace of the printed type, which for QString is the
// global one, so this cannot move into the unnamed namespace below. It makes failures show
// readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace imagem_anexo;

// Encodes through Qt's own writer. A text that is not empty ends up in a PNG as a tEXt chunk,
// which the metadata tests look for.
QByteArray codificar(const QImage& img, const char* formato, const QString& texto = {}) {
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, formato);
  if (!texto.isEmpty()) w.setText(QStringLiteral("Comment"), texto);
  EXPECT_TRUE(w.write(img)) << formato;
  return b;
}

// The default format has no alpha channel, so a transparent colour needs Format_ARGB32.
QImage cheia(int l, int a, QColor cor, QImage::Format f = QImage::Format_RGB32) {
  QImage img(l, a, f);
  img.fill(cor);
  return img;
}

// The checksum that ends a PNG chunk, worked out bit by bit from the lowest. The term 0 - (c & 1)
// is all ones when the low bit is set and zero otherwise, so the constant is mixed in without a
// branch. The cast to uchar keeps bytes above 0x7F from being sign-extended.
quint32 crc32(const QByteArray& b) {
  quint32 c = 0xFFFFFFFFu;
  for (char ch : b) {
    c ^= uchar(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Writes length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data. An empty IEND is thus 4 + 4 + 0 + 4 = 12 bytes, the number the tests below
// cut off or insert before.
QByteArray chunk(const char* tipo, const QByteArray& dados) {
  QByteArray c(4, '\0');
  qToBigEndian<quint32>(quint32(dados.size()), c.data());
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(crc32(QByteArray(tipo) + dados), crc.data());
  return c + tipo + dados + crc;
}

// A PNG that says it is `l` × `a` and holds no pixels.
QByteArray soCabecalhoPng(quint32 l, quint32 a) {
  // Width is at byte 0 and height at byte 4, both big-endian, then the bit depth, 8, and colour
  // type 6, which is RGB with alpha. The checksums are right, so a refusal is not due to a damaged
  // chunk.
  QByteArray ihdr(13, '\0');
  qToBigEndian(l, ihdr.data());
  qToBigEndian(a, ihdr.data() + 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray(8, '\0')) + chunk("IEND", {});
}

// A JPEG whose EXIF tag says: show it turned 90° clockwise.
QByteArray comOrientacao6(const QByteArray& jpeg) {
  // The lengths are given because the literals hold zero bytes. "MM" means big-endian, and the
  // directory starts at byte 8 with one entry: tag 0x0112, a single short with the value 6. The
  // four zeros say that no directory follows.
  const QByteArray tiff = QByteArray("MM\0*\0\0\0\x08", 8) + QByteArray("\0\x01", 2) +
                          QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray(4, '\0');
  const QByteArray corpo = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray app1("\xFF\xE1", 2);
  // The segment length counts its own two bytes but not the marker. The body has 6 + 26 = 32
  // bytes, so 34 is written.
  app1 += char((corpo.size() + 2) >> 8);
  app1 += char((corpo.size() + 2) & 0xFF);
  // The segment goes right after the two-byte marker that starts a JPEG.
  return jpeg.left(2) + app1 + corpo + jpeg.mid(2);
}

// The length is passed because the data holds zero bytes, and a QByteArray built from the bare
// literal would stop at the first one.
const QByteArray kGif1x1("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                         "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                         43);

TEST(ImagemAnexo, CabecalhoEDeteccao) {
  QByteArray bmp17("BM", 2);
  bmp17 += QByteArray(15, '\0');
  QByteArray bmp40("BM", 2);
  // The size of the BMP's second header is a little-endian number at byte 14, here 0x28 = 40. That
  // makes 18 bytes, the least that holds the field; bmp17 ends one byte short of it.
  bmp40 += QByteArray(12, '\0') + QByteArray("\x28\0\0\0", 4);
  QByteArray bmp41 = bmp40;
  bmp41[14] = 41;
  // The size is given apart from the first bytes, so the 10 MiB limit can be tried without a
  // buffer that large. An error and a format can come together: a file that is too big or a TIFF
  // is still recognised.
  struct Caso {
    const char* nome;
    QByteArray inicio;
    qint64 tamanho;
    std::optional<QString> erro;
    std::optional<FormatoImagem> formato;
  };
  const QString naoImagem = QStringLiteral("Esse arquivo não é uma imagem válida. Aceitos: PNG, JPG, GIF, WEBP e BMP.");
  const QByteArray png = soCabecalhoPng(10, 10);
  const QList<Caso> casos{
      {"vazio", {}, 0, QStringLiteral("O arquivo está vazio."), std::nullopt},
      {"10 MiB exatos", png, 10485760, std::nullopt, FormatoImagem::png},
      {"um byte a mais", png, 10485761, QStringLiteral("A imagem precisa ter no máximo 10,0 MB (esta tem 10,0 MB)."), FormatoImagem::png},
      {"tiff", QByteArray("II*\0", 4) + QByteArray(28, 'x'), 100,
       QStringLiteral("TIFF foi reconhecido, mas não é exibido no chat. Converta para PNG ou JPG."), FormatoImagem::tiff},
      {"texto chamado .png", "isto não é uma imagem", 21, naoImagem, std::nullopt},
      {"BM de 17 bytes", bmp17, 17, naoImagem, std::nullopt},
      {"BMP com cabeçalho de 40", bmp40, 18, std::nullopt, FormatoImagem::bmp},
      {"BMP com cabeçalho de 41", bmp41, 18, naoImagem, std::nullopt},
      {"GIF", kGif1x1, 43, std::nullopt, FormatoImagem::gif},
      {"GIF8 sem versão", "GIF8xa", 6, naoImagem, std::nullopt},
      {"WEBP", QByteArray("RIFF\0\0\0\0WEBP", 12), 12, std::nullopt, FormatoImagem::webp},
      {"JPEG", "\xFF\xD8\xFF\xE0", 4, std::nullopt, FormatoImagem::jpeg},
  };
  for (const Caso& c : casos) {
    const Cabecalho r = validarCabecalho(c.inicio, c.tamanho);
    EXPECT_EQ(r.erro, c.erro) << c.nome;
    EXPECT_EQ(r.formato, c.formato) << c.nome;
  }
}

TEST(ImagemAnexo, TamanhoLegivelEExtensoes) {
  // The unit follows the byte count and not the rounded figure: 1048575 bytes are 1023.999 KB,
  // shown as "1024 KB", and one byte more turns into "1,0 MB".
  const QList<QPair<qint64, QString>> casos{{1023, QStringLiteral("1023 B")},      {1024, QStringLiteral("1 KB")},
                                            {1048575, QStringLiteral("1024 KB")}, {1048576, QStringLiteral("1,0 MB")},
                                            {10485760, QStringLiteral("10,0 MB")}};
  for (const auto& [n, texto] : casos) EXPECT_EQ(tamanhoLegivel(n), texto) << n;
  EXPECT_EQ(extensaoDe(QStringLiteral("foto.JPG")), QStringLiteral("jpg"));
  EXPECT_EQ(extensaoDe(QStringLiteral("foto")), QString());
  EXPECT_EQ(extensoesSeletorImagem().join(QLatin1Char(',')), QStringLiteral("jpg,jpeg,jpe,jfif,png,gif,webp,bmp,dib,tif,tiff"));

  const QByteArray png = codificar(cheia(4, 4, Qt::red), "png");
  // The bytes decide the format and the name does not. A PNG called .JPG is still a PNG, and the
  // mismatch is merely flagged.
  const ResultadoAnexo comoJpg = anexoDeBytes(QStringLiteral("foto.JPG"), png);
  ASSERT_TRUE(comoJpg.anexo);
  EXPECT_EQ(comoJpg.anexo->formato, FormatoImagem::png);
  EXPECT_TRUE(comoJpg.anexo->extensaoDivergente());
  EXPECT_FALSE(anexoDeBytes(QStringLiteral("foto.png"), png).anexo->extensaoDivergente());
}

TEST(ImagemAnexo, PngSemMetadados) {
  const QByteArray png = codificar(cheia(20, 10, Qt::green), "png", QStringLiteral("segredo"));
  // Makes sure the text is there to begin with, or its absence later would prove nothing.
  ASSERT_TRUE(png.contains("tEXt"));
  // The last 12 bytes are the IEND chunk, so the extra chunks are inserted just before it.
  const QByteArray comExtras = png.left(png.size() - 12) + chunk("tIME", QByteArray(7, '\1')) + chunk("eXIf", "MM") +
                               chunk("sBIT", "\x08\x08\x08") + png.right(12);
  const std::optional<QByteArray> limpo = pngSemMetadados(comExtras);
  ASSERT_TRUE(limpo);
  EXPECT_FALSE(limpo->contains("tEXt"));
  EXPECT_FALSE(limpo->contains("tIME"));
  EXPECT_FALSE(limpo->contains("eXIf"));
  // sBIT is optional as well, but it describes the pixels, so it stays. This shows that the
  // optional chunks are not all thrown out.
  EXPECT_TRUE(limpo->contains("sBIT"));
  EXPECT_EQ(QImage::fromData(*limpo).size(), QSize(20, 10));
  EXPECT_FALSE(pngSemMetadados(png.left(png.size() - 12)));  // no IEND
  // Removes the 12 bytes of IEND and the last 8 of the chunk before it, whose length field now
  // points past the end.
  EXPECT_FALSE(pngSemMetadados(png.left(png.size() - 20)));  // a chunk cut short
}

TEST(ImagemAnexo, CargaRecusaOQueNaoAbre) {
  const QString naoAbre = QStringLiteral("O cabeçalho diz PNG, mas o conteúdo não abre como imagem.");
  // Half of this file still has a correct header, so the case passes only if loading decodes the
  // pixels too.
  const QByteArray png = codificar(cheia(300, 300, Qt::blue), "png");
  struct Caso {
    const char* nome;
    QByteArray bytes;
    QString erro;
  };
  const QList<Caso> casos{
      {"assinatura e lixo", QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(100, 'x'), naoAbre},
      {"cortado ao meio", png.left(png.size() / 2), naoAbre},
      {"16385 de largura", soCabecalhoPng(16385, 10), QStringLiteral("A imagem é grande demais: no máximo 16384 px por lado.")},
      {"20000 × 20000", soCabecalhoPng(20000, 20000), QStringLiteral("A imagem é grande demais: no máximo 16384 px por lado.")},
      // Within the side limit but a gigabyte once decoded.
      {"16000 × 16000", soCabecalhoPng(16000, 16000), QStringLiteral("A imagem é grande demais para abrir: no máximo 33 milhões de pixels.")},
  };
  // The sides are checked before the area: 20000 × 20000 breaks both limits and reports the side.
  // At 16000 × 16000 the sides pass, but 256 million pixels do not.
  for (const Caso& c : casos) {
    const ResultadoAnexo r = anexoDeBytes(QStringLiteral("x.png"), c.bytes);
    EXPECT_FALSE(r.anexo) << c.nome;
    EXPECT_EQ(r.erro.value_or(QString()), c.erro) << c.nome;
  }
  const ResultadoAnexo fino = anexoDeBytes(QStringLiteral("fino.png"), codificar(cheia(16384, 10, Qt::red), "png"));
  ASSERT_TRUE(fino.anexo) << fino.erro.value_or(QString()).toStdString();
  // 16384 is the largest side allowed. The preview brings it down to 240, which would leave 10 ×
  // 240 / 16384 = 0.15 of a pixel in height, so the height is held at 1.
  EXPECT_EQ(fino.anexo->previa.size(), QSize(240, 1));
}

TEST(ImagemAnexo, CargaDeArquivo) {
  QTemporaryDir pasta;
  // The QFile is destroyed when the lambda returns, which flushes and closes it, so the loader
  // reads a complete file.
  const auto gravar = [&](const QString& nome, const QByteArray& b) {
    QFile f(pasta.filePath(nome));
    f.open(QIODevice::WriteOnly);
    f.write(b);
    return f.fileName();
  };
  EXPECT_EQ(teste::esperar(carregarAnexoImagem(gravar(QStringLiteral("vazio.png"), {}))).erro, QStringLiteral("O arquivo está vazio."));
  // A missing file and an empty one give different messages.
  EXPECT_EQ(teste::esperar(carregarAnexoImagem(pasta.filePath(QStringLiteral("nao-existe.png")))).erro,
            QStringLiteral("Não foi possível ler o arquivo."));
  const ResultadoAnexo ok = teste::esperar(carregarAnexoImagem(gravar(QStringLiteral("foto.gif"), kGif1x1)));
  ASSERT_TRUE(ok.anexo);
  // The attachment keeps the file's name without its folder, and its bytes unchanged.
  EXPECT_EQ(ok.anexo->nome, QStringLiteral("foto.gif"));
  EXPECT_EQ(ok.anexo->bytes, kGif1x1);
}

// An input picture and what preparing it should give: size and extension of the full image and of
// the thumbnail.
struct Saida {
  const char* nome;
  QByteArray bytes;
  QSize completo;
  QString extCompleto;
  QSize miniatura;
  QString extMiniatura;
};

TEST(ImagemAnexo, Preparo) {
  QImage alfa = cheia(1000, 800, QColor(10, 200, 10, 128), QImage::Format_ARGB32);
  QImage webpAlfa = cheia(50, 50, Qt::white, QImage::Format_ARGB32);
  // One transparent pixel among 2500 is enough to make the result a PNG, since JPEG has no alpha.
  webpAlfa.setPixelColor(3, 3, QColor(0, 0, 0, 0));
  // The longer side is brought down to 2048 for the full image and 400 for the thumbnail, and
  // smaller pictures are not enlarged. For 3000 × 1000 the heights are 682.67, rounded to 683, and
  // 133.3, rounded to 133. An opaque PNG stays a PNG in full but gets a JPEG thumbnail.
  const QList<Saida> casos{
      {"JPEG 3000 × 1000", codificar(cheia(3000, 1000, Qt::darkCyan), "jpeg"), {2048, 683}, QStringLiteral("jpg"), {400, 133}, QStringLiteral("jpg")},
      {"PNG com alfa", codificar(alfa, "png", QStringLiteral("meta")), {1000, 800}, QStringLiteral("png"), {400, 320}, QStringLiteral("png")},
      {"PNG grande", codificar(cheia(3000, 100, Qt::red), "png"), {2048, 68}, QStringLiteral("png"), {400, 13}, QStringLiteral("jpg")},
      {"GIF", kGif1x1, {1, 1}, QStringLiteral("gif"), {1, 1}, QStringLiteral("png")},
      {"BMP", codificar(cheia(300, 200, Qt::yellow), "bmp"), {300, 200}, QStringLiteral("png"), {300, 200}, QStringLiteral("jpg")},
      {"WEBP com um pixel transparente", codificar(webpAlfa, "webp"), {50, 50}, QStringLiteral("png"), {50, 50}, QStringLiteral("png")},
      {"WEBP opaco", codificar(cheia(60, 40, Qt::magenta), "webp"), {60, 40}, QStringLiteral("jpg"), {60, 40}, QStringLiteral("jpg")},
  };
  for (const Saida& c : casos) {
    // The name has no extension, so the format must come from the bytes.
    const ResultadoAnexo r = anexoDeBytes(QStringLiteral("x"), c.bytes);
    ASSERT_TRUE(r.anexo) << c.nome << ": " << r.erro.value_or(QString()).toStdString();
    const AnexoPreparado p = teste::esperar(prepararAnexo(*r.anexo));
    EXPECT_EQ(QSize(p.largura, p.altura), c.completo) << c.nome;
    EXPECT_EQ(p.completo.extensao, c.extCompleto) << c.nome;
    // Decodes the bytes again, so the reported size is checked against the real picture.
    EXPECT_EQ(QImage::fromData(p.completo.bytes).size(), c.completo) << c.nome;
    EXPECT_EQ(p.miniatura.extensao, c.extMiniatura) << c.nome;
    EXPECT_EQ(QImage::fromData(p.miniatura.bytes).size(), c.miniatura) << c.nome;
    // "jpg" is the one extension here that differs from its MIME name, image/jpeg.
    EXPECT_EQ(p.completo.mime, p.completo.extensao == QLatin1String("jpg") ? QStringLiteral("image/jpeg") : QStringLiteral("image/") + p.completo.extensao);
  }
  const ResultadoAnexo gif = anexoDeBytes(QStringLiteral("a.gif"), kGif1x1);
  // A GIF goes through byte for byte instead of being encoded again.
  EXPECT_EQ(teste::esperar(prepararAnexo(*gif.anexo)).completo.bytes, kGif1x1);
  const ResultadoAnexo comTexto = anexoDeBytes(QStringLiteral("a.png"), codificar(alfa, "png", QStringLiteral("meta")));
  EXPECT_FALSE(teste::esperar(prepararAnexo(*comTexto.anexo)).completo.bytes.contains("tEXt"));
}

TEST(ImagemAnexo, OrientacaoDoExifAplicada) {
  // Stored 300 × 100: red on the left, blue on the right; shown turned clockwise, red on top.
  QImage img = cheia(300, 100, Qt::blue);
  // Fills the left half, 150 of the 300 columns.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 150; ++x) img.setPixelColor(x, y, Qt::red);
  const ResultadoAnexo r = anexoDeBytes(QStringLiteral("celular.jpg"), comOrientacao6(codificar(img, "jpeg")));
  ASSERT_TRUE(r.anexo) << r.erro.value_or(QString()).toStdString();
  // Width and height are swapped already on loading, not just when the image is prepared.
  EXPECT_EQ(QSize(r.anexo->largura, r.anexo->altura), QSize(100, 300));
  // The longer side becomes 240, and the width 100 × 240 / 300 = 80.
  EXPECT_EQ(r.anexo->previa.size(), QSize(80, 240));
  const AnexoPreparado p = teste::esperar(prepararAnexo(*r.anexo));
  EXPECT_EQ(QSize(p.largura, p.altura), QSize(100, 300));
  const QImage completo = QImage::fromData(p.completo.bytes);
  ASSERT_EQ(completo.size(), QSize(100, 300));
  // After the turn the colours meet at y = 150, so rows 20 and 280 are well inside their halves. A
  // turn the other way would put blue on top. The limit of 200 leaves room for JPEG loss.
  EXPECT_GT(completo.pixelColor(50, 20).red(), 200);
  EXPECT_GT(completo.pixelColor(50, 280).blue(), 200);
  // Both sides are under 400, so the thumbnail is not scaled, and its size shows that it was
  // turned as well.
  EXPECT_EQ(QImage::fromData(p.miniatura.bytes).size(), QSize(100, 300));
}

TEST(ImagemAnexo, ReduzidaAindaGrandeDemais) {
  // Noise does not compress: a 2048 × 2048 PNG of noise is well over 10 MB.
  QImage ruido(2048, 2048, QImage::Format_ARGB32);
  // The fixed seed gives the same noise in each run.
  QRandomGenerator aleatorio(12345);
  for (int y = 0; y < ruido.height(); ++y) {
    // Format_ARGB32 uses 32 bits a pixel, so a row can be filled as an array of quint32.
    auto* linha = reinterpret_cast<quint32*>(ruido.scanLine(y));
    for (int x = 0; x < ruido.width(); ++x) linha[x] = aleatorio.generate();
  }
  const QByteArray bmp = codificar(ruido, "bmp");
  // Filled in by hand, because even at three bytes a pixel this BMP has over 12 million bytes,
  // more than the 10485760 that validarCabecalho accepts. The failure has to come from preparing
  // it.
  AnexoImagem a;
  a.formato = FormatoImagem::bmp;
  a.bytes = bmp;
  // 2048 is just within the limit for the full image, so scaling cannot shrink it and the PNG made
  // from it stays too big.
  a.largura = a.altura = 2048;
  try {
    teste::esperar(prepararAnexo(a));
    // Reached when nothing was thrown, which must count as a failure.
    ADD_FAILURE() << "prepared";
  } catch (const FalhaPreparo& f) {
    EXPECT_EQ(f.mensagem, QStringLiteral("Mesmo reduzida, a imagem passou de 10,0 MB."));
  }
}

}  // namespace
