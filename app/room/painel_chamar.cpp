/*
 * Lists the friends who can be called into the current call and starts a call when a row is
 * tapped. PainelChamar::atualizar() rebuilds the picture from the room: it works out a state for
 * each friend, hands it to that friend's LinhaChamar, and drops rows that are gone. A tap marks
 * the id in _chamandoDaqui, refreshes, and starts chamarDoPainel, which clears the mark when the
 * result arrives. The same refresh also runs on the room's mudou signal, so rows are reused by id
 * rather than recreated.
 */
#include "app/room/painel_chamar.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/foundation/dados.h"
#include "app/room/painel_participantes.h"
#include "app/state/lobby.h"
#include "app/ui/avatar.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace room {

namespace {
constexpr int kAvatar = 20;
QString idDe(const QJsonObject& p) { return p.value(QLatin1String("id")).toString(); }
}  // namespace

EstadoLinhaChamar estadoDaLinhaChamar(const QString& estado, const LigacaoPorStatus& permissao, bool lotada, bool chamandoDaqui,
                                      const QString& nome) {
  EstadoLinhaChamar r;
  const bool dentro = estado == QLatin1String("dentro"), tocando = estado == QLatin1String("chamando");
  // A call just started from here disables the row but has no text of its own; "chamando…" appears
  // once the room reports that state.
  r.habilitada = !dentro && !tocando && !lotada && permissao.podeLigar && !chamandoDaqui;
  // The first match wins, so a friend already in a full call reads "na ligação" and not "lotada".
  // A reason alone does not disable the row: with podeLigar true it shows "não perturbe" and can
  // still be tapped.
  if (dentro)
    r.texto = QStringLiteral("na ligação");
  else if (tocando)
    r.texto = QStringLiteral("chamando…");
  else if (!permissao.podeLigar)
    r.texto = QStringLiteral("offline");
  else if (lotada)
    r.texto = QStringLiteral("lotada");
  else if (permissao.motivo)
    r.texto = QStringLiteral("não perturbe");
  if (permissao.motivo) r.tooltip = nome + QLatin1Char(' ') + *permissao.motivo;
  return r;
}

// ---- LinhaChamar

LinhaChamar::LinhaChamar(QJsonObject perfil, QWidget* pai) : Clicavel(pai) {
  setFixedHeight(33);
  _avatar = new Avatar(perfil, kAvatar, false, this);
  // Avatar and name let the mouse through, so hovering or clicking on them counts for the row.
  _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  _nome = new Rotulo(dados::nomeDe(perfil), [] { return Tx::corpo(14.4, T::tinta()); }, this);
  _nome->definirMaxLinhas(1);
  _nome->setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(_nome->texto());
  definirAoHover([this](bool) { update(); });
}

QString LinhaChamar::nome() const { return _nome->texto(); }

void LinhaChamar::definir(const EstadoLinhaChamar& estado) {
  _estado = estado;
  definirHabilitado(estado.habilitada);
  definirCursor(estado.habilitada ? std::optional<Qt::CursorShape>() : std::optional<Qt::CursorShape>(Qt::ArrowCursor));
  definirTooltip(estado.tooltip);  // escaped by the kit
  setAccessibleDescription(estado.texto);
  // The effect changes only when the row switches between enabled and disabled, not on each
  // refresh. Setting null makes Qt delete the old one.
  if (estado.habilitada && graphicsEffect()) {
    setGraphicsEffect(nullptr);
  } else if (!estado.habilitada && !graphicsEffect()) {
    auto* ef = new QGraphicsOpacityEffect(this);
    ef->setOpacity(0.55);
    setGraphicsEffect(ef);
  }
  // The status text takes width from the name, so a new text needs a new layout even at the same
  // size. The handler ignores its argument, which is why null will do.
  resizeEvent(nullptr);
  update();
}

void LinhaChamar::resizeEvent(QResizeEvent*) {
  const int x = 8;
  _avatar->setGeometry(x, (height() - kAvatar) / 2, kAvatar, kAvatar);
  const int larguraTexto = _estado.texto.isEmpty() ? 0 : QFontMetrics(fontePx(12)).horizontalAdvance(_estado.texto) + 10;
  const int nx = x + kAvatar + 10;
  const int h = _nome->sizeHint().height();
  // Example: in a row 280 wide, the name starts at 38; a 60 px status reserves 70, leaving 280 -
  // 38 - 8 - 70 = 164. The lower bound of 0 covers rows too narrow for any name.
  _nome->setGeometry(nx, (height() - h) / 2, std::max(0, width() - nx - 8 - larguraTexto), h);
}

void LinhaChamar::pintar(QPainter& p, const EstadoClique& e) {
  const QRectF r(rect());
  p.setRenderHint(QPainter::Antialiasing);
  if (_estado.habilitada && (e.hover || e.foco)) {
    QPainterPath forma;
    forma.addRoundedRect(r, 8, 8);
    p.fillPath(forma, T::secundario());
  }
  if (_estado.texto.isEmpty()) return;
  p.setFont(fontePx(12));
  p.setPen(T::tinta70());
  p.drawText(r.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, _estado.texto);
}

// ---- PainelChamar

