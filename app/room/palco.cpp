/*
 * Shows a room as one of three views: the call cover, the theater or the grid of tiles.
 * Palco::atualizar reads the room's state, makes the chosen view on first need, hides the others
 * and lays everything out again. The grid and the cover work alike: atualizar syncs their child
 * widgets with the room, then dispor places them by hand, without Qt layouts. The room is held
 * through a QPointer, so a refresh after it is gone does nothing.
 */
#include "app/room/palco.h"

#include <QJsonDocument>
#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/foundation/dados.h"
#include "app/room/pecas_tile.h"
#include "app/room/teatro_sala.h"
#include "app/ui/avatar.h"
#include "app/ui/avatar_pulsando.h"
#include "app/ui/botao.h"
#include "app/ui/decoracao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace room {

namespace {
// Built on first use, so setting the maker doesn't depend on the start-up order of other globals.
// It starts empty, which Palco::atualizar tests as false.
Palco::FabricaTeatro& fabricaTeatro() {
  static Palco::FabricaTeatro f;
  return f;
}

// The glow of a speaking tile: a 2 px ring, and a soft 14 px halo at 38 %.
void pintarBrilho(QPainter& p, const QRectF& caixa, double v) {
  if (v <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  const QColor a = T::acento();
  // Seven 2 px strokes laid edge to edge, outermost first. For v = 1, i = 7 covers 14 to 16 px
  // outside the tile at about 1.6 % opacity and i = 1 covers 2 to 4 px at about 11 %; the ring
  // below fills the first 2 px.
  for (int i = 7; i >= 1; --i) {
    const double d = 2 + i * 2;
    p.setPen(QPen(comAlfa(a, 0.38 * v * (1 - i / 8.0) / 3), 2));
    p.drawRoundedRect(caixa.adjusted(-d + 1, -d + 1, d - 1, d - 1), 14 + d, 14 + d);
  }
  p.setPen(QPen(comAlfa(a, v), 2));
  p.drawRoundedRect(caixa.adjusted(-1, -1, 1, 1), 15, 15);
  p.restore();
}
}  // namespace

void Palco::definirFabricaTeatro(FabricaTeatro f) { fabricaTeatro() = std::move(f); }

// ---- GradeDaSala

class GradeDaSala::Conteudo : public QWidget {
 public:
  explicit Conteudo(GradeDaSala* g) : QWidget(nullptr), _g(g) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.fillRect(e->rect(), T::noite());
    // The glow lies outside each tile's rectangle, where the tile itself can't paint, so the
    // surface under the tiles draws it.
    for (TileParticipante* t : _g->tiles())
      if (t->isVisible()) pintarBrilho(p, QRectF(t->geometry()), t->brilho());
  }

 private:
  GradeDaSala* _g;
};

GradeDaSala::GradeDaSala(SalaVista* sala, double reserva, AbrirPerfil abrirPerfil, QWidget* pai)
    : QScrollArea(pai), _sala(sala), _reserva(reserva), _abrirPerfil(std::move(abrirPerfil)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(false);
  _conteudo = new Conteudo(this);
  setWidget(_conteudo);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Window, T::noite());
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(false);
  setAccessibleName(QStringLiteral("Participantes da chamada"));
  atualizar();
}

QList<TileParticipante*> GradeDaSala::tiles() const {
  QList<TileParticipante*> r;
  for (const QString& id : _ordem)
    if (auto* t = tile(id)) r << t;
  return r;
}

void GradeDaSala::definirReserva(double reserva) {
  if (reserva == _reserva) return;
  _reserva = reserva;
  dispor();
}

void GradeDaSala::atualizar() {
  if (!_sala) return;
  _ordem = _sala->idsNaSala();
  QSet<QString> chaves;
  for (const QString& id : _ordem) {
    const QString chave = QStringLiteral("grade:") + id;
    chaves.insert(chave);
    if (auto* t = _tiles.value(chave)) {
      t->atualizar();
    } else {
      t = new TileParticipante(_sala, id, false, _abrirPerfil, _conteudo);
      _tiles.insert(chave, t);
    }
  }
  for (auto it = _tiles.begin(); it != _tiles.end();) {
    if (!chaves.contains(it.key())) {
      // deleteLater frees the tile only once control is back in the event loop, which lets it
      // finish an event of its own; hiding it first takes it off the screen at once.
      it.value()->hide();
      it.value()->deleteLater();
      it = _tiles.erase(it);
    } else {
      ++it;
    }
  }
  dispor();
}

void GradeDaSala::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  dispor();
}

