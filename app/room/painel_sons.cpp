/*
 * Shows a call's sound board, with a search field, a rail of tabs, a scrolling list of sections
 * and a volume pop-up, and controls its opening from a button in the call bar. Searches, jumps,
 * collapses and outside signals all end in reconstruir, which asks secoesDeSons what to show and
 * updates section and tab views keyed by section id. Playing, previewing and favouriting go out
 * through the room's MesaDeSons. ControlePainelSons keeps the open flag, hands the building of the
 * panel to PainelAncorado, and is reached from the bar once instalar has registered it.
 */
#include "app/room/painel_sons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/calls/mesa_de_sons.h"
#include "app/foundation/prefs.h"
#include "app/foundation/relogio.h"
#include "app/room/barra_da_chamada.h"
#include "app/room/botoes_som.h"
#include "app/room/painel_ancorado.h"
#include "app/room/sala_vista.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/decoracao.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace room {

namespace {

// Application-wide callback in a function-local static, so it exists from first use whatever the
// order of static initialisation. It is empty until set, which is why adicionar tests it before
// calling.
ControlePainelSons::AbrirGerenciarSons& abrirGerenciar() {
  static ControlePainelSons::AbrirGerenciarSons f;
  return f;
}

// Speaker button that switches to the muted icon at volume 0 and stays lit while the volume box is
// open, even after the pointer leaves. Its owner supplies both facts through definir.
class BotaoVolumeSons : public Clicavel {
 public:
  explicit BotaoVolumeSons(QWidget* pai) : Clicavel(pai), _icone(new IconePintor(this, QStringLiteral("volume"), 18.4)) {
    _icone->seguir(this);
    setFixedSize(35, 35);
    definirTooltip(QStringLiteral("Volume dos sons"));
    setAccessibleName(QStringLiteral("Volume dos sons"));
  }
  void definir(int volume, bool caixaAberta) {
    _icone->definirNome(volume > 0 ? QStringLiteral("volume") : QStringLiteral("volumeMudo"));
    _caixa = caixaAberta;
    update();
  }
  QString icone() const { return _icone->nome(); }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    const bool quente = e.hover || e.foco || _caixa;
    if (quente) {
      QPainterPath c;
      c.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
      p.fillPath(c, T::mudo());
      p.setPen(QPen(T::tinta15(), 1));
      p.drawPath(c);
    }
    // Centres the 18.4 icon: (35 - 18.4) / 2 = 8.3 on each side.
    _icone->pintar(p, QPointF((width() - 18.4) / 2, (height() - 18.4) / 2), quente ? T::tinta() : T::tinta70());
  }

 private:
  IconePintor* _icone;
  bool _caixa = false;
};

// Volume pop-up whose slider writes the preference as it moves, without a confirm step. It does
// not touch the speaker button: the panel listens to Prefs and refreshes the icon itself.
class CaixaVolumeSons : public QWidget {
 public:
  explicit CaixaVolumeSons(QWidget* pai) : QWidget(pai) {
    setFixedWidth(200);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(11, 11, 11, 11);
    l->setSpacing(6);
    auto* titulo = new QLabel(QStringLiteral("Volume dos sons"), this);
    titulo->setTextFormat(Qt::PlainText);
    titulo->setFont(fontePx(11.5));
    auto* linha = new QHBoxLayout;
    const int volume = Prefs::i().n(QStringLiteral("volumeSons"));
    _valor = new QLabel(QString::number(volume) + QLatin1Char('%'), this);
    _valor->setFont(fontePx(12.5));
    // Fixed so that the slider keeps its length when the text goes from "5%" to "100%".
    _valor->setFixedWidth(38);
    _valor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    deslizante = new Deslizante(volume, 0, 100, [this](double v) {
      // The slider works in doubles and the preference in whole percents: 49.6 is stored and shown
      // as 50.
      const int n = int(std::lround(v));
      Prefs::i().definir(QStringLiteral("volumeSons"), n);
      _valor->setText(QString::number(n) + QLatin1Char('%'));
    }, std::nullopt, this);
    deslizante->setAccessibleName(QStringLiteral("Volume dos sons"));
    linha->addWidget(deslizante, 1);
    linha->addSpacing(10);
    linha->addWidget(_valor);
    auto* dica = new QLabel(QStringLiteral("Só muda para você."), this);
    dica->setFont(fontePx(11.5));
    for (QLabel* r : {titulo, dica}) {
      QPalette p = r->palette();
      p.setColor(QPalette::WindowText, T::tinta70());
      r->setPalette(p);
    }
    l->addWidget(titulo);
    l->addLayout(linha);
    l->addWidget(dica);
    // The box sits in no layout, so it has to take its own height before the panel places it.
    adjustSize();
  }
  Deslizante* deslizante;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF c = QRectF(rect()).adjusted(0.5, 0.5, -4.5, -4.5);
    pintarSombraDura(p, c, 10, QPointF(4, 4), T::noite(), true);
    QPainterPath caixa;
    caixa.addRoundedRect(c, 10, 10);
    p.fillPath(caixa, T::card());
    p.setPen(QPen(T::tinta15(), 1));
    p.drawPath(caixa);
  }

 private:
  QLabel* _valor;
};

}  // namespace

