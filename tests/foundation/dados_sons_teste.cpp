// Community sounds against the program's own site: the checks before any request, the limit and
// blocked rows, adding and removing with the file in the bucket, who may write, and which URLs
// are ever handed out for playing.
#include <gtest/gtest.h>

#include "app/foundation/sons_da_comunidade.h"
#include "tests/foundation/dados_site.h"

namespace {

using teste::Papeis;
using teste::SbNoSite;

// Builds a file of exactly `bytes` bytes: the 12-byte start "RIFF", four zero bytes, "WAVE", then
// 0x01 up to the size asked. The size includes the header, so wavDe(12) is the header alone and
// anything smaller would cut into it.
QByteArray wavDe(int bytes) {
  QByteArray b = "RIFF" + QByteArray(4, '\0') + "WAVE";
  b.resize(bytes, '\x01');
  return b;
}

// Counts stored files through the admin SQL and not through `sb`, so the number does not depend on
// who is signed in at that moment. The '/' after the id keeps the match to that community's own
// folder. An empty answer also reads as 0, because toInt() of an empty text is 0.
int objetosNaPasta(const QString& comunidade) {
  return SbNoSite::valor(QStringLiteral("select count(*)::text from storage.objects where bucket_id = 'sons' and name like $1 || '/%'"),
                         {comunidade})
      .toInt();
}

// Each test gets a fresh community, so its sounds and files start at zero and exact counts can be
// asserted. The people are shared by the whole program. Nobody is signed in yet: a test calls
// fx.entrar() before it acts through `sb`.
struct Sons : ::testing::Test {
  SbNoSite fx;
  const Papeis& p = Papeis::i();
  teste::Mundo m = teste::novoMundo();