void GradeDaSala::dispor() {
  const double W = width(), H = height();
  _layout = layoutGrade(W, H, int(_ordem.size()), _reserva);
  // Rounded up so that a fraction of a pixel doesn't cut the last row; the scroll bar appears when
  // this exceeds the viewport.
  _conteudo->resize(int(W), int(std::ceil(_layout.alturaArea)));
  for (int i = 0; i < _ordem.size(); ++i) {
    TileParticipante* t = tile(_ordem[i]);
    if (!t) continue;
    if (_layout.vazio) {
      t->hide();
      continue;
    }
    const QRectF r = _layout.tile(i);
    t->setGeometry(QRect(QPoint(int(std::round(r.x())), int(std::round(r.y()))), QSize(int(r.width()), int(std::round(r.height())))));
    t->show();
  }
  _conteudo->update();
}

// ---- CapaDaLigacao

CapaDaLigacao::CapaDaLigacao(SalaVista* sala, QWidget* pai) : QWidget(pai), _sala(sala) {
  // The cover paints the dark surface itself; the scroll area only moves what lies on it.
  _rolagem = new QScrollArea(this);
  _rolagem->setFrameShape(QFrame::NoFrame);
  _rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rolagem->viewport()->setAutoFillBackground(false);
  _conteudo = new QWidget;
  _conteudo->setAutoFillBackground(false);
  _rolagem->setWidget(_conteudo);
  _nome = new Rotulo(QString(), [this] {
    // The text size follows the shorter side: 600 gives 19.2 px, below 550 it stays at 17.6 and
    // above 750 at 24.
    const double lado = std::min(width(), height());
    return Tx::corpo(std::clamp(0.032 * lado, 17.6, 24.0), T::tinta(), 600);
  }, _conteudo);
  _nome->definirAlinhamento(Qt::AlignHCenter);
  _nome->definirMaxLinhas(1);
  _fase = new Rotulo(QString(), [this] { return Tx::corpo(14.4, corDaFase()); }, _conteudo);
  _fase->definirAlinhamento(Qt::AlignHCenter);
  _desistir = new Botao(opcoesBotao(QStringLiteral("Desistir"), TipoBotao::perigo, 36), [this] {
    if (_sala && !_sala->desistindo()) _sala->desistir();
  }, _conteudo);
  _desistir->setAccessibleName(QStringLiteral("Desistir"));
  atualizar();
}

QColor CapaDaLigacao::corDaFase() const {
  return _sala && _sala->estadoDaLigacao() == QStringLiteral("reconnecting") ? T::aviso() : T::tinta70();
}

void CapaDaLigacao::atualizar() {
  if (!_sala) return;
  const auto perfil = _sala->perfilDoOutroLado();
  const double lado = std::min(width(), height());
  const double d = std::clamp(0.22 * lado, 96.0, 168.0);
  const QString estado = _sala->estadoDaLigacao().value_or(QString());
  // Someone is being called: the picture pulses (only while the window has focus).
  const bool pulsa = estado == QLatin1String("calling") || estado == QLatin1String("ringing");
  // Everything the picture depends on goes into the key, so a refresh that changes none of it
  // keeps the widget and its running pulse. The '|' is there even without a profile, so the first
  // key differs from the empty initial one and a picture gets made.
  const QString chave = (perfil ? QString::fromUtf8(QJsonDocument(*perfil).toJson(QJsonDocument::Compact)) : QString()) +
                        QLatin1Char('|') + QString::number(d) + (pulsa ? QStringLiteral("|pulsa") : QString());
  if (chave != _chaveAvatar) {
    delete _avatar;
    if (pulsa)
      _avatar = new AvatarPulsando(perfil, d, _conteudo);
    else
      _avatar = new Avatar(perfil, d, true, _conteudo);
    _avatar->show();
    _chaveAvatar = chave;
    _diametro = pulsa ? int(std::lround(d)) : _avatar->height();
  }
  _nome->setVisible(bool(perfil));
  _nome->definirTexto(perfil ? dados::nomeDe(perfil) : QString());
  _nome->setAccessibleName(_nome->texto());
  _fase->definirTexto(_sala->textoDaFase());
  _fase->setAccessibleName(_fase->texto());
  _desistir->setVisible(_sala->mostraDesistir());
  const bool desistindo = _sala->desistindo();
  _desistir->definirHabilitado(!desistindo);
  // The effect is added once and kept while giving up lasts. The button owns it, and setting null
  // deletes it.
  if (desistindo && !_desistir->graphicsEffect()) {
    auto* ef = new QGraphicsOpacityEffect(_desistir);
    ef->setOpacity(0.6);
    _desistir->setGraphicsEffect(ef);
  } else if (!desistindo && _desistir->graphicsEffect()) {
    _desistir->setGraphicsEffect(nullptr);
  }
  dispor();
  update();
}

void CapaDaLigacao::resizeEvent(QResizeEvent*) {
  _rolagem->setGeometry(rect());
  // A new size can change the picture's diameter, so a resize needs the full refresh, which ends
  // in dispor.
  atualizar();
}