PainelSons::PainelSons(SalaVista* sala, QWidget* janela, std::function<void()> fechar, std::function<void()> adicionar, QWidget* pai)
    : QWidget(pai), _sala(sala), _janela(janela), _fechar(std::move(fechar)), _adicionar(std::move(adicionar)) {
  setAccessibleName(QStringLiteral("Sons da comunidade"));
  const QSize j = janela ? janela->size() : QSize(800, 600);
  // The size is set once, from the window as it is now, with 4 extra for the shadow: a 1000x600
  // window gives 520 + 4 by 420 + 4.
  setFixedSize(std::clamp(j.width() - 32, 0, 520) + 4, int(std::clamp(j.height() * 0.7, 0.0, 460.0)) + 4);
  // Fetched once while building; later rebuilds hand this same _uso to secoesDeSons.
  if (MesaDeSons* m = sala ? sala->mesaDeSons() : nullptr) _uso = m->usoDosSons();

  auto* raiz = new QVBoxLayout(this);
  // One pixel for the border, plus 4 at right and bottom for the shadow strip that paintEvent
  // leaves.
  raiz->setContentsMargins(1, 1, 5, 5);
  raiz->setSpacing(0);
  auto* topo = new QWidget(this);
  auto* lt = new QHBoxLayout(topo);
  lt->setContentsMargins(12, 11, 12, 11);
  lt->setSpacing(8);
  OpcoesCampo oc;
  oc.placeholder = QStringLiteral("Encontre o som perfeito");
  oc.alturaMinima = 38.4;
  oc.autofoco = true;
  oc.busca = true;
  _busca = new Campo(oc, topo);
  _busca->setAccessibleName(QStringLiteral("Encontre o som perfeito"));
  _busca->definirAoMudar([this](const QString&) { aoBuscar(); });
  // Escape works in two stages: with text in the field it clears the search and rebuilds the list,
  // and with an empty field it closes the panel. Other keys return false.
  _busca->definirAoTecla([this](QKeyEvent* e) {
    if (e->type() != QEvent::KeyPress || e->key() != Qt::Key_Escape) return false;
    if (!_busca->texto().isEmpty()) {
      _busca->definirTexto(QString());
      aoBuscar();
    } else if (_fechar) {
      _fechar();
    }
    return true;
  });
  _botaoVolume = new BotaoVolumeSons(topo);
  _botaoVolume->definirOnTap([this] { alternarVolume(); });
  lt->addWidget(_busca, 1);
  lt->addWidget(_botaoVolume);
  raiz->addWidget(topo);

  auto* corpo = new QHBoxLayout;
  corpo->setSpacing(0);
  _trilho = new QWidget(this);
  _trilho->setFixedWidth(53);
  _trilho->setAutoFillBackground(true);
  QPalette pt = _trilho->palette();
  pt.setColor(QPalette::Window, T::fundo());
  _trilho->setPalette(pt);
  auto* lr = new QVBoxLayout(_trilho);
  lr->setContentsMargins(0, 10, 0, 10);
  lr->setSpacing(7);
  // Tabs are inserted by index ahead of this stretch, so it remains last and keeps them packed at
  // the top. The section column below relies on the same arrangement.
  lr->addStretch(1);
  _lista = new QScrollArea(this);
  _lista->setFrameShape(QFrame::NoFrame);
  _lista->setWidgetResizable(true);
  _lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _lista->viewport()->setAutoFillBackground(false);
  _coluna = new QWidget;
  _coluna->setAutoFillBackground(false);
  auto* lc = new QVBoxLayout(_coluna);
  lc->setContentsMargins(12, 3, 12, 14);
  lc->setSpacing(0);
  lc->addStretch(1);
  _lista->setWidget(_coluna);
  // A press or wheel turn over the list releases the tab pinned by a jump; see eventFilter.
  _lista->viewport()->installEventFilter(this);
  connect(_lista->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { marcarAba(); });
  _nada = new QLabel(QStringLiteral("Nenhum som encontrado."), this);
  _nada->setTextFormat(Qt::PlainText);
  _nada->setAlignment(Qt::AlignCenter);
  _nada->setFont(fontePx(12.2));
  QPalette pn = _nada->palette();
  pn.setColor(QPalette::WindowText, T::tinta70());
  _nada->setPalette(pn);
  corpo->addWidget(_trilho);
  corpo->addWidget(_lista, 1);
  corpo->addWidget(_nada, 1);
  raiz->addLayout(corpo, 1);

  if (sala) connect(sala, &SalaVista::mudou, this, &PainelSons::reconstruir);
  connect(&Prefs::i(), &Prefs::mudou, this, &PainelSons::reconstruir);
  // Has to come after all the widgets above exist, since it reads the search text and fills the
  // rail, the column and the button.
  reconstruir();
  _busca->setFocus();
}

