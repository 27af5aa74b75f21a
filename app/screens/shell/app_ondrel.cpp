/*
 * Lays out the signed-in window and keeps its pieces in step with the Lobby. A change in the Lobby
 * runs `atualizar`, which refreshes the rail, channel column and content, adds or removes the
 * members column, and ends in `dispor`, where geometry and stacking are set. Dragged dividers and
 * the drawer reach `dispor` through shared observables instead, without refreshing the pieces. The
 * drawer's position lives in `_xGaveta`, which the slide animation writes and `dispor` reads, so a
 * layout in mid-slide does not make it jump. Tab order is worked out later, from the positions the
 * layout produced.
 */
#include "app/screens/shell/app_ondrel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>

#include "app/foundation/registro_eventos.h"
#include "app/screens/shell/coluna_canais.h"
#include "app/screens/shell/conteudo.h"
#include "app/screens/shell/faixa_sem_conexao.h"
#include "app/screens/shell/painel_usuario.h"
#include "app/screens/shell/presenca_do_shell.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/screens/shell/trilho.h"
#include "app/state/lobby.h"
#include "app/state/sala_do_lobby.h"
#include "app/ui/avisos.h"
#include "app/ui/botao.h"
#include "app/ui/divisoria.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"
#include "app/ui/sombra_lateral.h"

namespace shell {

namespace {
constexpr int kTrilho = 72;
constexpr int kTrilhoEstreito = 60;
constexpr int kGaveta = 220;
// With kGaveta at 220 the closed drawer's right edge is at -64, wholly outside the window.
constexpr int kGavetaFechada = -284;
constexpr int kAba = 34;
constexpr int kMembrosMinimo = 200;
constexpr int kConteudoMinimo = 300;
constexpr int kDeslizeMs = 150;

// The narrow layout's scrim: a tap closes the drawer.
class Veu : public QWidget {
 public:
  explicit Veu(QWidget* pai) : QWidget(pai) {
    setObjectName(QStringLiteral("VeuDaGaveta"));
    setAccessibleName(QStringLiteral("Fechar a lista de conversas e canais"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 115));
  }
  // Accepting the press keeps it from going on to the parent widget. Only the observable changes
  // here; `acompanharGaveta` hears it and slides the drawer out.
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    inicio::gavetaAberta().definir(false);
  }
};

// The members column collapsed to a tab.
class AbaMembros : public QWidget {
 public:
  AbaMembros(Lobby* lobby, QWidget* pai) : QWidget(pai), _lobby(lobby) {
    setObjectName(QStringLiteral("AbaMembros"));
    OpcoesIconeBtn op;
    op.icone = QStringLiteral("anterior");
    op.tooltip = QStringLiteral("Mostrar membros e ranking");
    op.tamanho = 32;
    op.tamanhoIcone = 18;
    auto* b = new IconeBtn(op, [this] {
      if (Lobby* l = _lobby) l->alternarMembros();
    }, this);
    b->setAccessibleName(op.tooltip);
    b->setGeometry(1, 6, 32, 32);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), T::colunaLateral());
    p.setPen(T::divisa());
    // The half pixel puts the centre of the one-pixel line inside the first pixel column, at the
    // edge facing the content.
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
  }

 private:
  QPointer<Lobby> _lobby;
};

// The members column's place until its screen is registered.
class LugarDosMembros : public QWidget {
 public:
  // Created without a parent; `atualizarMembros` gives it one and shows it.
  LugarDosMembros() { setObjectName(QStringLiteral("ColunaMembros")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), T::colunaLateral());
    p.setPen(T::divisa());
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
  }
};

// Keeps an absent value apart from an empty one, which would otherwise give the same signature.
QString ouMarca(const std::optional<QString>& v) { return v ? *v : QStringLiteral("\x01"); }
}  // namespace

// Joins the parts with a bar, so two places compare as plain strings. On screen "plugin" with no
// channel and no conversation the result is "plugin" followed by three bars, each with the \x01
// mark after it.
QString assinaturaDoLugar(const Lobby& l) {
  const std::optional<QString> canal =
      l.canalAberto() ? std::optional<QString>(l.canalAberto()->value(QLatin1String("id")).toString()) : std::nullopt;
  // The open plug-in is not part of the signed-in state yet; the screen name covers it.
  return l.tela() + QLatin1Char('|') + ouMarca(canal) + QLatin1Char('|') + ouMarca(l.conversaAberta()) + QLatin1Char('|') +
         ouMarca(std::nullopt);
}

