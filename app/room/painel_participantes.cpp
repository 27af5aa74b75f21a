/*
 * Builds the list of people in a call and the floating box that holds it. A signal from the room
 * view, or from its speech counter, runs the panel's refresh, which reuses one row per tile id,
 * refills the layout in the room's order and appends faded rows for accounts still being called.
 * Rows pull their name, profile, speaking flag and latency from the room view and keep a copy for
 * painting. The box watches its content for layout requests and resizes itself, so a refresh that
 * adds or drops rows also changes the box.
 */
#include "app/room/painel_participantes.h"

#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/foundation/dados.h"
#include "app/room/ganchos_palco.h"
#include "app/ui/avatar.h"
#include "app/ui/decoracao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace room {

namespace {
// The tile id of the local user; rows compare against it to withhold the volume menu and to choose
// the latency text.
const QString kSelf = QStringLiteral("self");
const QColor kVerde(0x4A, 0xEC, 0x7D);
constexpr double kAvatar = 32;

// Compact JSON used as a change key: QJsonObject keeps its keys sorted, so equal profiles give
// equal text. No profile gives an empty key, which matches a row that has no avatar yet.
QString chaveDoPerfil(const std::optional<QJsonObject>& p) {
  return p ? QString::fromUtf8(QJsonDocument(*p).toJson(QJsonDocument::Compact)) : QString();
}
}  // namespace

// The order of the tests matters: a user alone gets the dash even if a value is passed. Zero
// counts as measured and shows "0 ms"; exactly 100 fails the first comparison and takes the
// warning colour, exactly 250 the destructive one.
TextoLatencia textoDaLatencia(bool propria, int pares, std::optional<int> ms) {
  using C = TextoLatencia::Cor;
  if (propria && pares == 0) return {QStringLiteral("—"), C::apagada};
  if (!ms) return {QStringLiteral("medindo…"), C::apagada};
  const QString t = QString::number(*ms) + QStringLiteral(" ms");
  if (*ms < 100) return {t, C::acento};
  if (*ms < 250) return {t, C::aviso};
  return {t, C::destrutiva};
}

QColor corDaLatencia(TextoLatencia::Cor c) {
  switch (c) {
    case TextoLatencia::Cor::acento: return T::acento();
    case TextoLatencia::Cor::aviso: return T::aviso();
    case TextoLatencia::Cor::destrutiva: return T::destrutivo();
    case TextoLatencia::Cor::apagada: break;
  }
  return T::tinta70();
}

// ---- CaixaPainel

CaixaPainel::CaixaPainel(double largura, double inset, std::optional<double> alturaMax, QWidget* conteudo, QWidget* pai)
    : QWidget(pai), _largura(largura), _inset(inset), _alturaMax(alturaMax), _conteudo(conteudo) {
  _rolagem = new QScrollArea(this);
  _rolagem->setFrameShape(QFrame::NoFrame);
  _rolagem->setWidgetResizable(true);
  _rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rolagem->viewport()->setAutoFillBackground(false);
  _rolagem->setAutoFillBackground(false);
  // The scroll area takes ownership of the content here, so callers can pass a widget without a
  // parent.
  _rolagem->setWidget(conteudo);
  // setWidget turns the content's background fill on; the card behind it shows through.
  conteudo->setAutoFillBackground(false);
  conteudo->installEventFilter(this);
  resize(tamanho());
}

// Rows come and go while the panel is open: the box follows its content.
bool CaixaPainel::eventFilter(QObject* o, QEvent* e) {
  // The size comparison avoids a resize when the request changed nothing. Returning false lets the
  // content handle the event itself as well.
  if (o == _conteudo && e->type() == QEvent::LayoutRequest && size() != tamanho()) resize(tamanho());
  return false;
}

