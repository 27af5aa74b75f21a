#pragma once
// /storage/v1: uploads (POST, PUT, x-upsert; raw or multipart), authenticated and public
// downloads (with Range), info, removal by a list of names, and listing. Rows in
// storage.objects are written under the caller's role, so the policies decide; the bytes are
// files under <data>/storage/<bucket>/<version>, never named after the object.
#include "site/banco/conexao.h"
#include "site/contexto.h"
#include "site/http/mensagem_http.h"

namespace storage {

class ServicoStorage {
 public:
  explicit ServicoStorage(Contexto& ctx) : _ctx(ctx) {}
  // `rota` is the part after /storage/v1.
  http::Resposta atender(const http::Pedido& p, const QByteArray& rota, banco::Conexao& c);

 private:
  http::Resposta enviar(const http::Pedido& p, const Identidade& id, const QString& balde, const QString& nome,
                        bool sobrescrever, banco::Conexao& c);
  http::Resposta baixar(const http::Pedido& p, const Identidade* id, const QString& balde, const QString& nome,
                        bool soInfo, banco::Conexao& c);
  http::Resposta remover(const http::Pedido& p, const Identidade& id, const QString& balde, banco::Conexao& c);
  http::Resposta listar(const http::Pedido& p, const Identidade& id, const QString& balde, banco::Conexao& c);
  QString pastaBalde(const QString& balde) const;

  Contexto& _ctx;
};

}  // namespace storage
