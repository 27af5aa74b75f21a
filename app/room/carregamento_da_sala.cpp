/*
 * Covers the room while it is being joined and gives way to it, or to a failure card.
 * CarregamentoDaSala listens to the room's verdict and failure values; both lead to conferir(),
 * which accepts one outcome and stores it in _falha or _sumindo. reconstruir() then makes the
 * child widgets match that state: skeleton, card or nothing. CartaoDeFalha takes its texts from
 * the code table and rebuilds its step rows whenever the list of finished steps changes. The room
 * is held through a QPointer, so its absence is checked before use.
 */
#include "app/room/carregamento_da_sala.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/foundation/relogio.h"
#include "app/room/codigos_sala.h"
#include "app/room/esqueleto.h"
#include "app/ui/botao.h"
#include "app/ui/curvas.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace room {

namespace {

// One step of the card: a dot (filled when done or failed, a ring while pending) and its label.
class LinhaPasso : public QWidget {
 public:
  LinhaPasso(QString rotulo, QString estado, QWidget* pai) : QWidget(pai), _rotulo(std::move(rotulo)), _estado(std::move(estado)) {
    setAccessibleName(_rotulo);
    setMinimumHeight(20);
  }
  QSize sizeHint() const override { return QSize(200, 20); }
  const QString& rotulo() const { return _rotulo; }
  const QString& estado() const { return _estado; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An empty state means the step was not reached. The opacity is set before anything is drawn,
    // so it dims both the ring and the label.
    if (_estado.isEmpty()) p.setOpacity(0.45);
    const QColor cor = _estado == QStringLiteral("ok") ? T::acento()
                       : _estado == QStringLiteral("falhou") ? T::destrutivo()
                                                             : T::tinta70();
    const QRectF ponto(1, (height() - 10) / 2.0, 10, 10);
    if (_estado.isEmpty()) {
      p.setPen(QPen(cor, 1.5));
      p.setBrush(Qt::NoBrush);
      // A stroke is centred on its path, so insetting by half of the 1.5 px pen keeps the ring
      // inside the same 10 px box as the filled dots.
      p.drawEllipse(ponto.adjusted(0.75, 0.75, -0.75, -0.75));
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(cor);
      p.drawEllipse(ponto);
    }
    p.setPen(cor);
    _linha.preparar(_rotulo, fontePx(13.6), width() - 22);
    _linha.pintar(p, QRectF(22, 0, width() - 22, height()));
  }

 private:
  QString _rotulo, _estado;
  LinhaPronta _linha;
};

}  // namespace

// ---- CartaoDeFalha

CartaoDeFalha::CartaoDeFalha(SalaVista* sala, QString codigo, std::function<void()> tentarDeNovo, std::function<void()> sair,
                             QWidget* pai)
    : QWidget(pai), _sala(sala), _codigo(std::move(codigo)) {
  const Resultado& r = resultadoDe(_codigo);
  setAccessibleName(r.titulo);
  setAccessibleDescription(r.mensagem);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* titulo = new Rotulo(r.titulo, [] { return Tx::corpo(19.2, T::destrutivo(), 700); }, this);
  auto* mensagem = new Rotulo(r.mensagem, [] {
    EstiloTexto e = Tx::corpo(14.4, T::tinta70());
    e.alturaLinha = 1.5;
    return e;
  }, this);
  auto* linha = new Rotulo(room::linhaDoCodigo(_codigo), [] { return Tx::corpo(12, comAlfa(T::tinta(), 0.75)); }, this);
  linha->setAccessibleName(room::linhaDoCodigo(_codigo));
  titulo->setObjectName(QStringLiteral("titulo"));
  mensagem->setObjectName(QStringLiteral("mensagem"));
  linha->setObjectName(QStringLiteral("codigo"));
  l->addWidget(titulo);
  l->addSpacing(10);
  l->addWidget(mensagem);
  l->addSpacing(12);
  l->addWidget(linha);
  l->addSpacing(18);
  _passos = new QWidget(this);
  _listaPassos = new QVBoxLayout(_passos);
  _listaPassos->setContentsMargins(0, 0, 0, 0);
  _listaPassos->setSpacing(9);
  l->addWidget(_passos);
  l->addSpacing(22);
  auto* acoes = new QHBoxLayout;
  acoes->setSpacing(12);
  // Without a retry callback no button is made and _tentar stays null, which is what turns the
  // leave button into the primary one below.
  if (tentarDeNovo) {
    _tentar = new Botao(opcoesBotao(QStringLiteral("Tentar de novo"), TipoBotao::primario), std::move(tentarDeNovo), this);
    _tentar->setAccessibleName(QStringLiteral("Tentar de novo"));
    acoes->addWidget(_tentar);
  }
  _voltar = new Botao(opcoesBotao(QStringLiteral("Voltar ao lobby"), _tentar ? TipoBotao::comum : TipoBotao::primario),
                      std::move(sair), this);
  _voltar->setAccessibleName(QStringLiteral("Voltar ao lobby"));
  acoes->addWidget(_voltar);
  acoes->addStretch();
  l->addLayout(acoes);
  montarPassos();
  if (_sala) connect(&_sala->passos(), &ObservavelBase::mudou, this, &CartaoDeFalha::montarPassos);
}

