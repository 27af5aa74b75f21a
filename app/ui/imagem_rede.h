#pragma once
// A picture at a public address, covering its box: SVG as vectors, raster decoded at a width
// matched to the screen, GIF still until hovered (itself or its enclosing clickable).
#include <QBuffer>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QMovie;
class QSvgRenderer;
class AnimacaoSobDemanda;

class ImagemRede : public QWidget {
  Q_OBJECT
 public:
  ImagemRede(QString url, std::optional<qreal> largura = std::nullopt, std::optional<qreal> altura = std::nullopt,
             Qt::Alignment alinhamento = Qt::AlignCenter, QWidget* pai = nullptr);
  ~ImagemRede() override;
  // A new address: GIFs clear the old picture first, rasters keep it until the new arrives.
  void definirUrl(const QString& url);
  const QString& url() const { return _url; }
  // Painted through a rounded box (half the side: a circle), antialiased.
  void definirRaio(qreal raio);

  bool temImagem() const;
  bool falhou() const { return _falhou; }
  // GIF: playing now.
  bool tocando() const;
  QMovie* filme() const { return _filme.get(); }
  std::optional<int> larguraDecodificada() const { return _decodificada; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  // A picture arrived or the load failed.
  void mudou();

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void showEvent(QShowEvent*) override;
  void changeEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  enum class Tipo { raster, gif, svg };
  void carregar();
  void carregarRaster();
  void seguirEscopo();
  void atualizarFilme();
  void falhar();
  QRectF caixa() const;

  QString _url;
  std::optional<qreal> _largura, _altura;
  Qt::Alignment _alinhamento;
  qreal _raio = 0;
  Tipo _tipo = Tipo::raster;
  quint64 _geracao = 0;
  bool _falhou = false;
  bool _hoverProprio = false;
  bool _pedido = false;
  QImage _imagem;  // raster, or a GIF's still frame
  std::optional<int> _decodificada;
  std::unique_ptr<QSvgRenderer> _svg;
  QByteArray _bytes;  // a GIF's, shared with the cache
  QBuffer _buffer;
  std::unique_ptr<QMovie> _filme;
  std::unique_ptr<AnimacaoSobDemanda> _fade;
  QPointer<QObject> _escopo;
  QMetaObject::Connection _ligacaoEscopo;
};