// A null `servicos` falls back to the shared default. The pointer is kept, so the object passed in
// must outlive this widget. `atualizar` comes last because it uses the pieces created before it.
AppOndrel::AppOndrel(Lobby* lobby, std::function<QCoro::Task<void>()> sair, const ServicosShell* servicos, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _servicos(servicos ? servicos : &ServicosShell::padrao()) {
  setObjectName(QStringLiteral("AppOndrel"));
  _conteudo = new Conteudo(lobby, _servicos, this);
  _trilho = new Trilho(lobby, _servicos, std::move(sair), this);
  _coluna = new ColunaCanais(lobby, _servicos, this);
  _sombraGaveta = new SombraLateral(_coluna, SombraLateral::Lado::direita);
  // The first callback changes the observable width, which the listener below turns into a new
  // layout; the second saves it.
  _divisoriaCanais = new Divisoria(true, [](double d) { medidas::larguraCanais().somar(d); }, [] { medidas::larguraCanais().salvar(); }, this);
  _veu = new Veu(this);
  _veu->hide();
  _avisos = new PilhaDeAvisos(this);
  _semConexao = new FaixaSemConexao(this);
  _semConexao->hide();
  if (Observavel<bool>* perdida = conexaoPerdida(*_servicos)) {
    _semConexao->setVisible(perdida->valor());
    perdida->ouvir(this, [this](bool sim) {
      _semConexao->setVisible(sim);
      atualizar();  // the own status dot goes grey with it
    });
  }
  if (_servicos->conteudos.cartaoChamadaRecebida) _cartaoChamada = _servicos->conteudos.cartaoChamadaRecebida(this);
  _deslize = new QVariantAnimation(this);
  _deslize->setDuration(kDeslizeMs);
  _deslize->setEasingCurve(QEasingCurve::OutCubic);
  connect(_deslize, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _xGaveta = v.toDouble();
    // Moves just the drawer, keeping the y that `dispor` gave it, instead of laying out the whole
    // window on every animation step. In wider layouts only the number is kept.
    if (classe() == ClasseJanela::estreita) _coluna->move(int(std::lround(_xGaveta)), _coluna->y());
  });
  // The drawer starts at its resting place, open or closed, with no slide.
  _xGaveta = inicio::gavetaAberta().valor() ? kTrilhoEstreito : kGavetaFechada;
  _gavetaAntes = inicio::gavetaAberta().valor();

  if (lobby) connect(lobby, &Lobby::mudou, this, &AppOndrel::atualizar);
  if (_servicos->presenca) connect(_servicos->presenca, &PresencaDoShell::mudou, this, [this] {
    if (ColunaCanais* c = _coluna) c->atualizar();
  });
  inicio::gavetaAberta().ouvir(this, [this](bool) { acompanharGaveta(); });
  divisoria::ocultarCanais().ouvir(this, [this](bool) { dispor(); });
  medidas::larguraCanais().ouvir(this, [this](double) { dispor(); });
  medidas::larguraMembros().ouvir(this, [this](double) { dispor(); });
  connect(&T::paleta(), &ObservavelBase::mudou, this, qOverload<>(&QWidget::update));
  // Installed on the application, so the filter also sees input that goes straight to child
  // widgets.
  qApp->installEventFilter(this);
  atualizar();
}

// Taken off before the members are destroyed, since `eventFilter` reads them.
AppOndrel::~AppOndrel() { qApp->removeEventFilter(this); }

// The open flag is shared and may stay true in a wider window, where there is no drawer, so the
// class is checked too.
bool AppOndrel::gavetaVisivel() const { return classe() == ClasseJanela::estreita && inicio::gavetaAberta().valor(); }

void AppOndrel::atualizar() {
  Lobby* l = _lobby;
  if (!l || l->descartado()) return;
  // Every event record of this rebuild already carries the new page.
  registro::paginaAtual = QStringLiteral("/app/") + l->tela();
  _trilho->atualizar();
  _coluna->atualizar();
  _conteudo->atualizar();
  atualizarMembros();
  if (classe() == ClasseJanela::estreita) {
    const QString agora = assinaturaDoLugar(*l);
    // The first signature is only recorded; closing the drawer takes a later change of place.
    if (!_assinatura) {
      _assinatura = agora;
    } else if (*_assinatura != agora) {
      _assinatura = agora;
      // After the frame in which the place changed, never during a rebuild.
      QTimer::singleShot(0, this, [] { inicio::gavetaAberta().definir(false); });
    }
  }
  dispor();
  // Several updates before the event loop runs again share one reordering, which then sees the
  // final positions.
  if (!_tabPendente) {
    _tabPendente = true;
    QTimer::singleShot(0, this, [this] {
      _tabPendente = false;
      ordenarTab();
    });
  }
}