QString CartaoDeFalha::titulo() const { return resultadoDe(_codigo).titulo; }
QString CartaoDeFalha::mensagem() const { return resultadoDe(_codigo).mensagem; }
QString CartaoDeFalha::linhaDoCodigo() const { return room::linhaDoCodigo(_codigo); }

// Rows that montarPassos() has replaced are hidden at once but remain children until their
// deferred deletion, so the hidden test keeps them out of the result.
QList<std::pair<QString, QString>> CartaoDeFalha::passos() const {
  QList<std::pair<QString, QString>> r;
  for (auto* w : _passos->findChildren<LinhaPasso*>(QString(), Qt::FindDirectChildrenOnly))
    if (!w->isHidden()) r.append({w->rotulo(), w->estado()});
  return r;
}

// Replaces all rows instead of updating them. Hiding the old ones takes them out of the layout
// immediately, while deleteLater() leaves the destruction to the event loop. With no room, the
// finished list is empty and the first step shows as failed.
void CartaoDeFalha::montarPassos() {
  for (auto* w : _passos->findChildren<LinhaPasso*>(QString(), Qt::FindDirectChildrenOnly)) {
    w->hide();
    w->deleteLater();
  }
  const QStringList feitos = _sala ? _sala->passos().valor() : QStringList{};
  const QStringList estados = estadosDosPassos(feitos);
  // estadosDosPassos() returns one entry per entry step in the same order, so one index serves
  // both lists.
  for (int i = 0; i < passosDeEntrada().size(); ++i)
    _listaPassos->addWidget(new LinhaPasso(passosDeEntrada()[i].rotulo, estados[i], _passos));
}

// ---- CarregamentoDaSala

CarregamentoDaSala::CarregamentoDaSala(SalaVista* sala, std::function<void()> tentarDeNovo,
                                       std::function<void(QString)> sair, QWidget* pai)
    : QWidget(pai), _sala(sala), _tentarDeNovo(std::move(tentarDeNovo)), _sair(std::move(sair)) {
  if (_sala) {
    connect(&_sala->veredito(), &ObservavelBase::mudou, this, &CarregamentoDaSala::conferir);
    connect(&_sala->falha(), &ObservavelBase::mudou, this, &CarregamentoDaSala::conferir);
  }
  reconstruir();
}

// A room that is gone counts as empty too, so the next reconstruir() clears the overlay.
bool CarregamentoDaSala::vazio() const { return !_sala || _sala->jaCarregou(); }

void CarregamentoDaSala::showEvent(QShowEvent*) {
  // One deferred check is enough: later changes arrive through the signals connected in the
  // constructor.
  if (_primeiroQuadro) return;
  _primeiroQuadro = true;
  // An outcome published before the overlay existed is seen after its first frame.
  QTimer::singleShot(0, this, &CarregamentoDaSala::conferir);
}