  // Inserts the row past the client's checks and puts no file in the bucket; the URL still has the
  // form the client accepts. A larger `segundos` means a newer row: 0 is dated 1000 s ago and 4 is
  // dated 996 s ago, which fixes the order of the list without waiting between inserts. Returns
  // the new row's id.
  QString somDireto(const QString& nome, int segundos) {
    const QString url = fx.site().origem() + QStringLiteral("/storage/v1/object/public/sons/") + m.comunidade + QStringLiteral("/") + nome + ".wav";
    return SbNoSite::valor(QStringLiteral("insert into public.sons (comunidade_id, nome, url, duracao_ms, criado_em) "
                                          "values ($1, $2, $3, 1000, now() - make_interval(secs => $4::int)) returning id::text"),
                           {m.comunidade, nome, url, QString::number(1000 - segundos)});
  }
};

// Nobody signs in here, since a refused sound must stop before anything is sent. The error texts
// are compared whole, so a case that fails on a different check than the one expected is noticed.
TEST(SonsRegras, ConferenciasAntesDeQualquerPedido) {
  SbNoSite fx;
  struct Caso {
    const char* nome;
    QByteArray bytes;
    int ms;
    QString ext;
    QString nomeDoSom;
    std::optional<QString> erro;
  };
  const QString arquivo = QStringLiteral("Use um arquivo MP3, OGG, WAV ou WEBM.");
  const QString grande = QStringLiteral("O arquivo precisa ter no máximo 500 KB.");
  const QString ilegivel = QStringLiteral("Não foi possível ler esse arquivo de áudio.");
  // The largest accepted size is 524288 bytes (512 × 1024), so 524289 is the first one refused,
  // and 5001 ms is the first length over 5000. Extensions match in lower case, and the content has
  // to agree with them: a WAV called mp3 gets the same answer as an unknown extension.
  const Caso casos[] = {
      {"nome em branco", wavDe(100), 1000, "wav", "   ", QStringLiteral("Dê um nome ao som.")},
      {"um byte além", wavDe(524289), 1000, "wav", "x", grande},
      {"100 MB", wavDe(100 * 1024 * 1024), 1000, "wav", "x", grande},
      {"extensão em maiúsculas", wavDe(100), 1000, "MP3", "x", arquivo},
      {"outra extensão", wavDe(100), 1000, "flac", "x", arquivo},
      {"duração 0", wavDe(100), 0, "wav", "x", ilegivel},
      {"5001 ms", wavDe(100), 5001, "wav", "x", QStringLiteral("O som precisa ter no máximo 5 segundos.")},
      {"arquivo vazio", {}, 1000, "wav", "x", arquivo},
      {"PNG renomeado", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(100, 'x'), 1000, "ogg", "x", arquivo},
      {"WAV chamado de MP3", wavDe(100), 1000, "mp3", "x", arquivo},
  };
  for (const Caso& c : casos) {
    // Cleared for each case, so that the empty request list below speaks of this case alone.
    fx.limpar();
    // The community with this id need not exist, because the call has to end before the site is
    // asked.
    const dados::ResultadoSom r =
        teste::esperar(dados::adicionarSom(c.bytes, QStringLiteral("00000000-0000-0000-0000-000000000001"), c.ms,
                                           QStringLiteral("🔊"), c.ext, c.nomeDoSom));
    EXPECT_EQ(r.erro, c.erro) << c.nome;
    EXPECT_FALSE(r.som) << c.nome;
    EXPECT_TRUE(fx.rede->pedidos.isEmpty()) << c.nome;
  }
  // The bounds themselves pass the checks.
  EXPECT_EQ(dados::conferirNovoSom(524288, 5000, QStringLiteral("webm"), QStringLiteral("x")), std::nullopt);
  // The low end: 1 ms is enough where 0 was refused. conferirNovoSom() receives the size and not
  // the bytes, so the content is judged apart, by conteudoPareceSom() below.
  EXPECT_EQ(dados::conferirNovoSom(10, 1, QStringLiteral("ogg"), QStringLiteral("x")), std::nullopt);
  // The beginning of a file is enough to recognise it, and mp3 has two accepted beginnings. The
  // first pair is written out to give the list its element type; the others follow it.
  for (const auto& [b, ext] : {std::pair{QByteArray("ID3\x04"), "mp3"}, {QByteArray("\xFF\xFB\x90"), "mp3"}, {QByteArray("OggS"), "ogg"},
                               {QByteArray::fromHex("1A45DFA3"), "webm"}, {wavDe(12), "wav"}})
    EXPECT_TRUE(dados::conteudoPareceSom(b, QString::fromLatin1(ext))) << ext;
}

// A pure check on text, so it needs neither fixture nor site. `base` carries scheme, host and
// port, and the cases vary each of them in turn.
TEST(SonsRegras, UrlConfiavel) {
  const QString base = QStringLiteral("http://127.0.0.1:5400");
  const QString c = QStringLiteral("c1");
  const QString boa = base + QStringLiteral("/storage/v1/object/public/sons/c1/123-abcd.wav");
  struct Caso {
    const char* nome;
    std::optional<QString> url;
    std::optional<QString> comunidade;
    bool confiavel;
  };
  // Several refused addresses begin exactly like the good one and leave the folder later:
  // "c1/../c2/1.wav" ends up in c2, and %2e and %2f are the coded forms of '.' and '/'. A
  // comparison of the beginning alone would accept them. A missing or empty community id refuses
  // even the well-formed address, since there is then no folder to compare with.
  const Caso casos[] = {
      {"a forma exata", boa, c, true},
      {"outra comunidade", base + "/storage/v1/object/public/sons/c2/1.wav", c, false},
      {"outro balde", base + "/storage/v1/object/public/avatares/c1/1.wav", c, false},
      {"segmento ..", base + "/storage/v1/object/public/sons/c1/../c2/1.wav", c, false},
      {"%2e%2e", base + "/storage/v1/object/public/sons/c1/%2e%2e/c2/1.wav", c, false},
      {"barra codificada", base + "/storage/v1/object/public/sons/c1/..%2fc2%2f1.wav", c, false},
      {"barra invertida", base + "/storage/v1/object/public/sons/c1/..\\c2\\1.wav", c, false},
      {"outra porta", "http://127.0.0.1:5401/storage/v1/object/public/sons/c1/1.wav", c, false},
      {"outro host", "http://localhost:5400/storage/v1/object/public/sons/c1/1.wav", c, false},
      {"outro esquema", "https://127.0.0.1:5400/storage/v1/object/public/sons/c1/1.wav", c, false},
      {"com usuário", "http://x@127.0.0.1:5400/storage/v1/object/public/sons/c1/1.wav", c, false},
      {"só a pasta", base + "/storage/v1/object/public/sons/c1/", c, false},
      {"id vazio", boa, QString(), false},
      {"sem id", boa, std::nullopt, false},
      {"sem url", std::nullopt, c, false},
      {"não é url", QStringLiteral("::::"), c, false},
  };
  for (const Caso& k : casos) EXPECT_EQ(dados::urlDeSomConfiavel(k.url, k.comunidade, base), k.confiavel) << k.nome;
}

TEST_F(Sons, ListaComOLimite) {
  fx.entrar(p.membro);
  // s0 is the oldest and s4 the newest, so the expected order below is oldest first.
  for (int i = 0; i < 5; ++i) somDireto(QStringLiteral("s%1").arg(i), i);
  // A ceiling does not shorten the list: all five rows come back, and those from position 3 on are
  // marked as blocked.
  const QJsonArray tres = teste::esperar(dados::listarSons(m.comunidade, 3));
  ASSERT_EQ(tres.size(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tres[i].toObject().value("nome").toString(), QStringLiteral("s%1").arg(i));
    EXPECT_EQ(tres[i].toObject().value("bloqueado").toBool(), i >= 3) << i;
  }
  // With a ceiling of 0 even the oldest sound is blocked.
  for (const QJsonValue& v : teste::esperar(dados::listarSons(m.comunidade, 0))) EXPECT_TRUE(v.toObject().value("bloqueado").toBool());
  // Without a ceiling the site's limit is asked beside the read.
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.configuracao (chave, valor) values ('limite_sons', '4') "
                               "on conflict (chave) do update set valor = excluded.valor"));
  // Forgets the earlier requests, so that the count below belongs to the one call that follows.
  fx.limpar();
  // With the limit now 4, s3 at position 3 becomes free and only s4 stays blocked.
  const QJsonArray quatro = teste::esperar(dados::listarSons(m.comunidade));
  EXPECT_EQ(fx.pedidos("/rpc/limite_sons"), 1);
  EXPECT_FALSE(quatro[3].toObject().value("bloqueado").toBool());
  EXPECT_TRUE(quatro[4].toObject().value("bloqueado").toBool());
  // A failed read still waits for the limit, then gives nothing; a bad limit answer gives 3.
  fx.rotas([](const supabase::PedidoHttp& r) -> std::optional<supabase::RespostaHttp> {
    // The slash matters: "/rpc/limite_sons" does not end with "/sons", so the read and the limit
    // get separate answers. Requests matching neither go on to the site.
    if (r.url.path().endsWith("/sons")) return teste::semRede();
    if (r.url.path().endsWith("/limite_sons")) return teste::resposta(200, "\"muitos\"");
    return std::nullopt;
  });
  fx.limpar();
  EXPECT_TRUE(teste::esperar(dados::listarSons(m.comunidade)).isEmpty());
  // The limit was asked although the read had failed, so the two requests do not depend on each
  // other's result.
  EXPECT_EQ(fx.pedidos("/rpc/limite_sons"), 1);
  // "muitos" is valid JSON but no number, hence the fallback of 3.
  EXPECT_EQ(teste::esperar(dados::limiteDeSons(m.comunidade)), 3);
  // The setting belongs to the whole site and not to this community, so it would change the limit
  // for later tests. The SQL does not pass through `rede`, so the script above does not touch it.
  SbNoSite::sql(QStringLiteral("delete from ondrel_site.configuracao where chave = 'limite_sons'"));
}