PainelSons::~PainelSons() {
  // A jump's highlight timer may still be running, and its handler uses members that are about to
  // go.
  if (_salto) _salto->parar();
}

// Follows _chaves because the hash has no order of its own.
QList<AbaSons*> PainelSons::abas() const {
  QList<AbaSons*> r;
  for (const QString& k : _chaves)
    if (auto* a = _abas.value(k)) r << a;
  return r;
}

QList<SecaoSons*> PainelSons::secoes() const {
  QList<SecaoSons*> r;
  for (const QString& k : _chaves)
    if (auto* s = _secoes.value(k)) r << s;
  return r;
}

// Qt reports a child as visible just while its ancestors are, so this is false for a panel that is
// not on screen.
bool PainelSons::vazio() const { return _nada->isVisible(); }

Deslizante* PainelSons::deslizanteVolume() const {
  // The cast holds because alternarVolume is the place that fills the pointer, with this type. A
  // closed box gives null.
  auto* c = static_cast<CaixaVolumeSons*>(_caixaVolume.data());
  return c ? c->deslizante : nullptr;
}

std::optional<QJsonObject> PainelSons::comunidadeDaSala() const {
  MesaDeSons* m = _sala ? _sala->mesaDeSons() : nullptr;
  const std::optional<QString> id = _sala ? _sala->comunidadeId() : std::nullopt;
  if (!id && (!m || m->sonsDaSala().isEmpty())) return std::nullopt;
  QJsonObject c = m && m->comunidadeDaSala() ? *m->comunidadeDaSala() : QJsonObject{};
  c.insert(QStringLiteral("id"), id ? *id : QStringLiteral("sala"));
  return c;
}

// Free sound slots, 0 for a user who may not manage sounds. A limit of 50 with 48 sounds gives 2;
// a room over its limit gives 0 instead of a negative number, and the result stops at 99.
int PainelSons::vagas() const {
  MesaDeSons* m = _sala ? _sala->mesaDeSons() : nullptr;
  if (!m || !_sala->podeGerenciarSons()) return 0;
  return std::clamp(m->limiteDeSonsDaSala() - int(m->sonsDaSala().size()), 0, 99);
}