// Has three outcomes: the column when it is possible and visible, the tab when it is possible but
// hidden, and neither when the Lobby does not allow it or is gone.
void AppOndrel::atualizarMembros() {
  Lobby* l = _lobby;
  const bool possivel = l && l->podeColunaMembros();
  const bool visivel = possivel && l->colunaMembrosVisivel();
  if (visivel && !_membros) {
    QWidget* c = _servicos->conteudos.colunaMembros ? _servicos->conteudos.colunaMembros(l) : nullptr;
    if (!c) c = new LugarDosMembros;
    // `setParent` leaves a widget hidden, so `show` has to follow it.
    c->setParent(this);
    c->show();
    _membros = c;
    // The sign is turned because this column lies to the right of its divider: a delta of 10 takes
    // 10 px off its width.
    _divisoriaMembros = new Divisoria(true, [](double d) { medidas::larguraMembros().somar(-d); }, [] { medidas::larguraMembros().salvar(); }, this);
    _divisoriaMembros->show();
  } else if (!visivel && _membros) {
    delete _membros;
    delete _divisoriaMembros;
    _membros = nullptr;
    _divisoriaMembros = nullptr;
  }
  const bool aba = possivel && !visivel;
  if (aba && !_aba) {
    _aba = new AbaMembros(l, this);
    _aba->show();
  } else if (!aba && _aba) {
    delete _aba;
    _aba = nullptr;
  }
}

void AppOndrel::acompanharGaveta() {
  const bool aberta = inicio::gavetaAberta().valor();
  if (aberta == _gavetaAntes) return;
  _gavetaAntes = aberta;
  _deslize->stop();
  if (movimentoReduzido().valor()) {
    _xGaveta = aberta ? kTrilhoEstreito : kGavetaFechada;
    dispor();
    return;
  }
  // Starts from the current position, so a drawer reversed in mid-slide turns back from where it
  // is.
  _deslize->setStartValue(_xGaveta);
  _deslize->setEndValue(double(aberta ? kTrilhoEstreito : kGavetaFechada));
  _deslize->start();
  // Shows or hides the scrim at once, while the drawer is still sliding.
  dispor();
}

void AppOndrel::resizeEvent(QResizeEvent*) {
  const bool estreitaAgora = classe() == ClasseJanela::estreita;
  // Leaving the narrow layout forgets the drawer's place; a new drawer records it again.
  if (estreitaAgora != _estreitaAntes) {
    _estreitaAntes = estreitaAgora;
    _assinatura.reset();
    if (estreitaAgora && _lobby) _assinatura = assinaturaDoLugar(*_lobby);
  }
  dispor();
}

