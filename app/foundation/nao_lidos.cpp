#include "app/foundation/nao_lidos.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {
const QString kConflito = QStringLiteral("canal_id,perfil_id");

QCoro::Task<QHash<QString, NaoLido>> contar(QString procedimento, QJsonObject parametros, QString chave) {
  const supabase::Resposta r = co_await sb().rpc(procedimento, parametros).executar();
  if (!r.ok()) co_return QHash<QString, NaoLido>{};
  co_return contagensDe(r.dados, chave);
}

QJsonObject leitura(const QString& canalId, const QString& meuId, const QString& quando) {
  return {{QStringLiteral("canal_id"), canalId}, {QStringLiteral("perfil_id"), meuId}, {QStringLiteral("lido_em"), quando}};
}
}  // namespace

QHash<QString, NaoLido> contagensDe(const QJsonValue& resposta, const QString& chave) {
  if (!resposta.isArray()) return {};
  QHash<QString, NaoLido> mapa;
  for (const QJsonValue& v : resposta.toArray()) {
    const QJsonObject linha = v.toObject();
    const QJsonValue id = linha.value(chave);
    if (!id.isString()) return {};
    const QJsonValue mencao = linha.value(QLatin1String("mencao"));
    mapa.insert(id.toString(), NaoLido{int(linha.value(QLatin1String("qtd")).toDouble(0)), mencao.isBool() && mencao.toBool()});
  }
  return mapa;
}

QCoro::Task<QHash<QString, NaoLido>> naoLidosDoCanal(QString comunidadeId) {
  const QJsonObject parametros{{QStringLiteral("p_comunidade"), comunidadeId}};
  co_return co_await contar(QStringLiteral("nao_lidos_do_canal"), parametros, QStringLiteral("canal_id"));
}

QCoro::Task<QHash<QString, NaoLido>> naoLidosPorComunidade() {
  co_return co_await contar(QStringLiteral("nao_lidos_por_comunidade"), QJsonObject(), QStringLiteral("comunidade_id"));
}

QCoro::Task<QHash<QString, int>> naoLidosDasConversas() {
  const QHash<QString, NaoLido> c = co_await contar(QStringLiteral("nao_lidos_das_conversas"), QJsonObject(), QStringLiteral("canal_id"));
  QHash<QString, int> mapa;
  for (auto it = c.cbegin(); it != c.cend(); ++it) mapa.insert(it.key(), it->qtd);
  co_return mapa;
}

QCoro::Task<void> marcarLido(QString canalId, QString meuId) {
  co_await sb().from(QStringLiteral("leituras")).upsert(leitura(canalId, meuId, Relogio::i().agoraIso()), kConflito).executar();
}

QCoro::Task<bool> marcarCanaisLidos(QStringList canalIds, QString meuId) {
  canalIds.removeDuplicates();
  if (canalIds.isEmpty()) co_return true;
  const QString quando = Relogio::i().agoraIso();
  QJsonArray linhas;
  for (const QString& id : canalIds) linhas.append(leitura(id, meuId, quando));
  const supabase::Resposta r = co_await sb().from(QStringLiteral("leituras")).upsert(linhas, kConflito).executar();
  co_return r.ok();
}

}  // namespace dados
