#include "app/state/nao_lidos_do_lobby.h"

#include <QJsonArray>
#include <QPointer>

#include "app/foundation/prefs.h"
#include "app/foundation/sons.h"
#include "app/state/lobby.h"
#include "app/state/nao_lidos_estado.h"

namespace {
std::optional<QString> idDe(const std::optional<QJsonObject>& linha) {
  if (!linha) return std::nullopt;
  return linha->value(QLatin1String("id")).toString();
}

// Free coroutines over a guarded pointer: a capturing coroutine lambda would read its captures
// from a closure that may be gone when it resumes.
QCoro::Task<void> recarregarConversas(QPointer<Lobby> lobby) {
  if (lobby && !lobby->descartado()) co_await lobby->carregarConversas();
}
QCoro::Task<void> recarregarGrupos(QPointer<Lobby> lobby) {
  if (lobby && !lobby->descartado()) co_await lobby->carregarGrupos();
}
QCoro::Task<void> conversasDe(QPointer<NaoLidosEstado> estado, QPointer<Lobby> lobby) {
  if (!estado) co_return;
  co_await estado->atualizarNaoLidosConversas();
  if (estado && lobby && !lobby->descartado()) lobby->naoLidosDasConversas = estado->dasConversas();
}
QCoro::Task<void> nada() { co_return; }
}  // namespace

QJsonObject grupoParaJson(const Grupo& g) {
  QJsonObject o{{QStringLiteral("id"), g.id}, {QStringLiteral("canal_id"), g.canalId},
                {QStringLiteral("membros"), QJsonArray::fromStringList(g.membros)}};
  if (g.nome) o.insert(QStringLiteral("nome"), *g.nome);
  return o;
}

std::optional<Grupo> grupoDeJson(const QJsonObject& o) {
  const QJsonValue id = o.value(QLatin1String("id")), canal = o.value(QLatin1String("canal_id"));
  if (!id.isString() || !canal.isString()) return std::nullopt;
  Grupo g{id.toString(), canal.toString(), std::nullopt, {}};
  if (o.value(QLatin1String("nome")).isString()) g.nome = o.value(QLatin1String("nome")).toString();
  for (const QJsonValue& m : o.value(QLatin1String("membros")).toArray())
    if (m.isString()) g.membros << m.toString();
  return g;
}

NaoLidosEstado* ligarNaoLidos(Lobby* lobby) {
  QPointer<Lobby> l(lobby);
  FontesNaoLidos f;
  f.meuId = lobby->meuId();
  f.comunidadeAtiva = [l] { return l ? idDe(l->comunidadeAtiva()) : std::nullopt; };
  f.canalAberto = [l] { return l ? idDe(l->canalAberto()) : std::nullopt; };
  f.conversaAberta = [l] { return l ? l->conversaAberta() : std::nullopt; };
  f.tela = [l] { return l ? l->tela() : QString(); };
  f.canais = [l] {
    QJsonArray a;
    if (l)
      for (const QJsonObject& c : l->canais()) a << c;
    return a;
  };
  f.outroDaConversa = [l](const QString& canalId) -> std::optional<QString> {
    if (!l || !l->conversas().contains(canalId)) return std::nullopt;
    return l->conversas().value(canalId);
  };
  f.grupoDoCanal = [l](const QString& canalId) -> std::optional<QJsonObject> {
    if (l)
      for (const Grupo& g : l->grupos())
        if (g.canalId == canalId) return grupoParaJson(g);
    return std::nullopt;
  };
  f.recarregarConversas = [l] { return recarregarConversas(l); };
  f.recarregarGrupos = [l] { return recarregarGrupos(l); };
  f.convitesEPedidos = [l] { return l ? int(l->convitesDeComunidade().size() + l->pedidos().size()) : 0; };
  f.comunidadeSilenciada = [](const QString& id) { return Prefs::i().comunidadeSilenciada(id); };
  f.somDm = [] { Sons::i().dm(); };
  f.somMensagem = [] { Sons::i().mensagem(); };
  f.mostrarAviso = [l](const QString& texto) {
    if (l && !l->descartado()) l->mostrarAviso(texto);
  };
  f.onDM = [l](const QJsonObject& perfil, const QString& resumo, const QString& canalId, const std::optional<QJsonObject>& grupo) {
    if (!l || l->descartado() || !l->onDM) return;
    l->onDM(perfil, resumo, canalId, grupo ? grupoDeJson(*grupo) : std::nullopt);
  };
  f.onMencao = [l](const QJsonObject& perfil, const QString& titulo, const QString& resumo, const QString& canalId,
                   const QString& comunidadeId) {
    if (l && !l->descartado() && l->onMencao) l->onMencao(perfil, titulo, resumo, canalId, comunidadeId);
  };

  auto* estado = new NaoLidosEstado(std::move(f));
  QPointer<NaoLidosEstado> e(estado);
  QObject::connect(estado, &NaoLidosEstado::mudou, lobby, [l, e] {
    if (!l || !e || l->descartado()) return;
    l->naoLidosDasComunidades = e->dasComunidades();
    l->naoLidosDosCanais = e->dosCanais();
    l->naoLidosDasConversas = e->dasConversas();
    l->notifyListeners();
  });
  // The Lobby loads the rail and channel counters itself on start and community change.
  const auto trazer = [l, e] {
    if (l && e) e->definir(l->naoLidosDasComunidades, l->naoLidosDosCanais);
  };

  GanchosNaoLidos& g = lobby->naoLidos;
  g.atualizar = [e] {
    if (e) e->atualizarNaoLidos();
  };
  g.atualizarConversas = [e, l] { return conversasDe(e, l); };
  g.descontarDoTrilho = [e, trazer](QString canalId) {
    trazer();
    if (e) e->descontarNaoLidoDoTrilho(canalId);
  };
  g.abriuCanal = [e, trazer](QString canalId) {
    trazer();
    if (e) e->abriuCanal(canalId);
  };
  g.avisarMensagemNova = [e](QJsonObject linha) {
    if (e) e->avisarMensagemNova(std::move(linha));
  };
  g.marcarCanalComoLido = [e, trazer](QString canalId) {
    trazer();
    return e ? e->marcarCanalComoLido(std::move(canalId)) : nada();
  };
  g.marcarConversaComoLida = [e](QString canalId) { return e ? e->marcarConversaComoLida(std::move(canalId)) : nada(); };
  g.marcarComunidadeComoLida = [e, trazer](QString comunidadeId) {
    trazer();
    return e ? e->marcarComunidadeComoLida(std::move(comunidadeId)) : nada();
  };
  g.comunidadeMudou = [e] {
    if (e) e->trocarComunidade();
  };
  g.encerrar = [e] {
    if (e) e->dispose();
  };
  return estado;
}
