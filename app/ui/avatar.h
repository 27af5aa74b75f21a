#pragma once
// Pictures of people (circular: photo or coloured initial, frame or ring, presence dot, speaking
// glow, level pill) and of communities (rounded squares). Profile and community maps are read
// as they come.
#include <QColor>
#include <QJsonObject>
#include <QWidget>
#include <optional>

#include "app/ui/ponto_status.h"

class Animacao;
class ImagemRede;

// The fallback colour of a profile id: h = h × 31 + code point (mod 2^32), hue h mod 360.
QColor corDoPerfil(const std::optional<QString>& texto);
quint32 hashDoPerfil(const QString& texto);
// The shop frame id, else a ring of the ring table ("broto"), else none.
std::optional<QString> codigoMoldura(const std::optional<QJsonObject>& perfil);
// Initial's size by diameter.
qreal tamanhoInicial(qreal tamanho);

// How an avatar is decorated, and where its dot goes.
struct DecoracaoAvatar {
  std::optional<QString> moldura;  // shop frame drawn
  bool anel = false;               // the built-in ring
  qreal folga = 0, largura = 0;    // the ring's gap and width
  qreal deslocamentoPonto = -2;    // right = bottom of the dot (negative: outside)
  bool operator==(const DecoracaoAvatar&) const = default;
};
DecoracaoAvatar decoracaoAvatar(qreal tamanho, bool contorno, const std::optional<QString>& molduraLoja,
                                const std::optional<QString>& moldura);

class Avatar : public QWidget {
  Q_OBJECT
 public:
  Avatar(std::optional<QJsonObject> perfil, qreal tamanho, bool contorno = false, QWidget* pai = nullptr);
  const DecoracaoAvatar& decoracao() const { return _decoracao; }
  // The circle's box inside this widget (frames and rings make the widget larger).
  QRectF circulo() const;
  ImagemRede* foto() const { return _foto; }
  QString inicial() const { return _inicial; }
  QColor corInicial() const { return _cor; }
  QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal _tamanho;
  bool _contorno;
  DecoracaoAvatar _decoracao;
  QString _inicial;
  QColor _cor;
  qreal _margem = 0;  // room for a ring or frame
  ImagemRede* _foto = nullptr;
  QWidget* _corpo = nullptr;
};

class AvatarComStatus : public QWidget {
  Q_OBJECT
 public:
  AvatarComStatus(std::optional<QJsonObject> perfil, QString status, qreal tamanho,
                  std::optional<QColor> fundo = std::nullopt, QWidget* pai = nullptr);
  Avatar* avatar() const { return _avatar; }
  PontoStatus* ponto() const { return _ponto; }
  void definirStatus(const QString& s) { _ponto->definirStatus(s); }

 private:
  Avatar* _avatar;
  PontoStatus* _ponto;
};

// Glows behind a circular child while `falando`: quick on (110 ms), slow off (380 ms).
class AvatarFalando : public QWidget {
  Q_OBJECT
 public:
  AvatarFalando(bool falando, QWidget* filho, QWidget* pai = nullptr);
  void definirFalando(bool f);
  bool falando() const { return _falando; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _falando;
  QWidget* _filho;
  Animacao* _anim;
};

class IconeComunidade : public QWidget {
  Q_OBJECT
 public:
  IconeComunidade(const QJsonObject& comunidade, qreal tamanho, qreal raio, qreal tamanhoEmoji, QWidget* pai = nullptr);
  ImagemRede* foto() const { return _foto; }
  QWidget* emoji() const { return _emoji; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor _cor;
  qreal _raio;
  ImagemRede* _foto = nullptr;
  QWidget* _emoji = nullptr;
};

class NivelPill : public QWidget {
  Q_OBJECT
 public:
  explicit NivelPill(const std::optional<QJsonObject>& perfil, QWidget* pai = nullptr);
  const QString& texto() const { return _texto; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _texto;
};
