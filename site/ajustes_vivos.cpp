/*
 * Serves settings that may change while the program runs. Each `configJs` call rereads the file
 * under a lock, lays the permitted keys over the initial values and copies a changed SFU switch to
 * the database.
 */
#include "site/ajustes_vivos.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include "site/banco/conexao.h"

namespace {

QByteArray ler(const QString& arquivo) {
  QFile f(arquivo);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only a JSON true counts; the text "true" or the number 1 does not.
bool sfuDe(const QJsonObject& o) { return o.value(QStringLiteral("sfuAtivo")) == QJsonValue(true); }

}  // namespace

const QStringList& AjustesVivos::chaves() {
  static const QStringList c{QStringLiteral("sfuAtivo"), QStringLiteral("sfuMultiAtivo"), QStringLiteral("telaSoQuemAssiste"),
                             QStringLiteral("latencyPingMs"), QStringLiteral("maxBitrate")};
  return c;
}

AjustesVivos::AjustesVivos(QString arquivo, QJsonObject inicio, QByteArray conninfoAdmin)
    : _arquivo(std::move(arquivo)), _inicio(std::move(inicio)), _conninfo(std::move(conninfoAdmin)) {
  _lidoNoInicio = _ultimoLido = ler(_arquivo);
  _atual = _inicio;
  _sfuGravado = sfuDe(_inicio);
}

QJsonObject AjustesVivos::configJs() {
  std::lock_guard<std::mutex> trava(_trava);
  const QByteArray agora = ler(_arquivo);
  if (agora == _ultimoLido) return _atual;
  const QJsonDocument d = QJsonDocument::fromJson(agora);
  // Unparsable content, such as a half-written file, keeps the last good settings. `_ultimoLido`
  // is left alone, so the next call parses again.
  if (!d.isObject()) return _atual;
  _ultimoLido = agora;
  // Starting from the initial values, not the current ones, makes a key deleted from the file
  // return to its initial value.
  QJsonObject novo = _inicio;
  if (agora != _lidoNoInicio) {
    const QJsonObject doArquivo = d.object().value(QStringLiteral("config")).toObject();
    for (const QString& k : chaves())
      if (doArquivo.contains(k)) novo.insert(k, doArquivo.value(k));
  }
  _atual = novo;
  if (sfuDe(_atual) != _sfuGravado) gravarSfu(sfuDe(_atual));
  return _atual;
}

void AjustesVivos::gravarSfu(bool ativo) {
  banco::Conexao su(_conninfo);
  if (!su.aberta()) return;
  const auto r = su.executar(
      "insert into ondrel_site.configuracao (chave, valor) values ('sfu_ativo', $1)"
      " on conflict (chave) do update set valor = excluded.valor",
      {ativo ? QByteArray("true") : QByteArray("false")});
  // After a failed write the old value stays, so the next changed file still sees the difference.
  if (r.ok()) _sfuGravado = ativo;
}