// Outer size, shadow included. With width 260, inset 5.6 and a 1280x800 window, the ceiling is 480
// and the content gets 260 - 11 = 249; a content height of 300 gives int(311.2) = 311, so the
// result is 264x315. A 200 wide window narrows the card to 168.
QSize CaixaPainel::tamanho() const {
  const QWidget* janela = parentWidget() ? parentWidget()->window() : nullptr;
  const QSize W = janela ? janela->size() : QSize(1280, 800);
  const int w = int(std::clamp(_largura, 0.0, std::max(0.0, W.width() - 32.0)));
  const double teto = _alturaMax.value_or(0.6 * W.height());
  // Content whose height depends on its width must be asked at the inner width, or wrapped text
  // would be measured wrongly.
  const int dentro = std::max(0, w - int(2 * _inset));
  const int natural = (_conteudo->hasHeightForWidth() ? _conteudo->heightForWidth(dentro) : _conteudo->sizeHint().height());
  const int h = int(std::min<double>(natural + 2 * _inset, teto));
  // Room for the hard shadow.
  return QSize(w + 4, std::max(0, h) + 4);
}

QSize CaixaPainel::sizeHint() const { return tamanho(); }

// The inset is truncated before doubling, while tamanho truncates after adding, so below the
// ceiling the area is never shorter than the content: 315 - 4 - 10 = 301 for a content of 300, and
// rounding brings up no scroll bar.
void CaixaPainel::resizeEvent(QResizeEvent*) {
  const int i = int(_inset);
  _rolagem->setGeometry(i, i, std::max(0, width() - 4 - 2 * i), std::max(0, height() - 4 - 2 * i));
}

void CaixaPainel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half pixel puts the one pixel border on pixel centres, and the 4 left free at right and
  // bottom hold the shadow, which is the same shape shifted and drawn first.
  const QRectF caixa(0.5, 0.5, width() - 4 - 1, height() - 4 - 1);
  p.setPen(Qt::NoPen);
  p.setBrush(T::noite());
  p.drawRoundedRect(caixa.translated(4, 4), 12, 12);
  p.setPen(QPen(T::tinta15(), 1));
  p.setBrush(T::card());
  p.drawRoundedRect(caixa, 12, 12);
}

// ---- LinhaParticipante

LinhaParticipante::LinhaParticipante(SalaVista* sala, QString id, std::function<void(QString)> abrirPerfil, QWidget* pai)
    : Clicavel(pai), _sala(sala), _id(std::move(id)), _abrirPerfil(std::move(abrirPerfil)) {
  setFixedHeight(46);
  _nome = new Rotulo(QString(), [] { return Tx::corpo(14.08, T::tinta()); }, this);
  _nome->definirMaxLinhas(1);
  // Clicks and hover over the name must reach the row, which owns the handlers.
  _nome->setAttribute(Qt::WA_TransparentForMouseEvents);
  definirAoHover([this](bool) { update(); });
  definirAoClicarDireito([this](QPointF global, QPointF) {
    // The user has no volume menu for themselves. The room view is tested at click time because it
    // can be destroyed while the row still exists.
    if (_id != kSelf && _sala) palco::abrirMenuVolume(_sala, _id, global);
  });
  atualizar();
}

QString LinhaParticipante::nome() const { return _nome->texto(); }

