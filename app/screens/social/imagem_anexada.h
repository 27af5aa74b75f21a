#pragma once
// A message's picture: the thumbnail from the shared cache or its one download, decoded at the
// shown size, and the viewer in a dialog that fetches the original while it has not expired,
// zooms (1–4×), pans, and saves the original or the thumbnail.
#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/screens/social/regras_chat.h"
#include "app/ui/clicavel.h"

struct ServicosChat;
class Botao;
class QLayout;
class Rotulo;

// Decodes at most `alvo` (scaled down to cover it, never enlarged); a picture that would pass
// the reader's allocation limit decodes smaller instead.
QImage decodificarAjustada(const QByteArray& bytes, QSize alvo);

class ImagemAnexada : public Clicavel {
  Q_OBJECT
 public:
  ImagemAnexada(QJsonObject mensagem, ServicosChat* servicos, QWidget* pai = nullptr);
  // A new "anexo_miniatura" loads again; a result for the old one is dropped.
  void definirMensagem(const QJsonObject& mensagem);
  const QString& caminho() const { return _caminho; }
  bool carregada() const { return _bytes.has_value(); }
  bool falhou() const { return _falhou; }
  QSize sizeHint() const override;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QCoro::Task<void> carregar();
  void abrir();
  void aplicarAcao();
  QJsonObject _mensagem;
  ServicosChat* _servicos;
  QString _caminho;
  std::optional<QByteArray> _bytes;
  bool _falhou = false;
  QImage _decodificada;
};

class Visualizador : public QWidget {
  Q_OBJECT
 public:
  Visualizador(QJsonObject mensagem, QByteArray miniatura, ServicosChat* servicos, QWidget* pai = nullptr);
  QString legenda() const;
  QString rotuloBotao() const;
  bool salvando() const { return _salvando; }
  qreal zoom() const { return _zoom; }
  void definirZoom(qreal z);
  const QImage& imagem() const { return _imagem; }
  QCoro::Task<void> salvar();
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int largura) const override;
  QSize sizeHint() const override;
  // Where the picture is drawn; the caption row sits below it.
  QRectF areaImagem() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QCoro::Task<void> baixarOriginal();
  void atualizar();
  int alturaLinha(int largura) const;
  static constexpr int kEspacoLinha = 8;
  QJsonObject _mensagem;
  QByteArray _miniatura;
  ServicosChat* _servicos;
  std::optional<QByteArray> _original;
  bool _carregando = false;
  bool _falhou = false;
  bool _salvando = false;
  std::optional<QString> _resultado;
  QImage _imagem;
  qreal _zoom = 1;
  QPointF _deslocamento;
  QPointF _arrasto;
  Rotulo* _legenda;
  Botao* _botao;
  QLayout* _linha;
};

namespace chat {
// Opens the viewer in a dialog; completes when it closes.
QCoro::Task<void> abrirVisualizadorImagem(QJsonObject mensagem, QByteArray miniatura, ServicosChat* servicos);
}  // namespace chat
