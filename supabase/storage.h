#pragma once
// Object storage (/storage/v1): upload, download, removal and public URLs.
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "supabase/erro.h"
#include "supabase/transporte.h"

namespace supabase {

class Cliente;

struct ResultadoStorage {
  QJsonValue dados;       // the JSON answer (upload: {Id, Key}; removal: the removed objects)
  QByteArray bytes;       // downloads
  QByteArray tipoConteudo;
  std::optional<Erro> erro;
  bool ok() const { return !erro; }
};

class Storage {
 public:
  explicit Storage(Cliente* cliente) : _cliente(cliente) {}

  QCoro::Task<ResultadoStorage> enviar(QString bucket, QString caminho, QByteArray bytes, QString tipoConteudo,
                                       bool substituir = false, int cacheSegundos = 3600);
  // Authenticated read (the row rules of the bucket decide).
  QCoro::Task<ResultadoStorage> baixar(QString bucket, QString caminho);
  QCoro::Task<ResultadoStorage> baixarPublico(QString bucket, QString caminho);
  // Exact object names relative to the bucket.
  QCoro::Task<ResultadoStorage> remover(QString bucket, QStringList caminhos);
  // Built locally; the bucket must be public for it to answer.
  QString urlPublica(const QString& bucket, const QString& caminho) const;

  // "a//b/" → "a/b": what the service stores.
  static QString caminhoLimpo(const QString& caminho);

 private:
  QUrl urlObjeto(const QString& prefixo, const QString& bucket, const QString& caminho) const;
  Cliente* _cliente;
};

Erro erroDeStorage(const RespostaHttp& r);

}  // namespace supabase