// Adds up the heights first, then centres the stack. A 132 px picture, a 24 px name, an 18 px
// phase and the button make 132 + 27 + 24 + 18 + 55 = 256, so in a 600 px window the picture's
// circle starts at y = 172. A spacing changed in the sum must change in the placement too.
void CapaDaLigacao::dispor() {
  // The pulse's ring lies outside the picture: the layout counts the picture's circle only.
  int alto = _avatar ? _diametro : 0;
  const int hNome = _nome->isVisible() ? _nome->sizeHint().height() : 0;
  const int hFase = _fase->sizeHint().height();
  alto += _nome->isVisible() ? int(13.6 * 2) + hNome : 8;
  alto += hFase;
  if (_desistir->isVisible()) alto += 19 + 36;
  const int margem = _avatar ? (_avatar->height() - _diametro) / 2 : 0;
  // When the stack is too tall, the vertical bar takes its width from the viewport, so W leaves it
  // out to keep the pieces centred.
  const bool rola = alto + 2 * margem > height();
  const int W = width() - (rola ? _rolagem->verticalScrollBar()->sizeHint().width() : 0);
  _conteudo->resize(W, std::max(height(), alto + 2 * margem));
  int y = std::max(margem, (_conteudo->height() - alto) / 2);
  if (_avatar) {
    _avatar->move((W - _avatar->width()) / 2, y - margem);
    y += _diametro;
  }
  if (_nome->isVisible()) {
    y += 14;
    _nome->setGeometry(16, y, W - 32, hNome);
    y += hNome + 14;
  } else {
    y += 8;
  }
  _fase->setGeometry(16, y, W - 32, hFase);
  y += hFase;
  if (_desistir->isVisible()) {
    const QSize s = _desistir->sizeHint();
    _desistir->setGeometry((W - s.width()) / 2, y + 19, s.width(), std::max(36, s.height()));
  }
}

void CapaDaLigacao::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), T::noite());
}

// ---- Palco

Palco::Palco(SalaVista* sala, bool compacto, double reserva, AbrirPerfil abrirPerfil, QWidget* pai)
    : QWidget(pai), _sala(sala), _compacto(compacto), _reserva(reserva), _abrirPerfil(std::move(abrirPerfil)) {
  // Promises Qt that paintEvent fills every pixel, so nothing is erased beforehand; that fill has
  // to stay.
  setAttribute(Qt::WA_OpaquePaintEvent);
  atualizar();
}

// Keeps the values for views made later and passes them to those that exist. The maker returns a
// plain QWidget, so one that isn't a Teatro gets no update.
void Palco::definir(bool compacto, double reserva) {
  _compacto = compacto;
  _reserva = reserva;
  if (_grade) _grade->definirReserva(reserva);
  if (auto* t = qobject_cast<Teatro*>(_teatro)) t->definir(compacto, reserva);
}

void Palco::atualizar() {
  if (!_sala) return;
  const bool capa = _sala->usaCapa();
  // The cover wins over the layout. The theater needs its layout, a chosen id and a maker; if one
  // is missing, the grid is shown.
  const bool teatro = !capa && _sala->layout() == QStringLiteral("theater") && _sala->theaterId() && fabricaTeatro();
  if (capa) {
    if (!_capa) _capa = new CapaDaLigacao(_sala, this);
    _capa->atualizar();
    _capa->show();
  } else if (_capa) {
    // Views are hidden, not deleted, so returning to one finds the same widget; the cover and the
    // grid are refreshed when chosen again.
    _capa->hide();
  }
  if (teatro) {
    const QString chave = *_sala->theaterId();
    if (!_teatro) {
      _teatro = fabricaTeatro()(_sala, _reserva, _compacto, this);
      _chaveTeatro = chave;
    }
    if (_teatro) _teatro->show();
  } else if (_teatro) {
    _teatro->hide();
  }
  if (!capa && !teatro) {
    if (!_grade) _grade = new GradeDaSala(_sala, _reserva, _abrirPerfil, this);
    _grade->atualizar();
    _grade->show();
  } else if (_grade) {
    _grade->hide();
  }
  const bool reconectando = _sala->estadoDaLigacao() == QStringLiteral("reconnecting");
  if (reconectando && !_faixa) {
    auto* pilula = new PilulaConexao;
    pilula->definir(QStringLiteral("Reconectando…"), false);
    _faixa = new SombraFora(pilula, T::noite(), QPointF(4, 4), 999, this);
    _faixa->setAccessibleName(QStringLiteral("Reconectando…"));
    _faixa->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  if (_faixa) _faixa->setVisible(reconectando);
  dispor();
}

void Palco::resizeEvent(QResizeEvent*) { dispor(); }

void Palco::dispor() {
  for (QWidget* w : {static_cast<QWidget*>(_capa), static_cast<QWidget*>(_grade), _teatro})
    if (w) w->setGeometry(rect());
  if (_faixa) {
    _faixa->adjustSize();
    _faixa->move((width() - _faixa->width()) / 2, 12);
    // A view made after the strip would be stacked above it, so the strip is raised on each
    // layout.
    _faixa->raise();
  }
}

void Palco::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), T::noite());
}

}  // namespace room
