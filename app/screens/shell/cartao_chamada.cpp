/*
 * Shows a ringing call as a card in its parent's bottom-right corner and passes the taps on to
 * Telefone. Telefone::mudou leads to atualizar(), which hides the card when there is no call, or
 * else refreshes texts, avatar and preview, runs dispor() and plays the entrance for a new call
 * id. The buttons don't touch the card themselves; it changes when the service signals back.
 * dispor() sets sizes and child positions, while posicionar() just moves the card, so the entrance
 * can slide it without a new layout.
 */
#include "app/screens/shell/cartao_chamada.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

#include "app/foundation/dados.h"
#include "app/room/video_de.h"
#include "app/screens/shell/telefone.h"
#include "app/ui/avatar.h"
#include "app/ui/avatar_pulsando.h"
#include "app/ui/botao.h"
#include "app/ui/clicavel.h"
#include "app/ui/foco.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace shell {

namespace {
constexpr qreal kAvatar = 40;
constexpr qreal kEspaco = 13.6;
constexpr int kBotao = 36;

// The kind line's icon.
class IconeDoTipo : public QWidget {
 public:
  explicit IconeDoTipo(QWidget* pai) : QWidget(pai) { setFixedSize(14, 14); }
  void definir(const QString& nome) {
    if (nome == _nome) return;
    _nome = nome;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    icones::pintar(p, QRectF(0, 0, 14, 14), _nome, T::tinta70());
  }

 private:
  QString _nome;
};

// The preview's pill: dark translucent, lighter while hovered.
class ChaveDaPrevia : public Clicavel {
 public:
  explicit ChaveDaPrevia(QWidget* pai) : Clicavel(pai) {}
  // The pill fits its text, with 8 px at each side and 3.2 px above and below, rounded up. A new
  // text can change the width, so the owner must anchor the pill again afterwards.
  void definirTexto(const QString& t) {
    if (t == _texto) return;
    _texto = t;
    setAccessibleName(t);
    const QFontMetricsF m(fonte());
    setFixedSize(int(std::ceil(m.horizontalAdvance(t) + 16)), int(std::ceil(m.height() + 6.4)));
    update();
  }
  const QString& texto() const { return _texto; }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    QColor fundo(0x0B, 0x0F, 0x0C);
    // Keyboard focus gets the same lighter fill as the pointer.
    fundo.setAlphaF(e.hover || e.foco ? 0.74 : 0.62);
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setFont(fonte());
    p.setPen(T::tinta());
    p.drawText(QRectF(rect()), Qt::AlignCenter, _texto);
  }

 private:
  static QFont fonte() { return fontePx(11.5, 600); }
  QString _texto;
};
}  // namespace

// ---- preview

PreviaDaChamada::PreviaDaChamada(Telefone* telefone, QWidget* pai) : QWidget(pai), _telefone(telefone) {
  setObjectName(QStringLiteral("PreviaDaChamada"));
  auto* chave = new ChaveDaPrevia(this);
  chave->definirOnTap([this] {
    if (Telefone* t = _telefone) t->alternarPrevia();
  });
  _chave = chave;
  atualizar();
}

// The cast holds because the constructor stores nothing but a ChaveDaPrevia in _chave; the header
// knows it as a plain Clicavel, since the class is local to this file.
QString PreviaDaChamada::rotuloDaChave() const { return static_cast<ChaveDaPrevia*>(_chave)->texto(); }

