/*
 * Fills a database with a small social scene and hands back the sign-in data of its accounts. The
 * SQL runs on the caller's connection inside one transaction: accounts come first, because the ids
 * returned for them feed the rows that follow, then profiles and friendships, the community with
 * its channels, the messages and the plug-in rows. A checked step that fails rolls everything back
 * and leaves the reason in *erro. The passwords go to the text file and *linhas only after the
 * commit.
 */
#include "site/demo/mundo_demo.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
  // Twelve characters out of 36 give about 62 bits per password (12 × 5.17). The order matters:
  // `ana`, `bruno`, `carla` and `davi` are bound by position further down.
  QList<Conta> contas{{"ana", "ana@demo.ondrel", aleatorio(12), {}},
                      {"bruno", "bruno@demo.ondrel", aleatorio(12), {}},
                      {"carla", "carla@demo.ondrel", aleatorio(12), {}},
                      {"davi", "davi@demo.ondrel", aleatorio(12), {}}};
  c.script("begin");
  for (Conta& k : contas) {
    // The database does the hashing, with the cost from the settings; the clear password stays in
    // `contas` for the listing at the end.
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

  // The world itself, as the people would have made it (procedures read the caller's claims).
  auto falhou = [&](const banco::Resultado& r) {
    // Rolls back and fills *erro itself, so a caller that gets true has only to return false.
    if (r.ok()) return false;
    c.script("rollback");
    *erro = QStringLiteral("demo world: %1").arg(r.erro().mensagem);
    return true;
  };
  // The last argument of set_config makes the claims local to the transaction: they hold until the
  // next call of `como` or the transaction's end.
  auto como = [&](const Conta& k) {
    return c.executar("select set_config('request.jwt.claims', json_build_object('sub', $1::text, 'role', 'authenticated')::text, true)",
                      {k.id.toUtf8()});
  };
  for (const Conta& k : contas)
    if (falhou(c.executar("insert into people.profiles (id, apelido, nome_exibido) values ($1, $2, initcap($2))",
                          {k.id.toUtf8(), k.apelido})))
      return false;
  const Conta &ana = contas[0], &bruno = contas[1], &carla = contas[2], &davi = contas[3];
  // Carla's request to Davi is left open, so it alone has no answer time.
  if (falhou(c.executar("insert into people.amizades (solicitante, destinatario, status, respondido_em) values"
                        " ($1, $2, 'aceito', now()), ($1, $3, 'aceito', now()), ($3, $4, 'pendente', null)",
                        {ana.id.toUtf8(), bruno.id.toUtf8(), carla.id.toUtf8(), davi.id.toUtf8()})))
    return false;
  // Has to come before the procedure call; Ana's claims then stay in force until the conversation
  // switches them.
  if (falhou(como(ana))) return false;
  auto com = c.executar("select public.criar_comunidade('demo', 'Comunidade Demo', 'Um lugar para experimentar o Ondrel.',"
                        " '🎮', null, '#9B80EC', null)::text");
  if (falhou(com)) return false;
  const QJsonObject criada = QJsonDocument::fromJson(com.valor(0, 0)).object();
  const QByteArray comunidade = criada.value(QStringLiteral("id")).toString().toUtf8();
  // The messages go into a channel the procedure made itself, so its id is looked up by name in
  // the returned JSON.
  QByteArray geral;
  for (const auto& v : criada.value(QStringLiteral("canais")).toArray())
    if (v.toObject().value(QStringLiteral("nome")).toString() == QStringLiteral("geral"))
      geral = v.toObject().value(QStringLiteral("id")).toString().toUtf8();
  // One value, such as `demo-voz-k3x9`, goes into both rows below: it is what ties the voice
  // channel to its room.
  const QByteArray sala = "demo-voz-" + aleatorio(4);
  // The chain must stop at the first failure: `falhou` has rolled back by then, and a further
  // insert would run outside the transaction.
  if (falhou(c.executar("insert into public.rooms (slug, nome, criado_por) values ($1, 'Sala de voz', $2)", {sala, ana.id.toUtf8()})) ||
      falhou(c.executar("insert into public.canais (comunidade_id, tipo, nome, icone, categoria, posicao, sala_slug, criado_por)"
                        " values ($1, 'voz', 'Sala de voz', '🔊', 'Canais de voz', 0, $2, $3)",
                        {comunidade, sala, ana.id.toUtf8()})) ||
      falhou(c.executar("insert into public.membros (comunidade_id, perfil_id, cargo) values ($1, $2, 'membro'), ($1, $3, 'moderador')",
                        {comunidade, bruno.id.toUtf8(), carla.id.toUtf8()})))
    return false;
  const QList<QPair<const Conta*, QByteArray>> conversa{
      {&ana, "Oi, pessoal! Bem-vindos à Comunidade Demo."},
      {&bruno, "Valeu, Ana! Alguém topa testar a sala de voz?"},
      {&carla, "Bora! Entro em um minuto."}};
  // The claims change before each message, so that the caller is the same person as the row's
  // `autor`.
  for (const auto& [autor, texto] : conversa)
    if (falhou(como(*autor)) ||
        falhou(c.executar("insert into public.mensagens (canal_id, autor, conteudo) values ($1, $2, $3)", {geral, autor->id.toUtf8(), texto})))
      return false;
  // The demo plug-in: Ana may use and manage plug-ins and has it enabled in her community (so
  // its members open it too); Davi, outside the community, has no access.
  if (falhou(c.executar("insert into public.plugins (id, nome, descricao, icone, pagina, categoria, capa) values ('demo',"
                        " 'Quadro Demo', 'Um plugin de exemplo: times, convites e a sessão do site.',"
                        " '/plugins/demo/icone.svg', 'plugin-demo.html', 'Jogos', null)")) ||
      falhou(c.executar("insert into ondrel_site.plugin_atividades (plugin_id, url) values ('demo', '/plugins/demo/')")) ||
      falhou(c.executar("insert into ondrel_site.plugin_acessos (perfil_id, pode_usar, pode_gerenciar) values ($1, true, true)",
                        {ana.id.toUtf8()})) ||
      falhou(c.executar("insert into public.comunidade_plugins (comunidade_id, plugin_id) values ($1, 'demo')", {comunidade})))
    return false;
  // A newcomer's waiting-list request is approved at once, so sign-up works without an administrator.
  if (falhou(c.executar("insert into ondrel_site.configuracao (chave, valor) values ('waitlist_aprovar_sozinho', 'true')"
                        " on conflict (chave) do update set valor = excluded.valor")))
    return false;
  if (!c.script("commit").ok()) {
    *erro = QStringLiteral("demo world: commit failed");
    return false;
  }

  // Built only after the commit, so it never lists accounts that were rolled back.
  QByteArray texto = "Contas de demonstração do Ondrel (e-mail senha):\n";
  for (const Conta& k : contas) texto += QByteArray(k.email) + ' ' + k.senha + '\n';
  const QString arq = dados + QStringLiteral("/contas-demo.txt");
  QFile f(arq);
  // The mode is narrowed before the passwords are written, not after. If the file cannot be opened
  // the call still succeeds: the accounts exist, and *linhas carries the same text.
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ::chmod(QFile::encodeName(arq).constData(), 0600);
    f.write(texto);
  }
  // Trimming drops the last newline, which would add an empty entry: five lines remain, the
  // heading and four accounts.
  for (const QByteArray& l : texto.trimmed().split('\n')) *linhas << QString::fromUtf8(l);
  return true;
}

}  // namespace demo
