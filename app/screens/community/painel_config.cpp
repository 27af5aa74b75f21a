/*
 * Keeps the section key that was asked for apart from the section on screen: secaoMostrada()
 * derives the second from the first and the administrator flag, and both the navigation and the
 * body follow it. The constructor builds the panel as for an ordinary user, then starts
 * verificar(), whose answer may unhide entries, swap the body and start the pending count behind
 * the badge. These coroutines hold the panel by QPointer and stop once it is gone or closing. The
 * function that ends the waiting-list feed is kept in the panel and run by its destructor.
 */
#include "app/screens/community/painel_config.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/foundation/sessao_backend.h"
#include "app/foundation/waitlist_dados.h"
#include "app/screens/community/blocos_config.h"
#include "app/screens/community/editor_perfil.h"
#include "app/screens/community/secao_conta.h"
#include "app/screens/community/secao_voz.h"
#include "app/screens/community/secoes_config.h"
#include "app/state/lobby.h"
#include "app/ui/controles.h"
#include "app/ui/camadas.h"
#include "app/ui/icone.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "supabase/realtime/canal_realtime.h"

namespace configuracoes {

// The keys are what the rest of the panel matches on: secaoMostrada() looks them up here,
// montarConteudo() picks a body by them and bolinhaAdmin() searches for "admin". A key missing
// from this list shows "sobre", even when a factory is registered for it. The trailing true marks
// an entry for administrators only.
const QList<EntradaSecao>& entradasSecoes() {
  static const QList<EntradaSecao> e = {
      {QStringLiteral("perfil"), QStringLiteral("Perfil"), QStringLiteral("pessoa")},
      {QStringLiteral("conta"), QStringLiteral("Conta"), QStringLiteral("cadeado")},
      {QStringLiteral("voz"), QStringLiteral("Voz e vídeo"), QStringLiteral("microfone")},
      {QStringLiteral("aparencia"), QStringLiteral("Aparência"), QStringLiteral("imagem")},
      {QStringLiteral("notificacoes"), QStringLiteral("Notificações"), QStringLiteral("sino")},
      {QStringLiteral("sobre"), QStringLiteral("Sobre"), QStringLiteral("info")},
      {QStringLiteral("admin"), QStringLiteral("Administração"), QStringLiteral("escudo"), true},
      {QStringLiteral("admin-plugins"), QStringLiteral("Acesso a plugins"), QStringLiteral("plugins"), true},
      {QStringLiteral("admin-denuncias"), QStringLiteral("Denúncias"), QStringLiteral("alerta"), true},
  };
  return e;
}

// Built once, on first use, and returned by mutable reference, so a section or service set on it
// is seen by the panels that use the default services.
ServicosConfig& ServicosConfig::padrao() {
  static ServicosConfig s = [] {
    ServicosConfig c;
    c.verificarAdmin = []() -> QCoro::Task<bool> { co_return co_await dados::verificarAdminPlataforma(); };
    c.contarPendentes = []() -> QCoro::Task<int> {
      const QJsonArray linhas = co_await dados::listarWaitlistPendentes();
      co_return int(linhas.size());
    };
    // Returns an empty function when the backend has not started. The panel stores that as it is,
    // so seguindoWaitlist() stays false and its destructor has nothing to call.
    c.seguirWaitlist = [](std::function<void()> aoMudar) -> std::function<void()> {
      if (!sbIniciado()) return {};
      QPointer<supabase::CanalRealtime> canal = sb().realtime().canal(QStringLiteral("waitlist-admin-badge"));
      supabase::FiltroMudancas f;
      f.esquema = QStringLiteral("waitlist");
      f.tabela = QStringLiteral("waitlist");
      // The change handler goes in before assinar(), because Supabase Realtime is told which table
      // changes to send when the channel joins.
      canal->aoMudar(f, [aoMudar](const supabase::MudancaLinha&) { aoMudar(); });
      canal->assinar([](supabase::StatusCanal, const QString&) {});
      return [canal] {
        // The stop function may run late, so it checks both that the channel still exists and that
        // the backend is still up before removing it.
        if (canal && sbIniciado()) sb().realtime().removerCanal(canal);
      };
    };
    return c;
  }();
  return s;
}

namespace {

// A QPointer, so it turns null by itself when the panel is destroyed. Each new panel overwrites it
// in its constructor.
QPointer<PainelConfiguracoes>& painelAtual() {
  static QPointer<PainelConfiguracoes> p;
  return p;
}

constexpr int kLarguraNav = 220;

}  // namespace

PainelConfiguracoes* painelAberto() { return painelAtual(); }

// One entry of the navigation column.
class ItemNav : public Clicavel {
 public:
  ItemNav(const EntradaSecao& e, QWidget* pai) : Clicavel(pai), _e(e) {
    setAccessibleName(e.rotulo);
    setFixedHeight(36);
    _bolinha = new BolinhaContagem(0, false, std::nullopt, this);
    _bolinha->hide();
    // Clicks on the badge have to reach the entry beneath it, so the badge takes no mouse events.
    _bolinha->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  const EntradaSecao& entrada() const { return _e; }
  void definirSelecionado(bool s) {
    _selecionado = s;
    update();
  }
  void definirContagem(int n) {
    _bolinha->definirContagem(n);
    _bolinha->setVisible(n > 0);
    // A screen reader hears the count the badge shows.
    setAccessibleDescription(n > 0 ? _bolinha->texto() : QString());
    // A new count can change the badge's width, so it is placed again after the text is set.
    posicionar();
  }
  BolinhaContagem* bolinha() const { return _bolinha; }

 protected:
  // Selection wins over hover and focus for the background. Keyboard focus alone gives the hover
  // background but leaves the text in the softer colour.
  void pintar(QPainter& p, const EstadoClique& e) override {
    const QRectF r = QRectF(rect()).adjusted(8, 1, -8, -1);
    if (_selecionado || e.hover || e.foco) {
      p.setPen(Qt::NoPen);
      p.setBrush(_selecionado ? T::elevado() : T::sidebarHover());
      p.drawRoundedRect(r, 8, 8);
    }
    const QColor cor = _selecionado || e.hover ? T::tinta() : T::tinta70();
    icones::pintar(p, QRectF(r.left() + 10, r.center().y() - 8.5, 17, 17), _e.icone, cor);
    p.setFont(fontePx(14.08, _selecionado ? 600 : 500));
    p.setPen(cor);
    p.drawText(QRectF(r.left() + 37, r.top(), r.width() - 37, r.height()), Qt::AlignVCenter | Qt::AlignLeft, _e.rotulo);
  }
  void resizeEvent(QResizeEvent*) override { posicionar(); }

 private:
  // Puts the badge 8 px after the label, which pintar() starts at 8 + 37 = 45; a label 60 px wide
  // puts it at x = 113. The width is measured at weight 600 even while the label is drawn at 500,
  // so the badge does not shift when the entry is selected.
  void posicionar() {
    const QSize s = _bolinha->sizeHint();
    const qreal texto = QFontMetricsF(fontePx(14.08, 600)).horizontalAdvance(_e.rotulo);
    _bolinha->setGeometry(qRound(8 + 37 + texto + 8), (height() - s.height()) / 2, s.width(), s.height());
  }
  EntradaSecao _e;
  bool _selecionado = false;
  BolinhaContagem* _bolinha;
};

PainelConfiguracoes::PainelConfiguracoes(Lobby* lobby, QString secao, ServicosConfig* servicos, std::function<void()> fechar,
                                         QWidget* pai)
    : QWidget(pai), _lobby(lobby), _secao(std::move(secao)), _servicos(servicos), _fechar(std::move(fechar)) {
  setObjectName(QStringLiteral("painelConfiguracoes"));
  setAccessibleName(QStringLiteral("Configurações"));
  painelAtual() = this;
  _nav = new QWidget(this);
  auto* l = new QVBoxLayout(_nav);
  l->setContentsMargins(0, 22, 0, 16);
  l->setSpacing(2);
  auto* cabeca = new Rotulo(QStringLiteral("CONFIGURAÇÕES"), [] {
    EstiloTexto e = Tx::rotulo(OpcoesRotulo{T::tinta70(), 11.2});
    e.fonte = fontePx(11.2, 700, 0.9);
    return e;
  }, _nav);
  auto* linhaCabeca = new QHBoxLayout;
  linhaCabeca->setContentsMargins(18, 0, 8, 8);
  linhaCabeca->addWidget(cabeca);
  l->addLayout(linhaCabeca);
  for (const EntradaSecao& e : entradasSecoes()) {
    auto* item = new ItemNav(e, _nav);
    item->definirOnTap([this, chave = e.chave] { escolher(chave); });
    l->addWidget(item);
    _itens << item;
  }
  l->addStretch(1);
  montarNav();
  montarConteudo();
  // Must stay last. The coroutine runs at once up to its first suspension, and its continuation
  // uses the entries and the body built just above.
  verificar(this);
}

PainelConfiguracoes::~PainelConfiguracoes() {
  // The member is emptied before the call, so the stop function runs once and the feed no longer
  // counts as followed while it runs.
  if (_pararWaitlist) std::exchange(_pararWaitlist, {})();
}

// Looks for the "fechando" property on the panel and on each of its ancestors, since the closing
// state may be set on the dialog around it. The panel can still exist at that point, which is why
// the coroutines ask this as well as testing their pointer.
bool PainelConfiguracoes::aberto() const {
  for (const QWidget* w = this; w; w = w->parentWidget())
    if (w->property("fechando").toBool()) return false;
  return true;
}

BolinhaContagem* PainelConfiguracoes::bolinhaAdmin() const {
  for (ItemNav* i : _itens)
    if (i->entrada().chave == QLatin1String("admin")) return i->bolinha();
  return nullptr;
}

// Leaves _secao untouched when it falls back. A panel opened at "admin" shows "sobre" at first,
// and once _ehAdmin is true the same call answers "admin".
QString PainelConfiguracoes::secaoMostrada() const {
  bool conhecida = false;
  for (const EntradaSecao& e : entradasSecoes())
    if (e.chave == _secao) {
      // The entries are hidden from others, and so are the bodies: a caller naming an
      // administration key does not get the administrators' screens.
      if (e.soAdmin && !_ehAdmin) return QStringLiteral("sobre");
      conhecida = true;
    }
  return conhecida ? _secao : QStringLiteral("sobre");
}

void PainelConfiguracoes::escolher(const QString& chave) {
  // Choosing the current key again keeps the body as it is, with whatever the user has typed in
  // it. The test is on the key asked for: with "admin" still waiting and "sobre" shown, choosing
  // "sobre" does replace the request, so a later administrator answer no longer switches the
  // section.
  if (chave == _secao) return;
  _secao = chave;
  montarNav();
  montarConteudo();
}

// Brings the entries in line with the current state without rebuilding them, so it can be called
// after a change of section, of the administrator flag or of the count.
void PainelConfiguracoes::montarNav() {
  const QString mostrada = secaoMostrada();
  for (ItemNav* i : _itens) {
    i->setVisible(!i->entrada().soAdmin || _ehAdmin);
    i->definirSelecionado(i->entrada().chave == mostrada);
    if (i->entrada().chave == QLatin1String("admin")) i->definirContagem(_pendentes);
  }
}

void PainelConfiguracoes::montarConteudo() {
  const QString chave = secaoMostrada();
  if (_area) {
    // The old body disappears now but is deleted from the event loop, so code of that section
    // still running on the stack can finish.
    _area->hide();
    _area->deleteLater();
  }
  _area = nullptr;
  _conteudo = nullptr;
  ContextoSecao ctx{_lobby, [this] {
                      if (_fechar) _fechar();
                    }};
  QWidget* corpo = nullptr;
  bool rolaSozinho = false;
  if (_servicos && _servicos->secoes.contains(chave)) {
    // Factories get a null parent here; the body is parented below, directly or through the scroll
    // area. A factory that returns null falls through to the built-in sections.
    corpo = _servicos->secoes.value(chave)(ctx, nullptr);
    rolaSozinho = _servicos->rolagemPropria.contains(chave);
  }
  if (!corpo) {
    // Without a Lobby there is no profile to edit, so "perfil" ends at the final branch and shows
    // the "sobre" body.
    if (chave == QLatin1String("perfil") && _lobby) {
      QPointer<Lobby> l = _lobby;
      corpo = new EditorPerfil(_lobby->meuPerfil(), _lobby->meuId(), [l](QJsonObject p) {
        if (l) l->atualizarMeuPerfil(p);
      });
      rolaSozinho = true;
    } else if (chave == QLatin1String("conta")) corpo = new SecaoConta(ctx);
    else if (chave == QLatin1String("voz")) corpo = new SecaoVoz(ctx);
    else if (chave == QLatin1String("aparencia")) corpo = criarSecaoAparencia(nullptr);
    else if (chave == QLatin1String("notificacoes")) corpo = criarSecaoNotificacoes(nullptr);
    else corpo = criarSecaoSobre(nullptr);
  }
  // verificar() reads the key back from this name by skipping the six characters of "secao:", so
  // the prefix and that number must change together.
  corpo->setObjectName(QStringLiteral("secao:") + chave);
  _conteudo = corpo;
  if (rolaSozinho) {
    corpo->setParent(this);
    _area = corpo;
  } else {
    auto* rolagem = new QScrollArea(this);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rolagem->setWidgetResizable(true);
    rolagem->viewport()->setAutoFillBackground(false);
    rolagem->setAutoFillBackground(false);
    auto* moldura = new QWidget;
    auto* m = new QVBoxLayout(moldura);
    m->setContentsMargins(29, 26, 29, 32);
    m->addWidget(corpo);
    rolagem->setWidget(moldura);
    moldura->setAutoFillBackground(false);
    _area = rolagem;
  }
  dispor();
  _area->show();
}

void PainelConfiguracoes::dispor() {
  _nav->setGeometry(0, 0, kLarguraNav, height());
  // One pixel is left for the dividing line drawn in paintEvent(): a panel 1040 wide gives the
  // content x = 221 and a width of 819. The width is held at zero when the panel is narrower than
  // the column.
  if (_area) _area->setGeometry(kLarguraNav + 1, 0, std::max(0, width() - kLarguraNav - 1), height());
}

void PainelConfiguracoes::resizeEvent(QResizeEvent*) { dispor(); }

QSize PainelConfiguracoes::sizeHint() const {
  // The dialog sizes itself from the window (abrirConfiguracoes); this is its minimum.
  return {640, 420};
}

void PainelConfiguracoes::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inside the card's border: its corners are rounded.
  QPainterPath borda;
  borda.addRoundedRect(QRectF(rect()), 11.5, 11.5);
  p.setClipPath(borda);
  p.fillRect(rect(), T::card());
  p.fillRect(QRect(0, 0, kLarguraNav, height()), T::sidebar());
  p.fillRect(QRect(kLarguraNav, 0, 1, height()), T::tinta15());
}

// Without a check, or with a negative answer, the panel stays as built and neither the count nor
// the feed starts.
QCoro::Task<> PainelConfiguracoes::verificar(QPointer<PainelConfiguracoes> eu) {
  if (!eu->_servicos || !eu->_servicos->verificarAdmin) co_return;
  // The function is copied into the coroutine's frame so that its captures stay alive while the
  // call is suspended, even if the services are changed meanwhile.
  auto f = eu->_servicos->verificarAdmin;
  const bool admin = co_await f();
  if (!eu || !eu->aberto() || !admin) co_return;
  eu->_ehAdmin = true;
  eu->montarNav();
  // The section named at opening may be an administration one waiting for this answer.
  if (eu->secaoMostrada() != eu->_conteudo->objectName().mid(6)) eu->montarConteudo();
  contar(eu);
  if (eu->_servicos->seguirWaitlist)
    eu->_pararWaitlist = eu->_servicos->seguirWaitlist([eu] {
      if (eu && eu->aberto()) contar(eu);
    });
}

// Runs once after the administrator check and again on each waiting-list change. The number is
// kept in _pendentes and reaches the badge through montarNav(), which hides it at zero.
QCoro::Task<> PainelConfiguracoes::contar(QPointer<PainelConfiguracoes> eu) {
  if (!eu->_servicos->contarPendentes) co_return;
  auto f = eu->_servicos->contarPendentes;
  const int n = co_await f();
  if (!eu || !eu->aberto()) co_return;
  eu->_pendentes = n;
  eu->montarNav();
}

// `servicos` is kept as a plain pointer and has to outlive the panel; the Lobby is held weakly and
// may go first.
QCoro::Task<> abrirConfiguracoes(Lobby* lobby, QString secao, ServicosConfig* servicos) {
  QWidget* overlay = camadas::overlayRaiz();
  if (!overlay) co_return;
  OpcoesModal op;
  op.padding = 3;  // inside the card's border
  op.semRolagem = true;
  // A window of 1000 by 800 gives 960 by 672. From about 1084 px of width on, the 1040 cap
  // applies.
  op.tamanho = [](QSizeF janela) { return QSizeF(std::min<qreal>(0.96 * janela.width(), 1040), 0.84 * janela.height()); };
  QPointer<Lobby> l(lobby);
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [l, secao, servicos](QWidget* pai, std::function<void(std::optional<bool>)> fechar) -> QWidget* {
    return new PainelConfiguracoes(l, secao, servicos, [fechar] { fechar(true); }, pai);
  };
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  co_await std::move(tarefa);
}

}  // namespace configuracoes