void PreviaDaChamada::atualizar() {
  Telefone* t = _telefone;
  const bool querida = t && t->previaQuerida();
  auto* chave = static_cast<ChaveDaPrevia*>(_chave);
  chave->definirTexto(querida ? QStringLiteral("Prévia ligada") : QStringLiteral("Prévia desligada"));
  chave->definirTooltip(querida ? QStringLiteral("Desligar a prévia da câmera") : QStringLiteral("Ligar a prévia da câmera"));
  _mensagem = t && t->mensagemDaPrevia() ? *t->mensagemDaPrevia() : QString();
  QObject* r = t ? t->renderizador() : nullptr;
  // The frame connection is swapped only when the renderer changes, so repeated calls don't stack
  // connections and repaint several times per frame. The stored pointer is just compared, never
  // dereferenced.
  if (r != _renderizadorLigado) {
    disconnect(_quadros);
    _renderizadorLigado = r;
    if (r) _quadros = connect(static_cast<room::Renderizador*>(r), &room::Renderizador::novoQuadro, this, qOverload<>(&QWidget::update));
  }
  // The pill may have a new width while the preview keeps its size, in which case Qt sends no
  // resize event. The handler ignores its argument, so null is fine.
  resizeEvent(nullptr);
  update();
}

void PreviaDaChamada::resizeEvent(QResizeEvent*) {
  _chave->move(width() - _chave->width() - 6, height() - _chave->height() - 6);
}

void PreviaDaChamada::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath caixa;
  caixa.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(caixa, T::secundario());
  Telefone* t = _telefone;
  const QImage quadro = t && t->previaMostrada() && t->renderizador() ? t->renderizador()->quadro() : QImage();
  if (!quadro.isNull()) {
    // Without the clip the picture would cover the rounded corners.
    p.setClipPath(caixa);
    // Mirrored, filling the box; low filtering keeps it cheap.
    const room::Encaixe e = room::encaixar(QSizeF(quadro.size()), QSizeF(size()), true);
    // Together these two steps map x to width - x: in a 328 px box, 0 lands at 328 and 328 at 0.
    p.translate(width(), 0);
    p.scale(-1, 1);
    p.drawImage(e.alvo, quadro, e.origem);
    // The message is for when there is no picture; drawn after this point it would also come out
    // mirrored.
    return;
  }
  if (_mensagem.isEmpty()) return;
  p.setFont(fontePx(12.8));
  p.setPen(T::tinta70());
  p.drawText(QRectF(rect()).adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, _mensagem);
}

// ---- card

CartaoChamadaRecebida::CartaoChamadaRecebida(Telefone* telefone, QWidget* pai) : QWidget(pai), _telefone(telefone) {
  setObjectName(QStringLiteral("CartaoChamadaRecebida"));
  setAccessibleName(QStringLiteral("Chamada recebida"));
  _icone = new IconeDoTipo(this);
  _nome = new Rotulo(QString(), [] { return EstiloTexto{fontePx(15.7, 700), T::tinta(), 1.2}; }, this);
  _nome->definirMaxLinhas(1);
  _tipo = new Rotulo(QString(), [] { return EstiloTexto{fontePx(13.1), T::tinta70(), 1.2}; }, this);
  _tipo->definirMaxLinhas(1);
  _previa = new PreviaDaChamada(telefone, this);
  _recusar = new Botao(opcoesBotao(QStringLiteral("Recusar"), TipoBotao::perigo, kBotao), [this] {
    if (Telefone* t = _telefone) t->recusar();
  }, this);
  OpcoesBotao so = opcoesBotao(QStringLiteral("Só voz"), TipoBotao::comum, kBotao);
  so.margem = 11.2;
  so.tooltip = QStringLiteral("Entrar na chamada sem ligar a câmera");
  _soVoz = new Botao(so, [this] {
    if (Telefone* t = _telefone) t->atender(false);
  }, this);
  // Passes the call's own kind, so one button answers voice and video calls alike; "Só voz" passes
  // false instead.
  _atender = new Botao(opcoesBotao(QStringLiteral("Atender"), TipoBotao::primario, kBotao), [this] {
    if (Telefone* t = _telefone) t->atender(t->ehVideo());
  }, this);
  _entrada = new QVariantAnimation(this);
  _entrada->setDuration(kEntradaMs);
  _entrada->setEasingCurve(QEasingCurve::OutCubic);
  _entrada->setStartValue(0.0);
  _entrada->setEndValue(1.0);
  // Opacity and offset share one value: at 0.5 the card is half opaque and 6 px below its resting
  // place.
  connect(_entrada, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    const double x = v.toDouble();
    if (_opacidade) _opacidade->setOpacity(x);
    _deslize = (1 - x) * 12;
    posicionar();
  });
  connect(_entrada, &QVariantAnimation::finished, this, [this] {
    // Without the effect once in place: the preview's frames paint directly.
    setGraphicsEffect(nullptr);
    // Removing the effect deletes it, so the raw pointer must be cleared too.
    _opacidade = nullptr;
    _deslize = 0;
    posicionar();
  });
  // A child widget gets no event when its parent is resized, hence the filter.
  if (pai) pai->installEventFilter(this);
  if (telefone) connect(telefone, &Telefone::mudou, this, &CartaoChamadaRecebida::atualizar);
  hide();
  // Picks up a call that was already ringing before mudou was connected.
  atualizar();
}