// One sound is followed through its life: the moderator adds it, later attempts are refused, and
// the moderator removes it. After each attempt the folder is counted again, because a refused row
// must not leave its file behind.
TEST_F(Sons, ModeradorAdicionaERemoveMembroNao) {
  fx.entrar(p.moderador);
  const QByteArray bytes = wavDe(2000);
  const dados::ResultadoSom r = teste::esperar(dados::adicionarSom(bytes, m.comunidade, 1200, QStringLiteral("🥁"), QStringLiteral("wav"),
                                                                    QStringLiteral("  um nome bem comprido de trinta  ")));
  ASSERT_TRUE(r.som) << r.erro.value_or("").toStdString();
  // Without its outer spaces the name has 30 characters; the cut falls before "trinta" and leaves
  // no space at the end, giving 23.
  EXPECT_EQ(r.som->value("nome").toString(), QStringLiteral("um nome bem comprido de"));
  EXPECT_EQ(r.som->value("duracao_ms").toInt(), 1200);
  const QString url = r.som->value("url").toString();
  // The address the site stored must pass the same check that decides later whether the sound may
  // be played.
  EXPECT_TRUE(dados::urlDeSomConfiavel(url, m.comunidade, fx.site().origem()));
  EXPECT_EQ(objetosNaPasta(m.comunidade), 1);
  // The public file is the bytes sent.
  const auto caminho = url.mid(url.indexOf("/sons/") + 6);
  // The 6 is the length of "/sons/", so `caminho` is the path inside the bucket: the community id,
  // a slash and the file name.
  EXPECT_EQ(teste::esperar(sb().storage().baixarPublico(QStringLiteral("sons"), caminho)).bytes, bytes);

  // A repeated name: the row is refused and the second file removed again.
  const dados::ResultadoSom repetido = teste::esperar(
      dados::adicionarSom(bytes, m.comunidade, 1000, QStringLiteral("🔊"), QStringLiteral("wav"), QStringLiteral("um nome bem comprido de")));
  // The name sent is the shortened one from the first sound, so the clash is with the name as
  // stored and not as typed.
  EXPECT_EQ(repetido.erro, QStringLiteral("Já existe um som com esse nome."));
  EXPECT_EQ(objetosNaPasta(m.comunidade), 1);

  // A full list (limit 1 now): the same.
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.configuracao (chave, valor) values ('limite_sons', '1') "
                               "on conflict (chave) do update set valor = excluded.valor"));
  // One sound exists already, so with a limit of 1 the next one is over it.
  const dados::ResultadoSom cheio =
      teste::esperar(dados::adicionarSom(bytes, m.comunidade, 1000, QStringLiteral("🔊"), QStringLiteral("wav"), QStringLiteral("outro")));
  // Taken back right after the call, so that the refusals further down have their own cause and
  // not a full list.
  SbNoSite::sql(QStringLiteral("delete from ondrel_site.configuracao where chave = 'limite_sons'"));
  EXPECT_EQ(cheio.erro, QStringLiteral("A lista de sons está cheia."));
  EXPECT_EQ(objetosNaPasta(m.comunidade), 1);

  // A plain member: the upload is refused, nothing is stored; nor may they write rows or files
  // directly, nor remove.
  fx.entrar(p.membro);
  const dados::ResultadoSom membro =
      teste::esperar(dados::adicionarSom(bytes, m.comunidade, 1000, QStringLiteral("🔊"), QStringLiteral("wav"), QStringLiteral("meu")));
  // This is the message of a failed upload, which shows that the member is stopped at the file,
  // before a row is tried.
  EXPECT_EQ(membro.erro, QStringLiteral("Não foi possível enviar o arquivo. Tente de novo."));
  EXPECT_EQ(objetosNaPasta(m.comunidade), 1);
  // The address lies in the community's own folder on purpose: the insert below is then refused
  // for the member's role and not for the address rule tested further down.
  const QString outroArquivo = fx.site().origem() + "/storage/v1/object/public/sons/" + m.comunidade + "/x.wav";
  const QJsonObject linha{{"comunidade_id", m.comunidade}, {"nome", "direto"}, {"url", outroArquivo}, {"duracao_ms", 1000}};
  EXPECT_FALSE(teste::esperar(sb().from("sons").insert(linha).executar()).ok());
  EXPECT_FALSE(teste::esperar(sb().storage().enviar("sons", m.comunidade + "/direto.wav", bytes, "audio/wav")).ok());
  // A refused removal has to leave both halves in place, so the file and the row are counted after
  // it.
  EXPECT_FALSE(teste::esperar(dados::removerSom(*r.som)).ok);
  EXPECT_EQ(objetosNaPasta(m.comunidade), 1);
  EXPECT_EQ(SbNoSite::valor("select count(*)::text from public.sons where comunidade_id = $1", {m.comunidade}), "1");

  // Back to someone who may write, so that the refusals below come from the file or the row itself
  // and not from the role.
  fx.entrar(p.moderador);
  // The storage refuses what is not audio or too large, whatever the client says.
  EXPECT_FALSE(teste::esperar(sb().storage().enviar("sons", m.comunidade + "/g.wav", wavDe(524289), "audio/wav")).ok());
  EXPECT_FALSE(teste::esperar(sb().storage().enviar("sons", m.comunidade + "/t.txt", "texto", "text/plain")).ok());
  // The row must point into the community's own folder.
  const QJsonObject fora{{"comunidade_id", m.comunidade}, {"nome", "fora"}, {"url", "http://example.invalid/x.wav"}, {"duracao_ms", 1000}};
  EXPECT_FALSE(teste::esperar(sb().from("sons").insert(fora).executar()).ok());
  // The row object returned by adicionarSom() is all that removal needs; the file goes together
  // with the row.
  const Resultado removido = teste::esperar(dados::removerSom(*r.som));
  EXPECT_TRUE(removido.ok);
  EXPECT_EQ(objetosNaPasta(m.comunidade), 0);
  // An object without fields names no sound, and the answer is a plain failure.
  EXPECT_FALSE(teste::esperar(dados::removerSom(QJsonObject{})).ok);
}