// Runs on every refresh of the panel, speech changes included, so the avatar is rebuilt just when
// the profile key changes; otherwise the existing ring is told the new speaking state. Without a
// room view the row keeps its last values.
void LinhaParticipante::atualizar() {
  if (!_sala) return;
  const auto conta = _sala->contaDoTile(_id);
  const QString nome = _sala->nomeDoTile(_id);
  std::optional<QJsonObject> perfil = _sala->perfilDoTile(_id);
  // An account without a loaded profile still gets an avatar from this stub; a tile with neither
  // has none, and its name moves to the left edge.
  if (!perfil && conta) perfil = QJsonObject{{QStringLiteral("id"), *conta}, {QStringLiteral("apelido"), nome}};
  _nome->definirTexto(nome);
  setAccessibleName(nome);
  _falando = _sala->falando(_id);
  const QString chave = chaveDoPerfil(perfil);
  if (chave != _chaveAvatar || (!_anel && perfil)) {
    delete _anel;
    // Cleared at once, since the layout and speaking code below test this pointer and there may be
    // no new ring.
    _anel = nullptr;
    _avatar = nullptr;
    if (perfil) {
      _avatar = new Avatar(perfil, kAvatar);
      _anel = new AvatarFalando(_falando, _avatar, this);
      _anel->setAttribute(Qt::WA_TransparentForMouseEvents);
      // A child added to a parent that is already visible stays hidden until shown.
      _anel->show();
    }
    _chaveAvatar = chave;
  }
  if (_anel) _anel->definirFalando(_falando);
  _latencia = textoDaLatencia(_id == kSelf, _sala->numeroDePares(), _sala->latenciaDe(_id));
  setAccessibleDescription(_latencia.texto);
  if (conta && _abrirPerfil) {
    const QString c = *conta;
    definirTooltip(QStringLiteral("Ver perfil de ") + nome);
    definirOnTap([this, c] {
      if (_abrirPerfil) _abrirPerfil(c);
    });
  } else {
    // Handlers are cleared too, so a reused row that lost its account stops opening the earlier
    // profile.
    definirTooltip(QString());
    definirOnTap({});
  }
  // Called by hand because a new ring or latency text moves the children without changing the
  // row's size, so Qt would send no resize event. It must follow the latency update, whose text
  // width it measures.
  resizeEvent(nullptr);
  update();
}

void LinhaParticipante::resizeEvent(QResizeEvent*) {
  int x = 7;
  if (_anel) {
    _anel->adjustSize();
    _anel->move(x, (height() - _anel->height()) / 2);
    x += _anel->width() + 10;
  }
  const int larguraLat = QFontMetrics(fontePx(12)).horizontalAdvance(_latencia.texto);
  const int h = _nome->sizeHint().height();
  // The name takes what the latency leaves: in a 240 wide row without a ring, a 40 wide latency
  // gives 240 - 7 - 12 - 40 - 10 = 171.
  _nome->setGeometry(x, (height() - h) / 2, std::max(0, width() - x - 12 - larguraLat - 10), h);
}

void LinhaParticipante::pintar(QPainter& p, const EstadoClique& e) {
  const QRectF r(rect());
  QPainterPath forma;
  forma.addRoundedRect(r, 8, 8);
  // The clip keeps the square speaking bar inside the rounded corners. Speaking takes precedence
  // over hover.
  p.setClipPath(forma);
  if (_falando) {
    p.fillRect(r, comAlfa(kVerde, 0.10));
    p.fillRect(QRectF(0, 0, 3, height()), T::acento());
  } else if (e.hover) {
    p.fillRect(r, T::mudo());
  }
  p.setClipping(false);
  p.setFont(fontePx(12));
  p.setPen(corDaLatencia(_latencia.cor));
  p.drawText(r.adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter, _latencia.texto);
}

// ---- PainelParticipantes

PainelParticipantes::PainelParticipantes(SalaVista* sala, std::function<void(QString)> abrirPerfil, QWidget* pai)
    : QWidget(pai), _sala(sala), _abrirPerfil(std::move(abrirPerfil)) {
  setAccessibleName(QStringLiteral("Participantes conectados"));
  _lista = new QVBoxLayout(this);
  _lista->setContentsMargins(0, 0, 0, 0);
  _lista->setSpacing(2);
  if (_sala) {
    // Accounts present when the panel is built stay out of the faded rows for its whole life, even
    // if their call row still says "chamando".
    if (auto eu = _sala->contaDoTile(kSelf)) _fora.insert(*eu);
    for (const QString& id : _sala->idsNaSala())
      if (id != kSelf)
        if (auto c = _sala->contaDoTile(id)) _fora.insert(*c);
    connect(_sala, &SalaVista::mudou, this, &PainelParticipantes::atualizar);
    connect(&_sala->versaoDeFala(), &ObservavelBase::mudou, this, &PainelParticipantes::atualizar);
  }
  atualizar();
}