// Leaves 16 px at each side of the window: 300 gives 268, and 800 gives 360 for video or 320 for
// voice. Windows under 32 px give 0, not a negative width.
int CartaoChamadaRecebida::larguraPara(int janela, bool video) { return std::clamp(janela - 32, 0, video ? 360 : 320); }

bool CartaoChamadaRecebida::entrando() const { return _entrada->state() == QAbstractAnimation::Running; }

void CartaoChamadaRecebida::atualizar() {
  Telefone* t = _telefone;
  if (!t || !t->atual()) {
    // With the key forgotten, the next call counts as new even if it carries the same id.
    _chave.clear();
    _entrada->stop();
    hide();
    return;
  }
  const Telefone::Tocando& a = *t->atual();
  _video = t->ehVideo();
  const QString perfilId = a.perfil.value(QLatin1String("id")).toString() + QLatin1Char('|') + a.perfil.value(QLatin1String("avatar_url")).toString();
  // The avatar is replaced only when the person or the picture address changes; other refreshes
  // keep the running widget.
  if (!_avatar || perfilId != _perfilDoAvatar) {
    delete _avatar;
    _avatar = new AvatarPulsando(a.perfil, kAvatar, this);
    // A child added to a parent that is already visible stays hidden until shown.
    _avatar->show();
    _perfilDoAvatar = perfilId;
  }
  const QString nome = dados::nomeDe(a.perfil);
  _nome->definirTexto(nome);
  _nome->setAccessibleName(nome);
  static_cast<IconeDoTipo*>(_icone)->definir(_video ? QStringLiteral("camera") : QStringLiteral("telefone"));
  const QString tipo = _video ? QStringLiteral("Chamada de vídeo") : QStringLiteral("Chamada de voz");
  _tipo->definirTexto(tipo);
  _tipo->setAccessibleName(tipo);
  setAccessibleDescription(nome + QStringLiteral(": ") + tipo);
  _previa->setVisible(_video);
  _soVoz->setVisible(_video);
  _previa->atualizar();
  // Comes after the texts and the _video flag are set, since the layout measures the labels and
  // leaves room for the preview by them.
  dispor();
  // Must be compared before _chave is overwritten. Later signals for the same visible call, such
  // as a switched preview, refresh the card without replaying the entrance.
  const bool nova = a.chamada.ligacaoId != _chave;
  _chave = a.chamada.ligacaoId;
  if (nova || isHidden()) entrar();
  raise();
}

void CartaoChamadaRecebida::entrar() {
  ++_entradas;
  show();
  raise();
  // With reduced motion the card appears in place at once; the entrance is still counted.
  if (movimentoReduzido().valor()) return;
  _opacidade = new QGraphicsOpacityEffect(this);
  _opacidade->setOpacity(0);
  setGraphicsEffect(_opacidade);
  _deslize = 12;
  // start() does nothing on a running animation, so it is stopped first to begin again from 0.
  _entrada->stop();
  _entrada->start();
  posicionar();
}

