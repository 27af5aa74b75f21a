/*
 * Reads the direct and group conversations from the backend and reshapes the rows into a map and a
 * list for the caller. The functions are independent coroutines that share only the client from
 * `sb()` and keep nothing between calls. A refused or failed read gives an empty container, which
 * looks the same as having no conversations.
 */
#include "app/foundation/conversas.h"

#include <QJsonArray>
#include <QJsonObject>

#include "app/foundation/sessao_backend.h"

namespace dados {

QCoro::Task<QHash<QString, QString>> listarConversas(QString meuId) {
  const supabase::Resposta r = co_await sb().from(QStringLiteral("conversas")).select(QStringLiteral("canal_id,a,b")).executar();
  QHash<QString, QString> mapa;
  if (!r.ok()) co_return mapa;
  for (const QJsonValue& v : r.linhas()) {
    const QJsonObject c = v.toObject();
    const QString a = c.value(QLatin1String("a")).toString();
    // The user may be on either side of the row: for "u1", a row (u1, u2) gives u2 and a row (u3,
    // u1) gives u3.
    mapa.insert(c.value(QLatin1String("canal_id")).toString(), a == meuId ? c.value(QLatin1String("b")).toString() : a);
  }
  co_return mapa;
}

QCoro::Task<std::optional<QString>> abrirConversa(QString outroId) {
  const QJsonObject parametros{{QStringLiteral("p_outro"), outroId}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("abrir_conversa"), parametros).executar();
  if (!r.ok() || !r.dados.isString()) co_return std::nullopt;
  co_return r.dados.toString();
}

QCoro::Task<QList<Grupo>> listarGrupos() {
  // Both reads in flight at once.
  auto grupos = sb()
                    .from(QStringLiteral("grupos"))
                    .select(QStringLiteral("id,canal_id,nome,criado_em,criado_por"))
                    .order(QStringLiteral("criado_em"))
                    .executar();
  auto membros = sb().from(QStringLiteral("grupo_membros")).select(QStringLiteral("grupo_id,perfil_id")).executar();
  const supabase::Resposta g = co_await std::move(grupos);
  const supabase::Resposta m = co_await std::move(membros);
  // Both answers are needed; otherwise groups would appear without members.
  if (!g.ok() || !m.ok()) co_return QList<Grupo>{};
  QHash<QString, QStringList> porGrupo;
  for (const QJsonValue& v : m.linhas())
    porGrupo[v.toObject().value(QLatin1String("grupo_id")).toString()] << v.toObject().value(QLatin1String("perfil_id")).toString();
  QList<Grupo> saida;
  for (const QJsonValue& v : g.linhas()) {
    const QJsonObject linha = v.toObject();
    const QJsonValue id = linha.value(QLatin1String("id")), canal = linha.value(QLatin1String("canal_id"));
    // A single row without a text id or channel empties the whole result, not just that row.
    if (!id.isString() || !canal.isString()) co_return QList<Grupo>{};
    const QJsonValue nome = linha.value(QLatin1String("nome"));
    // A group with no membership rows gets an empty member list; a null name stays unset.
    saida << Grupo{id.toString(), canal.toString(), nome.isString() ? std::optional<QString>(nome.toString()) : std::nullopt,
                   porGrupo.value(id.toString())};
  }
  co_return saida;
}

}  // namespace dados
