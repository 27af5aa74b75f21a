// A direct call's invitations: the friends who could still be invited, inviting one, the group
// the call would become, and a toast for each invited person who declines.
#include <algorithm>

#include "app/calls/dados_da_sala.h"
#include "app/calls/sala.h"
#include "app/foundation/dados.h"
#include "supabase/cliente.h"
#include "supabase/consulta.h"

namespace {

QString textoDaRecusa(const QString& estado) {
  static const QHash<QString, QString> t{{QStringLiteral("recusado"), QStringLiteral("Recusou")},
                                         {QStringLiteral("perdido"), QStringLiteral("Não atendeu")},
                                         {QStringLiteral("ocupado"), QStringLiteral("Está em outra chamada")},
                                         {QStringLiteral("fora"), QStringLiteral("Não atendeu")}};
  return t.value(estado);
}

QString perfilDe(const QJsonObject& linha) { return linha.value(QLatin1String("perfil_id")).toString(); }

}  // namespace

// Only the user's own friendships, whatever the row rules let through: the other person of a
// row that is not the user's would be a stranger.
QCoro::Task<QList<QJsonObject>> Sala::carregarAmigosParaChamar() {
  QList<QJsonObject> amigos;
  if (!_ctx.cliente) co_return amigos;
  QPointer<Sala> eu(this);
  const QString meuId = _meuPerfil.value(QLatin1String("id")).toString();
  const QStringList minhas{supabase::condicao::eq(QStringLiteral("solicitante"), meuId),
                           supabase::condicao::eq(QStringLiteral("destinatario"), meuId)};
  const supabase::Resposta r = co_await _ctx.cliente->from(QStringLiteral("amizades"))
                                   .schema(QStringLiteral("people"))
                                   .select(QStringLiteral("solicitante,destinatario"))
                                   .eq(QStringLiteral("status"), QStringLiteral("aceito"))
                                   .or_(minhas)
                                   .executar();
  if (!eu) co_return amigos;
  if (!r.ok()) {
    _registrar(QStringLiteral("warn"), QStringLiteral("Falha ao listar amigos para chamar"), {{QStringLiteral("erro"), r.erro->texto()}});
    co_return amigos;
  }
  QStringList ids;
  for (const QJsonValue& v : r.linhas()) {
    const QJsonObject o = v.toObject();
    const QString de = o.value(QLatin1String("solicitante")).toString(), para = o.value(QLatin1String("destinatario")).toString();
    const QString outro = de == meuId ? para : (para == meuId ? de : QString());
    if (!outro.isEmpty() && outro != meuId && !ids.contains(outro)) ids << outro;
  }
  co_await dados_sala::garantirPerfis(_ctx.cliente, ids);
  if (!eu) co_return QList<QJsonObject>{};
  for (const QString& id : std::as_const(ids))
    if (const std::optional<QJsonObject> p = dados::perfilCache(id)) amigos << *p;
  std::stable_sort(amigos.begin(), amigos.end(),
                   [](const QJsonObject& a, const QJsonObject& b) { return dados::nomeDe(a).toLower() < dados::nomeDe(b).toLower(); });
  co_return amigos;
}

QCoro::Task<ResultadoConvite> Sala::chamarAmigo(QString perfilId) {
  if (!_ligacaoId) co_return ResultadoConvite{{false, QStringLiteral("Não foi possível chamar essa pessoa.")}, {}};
  QPointer<Sala> eu(this);
  const ResultadoConvite r = co_await dados::convidarParaLigacao(_ctx.cliente, *_ligacaoId, perfilId);
  if (!eu || _saiu || !r.ok) co_return r;
  // The person's row is ringing again, whatever it said before.
  const QJsonObject linha{{QStringLiteral("perfil_id"), perfilId}, {QStringLiteral("estado"), QStringLiteral("chamando")},
                          {QStringLiteral("tocou_em"), QJsonValue()}};
  bool achou = false;
  for (QJsonObject& l : _convidados)
    if (perfilDe(l) == perfilId) {
      l = linha;
      achou = true;
    }
  if (!achou) _convidados << linha;
  _estadosVistos.insert(perfilId, QStringLiteral("chamando"));
  _avisar();
  co_return r;
}

QStringList Sala::pessoasDoGrupoComTexto(const QString& perfilId) const {
  const QString meuId = _meuPerfil.value(QLatin1String("id")).toString();
  QStringList ids;
  for (const QJsonObject& l : _convidados) ids << perfilDe(l);
  ids << perfilId;
  QStringList nomes, vistos;
  for (const QString& id : std::as_const(ids)) {
    if (id.isEmpty() || id == meuId || vistos.contains(id)) continue;
    vistos << id;
    const std::optional<QJsonObject> p = dados::perfilCache(id);
    nomes << (p ? dados::nomeDe(p) : QStringLiteral("Alguém"));
  }
  nomes << QStringLiteral("você");
  return nomes;
}

// Against the states last looked at, not each event's own snapshot: two reloads that overlap
// would both see the person still ringing before and toast the same decline twice.
void Sala::_avisarRecusas() {
  for (const QJsonObject& nova : std::as_const(_convidados)) {
    const QString id = perfilDe(nova), estado = nova.value(QLatin1String("estado")).toString();
    const QString antes = _estadosVistos.value(id);
    _estadosVistos.insert(id, estado);
    if (antes != QLatin1String("chamando") || !_aoAvisar) continue;
    const QString titulo = textoDaRecusa(estado);
    if (titulo.isEmpty()) continue;
    const std::optional<QJsonObject> p = dados::perfilCache(id);
    _aoAvisar(titulo, p ? dados::nomeDe(p) : QString(), false);
  }
}
