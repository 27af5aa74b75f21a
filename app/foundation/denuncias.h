#pragma once
// Reports about users and what the platform's administrators do with them. Every call goes
// through the site's procedures, which check the administrator right themselves; none throws.
#include <QJsonArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"
#include "supabase/erro.h"

struct ResultadoDenuncia {
  std::optional<QString> erro;  // absent on success
  bool duplicado = false;       // the same report was already waiting
};

namespace dados {

// The report procedures give up after this long.
inline constexpr int kLimiteDenunciaMs = 12000;

// `categoria`: assedio, ameaca, spam, golpe, conteudo_improprio, personificacao or outro.
QCoro::Task<ResultadoDenuncia> denunciarUsuario(QString alvoId, QString categoria, std::optional<QString> comunidadeId,
                                                QString descricao);
// The text shown for a refused or failed report.
QString traduzirErroDenuncia(const supabase::Erro& erro);

// Reports by status (aberta, em_analise, resolvida, descartada or "todas"), newest first;
// absent on any failure.
QCoro::Task<std::optional<QJsonArray>> adminDenunciasListar(QString status);
QCoro::Task<Resultado> adminDenunciaTratar(QString id, QString status, std::optional<QString> nota);
// Clears a profile's "avatar" or "banner" and removes its file from the "avatares" bucket (a
// file that cannot be removed stays; that still counts as success). Only a file of that
// profile's own folder, named by our bucket's public URL, is removed.
QCoro::Task<Resultado> adminRemoverImagemPerfil(QString perfilId, QString tipo);
// The object to remove for the answered `url_removida`: the path under `baseBalde` (our public
// URL of the bucket, ending in "/"), inside the folder `perfilId`; none for any other address.
std::optional<QString> arquivoRemovivel(const QString& url, const QString& baseBalde, const QString& perfilId);
// Profiles whose nickname starts with `prefixo` (any case), in nickname order, at most 30;
// absent on failure or for someone who is not a platform administrator.
QCoro::Task<std::optional<QJsonArray>> adminBuscarPerfis(QString prefixo);

// The object path after "/<bucket>/" in a storage URL, percent-decoded; absent without one.
std::optional<QString> caminhoNoBucket(const QString& url, const QString& bucket = QStringLiteral("avatares"));

}  // namespace dados
