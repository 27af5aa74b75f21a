#pragma once
// A community's channels: text channels hold messages, voice channels own a room whose slug
// names the realtime topic and the call.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

// The channel columns, in this order, wherever a whole channel row is read.
inline const QString kColunasCanal =
    QStringLiteral("id,comunidade_id,tipo,nome,topico,icone,categoria,posicao,sala_slug,criado_por,criado_em");

namespace dados {

// Ordered by posicao, then criado_em (ascending, nulls last).
QCoro::Task<QJsonArray> listarCanais(QString comunidadeId);
QCoro::Task<QStringList> idsDosCanaisDaComunidade(QString comunidadeId);

// A text channel's name is its slug (32 at most); any other kind keeps the trimmed name cut to
// 32. Empty: not a valid name.
QString nomeDeCanal(const QString& nome, const QString& tipo);

struct NovoCanal {
  QString categoria;
  QString comunidadeId;
  QString criadoPor;
  QString nome;
  QString tipo;  // "texto" or "voz"
};
// A voice channel first gets a room of its own ("<slug>-xxxx", a fresh suffix when taken), which
// is removed again when the channel is refused. Throws FalhaDados on failures other than refusals.
QCoro::Task<ResultadoCanal> criarCanal(NovoCanal novo);
// The room keeps its slug and name. Throws FalhaDados on failures other than refusals.
QCoro::Task<Resultado> renomearCanal(QJsonObject canal, QString nome);
QCoro::Task<Resultado> editarCanal(QString canalId, QJsonObject campos);
QCoro::Task<Resultado> excluirCanal(QJsonObject canal);
// posicao = index and the row's categoria, for every channel at once; false when any failed.
QCoro::Task<bool> reordenarCanais(QJsonArray canais);

}  // namespace dados
