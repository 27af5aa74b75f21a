/*
 * Shows the user's avatar as a button, with a profile preview on hover and a menu on a tap.
 * enterEvent starts a wait that ends in mostrarPreview; leaving the panel or opening the menu
 * cancels the wait and removes the card. The menu's status entries run escolherStatus, which saves
 * the value first and only then changes the Lobby's profile. Work that finishes later holds
 * guarded pointers, since the panel or the Lobby can be gone by then.
 */
#include "app/screens/shell/painel_usuario.h"

#include <QPainter>

#include "app/foundation/observavel.h"
#include "app/foundation/perfis.h"
#include "app/foundation/relogio.h"
#include "app/screens/shell/ao_lado.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/camadas.h"
#include "app/ui/paleta.h"
#include "app/ui/toast.h"

namespace shell {

namespace {
// One key for every user panel: opening the menu again while it is open closes it.
const QString kChaveMenu = QStringLiteral("usuario-menu");
constexpr int kPreviewMs = 350;

// Outside the coroutine: GCC 12 mishandles aggregates and structured bindings made inside one.
void avisarFalhaDeStatus() {
  OpcoesToast op;
  op.erro = true;
  mostrarToast(QStringLiteral("Não foi possível trocar o status agora."), op);
}

QString rotuloDoStatus(const QString& status);

QJsonObject soStatus(const QString& status) {
  QJsonObject o;
  o.insert(QStringLiteral("status"), status);
  return o;
}
}  // namespace

// One table gives the menu's order and labels: the first value is stored and compared, the second
// shown.
const QList<QPair<QString, QString>>& statusDoMenu() {
  static const QList<QPair<QString, QString>> t{{QStringLiteral("online"), QStringLiteral("Online")},
                                               {QStringLiteral("ausente"), QStringLiteral("Ausente")},
                                               {QStringLiteral("ocupado"), QStringLiteral("Não perturbe")},
                                               {QStringLiteral("invisivel"), QStringLiteral("Invisível")}};
  return t;
}

namespace {
QString rotuloDoStatus(const QString& status) {
  for (const auto& par : statusDoMenu())
    if (par.first == status) return par.second;
  return status;
}
}  // namespace

QString statusAtual(const QJsonObject& perfil) {
  // toString gives an empty string for a missing or non-text value, so all these cases count as
  // online.
  const QString s = perfil.value(QLatin1String("status")).toString();
  return s.isEmpty() ? QStringLiteral("online") : s;
}

PainelUsuario::PainelUsuario(Lobby* lobby, const ServicosShell* servicos, std::function<QCoro::Task<void>()> sair, QWidget* pai)
    : QWidget(pai), _lobby(lobby), _servicos(servicos), _sair(std::move(sair)), _clicavel(new Clicavel(this)) {
  setObjectName(QStringLiteral("PainelUsuario"));
  setFixedSize(72, 53);
  _clicavel->setGeometry(18, 8, 36, 36);
  _clicavel->setAccessibleName(QStringLiteral("Menu do usuário"));
  _clicavel->definirCursor(Qt::PointingHandCursor);
  _clicavel->definirOnTap([this] { abrirMenu(); });
  MenuContexto::seguirAberto(_clicavel, kChaveMenu);
  atualizar();
}

// The card belongs to the overlay, so destroying the panel would not remove it.
PainelUsuario::~PainelUsuario() { fecharPreview(); }

void PainelUsuario::atualizar() {
  Lobby* l = _lobby;
  if (!l) return;
  const QJsonObject& p = l->meuPerfil();
  const Observavel<bool>* perdida = conexaoPerdida(*_servicos);
  // Without an observable the connection counts as present.
  const QString status = dados::statusEfetivo(p, !perdida || !perdida->valor());
  // Key of what the avatar was built from: picture and both names. While it stays equal only the
  // status is updated.
  const QString feito = p.value(QLatin1String("avatar_url")).toString() + QLatin1Char('|') + p.value(QLatin1String("apelido")).toString() +
                        QLatin1Char('|') + p.value(QLatin1String("nome_exibido")).toString();
  if (feito != _feito) {
    _feito = feito;
    delete _avatar;
    _avatar = new AvatarComStatus(p, status, 36, T::noite(), _clicavel);
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->move(0, 0);
    _avatar->show();
  } else {
    _avatar->definirStatus(status);
  }
}

void PainelUsuario::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(T::divisa());
  p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}

void PainelUsuario::enterEvent(QEnterEvent*) {
  // A wait still pending is dropped, so entering again starts the 350 ms anew and at most one
  // preview is due.
  if (_espera) _espera->deleteLater();
  QPointer<PainelUsuario> eu(this);
  _espera = depoisDe(this, kPreviewMs, [eu] {
    if (eu) eu->mostrarPreview();
  });
}

void PainelUsuario::leaveEvent(QEvent*) {
  if (_espera) _espera->deleteLater();
  _espera = nullptr;
  fecharPreview();
}