// Walks the layout because the hash has no order; the cast skips the faded rows, which are plain
// widgets.
QList<LinhaParticipante*> PainelParticipantes::linhas() const {
  QList<LinhaParticipante*> r;
  for (int i = 0; i < _lista->count(); ++i)
    if (auto* l = qobject_cast<LinhaParticipante*>(_lista->itemAt(i)->widget())) r << l;
  return r;
}

void PainelParticipantes::atualizar() {
  if (!_sala) return;
  const QStringList ids = _sala->idsNaSala();
  _chamando.clear();
  for (const QJsonObject& l : _sala->linhasDaLigacao()) {
    const QString u = l.value(QStringLiteral("perfil_id")).toString();
    // Skips rows without an account, people noted as present at the start, and duplicates, since
    // the id is the key of the faded row.
    if (!u.isEmpty() && l.value(QStringLiteral("estado")).toString() == QStringLiteral("chamando") && !_fora.contains(u) &&
        !_chamando.contains(u))
      _chamando << u;
  }
  // Keyed rows, reused; the layout is refilled in order.
  while (_lista->count()) _lista->takeAt(0);
  QSet<QString> vivos;
  for (const QString& id : ids) {
    vivos.insert(id);
    LinhaParticipante* l = _linhas.value(id);
    if (l)
      l->atualizar();
    else
      _linhas.insert(id, l = new LinhaParticipante(_sala, id, _abrirPerfil, this));
    _lista->addWidget(l);
    l->show();
  }
  for (auto it = _linhas.begin(); it != _linhas.end();) {
    if (!vivos.contains(it.key())) {
      // Deferred, so a row still handling an event outlives the call and goes once the event loop
      // runs again.
      it.value()->deleteLater();
      it = _linhas.erase(it);
    } else {
      ++it;
    }
  }
  QSet<QString> chamando(_chamando.begin(), _chamando.end());
  for (auto it = _chamandoLinhas.begin(); it != _chamandoLinhas.end();) {
    if (!chamando.contains(it.key())) {
      it.value()->deleteLater();
      it = _chamandoLinhas.erase(it);
    } else {
      ++it;
    }
  }
  for (const QString& u : std::as_const(_chamando)) {
    QWidget* w = _chamandoLinhas.value(u);
    if (!w) {
      // The profile is looked up when the row is built; an account missing from the cache gets a
      // stub with a generic name.
      const auto cache = dados::cachePerfis().constFind(u);
      const QJsonObject perfil = cache != dados::cachePerfis().cend()
                                     ? *cache
                                     : QJsonObject{{QStringLiteral("id"), u}, {QStringLiteral("apelido"), QStringLiteral("Alguém")}};
      w = new QWidget(this);
      auto* h = new QHBoxLayout(w);
      h->setContentsMargins(7, 7, 10, 7);
      h->setSpacing(10);
      h->addWidget(new Avatar(perfil, kAvatar, false, w));
      auto* nome = new Rotulo(dados::nomeDe(perfil), [] { return Tx::corpo(14.08, T::tinta()); }, w);
      nome->definirMaxLinhas(1);
      h->addWidget(nome, 1);
      h->addWidget(new Rotulo(QStringLiteral("chamando…"), [] { return Tx::corpo(12, T::tinta70()); }, w));
      // One effect on the container fades the avatar and both labels together.
      auto* ef = new QGraphicsOpacityEffect(w);
      ef->setOpacity(0.6);
      w->setGraphicsEffect(ef);
      w->setAccessibleName(dados::nomeDe(perfil));
      w->setAccessibleDescription(QStringLiteral("chamando…"));
      _chamandoLinhas.insert(u, w);
    }
    _lista->addWidget(w);
    w->show();
  }
  adjustSize();
}

QWidget* criarPainelParticipantes(SalaVista* sala, std::function<void(QString)> abrirPerfil, QWidget* pai) {
  // Made without a parent because the box's scroll area adopts it. With no maximum height given,
  // the box uses 60% of the window's height.
  auto* painel = new PainelParticipantes(sala, std::move(abrirPerfil));
  return new CaixaPainel(260, 5.6, std::nullopt, painel, pai);
}

}  // namespace room
