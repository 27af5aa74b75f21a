#include "app/room/sala_vista_real.h"

#include <QJsonArray>

#include "app/calls/sala.h"
#include "app/foundation/convites.h"
#include "app/foundation/dados.h"
#include "app/ui/toast.h"

namespace room {

namespace {
const QString kSelf = QStringLiteral("self");
}

SalaVistaReal* SalaVistaReal::de(Sala* sala) {
  if (!sala) return nullptr;
  if (auto* v = sala->findChild<SalaVistaReal*>(QString(), Qt::FindDirectChildrenOnly)) return v;
  return new SalaVistaReal(sala);
}

SalaVistaReal::SalaVistaReal(Sala* sala) : SalaVista(sala), _sala(sala), _chatVisivel(sala->chatVisivel()) {
  connect(sala, &Sala::mudou, this, &SalaVista::mudou);
}

Observavel<QStringList>& SalaVistaReal::passos() { return _sala->passos; }
Observavel<std::optional<QString>>& SalaVistaReal::falha() { return _sala->falha; }
Observavel<std::optional<QString>>& SalaVistaReal::veredito() { return _sala->veredito; }
void SalaVistaReal::avisar(QString titulo, QString texto, bool erro) { mostrarToast(titulo, OpcoesToast{texto, erro}); }

QString SalaVistaReal::salaSlug() const { return _sala->salaSlug(); }
std::optional<QJsonObject> SalaVistaReal::linhaDaSala() const { return _sala->linhaDaSala(); }
std::optional<QString> SalaVistaReal::comunidadeId() const { return _sala->comunidadeId(); }
std::optional<QString> SalaVistaReal::ligacaoId() const { return _sala->ligacaoId(); }
bool SalaVistaReal::podeConvidarPorLink() const { return _sala->podeConvidarPorLink(); }
bool SalaVistaReal::telaSoQuemAssiste() const { return _sala->contexto().config.telaSoQuemAssiste; }
Observavel<std::optional<QString>>& SalaVistaReal::avisoDeCompartilhamento() { return _sala->avisoDeCompartilhamento; }
Observavel<std::optional<QString>>& SalaVistaReal::avisoDeInatividade() { return _sala->avisoDeInatividade; }

// The stage is read from the peers as the engine keeps them ("self" first, then arrival order).
QStringList SalaVistaReal::idsNaSala() const {
  QStringList ids{kSelf};
  for (Par* p : _sala->pares()) ids << p->peerId;
  return ids;
}

InfoTile SalaVistaReal::tile(const QString& id) const {
  InfoTile t;
  t.id = id;
  t.nome = nomeDoTile(id);
  t.perfil = perfilDoTile(id);
  if (id == kSelf) {
    t.sharing = _sala->sharing();
    t.cameraOn = _sala->cameraOn();
    t.micOn = _sala->micOn();
    t.deafened = _sala->deafened();
    t.streamDaCamera = _sala->streamDaCamera();
    // The engine does not hand out its own screen stream yet: the own tile shows no live screen.
    return t;
  }
  if (Par* p = _sala->par(id)) {
    t.sharing = p->sharing;
    t.cameraOn = p->cameraOn;
    t.micOn = p->micOn;
    t.deafened = p->deafened;
    t.streamDaTela = p->streamDaTela;
    t.streamDaCamera = p->streamDaCamera;
    t.conexao = p->estadoDoEnlace;
  }
  return t;
}

QString SalaVistaReal::nomeDoTile(const QString& id) const {
  if (id == kSelf) return _sala->meuPerfil().value(QStringLiteral("apelido")).toString() + QStringLiteral(" (você)");
  Par* p = _sala->par(id);
  if (p && p->nome && !p->nome->isEmpty()) return *p->nome;
  return QStringLiteral("Anônimo");
}

std::optional<QString> SalaVistaReal::contaDoTile(const QString& id) const {
  if (id == kSelf) return _sala->meuPerfil().value(QStringLiteral("id")).toString();
  auto it = _sala->contaDoPar().constFind(id);
  if (it == _sala->contaDoPar().constEnd()) return std::nullopt;
  return *it;
}

std::optional<QJsonObject> SalaVistaReal::perfilDoTile(const QString& id) const {
  const auto conta = contaDoTile(id);
  if (!conta) return std::nullopt;
  if (auto p = dados::perfilCache(conta)) return p;
  auto it = _sala->perfisPorConta().constFind(*conta);
  if (it != _sala->perfisPorConta().constEnd()) return *it;
  return std::nullopt;
}

// The engine does not expose its own speaking flag yet: "self" never glows.
bool SalaVistaReal::falando(const QString& id) const {
  if (id == kSelf) return false;
  Par* p = _sala->par(id);
  return p && p->falando && p->micOn;
}

Observavel<int>& SalaVistaReal::versaoDeFala() { return _sala->versaoDeFala; }
QString SalaVistaReal::layout() const { return _sala->layout(); }
// No theater state on the engine yet: the stage stays a grid.
std::optional<QString> SalaVistaReal::theaterId() const { return std::nullopt; }
QSet<QString> SalaVistaReal::pipTrocados() const { return {}; }
// Without the direct call's state on the engine, the stage never shows the cover.
bool SalaVistaReal::usaCapa() const { return false; }
int SalaVistaReal::numeroDePares() const { return int(_sala->pares().size()); }

std::optional<QString> SalaVistaReal::estadoDaLigacao() const { return std::nullopt; }
QString SalaVistaReal::textoDaFase() const { return {}; }
std::optional<QJsonObject> SalaVistaReal::perfilDoOutroLado() const { return std::nullopt; }
bool SalaVistaReal::mostraDesistir() const { return false; }
bool SalaVistaReal::desistindo() const { return false; }

bool SalaVistaReal::micOn() const { return _sala->micOn(); }
bool SalaVistaReal::cameraOn() const { return _sala->cameraOn(); }
bool SalaVistaReal::sharing() const { return _sala->sharing(); }
bool SalaVistaReal::deafened() const { return _sala->deafened(); }

// The engine holds no call chat yet.
bool SalaVistaReal::temChat() const { return false; }
bool SalaVistaReal::chatVisivel() const { return _chatVisivel; }
bool SalaVistaReal::chatNaoVisto() const { return false; }
int SalaVistaReal::sonsDaSala() const { return 0; }
int SalaVistaReal::sonsDeFora() const { return 0; }

// Mute is the microphone's stop and start until the engine has its own toggle with tones.
void SalaVistaReal::alternarMic() {
  if (_sala->saiu()) return;
  if (_sala->micOn())
    _sala->stopMic();
  else
    _sala->startMic();
}
// The operations below have no engine side yet and do nothing.
void SalaVistaReal::alternarSurdo() {}
void SalaVistaReal::alternarCamera() {}
void SalaVistaReal::alternarTela() {}
void SalaVistaReal::changeShare() {}
void SalaVistaReal::sairPeloBotao() { _sala->sairPeloBotao(); }
void SalaVistaReal::enterTheater(const QString&) {}
void SalaVistaReal::selecionarNoTeatro(const QString&) {}
void SalaVistaReal::continuarCompartilhando() {}
void SalaVistaReal::marcarAtividade() {}
void SalaVistaReal::mostrarChat(bool mostrar) {
  _chatVisivel = mostrar;
  Q_EMIT mudou();
}
void SalaVistaReal::desistir() {}

QCoro::Task<> SalaVistaReal::sair(std::optional<QString> aviso, std::optional<QString> codigo) {
  Sala* s = _sala;
  auto tarefa = s->sair(std::move(aviso), std::move(codigo));
  co_await tarefa;
}

// The first link without expiry or use limit, else a new one; kept for the room's life.
QCoro::Task<std::optional<QString>> SalaVistaReal::urlDeConvite() {
  if (_link) co_return std::optional<QString>(*_link);
  const auto comunidade = _sala->comunidadeId();
  if (!comunidade) co_return std::nullopt;
  QPointer<SalaVistaReal> eu(this);
  std::optional<QString> codigo;
  try {
    auto lista = dados::listarConvitesLink(*comunidade);
    const QJsonArray links = co_await lista;
    for (const auto& v : links) {
      const QJsonObject l = v.toObject();
      if (l.value(QStringLiteral("expira_em")).isNull() && l.value(QStringLiteral("usos_max")).isNull() &&
          !l.value(QStringLiteral("revogado")).toBool()) {
        codigo = l.value(QStringLiteral("codigo")).toString();
        break;
      }
    }
    if (!codigo) {
      auto gerar = dados::gerarConviteLink(*comunidade, std::nullopt, std::nullopt);
      const ResultadoLink r = co_await gerar;
      if (r.link) codigo = r.link->value(QStringLiteral("codigo")).toString();
    }
  } catch (...) {
    co_return std::nullopt;
  }
  if (!codigo || codigo->isEmpty()) co_return std::nullopt;
  const QString url = dados::urlDoConvite(*codigo);
  if (eu) eu->_link = url;
  co_return std::optional<QString>(url);
}

}  // namespace room
