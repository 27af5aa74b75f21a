#pragma once
// The small pieces laid over a participant tile: the live badge, the name label, the connection
// pill, the veil button, the corner picture and the watch card.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/room/plano_tile.h"
#include "app/room/video_de.h"
#include "app/ui/clicavel.h"
#include "app/ui/foco.h"
#include "app/ui/texto.h"

class Icone;

namespace room {

class VideoDe;

// "AO VIVO" with a dot that pulses while the window has focus.
class SeloAoVivo : public QWidget {
  Q_OBJECT
 public:
  explicit SeloAoVivo(QWidget* pai = nullptr);
  QSize sizeHint() const override;
  // 1 − 0.65 × the clock's wave: between 1 and 0.35.
  static double opacidadeDoPonto(double onda) { return 1 - 0.65 * onda; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  Assinatura _pulso;
  LinhaPronta _texto;
};

// The dark pill at the tile's bottom left: microphone/deafen icon, then the name.
class EtiquetaDoTile : public QWidget {
  Q_OBJECT
 public:
  explicit EtiquetaDoTile(QWidget* pai = nullptr);
  void definir(const QString& nome, const std::optional<IconeEtiqueta>& icone, int larguraMax);
  const QString& nome() const { return _nome; }
  std::optional<QString> icone() const;
  Icone* widgetDoIcone() const { return _icone; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _nome;
  Icone* _icone = nullptr;
  LinhaPronta _linha;
  int _larguraMax = 0;
  // What the picture was painted from; compared on every paint, so no text is built there.
  struct ChaveFoto {
    QString texto;
    QSize tamanho;
    qreal dpr = 0;
    QRgb tinta = 0;
    bool icone = false;
    bool operator==(const ChaveFoto&) const = default;
  };
  ChaveFoto _chaveFoto;
  QImage _foto;
};

// "Conexão instável" / "Reconectando…", centred near the top; ignores the pointer.
class PilulaConexao : public QWidget {
  Q_OBJECT
 public:
  explicit PilulaConexao(QWidget* pai = nullptr);
  void definir(const QString& texto, bool perdida);
  const QString& texto() const { return _texto; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _texto;
  bool _perdida = false;
  LinhaPronta _linha;
};

// A 32 px square button on a dark veil (72 %, 92 % under the pointer or focused).
class BotaoVeu : public Clicavel {
  Q_OBJECT
 public:
  BotaoVeu(const QString& icone, const QString& tooltip, QWidget* pai = nullptr);
  // Painted only while the tile is hovered; it stays reachable by the keyboard.
  void definirVisivel(bool v);

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  QString _icone;
  bool _visivel = false;
};

// A picture box with rounded corners and a faint border; clicks go through to the tile.
class Quadrinho : public QWidget {
  Q_OBJECT
 public:
  explicit Quadrinho(QWidget* pai = nullptr);
  void definir(webrtc::MediaStream* stream, bool espelhar, bool preencher, double raio);
  VideoDe* video() const { return _video; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  VideoDe* _video;
  double _raio = 10;
  class CantosArredondados* _cantos;
};

// Paints rounded corners over what lies under it in `cor` (the surface behind the box) and an
// optional border: cheaper than clipping every video frame to a rounded path.
class CantosArredondados : public QWidget {
  Q_OBJECT
 public:
  explicit CantosArredondados(QWidget* pai = nullptr);
  void definir(double raio, QColor cor, QColor borda);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double _raio = 14;
  QColor _cor, _borda;
  CantosPintados _pintados;
};

// The watch card: a veil with "telaCheia" above "Assistir".
class CartaoAssistir : public Clicavel {
  Q_OBJECT
 public:
  explicit CartaoAssistir(QWidget* pai = nullptr);

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;

 private:
  LinhaPronta _texto;
};

}  // namespace room