void AppOndrel::dispor() {
  Lobby* l = _lobby;
  const int w = width();
  // Everything below the lost-connection strip while it shows.
  const int y = _semConexao->isHidden() ? 0 : _semConexao->heightForWidth(w);
  const int h = height() - y;
  _semConexao->setGeometry(0, 0, w, y);
  const ClasseJanela c = classe();
  _conteudo->definirLarguraDaJanela(w);
  // In the narrow layout the content starts right after the rail, as the drawer lies over it and
  // takes no width.
  int esquerdaConteudo = kTrilhoEstreito;
  if (c == ClasseJanela::estreita) {
    _trilho->setGeometry(0, y, kTrilhoEstreito, h);
    _divisoriaCanais->hide();
    _coluna->show();
    _coluna->setGeometry(int(std::lround(_xGaveta)), y, kGaveta, h);
    _veu->setVisible(inicio::gavetaAberta().valor());
    _veu->setGeometry(kTrilhoEstreito, y, std::max(0, w - kTrilhoEstreito), h);
  } else {
    _veu->hide();
    _trilho->setGeometry(0, y, kTrilho, h);
    const bool semCanais = divisoria::ocultarCanais().valor() && l && l->tela() == QLatin1String("plugin");
    const int lc = semCanais ? 0 : int(std::lround(medidas::larguraCanais().valor()));
    _coluna->setVisible(!semCanais);
    _divisoriaCanais->setVisible(!semCanais);
    _coluna->setGeometry(kTrilho, y, lc, h);
    // Centred on the border: a 240 px column ends at 312, and the divider covers 309 to 315.
    _divisoriaCanais->setGeometry(kTrilho + lc - 3, y, 6, h);
    esquerdaConteudo = kTrilho + lc;
  }
  // The members column (or its tab) ends the row at every width: lying over the content it hid
  // the composer's send button and the header's own members toggle. Where the window is short of
  // room the column gives up width, down to its smallest, before the content goes below
  // kConteudoMinimo.
  int larguraMembros = int(std::lround(medidas::larguraMembros().valor()));
  if (c != ClasseJanela::larga)
    larguraMembros = std::clamp(w - esquerdaConteudo - kConteudoMinimo, kMembrosMinimo, std::max(kMembrosMinimo, larguraMembros));
  const int direitaConteudo = w - (_membros ? larguraMembros : _aba ? kAba : 0);
  _conteudo->setGeometry(esquerdaConteudo, y, std::max(0, direitaConteudo - esquerdaConteudo), h);
  if (_membros) {
    _membros->setGeometry(w - larguraMembros, y, larguraMembros, h);
    _divisoriaMembros->setGeometry(w - larguraMembros - 3, y, 6, h);
  }
  if (_aba) _aba->setGeometry(w - kAba, y, kAba, h);
  // Layers, bottom to top.
  _sombraGaveta->definirAtiva(c == ClasseJanela::estreita);
  _conteudo->lower();
  if (_membros) _membros->raise();
  if (_divisoriaMembros) _divisoriaMembros->raise();
  if (_aba) _aba->raise();
  // Each `raise` puts its widget above those raised earlier, so the order of these calls is the
  // stacking. In the narrow layout the drawer goes above both the scrim, so presses on it do not
  // close it, and the rail, which it crosses as it slides.
  _trilho->raise();
  if (c == ClasseJanela::estreita) {
    _veu->raise();
    _coluna->raise();
  } else {
    _coluna->raise();
    _divisoriaCanais->raise();
  }
  _semConexao->raise();
  _avisos->raise();
  if (_cartaoChamada) _cartaoChamada->raise();
}

void AppOndrel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), T::colunaConteudo());
}

void AppOndrel::ordenarTab() {
  // Rail, channel column, then the user panel, each in the order they are seen.
  auto focaveis = [this](QWidget* raiz, QWidget* fora) {
    QList<QWidget*> r;
    for (QWidget* w : raiz->findChildren<QWidget*>()) {
      if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(this)) continue;
      // The user panel is left out of the rail's list so that it can be placed after the channel
      // column.
      if (fora && (w == fora || fora->isAncestorOf(w))) continue;
      r << w;
    }
    // Sorts top to bottom, then left to right, in this widget's coordinates so that nested widgets
    // compare correctly. Widgets at the same point keep the order in which they were found.
    std::stable_sort(r.begin(), r.end(), [this](QWidget* a, QWidget* b) {
      const QPoint pa = a->mapTo(this, QPoint(0, 0)), pb = b->mapTo(this, QPoint(0, 0));
      return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return r;
  };
  PainelUsuario* painel = _trilho->painel();
  QList<QWidget*> ordem = focaveis(_trilho, painel);
  ordem << focaveis(_coluna, nullptr) << focaveis(painel, nullptr);
  // Links neighbours in pairs: A, B, C become A to B, then B to C.
  for (qsizetype i = 1; i < ordem.size(); ++i) QWidget::setTabOrder(ordem.at(i - 1), ordem.at(i));
}

// Reports mouse and wheel input to the open call as activity. It returns false on every path, so
// no event is held back.
bool AppOndrel::eventFilter(QObject* alvo, QEvent* evento) {
  switch (evento->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Wheel: break;
    default: return false;
  }
  // Cheap first: nothing happens outside a call.
  Lobby* l = _lobby;
  SalaDoLobby* s = l ? l->sala() : nullptr;
  // An application filter also receives events for objects that are not widgets, so this check
  // must come before the cast.
  if (!s || !alvo->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(alvo);
  // `isAncestorOf` is false across windows, so input in a separate top-level window does not
  // count.
  if (w == this || isAncestorOf(w)) s->marcarAtividade();
  return false;
}

}  // namespace shell