// Settles the outcome once: after _falha or _sumindo is set, later signals return here. The
// failure is read before the verdict, so the card wins if both are present. An empty string counts
// as no outcome yet.
void CarregamentoDaSala::conferir() {
  if (!_sala || vazio() || _falha || _sumindo) return;
  if (const auto& f = _sala->falha().valor(); f && !f->isEmpty()) {
    _falha = *f;
    reconstruir();
    return;
  }
  const auto& v = _sala->veredito().valor();
  if (!v || v->isEmpty()) return;
  // A code outside the table gives no notice, because resultadoDe() would answer with the
  // "desconhecido" error text although the room did open.
  if (codigoConhecido(*v) && *v != QStringLiteral("tudo-certo") && *v != QStringLiteral("sozinho")) {
    const Resultado& r = resultadoDe(*v);
    _sala->avisar(r.titulo, r.mensagem, false);
  }
  _sumindo = true;
  // Lets clicks reach the widgets underneath while the skeleton is still fading.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (_esqueleto) {
    auto* ef = new QGraphicsOpacityEffect(_esqueleto);
    _esqueleto->setGraphicsEffect(ef);
    _fade = new Animacao(this, 180, &curvas::easeOut);
    // The effect is both a child of the skeleton and the context of the connection, so deleting
    // the skeleton also ends these updates.
    connect(_fade, &QVariantAnimation::valueChanged, ef, [ef, this] { ef->setOpacity(1 - _fade->v()); });
    _fade->irPara(1);
    ef->setOpacity(1 - _fade->v());
  }
  // The mark is set even when the overlay is gone by then: the timer belongs to the engine.
  QPointer<SalaVista> sala = _sala;
  QPointer<CarregamentoDaSala> eu(this);
  // The wait of 200 ms outlasts the 180 ms fade. The mark must come before reconstruir(), which
  // clears the overlay only when vazio() finds the room loaded; in the other order the skeleton
  // would be shown again.
  depoisDe(_sala, 200, [sala, eu] {
    if (sala) sala->marcarCarregada();
    if (eu) eu->reconstruir();
  });
}

// Can be called repeatedly: it keeps a skeleton or card that already exists and creates only what
// the current state lacks.
void CarregamentoDaSala::reconstruir() {
  if (vazio()) {
    delete _esqueleto;
    _esqueleto = nullptr;
    // The card lives inside the scroll area's content, so this deletes it as well and _cartao only
    // needs clearing.
    delete _capaCartao;
    _capaCartao = nullptr;
    _cartao = nullptr;
    hide();
    return;
  }
  if (!_falha) {
    if (!_esqueleto) _esqueleto = new Esqueleto(_sala, this);
    _esqueleto->setGeometry(rect());
    _esqueleto->show();
    return;
  }
  delete _esqueleto;
  _esqueleto = nullptr;
  if (_cartao) return;
  // The failure card, centred over a full cover, at most 460 px wide, scrollable.
  auto* capa = new QScrollArea(this);
  capa->setFrameShape(QFrame::NoFrame);
  // resizeEvent() sizes the content by hand, so the scroll area must not do it.
  capa->setWidgetResizable(false);
  capa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* fundo = new QWidget;
  fundo->setAutoFillBackground(true);
  QPalette pal = fundo->palette();
  pal.setColor(QPalette::Window, T::fundo());
  fundo->setPalette(pal);
  const QString codigo = *_falha;
  auto sair = _sair;
  // The lambda carries its own copies of the callback and the code, so a click does not read the
  // overlay's members.
  _cartao = new CartaoDeFalha(_sala, codigo, _tentarDeNovo, [sair, codigo] {
    if (sair) sair(codigo);
  }, fundo);
  capa->setWidget(fundo);
  _capaCartao = capa;
  capa->show();
  // Places the new card without waiting for a real resize; the handler does not use its argument,
  // so null is fine.
  resizeEvent(nullptr);
}

// Keeps 24 px around the card. A 400 px wide overlay gives a 352 px card at x = 24. If that card
// needs 400 px of height in a 300 px overlay, the content becomes 448 px high, the card starts at
// y = 24 and the area scrolls.
void CarregamentoDaSala::resizeEvent(QResizeEvent*) {
  if (_esqueleto) _esqueleto->setGeometry(rect());
  if (!_capaCartao || !_cartao) return;
  _capaCartao->setGeometry(rect());
  const int w = width(), h = height();
  const int cw = std::max(120, std::min(460, w - 48));
  const int ch = _cartao->layout()->totalHeightForWidth(cw);
  static_cast<QScrollArea*>(_capaCartao)->widget()->resize(w, std::max(h, ch + 48));
  _cartao->setGeometry((w - cw) / 2, std::max(24, (h - ch) / 2), cw, ch);
}

}  // namespace room