// Recomputes everything from the current search, sounds and favourites, then reconciles the
// widgets. Views whose id survives are kept, so the scroll area and its children are not recreated
// on each signal.
void PainelSons::reconstruir() {
  MesaDeSons* m = _sala ? _sala->mesaDeSons() : nullptr;
  const QJsonArray daSala = m ? m->sonsDaSala() : QJsonArray{};
  const QJsonArray deFora = m ? m->sonsDeFora() : QJsonArray{};
  const sons_painel::Favoritos favoritosLista = m ? m->sonsFavoritos() : sons_painel::Favoritos{};
  const QList<sons_painel::SecaoDeSons> secoes =
      sons_painel::secoesDeSons(_busca->texto(), comunidadeDaSala(), daSala, deFora, favoritosLista, _uso);
  const QSet<QString> favoritos(favoritosLista.begin(), favoritosLista.end());
  const QSet<QString> tocando = m ? m->sonsJaTocados() : QSet<QString>{};
  _chaves.clear();
  for (const auto& s : secoes) _chaves << s.id;
  // A search can remove the current tab; the first section takes over, or an empty key when
  // nothing matches.
  if (!_chaves.contains(_abaAtual)) _abaAtual = _chaves.value(0);
  const int livres = vagas();

  // Keyed children: views of sections that left go, the others are updated in place.
  for (auto it = _secoes.begin(); it != _secoes.end();) {
    if (_chaves.contains(it.key())) {
      ++it;
      continue;
    }
    delete it.value();
    // Section and tab share a key and go together, or the rail would keep a tab with no section to
    // jump to.
    delete _abas.take(it.key());
    it = _secoes.erase(it);
  }
  auto* lc = static_cast<QVBoxLayout*>(_coluna->layout());
  auto* lr = static_cast<QVBoxLayout*>(_trilho->layout());
  for (int i = 0; i < secoes.size(); ++i) {
    const sons_painel::SecaoDeSons& s = secoes[i];
    // operator[] inserts a null entry for a new id, and the reference lets the new view be stored
    // straight into it. The two references point into different hashes, so adding the tab's entry
    // cannot invalidate the section's.
    SecaoSons*& v = _secoes[s.id];
    if (!v) v = new SecaoSons(_coluna);
    AbaSons*& a = _abas[s.id];
    if (!a) a = new AbaSons(_trilho);
    // Taken out and put back at its index: the first i places are already right, so the layout
    // ends in the new order with the stretch behind.
    lc->removeWidget(v);
    lc->insertWidget(i, v);
    lr->removeWidget(a);
    lr->insertWidget(i, a, 0, Qt::AlignLeft);
    // A copy for the lambdas, which outlive this loop and the local section list.
    const QString chave = s.id;
    AcoesSecao acoes;
    acoes.tocar = [this](const sons_painel::ItemDeSom& item) { tocar(item); };
    acoes.ouvir = [this](const QString& id) {
      // The room's sound board is looked up at the moment of the tap, since the room view may have
      // gone since the rebuild.
      if (MesaDeSons* mm = _sala ? _sala->mesaDeSons() : nullptr) mm->ouvirSom(id);
    };
    acoes.favoritar = [this](const QString& id) {
      if (MesaDeSons* mm = _sala ? _sala->mesaDeSons() : nullptr) mm->alternarFavoritoDeSom(id);
    };
    acoes.adicionar = _adicionar;
    acoes.recolher = [this, chave] {
      // A toggle: remove returns false when the key was not there, and then it is added.
      if (!_recolhidas.remove(chave)) _recolhidas.insert(chave);
      reconstruir();
    };
    // Free slots go to the room's own section; the others receive 0.
    v->definir(s, _destacada == s.id, _recolhidas.contains(s.id), s.tipo == sons_painel::TipoSecaoSons::sala ? livres : 0, favoritos,
               tocando, acoes);
    a->definir(s, s.id == _abaAtual, [this, chave] { irPara(chave); });
  }
  _lista->setVisible(!secoes.isEmpty());
  _nada->setVisible(secoes.isEmpty());
  const int volume = Prefs::i().n(QStringLiteral("volumeSons"));
  static_cast<BotaoVolumeSons*>(_botaoVolume)->definir(volume, bool(_caixaVolume));
  _coluna->adjustSize();
}

