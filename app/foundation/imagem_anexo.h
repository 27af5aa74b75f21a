#pragma once
// The image a user picks for a message: recognised by its leading bytes, checked, previewed,
// and at send time turned into the two files that are uploaded (full image and thumbnail).
// Nothing here touches the network.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

enum class FormatoImagem { jpeg, png, gif, webp, bmp, tiff };

struct InfoFormato {
  QString nome;       // shown in messages
  QString extensao;   // of files written
  QString mime;
  QStringList extensoes;  // file-name extensions that match
};
const InfoFormato& infoFormato(FormatoImagem f);

struct AnexoImagem {
  QString nome;  // the file name without its folders
  FormatoImagem formato = FormatoImagem::png;
  QByteArray bytes;
  // Size as shown: after the file's orientation tag is applied.
  int largura = 0;
  int altura = 0;
  QImage previa;  // longer side at most 240

  void descartar() { previa = QImage(); }
  bool extensaoDivergente() const;
};

struct ResultadoAnexo {
  std::optional<AnexoImagem> anexo;
  std::optional<QString> erro;
};

struct ArquivoPreparado {
  QByteArray bytes;
  QString extensao;
  QString mime;
};

struct AnexoPreparado {
  ArquivoPreparado miniatura;
  ArquivoPreparado completo;
  int largura = 0;  // of the full file as uploaded
  int altura = 0;
};

// A preparation failure with a text for the user.
struct FalhaPreparo : std::runtime_error {
  explicit FalhaPreparo(const QString& m) : std::runtime_error(m.toStdString()), mensagem(m) {}
  QString mensagem;
};

namespace imagem_anexo {

inline constexpr qint64 kMaxBytes = 10485760;
inline constexpr int kMaxLado = 16384;
// Qt 6.4 refuses to allocate more for one decoded picture; checked before decoding so the user
// reads why.
inline constexpr qint64 kMaxBytesDecodificados = 128LL * 1024 * 1024;

// jpg, jpeg, jpe, jfif, png, gif, webp, bmp, dib, tif, tiff.
QStringList extensoesSeletorImagem();
std::optional<FormatoImagem> detectarFormato(const QByteArray& bytes);

struct Cabecalho {
  std::optional<QString> erro;
  std::optional<FormatoImagem> formato;
};
// From the first bytes and the file size alone.
Cabecalho validarCabecalho(const QByteArray& inicio, qint64 tamanho);

// "1023 B", "1 KB", "1024 KB", "1,0 MB".
QString tamanhoLegivel(qint64 n);
// Lower case after the last ".", empty without one.
QString extensaoDe(const QString& nome);
// The PNG without its text, time and EXIF chunks; none when the chunk walk does not reach IEND.
std::optional<QByteArray> pngSemMetadados(const QByteArray& bytes);

// JPEG of tightly packed RGBA rows, encoded on a short-lived worker.
QCoro::Task<QByteArray> codificarJpeg(QByteArray rgba, int largura, int altura, int qualidade);

// Never throws: failures come back as `erro`.
QCoro::Task<ResultadoAnexo> carregarAnexoImagem(QString caminho);
// The same checks on bytes already in memory (a file just read, a paste).
ResultadoAnexo anexoDeBytes(QString nome, QByteArray bytes);
// Throws FalhaPreparo.
QCoro::Task<AnexoPreparado> prepararAnexo(AnexoImagem anexo);

}  // namespace imagem_anexo
