/*
 * Adapts a room engine to the interface the room screen reads and acts through. Most calls go
 * straight to `_sala`, and the engine's change signal is passed on as the view's own, so the
 * screen needs to know only the view. Two things are kept here instead: the invitation link once
 * it is known, and the mark that giving up was asked for. The coroutines take what they need into
 * locals before waiting, because the view may be gone when they resume.
 */
#include "app/room/sala_vista_real.h"

#include <QJsonArray>

#include "app/calls/par.h"
#include "app/calls/sala.h"
#include "app/foundation/convites.h"
#include "app/foundation/dados.h"
#include "app/state/chat_da_sala_estado.h"
#include "app/ui/toast.h"

namespace room {

// Finds the existing view by its type among the engine's direct children, which works because the
// constructor makes the engine its parent. A second call for the same engine therefore returns the
// same object, with its link and marks intact. A null engine gives null.
SalaVistaReal* SalaVistaReal::de(Sala* sala) {
  if (!sala) return nullptr;
  if (auto* v = sala->findChild<SalaVistaReal*>(QString(), Qt::FindDirectChildrenOnly)) return v;
  return new SalaVistaReal(sala);
}

SalaVistaReal::SalaVistaReal(Sala* sala) : SalaVista(sala), _sala(sala) {
  // Signal joined to signal: one `mudou` from the engine becomes one from this view, with no slot
  // between them.
  connect(sala, &Sala::mudou, this, &SalaVista::mudou);
}

Observavel<QStringList>& SalaVistaReal::passos() { return _sala->passos; }
Observavel<std::optional<QString>>& SalaVistaReal::falha() { return _sala->falha; }
Observavel<std::optional<QString>>& SalaVistaReal::veredito() { return _sala->veredito; }
// Shown as a toast directly, without passing through the engine.
void SalaVistaReal::avisar(QString titulo, QString texto, bool erro) { mostrarToast(titulo, OpcoesToast{texto, erro}); }

QString SalaVistaReal::salaSlug() const { return _sala->salaSlug(); }
std::optional<QJsonObject> SalaVistaReal::linhaDaSala() const { return _sala->linhaDaSala(); }
std::optional<QString> SalaVistaReal::comunidadeId() const { return _sala->comunidadeId(); }
std::optional<QString> SalaVistaReal::ligacaoId() const { return _sala->ligacaoId(); }
bool SalaVistaReal::podeConvidarPorLink() const { return _sala->podeConvidarPorLink(); }
bool SalaVistaReal::telaSoQuemAssiste() const { return _sala->contexto().config.telaSoQuemAssiste; }
Observavel<std::optional<QString>>& SalaVistaReal::avisoDeCompartilhamento() { return _sala->avisoDeCompartilhamento; }
Observavel<std::optional<QString>>& SalaVistaReal::avisoDeInatividade() { return _sala->avisoDeInatividade; }

QStringList SalaVistaReal::idsNaSala() const { return _sala->idsNaSala(); }

InfoTile SalaVistaReal::tile(const QString& id) const {
  // Copied field by field, so a field added to the snapshot keeps its default on the screen until
  // it is copied here too.
  const ::InfoTile i = _sala->tile(id);
  InfoTile t;
  t.id = i.id;
  t.nome = i.nome;
  t.sharing = i.sharing;
  t.cameraOn = i.cameraOn;
  t.micOn = i.micOn;
  t.deafened = i.deafened;
  t.streamDaTela = i.streamDaTela;
  t.streamDaCamera = i.streamDaCamera;
  t.perfil = i.perfil;
  t.enlace = i.enlace;
  return t;
}

QString SalaVistaReal::nomeDoTile(const QString& id) const { return _sala->nomeDoTile(id); }
std::optional<QString> SalaVistaReal::contaDoTile(const QString& id) const { return _sala->contaDoTile(id); }
std::optional<QJsonObject> SalaVistaReal::perfilDoTile(const QString& id) const { return _sala->perfilDoTile(id); }

bool SalaVistaReal::falando(const QString& id) const { return _sala->falando(id); }

Observavel<int>& SalaVistaReal::versaoDeFala() { return _sala->versaoDeFala; }
QString SalaVistaReal::layout() const { return _sala->layout(); }
std::optional<QString> SalaVistaReal::theaterId() const { return _sala->theaterId(); }
QSet<QString> SalaVistaReal::pipTrocados() const { return _sala->pipTrocados(); }
bool SalaVistaReal::usaCapa() const { return _sala->usaCapa(); }
int SalaVistaReal::numeroDePares() const { return int(_sala->pares().size()); }
bool SalaVistaReal::saiu() const { return _sala->saiu(); }

QStringList SalaVistaReal::activeSharerIds() const { return _sala->activeSharerIds(); }
bool SalaVistaReal::faixaOculta() const { return _sala->faixaOculta(); }
bool SalaVistaReal::pipOculto() const { return _sala->pipOculto(); }
double SalaVistaReal::zoom() const { return _sala->zoom(); }
QPointF SalaVistaReal::pan() const { return _sala->pan(); }
void SalaVistaReal::cycleTheater(int passo) { _sala->cycleTheater(passo); }
void SalaVistaReal::exitTheater() { _sala->exitTheater(); }
void SalaVistaReal::alternarFaixa() { _sala->alternarFaixa(); }
void SalaVistaReal::alternarPipTrocado(const QString& id) { _sala->alternarPipTrocado(id); }
void SalaVistaReal::alternarPipOculto() { _sala->alternarPipOculto(); }
void SalaVistaReal::definirZoom(double valor, std::optional<QSizeF> caixa) { _sala->definirZoom(valor, caixa); }
void SalaVistaReal::moverPan(QPointF delta, QSizeF caixa) { _sala->moverPan(delta, caixa); }

int SalaVistaReal::volumeDoPeer(const QString& id, const QString& tipo) { return _sala->volumeDoPar(id, tipo); }
void SalaVistaReal::definirVolumeDoPeer(const QString& id, const QString& tipo, int volume) {
  _sala->definirVolumeDoPar(id, tipo, volume);
}
bool SalaVistaReal::estaSilenciado(const QString& id) const { return _sala->parSilenciado(id); }
void SalaVistaReal::definirSilenciado(const QString& id, bool silenciado) { _sala->definirSilencioDoPar(id, silenciado); }

std::optional<int> SalaVistaReal::latenciaDe(const QString& id) const {
  // The user is not among the peers, so "self" has to be answered before the lookup.
  if (id == QLatin1String("self")) return _sala->mediaLatenciaPropria();
  const Par* p = _sala->par(id);
  // An id with no peer, such as one that has just left, gives none, the same answer as a peer not
  // measured yet.
  return p ? p->latenciaMs : std::nullopt;
}
// The call id decides: without one this is a channel room, and the engine's guest rows are not
// read.
QList<QJsonObject> SalaVistaReal::linhasDaLigacao() const { return _sala->ligacaoId() ? _sala->convidados() : QList<QJsonObject>{}; }

std::optional<QString> SalaVistaReal::estadoDaLigacao() const {
  // The engine says "no direct call" with an empty string; it becomes none here, so callers test
  // only for presence.
  const QString e = _sala->estadoDaLigacao();
  return e.isEmpty() ? std::nullopt : std::optional<QString>(e);
}
QList<QJsonObject> SalaVistaReal::amigosParaChamar() const { return _sala->amigosParaChamar(); }
int SalaVistaReal::ocupacaoDaLigacao() const { return _sala->ocupacaoDaLigacao(); }
int SalaVistaReal::capacidadeDaLigacao() const { return _sala->contexto().config.sfuAtivo ? 8 : 4; }
QCoro::Task<ResultadoConvite> SalaVistaReal::chamarAmigo(QString perfilId) {
  // Everything used after the wait lives in the coroutine's own frame: the engine pointer and the
  // named task. No member of this view is read once the coroutine resumes.
  Sala* s = _sala;
  auto convite = s->chamarAmigo(std::move(perfilId));
  co_return co_await convite;
}
QStringList SalaVistaReal::pessoasDoGrupoComTexto(const QString& perfilId) const { return _sala->pessoasDoGrupoComTexto(perfilId); }

QString SalaVistaReal::textoDaFase() const { return _sala->textoDaFase(); }
std::optional<QJsonObject> SalaVistaReal::perfilDoOutroLado() const { return _sala->perfilDoOutroLado(); }
bool SalaVistaReal::mostraDesistir() const { return _sala->mostraDesistir(); }
bool SalaVistaReal::desistindo() const { return _desistindo; }

bool SalaVistaReal::micOn() const { return _sala->micOn(); }
bool SalaVistaReal::cameraOn() const { return _sala->cameraOn(); }
bool SalaVistaReal::sharing() const { return _sala->sharing(); }
bool SalaVistaReal::deafened() const { return _sala->deafened(); }

bool SalaVistaReal::temChat() const { return _sala->chatDaChamada() != nullptr; }
bool SalaVistaReal::chatVisivel() const { return _sala->chatVisivel(); }
bool SalaVistaReal::chatNaoVisto() const { return _sala->chatComNovidade(); }
ChatEstado* SalaVistaReal::estadoDoChat() const {
  // The cast gives null both for a room without chat and for a chat object of another type, so the
  // one check below covers both.
  auto* chat = qobject_cast<ChatDaSalaEstado*>(_sala->chatDaChamada());
  return chat ? chat->estado() : nullptr;
}
int SalaVistaReal::sonsDaSala() const { return int(_sala->sons().sonsDaSala().size()); }
int SalaVistaReal::sonsDeFora() const { return int(_sala->sons().sonsDeFora().size()); }
MesaDeSons* SalaVistaReal::mesaDeSons() const { return &_sala->sons(); }
bool SalaVistaReal::podeGerenciarSons() const { return _sala->podeGerenciarSons(); }

void SalaVistaReal::alternarMic() { _sala->alternarMic(); }
void SalaVistaReal::alternarSurdo() { _sala->alternarSurdo(); }
void SalaVistaReal::alternarCamera() { _sala->alternarCamera(); }
void SalaVistaReal::alternarTela() { _sala->alternarTela(); }
void SalaVistaReal::changeShare() { _sala->changeShare(); }
void SalaVistaReal::sairPeloBotao() { _sala->sairPeloBotao(); }
void SalaVistaReal::enterTheater(const QString& id) { _sala->enterTheater(id); }
void SalaVistaReal::selecionarNoTeatro(const QString& id) { _sala->selecionarNoTeatro(id); }
void SalaVistaReal::continuarCompartilhando() { _sala->continuarCompartilhando(); }
void SalaVistaReal::marcarAtividade() { _sala->marcarAtividade(); }
void SalaVistaReal::mostrarChat(bool mostrar) {
  // Once the engine has left, requests to show or hide the chat are dropped.
  if (!_sala->saiu()) _sala->mostrarChat(mostrar);
}
// Giving up is marked here until the engine reports it: the button goes inactive at once.
void SalaVistaReal::desistir() {
  // A second press ends here, so the engine is asked to give up at most once through this view.
  if (_desistindo) return;
  // Set before the signal, because a screen rebuilding on `mudou` reads desistindo() at that
  // moment. Nothing in this class lowers it again.
  _desistindo = true;
  Q_EMIT mudou();
  _sala->desistir();
}

QCoro::Task<> SalaVistaReal::sair(std::optional<QString> aviso, std::optional<QString> codigo) {
  Sala* s = _sala;
  auto tarefa = s->sair(std::move(aviso), std::move(codigo));
  co_await tarefa;
}

// The first link without expiry or use limit, else a new one; kept for the room's life.
QCoro::Task<std::optional<QString>> SalaVistaReal::urlDeConvite() {
  // A link found or made earlier is answered without another request.
  if (_link) co_return std::optional<QString>(*_link);
  const auto comunidade = _sala->comunidadeId();
  if (!comunidade) co_return std::nullopt;
  // The view can be destroyed during either request below. From here on only locals are used, and
  // the view itself only through this guard.
  QPointer<SalaVistaReal> eu(this);
  std::optional<QString> codigo;
  // An error in either request ends as none, just like a room without a link. Nothing is cached
  // then, so the next call tries again.
  try {
    auto lista = dados::listarConvitesLink(*comunidade);
    const QJsonArray links = co_await lista;
    for (const auto& v : links) {
      const QJsonObject l = v.toObject();
      // Both limits must be present as JSON null: a missing key reads as undefined, which isNull()
      // refuses. A row with `expira_em` null and `usos_max` 10 is passed over, while one with both
      // null is taken unless `revogado` is true. A missing `revogado` counts as not revoked.
      if (l.value(QStringLiteral("expira_em")).isNull() && l.value(QStringLiteral("usos_max")).isNull() &&
          !l.value(QStringLiteral("revogado")).toBool()) {
        codigo = l.value(QStringLiteral("codigo")).toString();
        break;
      }
    }
    // Reached without a code only when no listed link would do, so repeated visits reuse one
    // lasting link instead of adding more.
    if (!codigo) {
      auto gerar = dados::gerarConviteLink(*comunidade, std::nullopt, std::nullopt);
      const ResultadoLink r = co_await gerar;
      if (r.link) codigo = r.link->value(QStringLiteral("codigo")).toString();
    }
  } catch (...) {
    co_return std::nullopt;
  }
  // A `codigo` that is missing or not text was read as an empty string, and that counts as no link
  // rather than being built into a URL.
  if (!codigo || codigo->isEmpty()) co_return std::nullopt;
  const QString url = dados::urlDoConvite(*codigo);
  // The caller gets the link even if the view has gone; only the caching is skipped.
  if (eu) eu->_link = url;
  co_return std::optional<QString>(url);
}

}  // namespace room