// The new results start from the top instead of the old scroll position.
void PainelSons::aoBuscar() {
  reconstruir();
  _lista->verticalScrollBar()->setValue(0);
}

void PainelSons::tocar(const sons_painel::ItemDeSom& item) {
  MesaDeSons* m = _sala ? _sala->mesaDeSons() : nullptr;
  if (!m) return;
  // Sounds from outside the room go through a separate call, so the item's origin decides the
  // route.
  if (item.deFora) m->dispararSomDeFora(item.id());
  else m->dispararSom(item.id());
}

// Jumps to a section from its tab: marks and pins the tab, expands and highlights the section,
// then animates the scroll. The highlight ends after 900 ms, while the pin lasts until the user
// presses or scrolls in the list.
void PainelSons::irPara(const QString& chave) {
  SecaoSons* s = _secoes.value(chave);
  if (!s) return;
  // Otherwise the previous jump's timer would fire early and remove the new highlight.
  if (_salto) _salto->parar();
  _abaAtual = chave;
  // While this is set, marcarAba does nothing, so the tabs between do not light up in turn as the
  // animation passes their sections.
  _fixada = chave;
  _destacada = chave;
  _recolhidas.remove(chave);
  reconstruir();
  QPointer<PainelSons> eu(this);
  Temporizador* t = Relogio::i().criarTemporizador(this);
  _salto = t;
  t->definirUnico(true);
  connect(t, &Temporizador::disparou, this, [this, t] {
    t->deleteLater();
    _destacada.reset();
    reconstruir();
  });
  t->iniciar(900);
  // Expanding the section only schedules a layout; forcing it now makes s->y() and the scroll
  // maximum below current.
  _coluna->layout()->activate();
  auto* anim = new QPropertyAnimation(_lista->verticalScrollBar(), "value", this);
  anim->setDuration(220);
  anim->setEasingCurve(QEasingCurve::OutCubic);
  // A section near the end cannot reach the top: with y 900 and a maximum of 700 the scroll stops
  // at 700, and the pin keeps the chosen tab marked.
  anim->setEndValue(std::min(s->y(), _lista->verticalScrollBar()->maximum()));
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Picks the last section whose top is at or above the scroll position plus 12. With tops at 0, 200
// and 450, a scroll of 190 selects the second, because 200 <= 202.
void PainelSons::marcarAba() {
  if (_fixada) return;
  const int topo = _lista->verticalScrollBar()->value();
  QString candidata = _chaves.value(0);
  for (const QString& k : _chaves)
    if (SecaoSons* s = _secoes.value(k); s && s->y() <= topo + 12) candidata = k;
  // This runs on each scroll step, so an unchanged tab must not cost a rebuild.
  if (candidata == _abaAtual) return;
  _abaAtual = candidata;
  reconstruir();
}

bool PainelSons::eventFilter(QObject* o, QEvent* e) {
  if (o == _lista->viewport() && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::Wheel) && _fixada) {
    // The user has taken over the scrolling: drop the pin and mark the tab for the present
    // position. The event still goes on to the list.
    _fixada.reset();
    marcarAba();
  }
  return QWidget::eventFilter(o, e);
}

void PainelSons::alternarVolume() {
  if (_caixaVolume) {
    delete _caixaVolume.data();
  } else {
    auto* c = new CaixaVolumeSons(this);
    // Placed by hand under the top bar, its right edge in line with the bar's content: in a 524
    // wide panel, x is 524 - 5 - 12 - 200 = 307.
    c->move(width() - 5 - 12 - c->width(), 58);
    c->show();
    c->raise();
    _caixaVolume = c;
  }
  // Needed after opening and after closing, as the rebuild is what tells the button whether the
  // box is open.
  reconstruir();
}