// The call goes on when the panel closes meanwhile: only its repaint is skipped.
QCoro::Task<> chamarDoPainel(QPointer<PainelChamar> painel, QPointer<SalaVista> sala, ServicosTelaSala servicos, QString id) {
  // The parameters are taken by value and so live in the coroutine's frame; the two QPointers show
  // after the wait whether panel and room still exist.
  if (!sala) co_return;
  auto pedido = sala->chamarAmigo(id);
  const ResultadoConvite r = co_await pedido;
  if (painel) {
    // Cleared for success and refusal alike; otherwise the row would stay disabled for as long as
    // the panel is open.
    painel->_chamandoDaqui.remove(id);
    painel->atualizar();
  }
  if (r.ok) co_return;
  if (!r.grupos.isEmpty()) {
    // The room is tested again because it may have gone during the wait. Duplicate groups take
    // precedence over an error text, which is not shown in that case.
    if (servicos.gruposDuplicados && sala) servicos.gruposDuplicados(r.grupos, Lobby::juntarNomes(sala->pessoasDoGrupoComTexto(id)));
    co_return;
  }
  if (r.erro && servicos.toast) servicos.toast(QStringLiteral("Não deu para chamar"), *r.erro, true);
}

PainelChamar::PainelChamar(SalaVista* sala, ServicosTelaSala servicos, QWidget* pai)
    : QWidget(pai), _sala(sala), _servicos(std::move(servicos)) {
  setAccessibleName(QStringLiteral("Chamar para a ligação"));
  _lista = new QVBoxLayout(this);
  _lista->setContentsMargins(0, 0, 0, 0);
  _lista->setSpacing(2);
  auto* titulo = new Rotulo(QStringLiteral("CHAMAR PARA A LIGAÇÃO"),
                            [] { return EstiloTexto{fontePx(12.5, 600, 0.5), T::tinta70(), std::nullopt}; }, this);
  titulo->definirMaxLinhas(1);
  _lista->addWidget(titulo);
  _lista->addSpacing(6);
  _vazio = new Rotulo(QStringLiteral("Nenhum amigo para chamar."), [] { return Tx::corpo(13.1, T::tinta70()); }, this);
  _vazio->definirMaxLinhas(1);
  _lista->addWidget(_vazio);
  if (_sala) connect(_sala, &SalaVista::mudou, this, &PainelChamar::atualizar);
  atualizar();
}

QList<LinhaChamar*> PainelChamar::linhas() const {
  QList<LinhaChamar*> r;
  // The order comes from _ordem because a QHash keeps none.
  for (const QString& id : _ordem) r << _linhas.value(id);
  return r;
}

bool PainelChamar::vazio() const { return _ordem.isEmpty(); }

void PainelChamar::atualizar() {
  if (!_sala) return;
  const QList<QJsonObject> amigos = _sala->amigosParaChamar();
  // Friends absent from the call's lines get an empty state from this map, which counts as neither
  // inside nor ringing.
  QHash<QString, QString> estados;
  for (const QJsonObject& l : _sala->linhasDaLigacao())
    estados.insert(l.value(QLatin1String("perfil_id")).toString(), l.value(QLatin1String("estado")).toString());
  const bool lotada = _sala->ocupacaoDaLigacao() >= _sala->capacidadeDaLigacao();

  QStringList ordem;
  for (const QJsonObject& a : amigos) {
    const QString id = idDe(a);
    // One id owns one widget, so a repeated id would put the same row in the layout twice.
    if (id.isEmpty() || ordem.contains(id)) continue;
    ordem << id;
    LinhaChamar* l = _linhas.value(id);
    if (!l) {
      l = new LinhaChamar(a, this);
      QPointer<PainelChamar> eu(this);
      l->definirOnTap([eu, id] {
        // The mark is set before the call starts, so a second tap that arrives before the result
        // stops here. The guarded pointer covers a panel already destroyed.
        if (!eu || !eu->_sala || eu->_chamandoDaqui.contains(id)) return;
        eu->_chamandoDaqui.insert(id);
        eu->atualizar();
        // The task is not awaited: QCoro starts it at once, and it reports its own outcome.
        chamarDoPainel(eu, eu->_sala, eu->_servicos, id);
      });
      _linhas.insert(id, l);
    }
    const std::optional<QString> status =
        _servicos.statusDoAmigo ? std::optional<QString>(_servicos.statusDoAmigo(a)) : std::nullopt;
    // No status service and an empty status are treated alike, as an unknown status.
    const std::optional<QString> conhecido = status && !status->isEmpty() ? status : std::nullopt;
    l->definir(estadoDaLinhaChamar(estados.value(id), dados::ligacaoPorStatus(conhecido), lotada, _chamandoDaqui.contains(id),
                                   dados::nomeDe(a)));
  }
  for (auto it = _linhas.begin(); it != _linhas.end();) {
    if (!ordem.contains(it.key())) {
      // Deferred because this refresh can be running inside the tap handler of the very row being
      // removed.
      it.value()->deleteLater();
      it = _linhas.erase(it);
    } else {
      ++it;
    }
  }
  // Rows after the heading, the spacing and the empty text, in the list's order.
  for (const QString& id : std::as_const(ordem)) _lista->removeWidget(_linhas.value(id));
  // The rows were all taken out of the layout just before, which detaches without deleting, so
  // adding them again in turn gives the new order. A row created under an already visible parent
  // stays hidden until show().
  for (const QString& id : std::as_const(ordem)) {
    _lista->addWidget(_linhas.value(id));
    _linhas.value(id)->show();
  }
  _ordem = ordem;
  _vazio->setVisible(ordem.isEmpty());
  adjustSize();
}

QWidget* criarPainelChamar(SalaVista* sala, const ServicosTelaSala& servicos, QWidget* pai) {
  return new CaixaPainel(280, 9.6, 320, new PainelChamar(sala, servicos), pai);
}

}  // namespace room