// Follows what a player is given: the list of the user's sounds, one sound for a room, and the
// permission to play it there. The same two rows, one with a good address and one without, are
// used against each of the first two.
TEST_F(Sons, SonsParaTocarSoComUrlConfiavel) {
  fx.entrar(p.membro);
  // The row has no file behind it, which is enough here because nothing is downloaded.
  const QString bom = somDireto(QStringLiteral("bom"), 0);
  // A row pointing elsewhere (written past the client's rules) is never handed out.
  const QString ruim = SbNoSite::valor(QStringLiteral("insert into public.sons (comunidade_id, nome, url, duracao_ms) "
                                                      "values ($1, 'ruim', 'http://example.invalid/x.wav', 1000) returning id::text"),
                                       {m.comunidade});
  // The result is optional: no value means the read failed, which is different from an empty list.
  // The last line of this test checks the failing side.
  const auto minhas = teste::esperar(dados::listarSonsDasMinhasComunidades());
  ASSERT_TRUE(minhas);
  QStringList ids;
  for (const QJsonValue& v : *minhas) ids << v.toObject().value("id").toString();
  EXPECT_TRUE(ids.contains(bom));
  EXPECT_FALSE(ids.contains(ruim));

  // The random part keeps the slug free on a site that already holds rooms from earlier runs. The
  // voice channel inserted next ties this room to the community.
  const QString slug = SbNoSite::valor(QStringLiteral("insert into public.rooms (slug, nome) values ('sala-sons-' || md5(random()::text), 'Voz') "
                                                      "returning slug"));
  SbNoSite::sql(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por, sala_slug) values ($1, 'voz', 'voz', $2, $3)"),
                {m.comunidade, p.dono.id, slug});
  const auto tocar = teste::esperar(dados::somParaTocar(bom, slug));
  ASSERT_TRUE(tocar);
  EXPECT_EQ(tocar->value("nome").toString(), QStringLiteral("bom"));
  // Asking for the row by its id does not get round the address check that already kept it out of
  // the list.
  EXPECT_FALSE(teste::esperar(dados::somParaTocar(ruim, slug)));
  EXPECT_FALSE(teste::esperar(dados::somParaTocar(bom, QStringLiteral("sala-que-nao-existe"))));

  const dados::LiberacaoSom sim = teste::esperar(dados::liberarSomNaSala(bom, slug));
  EXPECT_TRUE(sim.ok);
  fx.entrar(p.fora);
  // `fora` has no row in the community's members, so the same sound and room that worked for the
  // member are refused.
  const dados::LiberacaoSom nao = teste::esperar(dados::liberarSomNaSala(bom, slug));
  EXPECT_FALSE(nao.ok);
  EXPECT_EQ(nao.motivo, QStringLiteral("sem_permissao"));
  // Set after the sign-in, and from here on each request fails as if the network were gone. The
  // reason must then be "erro", so that a lost connection is not taken for a missing permission.
  fx.rotas([](const supabase::PedidoHttp&) { return std::optional(teste::semRede()); });
  const dados::LiberacaoSom erro = teste::esperar(dados::liberarSomNaSala(bom, slug));
  EXPECT_FALSE(erro.ok);
  EXPECT_EQ(erro.motivo, QStringLiteral("erro"));
  EXPECT_FALSE(teste::esperar(dados::listarSonsDasMinhasComunidades()));
}

}  // namespace