void PainelSons::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF c = QRectF(rect()).adjusted(0.5, 0.5, -4.5, -4.5);
  pintarSombraDura(p, c, 12, QPointF(4, 4), T::noite(), true);
  QPainterPath caixa;
  caixa.addRoundedRect(c, 12, 12);
  p.fillPath(caixa, T::card());
  p.setPen(QPen(T::tinta15(), 1));
  p.drawPath(caixa);
  // The rule under the top bar and beside the rail.
  const qreal y = _trilho->geometry().top();
  p.setPen(QPen(T::divisa(), 1));
  p.drawLine(QPointF(c.left(), y), QPointF(c.right(), y));
  // Stops 12 short of the bottom, the corner radius, so the line does not run into the rounded
  // corner.
  p.drawLine(QPointF(_trilho->geometry().right() + 0.5, y), QPointF(_trilho->geometry().right() + 0.5, c.bottom() - 12));
}

// ---- ControlePainelSons

ControlePainelSons::ControlePainelSons(SalaVista* sala, QWidget* botao) : QObject(botao), _sala(sala), _botao(botao) {
  _ancorado = new PainelAncorado(
      botao,
      [this](QWidget* pai) -> QWidget* {
        return new PainelSons(_sala, _botao ? _botao->window() : nullptr, [this] { fechar(); }, [this] { adicionar(); }, pai);
      },
      true, 9.6, [this] { fechar(); });
}

// One controller per pair of button and room view. Finding the earlier one keeps its open flag, so
// a second click closes the panel instead of opening another.
ControlePainelSons* ControlePainelSons::de(SalaVista* sala, QWidget* botao) {
  for (auto* c : botao->findChildren<ControlePainelSons*>(QString(), Qt::FindDirectChildrenOnly))
    if (c->_sala == sala) return c;
  return new ControlePainelSons(sala, botao);
}

void ControlePainelSons::definirAbrirGerenciarSons(AbrirGerenciarSons f) { abrirGerenciar() = std::move(f); }

void ControlePainelSons::instalar() {
  BarraDaChamada::definirAbrirSons([](SalaVista* sala, QWidget* botao) {
    if (sala && botao) ControlePainelSons::de(sala, botao)->alternar();
  });
}

PainelSons* ControlePainelSons::painel() const { return qobject_cast<PainelSons*>(_ancorado->painel()); }

// Opening also starts a sound load without waiting for it: the panel shows what is already there
// and rebuilds when the room view signals a change.
void ControlePainelSons::alternar() {
  _aberto = !_aberto;
  _ancorado->definirAberto(_aberto);
  if (_aberto && _sala)
    if (MesaDeSons* m = _sala->mesaDeSons()) m->carregarSons();
}

void ControlePainelSons::fechar() {
  if (!_aberto) return;
  // Lowered before the anchor is told, so a nested call through the close callback would return at
  // the test above.
  _aberto = false;
  _ancorado->definirAberto(false);
}

// Closes the panel, waits for the manage dialog and then reloads the sounds so that additions
// appear. Without a community there is nothing to manage. With no dialog callback set, the reload
// still happens.
QCoro::Task<> ControlePainelSons::adicionar() {
  // A local guarded pointer, because the room view and this controller may both be gone after a
  // co_await; nothing past the dialog reads a member.
  QPointer<SalaVista> sala = _sala;
  const std::optional<QString> comunidade = sala ? sala->comunidadeId() : std::nullopt;
  if (!comunidade) co_return;
  fechar();
  if (abrirGerenciar()) {
    auto dialogo = abrirGerenciar()(*comunidade);
    co_await std::move(dialogo);
  }
  if (!sala) co_return;
  if (MesaDeSons* m = sala->mesaDeSons()) co_await m->carregarSons();
}

}  // namespace room