// Works downwards with y as the running top edge. For a video call in an 800 px parent, w is 360
// and the inner width 328, so the preview is 185 px high; y ends at 16 + 40 + 13 + 185 + 13 + 36 +
// 16 = 319, and the widget is 368 by 327 with the shadow.
void CartaoChamadaRecebida::dispor() {
  QWidget* pai = parentWidget();
  const int w = larguraPara(pai ? pai->width() : 0, _video);
  const qreal interna = std::max(0, w - 2 * kMargem);
  int y = kMargem;
  if (_avatar) _avatar->move(kMargem - int(AvatarPulsando::kEspalhar), y - int(AvatarPulsando::kEspalhar));
  const int xTexto = kMargem + int(kAvatar) + 12;
  const int larguraTexto = std::max(0, w - kMargem - xTexto);
  const int hNome = _nome->heightForWidth(larguraTexto);
  const int hTipo = _tipo->heightForWidth(std::max(0, larguraTexto - 20));
  // Centres the two text lines against the avatar. If they are taller than it, they start at the
  // margin instead of above it.
  const int topo = y + std::max(0, (int(kAvatar) - hNome - 2 - hTipo) / 2);
  _nome->setGeometry(xTexto, topo, larguraTexto, hNome);
  _icone->move(xTexto, topo + hNome + 2 + (hTipo - 14) / 2);
  _tipo->setGeometry(xTexto + 20, topo + hNome + 2, std::max(0, larguraTexto - 20), hTipo);
  y += int(kAvatar);
  if (_video) {
    y += int(kEspaco);
    const int h = int(std::lround(interna * 9.0 / 16.0));
    _previa->setGeometry(kMargem, y, int(interna), h);
    y += h;
  }
  y += int(kEspaco);
  const int soVoz = _video ? _soVoz->sizeHint().width() : 0;
  const int resto = int(interna) - 8 - (_video ? soVoz + 8 : 0);
  // "Só voz" keeps its natural width and the other two share the rest. With 328 inside and 81 for
  // "Só voz", 231 remain: "Recusar" gets 115 and "Atender", which takes what is left, gets 116.
  const int metade = std::max(0, resto / 2);
  _recusar->setGeometry(kMargem, y, metade, kBotao);
  int x = kMargem + metade + 8;
  if (_video) {
    _soVoz->setGeometry(x, y, soVoz, kBotao);
    x += soVoz + 8;
  }
  _atender->setGeometry(x, y, std::max(0, int(interna) - (x - kMargem)), kBotao);
  y += kBotao + kMargem;
  resize(w + kSombra, y + kSombra);
  posicionar();
}

void CartaoChamadaRecebida::posicionar() {
  QWidget* pai = parentWidget();
  if (!pai) return;
  // The shadow is left out, so the card's body, not its shadow, rests 16 px from the edges.
  // _deslize pushes it down during the entrance.
  const int w = width() - kSombra, h = height() - kSombra;
  move(pai->width() - 16 - w, pai->height() - 16 - h + int(std::lround(_deslize)));
}

bool CartaoChamadaRecebida::eventFilter(QObject* alvo, QEvent* evento) {
  // A hidden card can skip this, as atualizar() lays it out again before showing it. Returning
  // false lets the parent handle its own event.
  if (alvo == parentWidget() && evento->type() == QEvent::Resize && !isHidden()) dispor();
  return false;
}

void CartaoChamadaRecebida::resizeEvent(QResizeEvent*) { update(); }

void CartaoChamadaRecebida::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half the 2.5 px pen, so the border isn't cut at the widget's edge.
  const QRectF caixa(1.25, 1.25, width() - kSombra - 2.5, height() - kSombra - 2.5);
  p.setPen(Qt::NoPen);
  p.setBrush(T::roxo());
  p.drawRoundedRect(caixa.translated(kSombra, kSombra), 14, 14);
  p.setBrush(T::card());
  p.setPen(QPen(T::tinta(), 2.5));
  p.drawRoundedRect(caixa, 14, 14);
}

}  // namespace shell
