/*
 * Wraps the reporting and moderation procedures as coroutines: each builds named parameters,
 * awaits the remote call and turns the answer into a small result, with failures given as a
 * Portuguese text or an absent list. Lists pass through one shape check before a caller sees them.
 * Removing a profile image has a second step: the address the server answers with is reduced to a
 * storage path, and only a path that passes the folder check is deleted.
 */
#include "app/foundation/denuncias.h"

#include <QJsonObject>
#include <QUrl>

#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {
// Only objects count as rows.
std::optional<QJsonArray> soObjetos(const QJsonValue& v) {
  // One element that is not an object rejects the whole list, so callers never get a partly
  // filtered one. An empty array is valid and differs from the absent result.
  if (!v.isArray()) return std::nullopt;
  QJsonArray r;
  for (const QJsonValue& x : v.toArray()) {
    if (!x.isObject()) return std::nullopt;
    r.append(x);
  }
  return r;
}
}  // namespace

QCoro::Task<ResultadoDenuncia> denunciarUsuario(QString alvoId, QString categoria, std::optional<QString> comunidadeId,
                                                QString descricao) {
  const QJsonObject parametros{
      {QStringLiteral("p_alvo"), alvoId},
      {QStringLiteral("p_categoria"), categoria},
      {QStringLiteral("p_descricao"), descricao},
      {QStringLiteral("p_comunidade"), comunidadeId ? QJsonValue(*comunidadeId) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("p_contexto"),
       QJsonObject{{QStringLiteral("origem"), QStringLiteral("card_perfil")}, {QStringLiteral("app"), QStringLiteral("nativo")}}}};
  const supabase::Resposta r =
      co_await sb().rpc(QStringLiteral("denunciar_usuario"), parametros).tempoLimite(kLimiteDenunciaMs).executar();
  // A refusal never reports a duplicate. On success the flag needs an object whose "duplicado" is
  // exactly true; a missing or non-boolean value counts as false.
  if (!r.ok()) co_return ResultadoDenuncia{traduzirErroDenuncia(*r.erro), false};
  co_return ResultadoDenuncia{std::nullopt, r.dados.isObject() && r.linha().value(QLatin1String("duplicado")) == QJsonValue(true)};
}

// The two specific texts need both a refusal and the matching code. The same code on any other
// kind of error falls through to the general text.
QString traduzirErroDenuncia(const supabase::Erro& erro) {
  if (erro.recusa() && erro.codigo == QLatin1String("PT429"))
    return QStringLiteral("Você enviou muitas denúncias. Tente de novo mais tarde.");
  if (erro.recusa() && erro.codigo == QLatin1String("23514")) return QStringLiteral("Conte em poucas palavras o que aconteceu.");
  return QStringLiteral("Não foi possível enviar a denúncia agora. Tente de novo.");
}

QCoro::Task<std::optional<QJsonArray>> adminDenunciasListar(QString status) {
  const QJsonObject parametros{{QStringLiteral("p_status"), status}, {QStringLiteral("p_limite"), 200}};
  const supabase::Resposta r =
      co_await sb().rpc(QStringLiteral("admin_denuncias_listar"), parametros).tempoLimite(kLimiteDenunciaMs).executar();
  if (!r.ok()) co_return std::nullopt;
  co_return soObjetos(r.dados);
}

QCoro::Task<Resultado> adminDenunciaTratar(QString id, QString status, std::optional<QString> nota) {
  const QJsonObject parametros{{QStringLiteral("p_id"), id},
                               {QStringLiteral("p_status"), status},
                               {QStringLiteral("p_nota"), nota ? QJsonValue(*nota) : QJsonValue(QJsonValue::Null)}};
  const supabase::Resposta r =
      co_await sb().rpc(QStringLiteral("admin_denuncia_tratar"), parametros).tempoLimite(kLimiteDenunciaMs).executar();
  co_return r.ok() ? Resultado::sucesso() : Resultado::falha(QStringLiteral("Não foi possível atualizar a denúncia."));
}

QCoro::Task<Resultado> adminRemoverImagemPerfil(QString perfilId, QString tipo) {
  const QJsonObject parametros{{QStringLiteral("p_perfil_id"), perfilId}, {QStringLiteral("p_tipo"), tipo}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("admin_remover_imagem_perfil"), parametros).executar();
  if (!r.ok()) co_return Resultado::falha(QStringLiteral("Não foi possível remover essa imagem."));
  // The procedure has already succeeded here, so nothing below can turn the result into a failure.
  // An answer without a text address simply skips the file removal.
  const QJsonValue url = r.linha().value(QLatin1String("url_removida"));
  if (r.dados.isObject() && url.isString()) {
    // An empty object name yields the bucket's public prefix, against which the answered address
    // is compared.
    const QString base = sb().storage().urlPublica(QStringLiteral("avatares"), QString());
    if (const std::optional<QString> caminho = arquivoRemovivel(url.toString(), base, perfilId)) {
      const QString bucket = QStringLiteral("avatares");
      const QStringList caminhos{*caminho};
      co_await sb().storage().remover(bucket, caminhos);  // a file left behind is no failure
    }
  }
  co_return Resultado::sucesso();
}

std::optional<QString> arquivoRemovivel(const QString& url, const QString& baseBalde, const QString& perfilId) {
  // The address is the profile's own text: anything but our bucket's public URL, or a file
  // outside that profile's folder, would have the administrator's right delete another file.
  if (baseBalde.isEmpty() || perfilId.isEmpty() || !url.startsWith(baseBalde) || url.contains(QLatin1Char('?')) ||
      url.contains(QLatin1Char('#')))
    return std::nullopt;
  // Decoding must come before the split, so that encoded slashes and dots are judged as the path
  // they stand for. For profile "p1", the rest "p1/%2e%2e/p2/a.png" becomes "p1/../p2/a.png" and
  // is refused by the loop below, while "p1/a.png" is returned unchanged.
  const QString caminho = QUrl::fromPercentEncoding(url.mid(baseBalde.size()).toUtf8());
  const QStringList partes = caminho.split(QLatin1Char('/'));
  // At least a folder and a file name are required, and the folder must equal the profile id
  // exactly: "p10/a.png" does not pass for "p1".
  if (partes.size() < 2 || partes.first() != perfilId) return std::nullopt;
  for (const QString& p : partes)
    if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..")) return std::nullopt;
  return caminho;
}

QCoro::Task<std::optional<QJsonArray>> adminBuscarPerfis(QString prefixo) {
  const QJsonObject parametros{{QStringLiteral("p_prefixo"), prefixo}};
  const supabase::Resposta r =
      co_await sb().rpc(QStringLiteral("admin_buscar_perfis"), parametros).tempoLimite(kLimiteDenunciaMs).executar();
  if (!r.ok()) co_return std::nullopt;
  co_return soObjetos(r.dados);
}

std::optional<QString> caminhoNoBucket(const QString& url, const QString& bucket) {
  // The slashes on both sides make the name match a whole path segment. The first match counts:
  // ".../avatares/p1/a%20b.png" gives "p1/a b.png".
  const QString marca = QLatin1Char('/') + bucket + QLatin1Char('/');
  const qsizetype i = url.indexOf(marca);
  if (i < 0) return std::nullopt;
  return QUrl::fromPercentEncoding(url.mid(i + marca.size()).toUtf8());
}

}  // namespace dados
