#include "site/demo/mundo_demo.h"

#include <QFile>

#include <sys/stat.h>

#include "site/banco/conexao.h"
#include "site/contexto.h"

namespace demo {

bool semear(banco::Conexao& c, const Configuracao& cfg, const QString& dados, QStringList* linhas, QString* erro) {
  struct Conta {
    const char* apelido;
    const char* email;
    QByteArray senha;
    QString id;
  };
  QList<Conta> contas{{"ana", "ana@demo.ondrel", aleatorio(12), {}},
                      {"bruno", "bruno@demo.ondrel", aleatorio(12), {}},
                      {"carla", "carla@demo.ondrel", aleatorio(12), {}},
                      {"davi", "davi@demo.ondrel", aleatorio(12), {}}};
  c.script("begin");
  for (Conta& k : contas) {
    auto u = c.executar(
        "insert into auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data)"
        " values ($1, extensions.crypt($2, extensions.gen_salt('bf', $3::int)), now(),"
        " '{\"provider\":\"email\",\"providers\":[\"email\"]}') returning id",
        {k.email, k.senha, QByteArray::number(cfg.custoBcrypt)});
    if (!u.ok()) {
      c.script("rollback");
      *erro = QStringLiteral("demo world: %1").arg(u.erro().mensagem);
      return false;
    }
    k.id = u.texto(0, 0);
    c.executar("insert into auth.identities (user_id, provider, provider_id, identity_data)"
               " values ($1::uuid, 'email', $1::text, jsonb_build_object('sub', $1::text, 'email', $2::text, 'email_verified', true))",
               {k.id.toUtf8(), k.email});
  }
  if (!c.script("commit").ok()) {
    *erro = QStringLiteral("demo world: commit failed");
    return false;
  }

  QByteArray texto = "Contas de demonstração do Ondrel (e-mail senha):\n";
  for (const Conta& k : contas) texto += QByteArray(k.email) + ' ' + k.senha + '\n';
  const QString arq = dados + QStringLiteral("/contas-demo.txt");
  QFile f(arq);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ::chmod(QFile::encodeName(arq).constData(), 0600);
    f.write(texto);
  }
  for (const QByteArray& l : texto.trimmed().split('\n')) *linhas << QString::fromUtf8(l);
  return true;
}

}  // namespace demo