void PainelUsuario::mostrarPreview() {
  _espera = nullptr;
  Lobby* l = _lobby;
  QWidget* overlay = camadas::overlayRaiz();
  // Conditions are checked when the wait ends, as the panel may have been hidden or the Lobby
  // destroyed during it.
  if (!l || _preview || !overlay || !isVisible() || width() <= 0 || !_servicos || !_servicos->conteudos.previewMeuPerfil) return;
  QWidget* cartao = _servicos->conteudos.previewMeuPerfil(l->meuPerfil(), dados::statusEfetivo(l->meuPerfil(), true));
  if (!cartao) return;
  cartao->setParent(overlay);
  // The card takes no mouse input, so it cannot draw the pointer off the panel and close itself.
  cartao->setAttribute(Qt::WA_TransparentForMouseEvents);
  cartao->setFixedWidth(300);
  // The width is fixed first because the height follows from it, and aoLado needs the final size.
  cartao->adjustSize();
  const QRectF ancora(mapTo(window(), QPoint(0, 0)), size());
  cartao->move(aoLado(ancora, cartao->size(), overlay->size()).toPoint());
  _preview = cartao;
  camadas::mostrar(cartao);
}

void PainelUsuario::fecharPreview() {
  if (_preview) _preview->deleteLater();
  _preview = nullptr;
}

QVector<ItemMenu> PainelUsuario::itensMenu() {
  Lobby* l = _lobby;
  QVector<ItemMenu> r;
  if (!l) return r;
  // Menu actions run later, perhaps after the panel or the Lobby is destroyed, so they capture
  // guarded pointers instead of this.
  QPointer<PainelUsuario> eu(this);
  QPointer<Lobby> lobby(l);
  const ServicosShell* s = _servicos;
  r << ItemMenu::cabecalho(QStringLiteral("Status"));
  const QString atual = statusAtual(l->meuPerfil());
  for (const auto& [status, rotulo] : statusDoMenu()) {
    ItemMenu i = ItemMenu::item(rotulo, [eu, status] {
      if (eu) eu->escolherStatus(status);
    });
    i.status = status;
    i.marcado = status == atual;
    r << i;
  }
  r << ItemMenu::separadorLinha();
  r << ItemMenu::item(QStringLiteral("Ver meu perfil"), [lobby, s] {
    if (!lobby || !s || !s->modais.abrirCardPerfil) return;
    QPointer<Lobby> alvo = lobby;
    s->modais.abrirCardPerfil(lobby, lobby->meuPerfil(), true, [alvo](QJsonObject p) {
      if (alvo) alvo->atualizarMeuPerfil(p);
    }, {});
  }, QStringLiteral("pessoa"));
  r << ItemMenu::item(QStringLiteral("Configurações"), [lobby, s] {
    if (lobby && s && s->modais.abrirConfiguracoes) s->modais.abrirConfiguracoes(lobby, QStringLiteral("perfil"));
  }, QStringLiteral("engrenagem"));
  if (s && s->relatoDisponivel && s->relatoDisponivel())
    r << ItemMenu::item(QStringLiteral("Reportar problema (beta)"), [lobby, s] {
      if (lobby && s->modais.abrirReportarProblema) s->modais.abrirReportarProblema(lobby);
    }, QStringLiteral("alerta"));
  r << ItemMenu::separadorLinha();
  ItemMenu sair = ItemMenu::item(QStringLiteral("Sair da conta"), [eu] {
    // The task is not awaited; a QCoro task starts at once and runs on by itself.
    if (eu && eu->_sair) eu->_sair();
  }, QStringLiteral("sair"));
  sair.perigo = true;
  r << sair;
  return r;
}

void PainelUsuario::abrirMenu() {
  // The card goes and the pending wait is cancelled first, so a preview already due cannot appear
  // over the menu.
  fecharPreview();
  if (_espera) _espera->deleteLater();
  _espera = nullptr;
  OpcoesMenu op;
  op.aDireita = true;
  MenuContexto::abrir(this, itensMenu(), kChaveMenu, op);
}

// The status is taken by value because the coroutine needs it after the wait, when the caller's
// string may be gone.
QCoro::Task<void> PainelUsuario::escolherStatus(QString status) {
  Lobby* l = _lobby;
  if (!l || status == statusAtual(l->meuPerfil())) co_return;
  QPointer<Lobby> lobby(l);
  const QString id = l->meuId();
  const QJsonObject campos = soStatus(status);
  const std::optional<QString> erro = co_await dados::atualizarPerfil(id, campos);
  // From here on only locals and the parameter are used, since the panel may have been destroyed
  // during the request.
  if (!lobby || lobby->descartado()) co_return;
  if (erro) {
    avisarFalhaDeStatus();
    co_return;
  }
  // The profile is read again after the request, so changes that arrived meanwhile are kept; only
  // the status is replaced.
  QJsonObject copia = lobby->meuPerfil();
  copia.insert(QStringLiteral("status"), status);
  lobby->atualizarMeuPerfil(copia);
  mostrarToast(QStringLiteral("Status: ") + rotuloDoStatus(status));
}

}  // namespace shell
