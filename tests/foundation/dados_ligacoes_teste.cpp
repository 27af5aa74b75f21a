// Direct-call data: the error texts and status rules, then one scenario against the site (a call
// rung, answered, pulsed and left; a busy callee; a group above the limit; the exit request on
// quit), then answer shapes no real site gives.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>

#include "app/foundation/config_site.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/relogio.h"
#include "tests/foundation/dados_site.h"
#include "tests/foundation/sb_gravado.h"
#include "tests/support/servidor_http.h"

namespace {

using teste::Pessoa;
using teste::SbNoSite;

// Declared first: runs before any fixture loads a site configuration.
TEST(Ligacoes, CapacidadeAntesDaConfiguracao) {
  // Needs a process in which no configuration has been stored yet. If an earlier test had set one,
  // the first limit below would come from it and not from the default, so the ASSERT ends the test
  // there.
  ASSERT_FALSE(temConfig());
  EXPECT_EQ(dados::ligacaoMax(), 4);
  ConfigSite c;
  c.sfuAtivo = true;
  // The limit follows whatever configuration is current at the call, so it goes from 4 to 8 and
  // back to 4 as sfuAtivo is switched on and off, with nothing kept from an earlier call.
  definirConfig(c);
  EXPECT_EQ(dados::ligacaoMax(), 8);
  c.sfuAtivo = false;
  definirConfig(c);
  EXPECT_EQ(dados::ligacaoMax(), 4);
}

// Builds a refusal that differs from its siblings only in the message: status 400 and P0001, the
// code PostgreSQL gives an exception raised by a function. Any difference between two such cases
// therefore comes from the text alone.
supabase::Erro recusa(const QString& mensagem) { return supabase::Erro{supabase::Erro::Tipo::recusa, 400, QStringLiteral("P0001"), mensagem, {}, {}, 0}; }

// Each error goes through both functions, which have to agree: in the table, ocupado is true
// exactly where the expected text is "ocupado".
TEST(Ligacoes, TextosDosErros) {
  struct Caso {
    supabase::Erro erro;
    QString esperado;
    bool ocupado;
  };
  // The fallback is a text none of the messages contains, so a result equal to it can only have
  // come from this argument.
  const QString f = QStringLiteral("Plano B.");
  // "ocupado" counts as a whole word in either case: "OCUPADO agora" matches, while "desocupado"
  // and "ocupados" pass through unchanged. Technical or empty messages give the fallback even when
  // the type is a refusal, and known site messages get their accented wording. The last two rows
  // fix the order for network errors: the busy word wins over the fallback, so "o servidor está
  // ocupado" still reads as busy.
  const QList<Caso> casos{
      {recusa(QStringLiteral("Usuario ocupado")), QStringLiteral("ocupado"), true},
      {recusa(QStringLiteral("Ele está ocupado.")), QStringLiteral("ocupado"), true},
      {recusa(QStringLiteral("OCUPADO agora")), QStringLiteral("ocupado"), true},
      {recusa(QStringLiteral("desocupado")), QStringLiteral("desocupado"), false},
      {recusa(QStringLiteral("ocupados")), QStringLiteral("ocupados"), false},
      {recusa(QStringLiteral("Failed to fetch")), f, false},
      {recusa(QStringLiteral("Network request failed")), f, false},
      {recusa(QStringLiteral("Unexpected JSON token")), f, false},
      {recusa(QString()), f, false},
      {recusa(QStringLiteral("A ligacao ja esta com oito pessoas")), QStringLiteral("A ligação já está com oito pessoas."), false},
      {recusa(QStringLiteral("Sessao invalida")), QStringLiteral("Sua sessão expirou. Entre de novo para ligar."), false},
      {recusa(QStringLiteral("Sessao invalida.")), QStringLiteral("Sessao invalida."), false},  // whole message only
      {recusa(QStringLiteral("permission denied for function x")), QStringLiteral("permission denied for function x"), false},
      {supabase::Erro::deRede(QStringLiteral("Network unreachable")), f, false},
      {supabase::Erro::deRede(QStringLiteral("o servidor está ocupado")), QStringLiteral("ocupado"), true},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(dados::erroDaLigacao(c.erro, f), c.esperado) << c.erro.mensagem.toStdString();
    EXPECT_EQ(dados::ehErroDeOcupado(c.erro), c.ocupado) << c.erro.mensagem.toStdString();
  }
}

// Being allowed to call and making the other side ring are separate answers: "ocupado" may be
// called but does not ring. An unknown status or none at all behaves like "online", and a reason
// is given only where one of the two answers is false.
TEST(Ligacoes, StatusESalas) {
  struct Caso {
    std::optional<QString> status;
    bool podeLigar, toca;
    std::optional<QString> motivo;
  };
  const QList<Caso> casos{
      {QStringLiteral("online"), true, true, std::nullopt},
      {QStringLiteral("ausente"), true, true, std::nullopt},
      {QStringLiteral("ocupado"), true, false, QStringLiteral("está em Não perturbe")},
      {QStringLiteral("offline"), false, false, QStringLiteral("está offline")},
      {QStringLiteral("invisivel"), true, true, std::nullopt},
      {QStringLiteral("qualquer"), true, true, std::nullopt},
      {std::nullopt, true, true, std::nullopt},
  };
  for (const Caso& c : casos) {
    const LigacaoPorStatus& s = dados::ligacaoPorStatus(c.status);
    EXPECT_EQ(s.podeLigar, c.podeLigar);
    EXPECT_EQ(s.toca, c.toca);
    EXPECT_EQ(s.motivo, c.motivo);
  }
  // The prefix has to stand at the very start and in lower case; a missing slug is not a call
  // room.
  EXPECT_TRUE(dados::ehSalaDeLigacao(QStringLiteral("lig-abc")));
  EXPECT_FALSE(dados::ehSalaDeLigacao(QStringLiteral("LIG-abc")));
  EXPECT_FALSE(dados::ehSalaDeLigacao(QStringLiteral("sala-lig-abc")));
  EXPECT_FALSE(dados::ehSalaDeLigacao(std::nullopt));
}

// The static helpers read and write the database by SQL and take no session, so their results do
// not depend on whom fx signed in last. That lets a test act as one person and then check the rows
// of another.
struct Chamadas : ::testing::Test {
  SbNoSite fx;
  // Stores the friendship already accepted, in a single row with a as the one who asked, so no
  // scenario has to go through request and acceptance first.
  static void amigos(const Pessoa& a, const Pessoa& b) {
    SbNoSite::sql(QStringLiteral("insert into people.amizades (solicitante, destinatario, status) values ($1, $2, 'aceito')"), {a.id, b.id});
  }
  static QString contarLigacoes() { return SbNoSite::valor(QStringLiteral("select count(*) from public.ligacoes")); }
  static QString estado(const QString& ligacao, const Pessoa& p) {
    return SbNoSite::valor(QStringLiteral("select estado from public.ligacao_participantes where ligacao_id = $1 and perfil_id = $2"), {ligacao, p.id});
  }
  // A call that has not ended has no motivo_fim. Turning that null into 'em curso' gives running
  // and finished calls one text to compare.
  static QString fim(const QString& ligacao) {
    return SbNoSite::valor(QStringLiteral("select coalesce(motivo_fim, 'em curso') from public.ligacoes where id = $1"), {ligacao});
  }
  // Gives the first matching request on record, so the record has to be emptied between two exits
  // or the older one would be found. The pointer refers to an element of that list: use it at once
  // and do not keep it across another request.
  const supabase::PedidoHttp* saida() const {
    for (const auto& p : fx.rede->pedidos)
      if (p.url.path() == QLatin1String("/ligacao/sair")) return &p;
    return nullptr;
  }
};

// One long sequence in which each stage needs the state the previous one left: B is busy only
// while the call with A runs, and later calls can start only because the earlier ones were ended.
// fx.entrar switches the person on whose behalf the client acts.
TEST_F(Chamadas, CenarioNoSite) {
  // Persons a to e later form the group of five. Person x has no friends and joins no group, and
  // so serves as the outsider throughout.
  const Pessoa a = SbNoSite::pessoa(QStringLiteral("a")), b = SbNoSite::pessoa(QStringLiteral("b")), c = SbNoSite::pessoa(QStringLiteral("c")),
               d = SbNoSite::pessoa(QStringLiteral("d")), e = SbNoSite::pessoa(QStringLiteral("e")), x = SbNoSite::pessoa(QStringLiteral("x"));
  for (const Pessoa* o : std::initializer_list<const Pessoa*>{&b, &c, &d, &e}) amigos(a, *o);
  // Without this friendship C's later call to B would be refused for not being friends, and the
  // busy answer would never be reached.
  amigos(c, b);

  // Only friends may call each other, whatever the client believes.
  fx.entrar(x);
  EXPECT_EQ(teste::esperar(dados::iniciarLigacao(a.id, QStringLiteral("voz"))).erro, QStringLiteral("Vocês precisam ser amigos para se ligar."));

  // A calls B: ringing, answered, pulsed, left.
  fx.entrar(a);
  const ResultadoLigacao r = teste::esperar(dados::iniciarLigacao(b.id, QStringLiteral("video")));
  // An ASSERT, because the optional is dereferenced on the next line; the site's error text is
  // printed if the call was not created.
  ASSERT_TRUE(r.ligacao) << r.erro.value_or(QString()).toStdString();
  const Ligacao lig = *r.ligacao;
  EXPECT_TRUE(dados::ehSalaDeLigacao(lig.salaSlug));

  fx.entrar(b);
  const QList<Chamando> tocando = teste::esperar(dados::ligacoesMeChamando(b.id));
  ASSERT_EQ(tocando.size(), 1);
  EXPECT_EQ(tocando.at(0).ligacaoId, lig.id);
  EXPECT_EQ(tocando.at(0).salaSlug, lig.salaSlug);
  EXPECT_EQ(tocando.at(0).convidadoPor, a.id);
  EXPECT_EQ(tocando.at(0).tipo, QStringLiteral("video"));
  EXPECT_FALSE(teste::esperar(dados::estouEmLigacao(b.id, lig.id)));
  // The result is not looked at; the effect shows only in B's row, where tocou_em gets a value.
  // PostgreSQL writes a true boolean as "t".
  teste::esperar(dados::marcarTocandoLigacao(lig.id));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select tocou_em is not null from public.ligacao_participantes where ligacao_id = $1 and perfil_id = $2"),
                            {lig.id, b.id}), QStringLiteral("t"));
  EXPECT_TRUE(teste::esperar(dados::responderLigacao(lig.id, true)).ok);
  EXPECT_TRUE(teste::esperar(dados::ligacoesMeChamando(b.id)).isEmpty());
  // The second argument names a call to leave out of the question. B is now in one call, so the
  // answer is yes without an exception and no when that same call is excepted.
  EXPECT_TRUE(teste::esperar(dados::estouEmLigacao(b.id, std::nullopt)));
  EXPECT_FALSE(teste::esperar(dados::estouEmLigacao(b.id, lig.id)));
  EXPECT_FALSE(teste::esperar(dados::estouEmLigacao(a.id, std::nullopt)));  // only about oneself

  fx.entrar(a);
  const std::optional<Pulso> pulso = teste::esperar(dados::pulsarLigacao(lig.id));
  ASSERT_TRUE(pulso);
  EXPECT_TRUE(pulso->ok);
  ASSERT_TRUE(pulso->offsetMs);
  EXPECT_LT(std::abs(*pulso->offsetMs), 60000.0);  // same machine: the clocks agree
  const QJsonArray participantes = teste::esperar(dados::participantesDaLigacao(lig.id));
  ASSERT_EQ(participantes.size(), 2);
  // Both are "dentro" although only B answered: starting the call already puts the caller inside.
  for (const QJsonValue& v : participantes) EXPECT_EQ(v[QStringLiteral("estado")].toString(), QStringLiteral("dentro"));
  const auto sala = teste::esperar(dados::buscarSalaDaChamada(lig.salaSlug));
  ASSERT_TRUE(sala);
  // The exact count makes the test fail when a key is added or dropped, including one that has no
  // check of its own below.
  EXPECT_EQ(QStringList(sala->keys()).size(), 9);
  EXPECT_EQ(sala->value(QStringLiteral("ligacaoId")).toString(), lig.id);
  // The call's id appears under both id and ligacaoId, while a voice channel's room has a null
  // ligacaoId. That key is what tells the two kinds of room apart.
  EXPECT_EQ(sala->value(QStringLiteral("id")).toString(), lig.id);
  EXPECT_EQ(sala->value(QStringLiteral("tipo")).toString(), QStringLiteral("video"));
  EXPECT_EQ(sala->value(QStringLiteral("criadaPor")).toString(), a.id);
  // The connection time is set here because B has answered.
  EXPECT_TRUE(sala->value(QStringLiteral("conectadaEm")).isString());
  EXPECT_EQ(sala->value(QStringLiteral("nome")).toString(), QStringLiteral("Ligação"));
  // A missing key would read as undefined, for which isNull() is false, so this also proves that
  // both keys are present.
  EXPECT_TRUE(sala->value(QStringLiteral("topico")).isNull() && sala->value(QStringLiteral("comunidade_id")).isNull());

  // C calls B, who is in the call with A: busy.
  fx.entrar(c);
  const ResultadoLigacao ocupado = teste::esperar(dados::iniciarLigacao(b.id, QStringLiteral("voz")));
  EXPECT_FALSE(ocupado.ligacao);
  EXPECT_EQ(ocupado.erro, dados::kOcupado);
  // C is not in the call, and that alone decides: the refusal speaks of taking part, not of
  // whether C and D are friends.
  EXPECT_EQ(teste::esperar(dados::convidarParaLigacao(lig.id, d.id)).erro, QStringLiteral("Só quem está na ligação pode chamar mais gente."));

  fx.entrar(a);
  teste::esperar(dados::sairDaLigacao(lig.id));
  // In a call of two, one person leaving ends it for both.
  EXPECT_EQ(fim(lig.id), QStringLiteral("desligou"));
  // An ended call no longer has a room to enter, but its row can still be read by id. The empty
  // object in value_or turns a missing row into a failed comparison instead of a crash.
  EXPECT_FALSE(teste::esperar(dados::buscarSalaDaChamada(lig.salaSlug)));
  EXPECT_EQ(teste::esperar(dados::ligacaoPorId(lig.id)).value_or(QJsonObject{}).value(QStringLiteral("motivo_fim")).toString(),
            QStringLiteral("desligou"));
  fx.entrar(b);
  const std::optional<Pulso> depois = teste::esperar(dados::pulsarLigacao(lig.id));
  // A pulse has three outcomes: running, ended (a value with ok false, as here), and no answer (no
  // value at all, as the status 500 case further down shows). A caller must not take the last for
  // the second.
  ASSERT_TRUE(depois);
  EXPECT_FALSE(depois->ok);
  EXPECT_EQ(teste::esperar(dados::responderLigacao(lig.id, true)).erro, QStringLiteral("Essa ligação já terminou."));

  // A group of five is above a mesh call's four: refused before any row is written; with the
  // SFU it holds eight.
  const QString canal = SbNoSite::valor(QStringLiteral("insert into public.canais (tipo) values ('grupo') returning id::text"));
  const QString grupo = SbNoSite::valor(QStringLiteral("insert into public.grupos (canal_id, nome) values ($1, 'Cinco') returning id::text"), {canal});
  // A is a member too, which is what brings the group to five; x is left out for the refusal
  // below.
  for (const Pessoa* o : std::initializer_list<const Pessoa*>{&a, &b, &c, &d, &e})
    SbNoSite::sql(QStringLiteral("insert into public.grupo_membros (grupo_id, perfil_id) values ($1, $2)"), {grupo, o->id});
  fx.entrar(a);
  // Counted before the attempt and compared afterwards, because other calls already exist and the
  // total itself means nothing.
  const QString antes = contarLigacoes();
  EXPECT_EQ(teste::esperar(dados::iniciarLigacaoGrupo(grupo)).erro, QStringLiteral("A ligação já está com quatro pessoas."));
  EXPECT_EQ(contarLigacoes(), antes);
  fx.entrar(x);
  EXPECT_EQ(teste::esperar(dados::iniciarLigacaoGrupo(grupo)).erro, QStringLiteral("Você não está neste grupo."));
  fx.entrar(a);
  // The switch is set in the site's own table, not in the client's configuration, so the limit
  // seen here is the one the site applies.
  SbNoSite::sql(QStringLiteral("update ondrel_site.configuracao set valor = 'true' where chave = 'sfu_ativo'"));
  const ResultadoLigacao emGrupo = teste::esperar(dados::iniciarLigacaoGrupo(grupo));
  // Put back before the ASSERT that follows: a failed assertion leaves the test at once, and later
  // tests would then run with the larger limit.
  SbNoSite::sql(QStringLiteral("update ondrel_site.configuracao set valor = 'false' where chave = 'sfu_ativo'"));
  ASSERT_TRUE(emGrupo.ligacao) << emGrupo.erro.value_or(QString()).toStdString();
  // Five members less the caller gives four people still being called.
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.ligacao_participantes where ligacao_id = $1 and estado = 'chamando'"),
                            {emGrupo.ligacao->id}), QStringLiteral("4"));
  teste::esperar(dados::cancelarLigacao(emGrupo.ligacao->id));
  // Nobody had answered, so the end is recorded as "cancelada" and not as "desligou".
  EXPECT_EQ(fim(emGrupo.ligacao->id), QStringLiteral("cancelada"));
  teste::esperar(dados::cancelarLigacao(std::nullopt));  // nothing to cancel, nothing sent

  // Quitting: a call still ringing me is reported missed, a running one left.
  const Ligacao tocandoAoSair = *teste::esperar(dados::iniciarLigacao(b.id, QStringLiteral("voz"))).ligacao;
  fx.entrar(b);
  // B, still signed in, closes the program while the call rings; the second argument marks it as
  // missed.
  teste::esperar(dados::saidaAoFechar(tocandoAoSair.id, true));
  ASSERT_TRUE(saida());
  EXPECT_EQ(saida()->metodo, "POST");
  EXPECT_EQ(saida()->cabecalho("Authorization"), "Bearer " + tokenAtual()->toUtf8());
  // Whole objects are compared, so an extra key in the body would fail as well.
  EXPECT_EQ(QJsonDocument::fromJson(saida()->corpo).object(),
            (QJsonObject{{QStringLiteral("ligacao"), tocandoAoSair.id}, {QStringLiteral("perdida"), true}}));
  EXPECT_EQ(saida()->limiteMs, 2000);
  // The two columns use different words: the participant's state is "perdido", the call's reason
  // for ending is "perdida".
  EXPECT_EQ(estado(tocandoAoSair.id, b), QStringLiteral("perdido"));
  EXPECT_EQ(fim(tocandoAoSair.id), QStringLiteral("perdida"));

  fx.entrar(a);
  const Ligacao emCurso = *teste::esperar(dados::iniciarLigacao(b.id, QStringLiteral("voz"))).ligacao;
  fx.entrar(b);
  // B has to be inside before anyone quits, since a call that still rings would end for another
  // reason than "desligou".
  ASSERT_TRUE(teste::esperar(dados::responderLigacao(emCurso.id, true)).ok);
  fx.entrar(x);  // somebody outside the call cannot end it
  teste::esperar(dados::saidaAoFechar(emCurso.id));
  // The request of x went through the same function as A's below, and the call is still running
  // afterwards.
  EXPECT_EQ(fim(emCurso.id), QStringLiteral("em curso"));
  fx.entrar(a);
  teste::esperar(dados::saidaAoFechar(emCurso.id));
  // With the second argument left out, the body has no "perdida" key at all, rather than one set
  // to false.
  EXPECT_EQ(QJsonDocument::fromJson(saida()->corpo).object(), (QJsonObject{{QStringLiteral("ligacao"), emCurso.id}}));
  EXPECT_EQ(estado(emCurso.id, a), QStringLiteral("fora"));
  EXPECT_EQ(fim(emCurso.id), QStringLiteral("desligou"));

  // Without a session nothing is sent.
  teste::esperar(sb().auth().sair(supabase::EscopoSaida::local));
  // Empties the record first, so that finding no exit request speaks only of the call on the next
  // line.
  fx.limpar();
  teste::esperar(dados::saidaAoFechar(emCurso.id));
  EXPECT_FALSE(saida());
}

// The server takes the request and never replies, so only the time limit can end the wait.
TEST_F(Chamadas, SaidaNaoEsperaMaisQueDoisSegundos) {
  fx.entrar(SbNoSite::pessoa());
  teste::ServidorHttp mudo;
  teste::ServidorHttp::Resposta nunca;
  nunca.pendurar = true;
  mudo.rota("/ligacao/sair", nunca);
  ConfigSite c = config();
  // The configuration is shared by the whole process. The copy is put back before the checks, or
  // later tests would talk to the silent server.
  const ConfigSite original = c;
  c.origem = mudo.origem();
  definirConfig(c);
  QElapsedTimer t;
  t.start();
  // A made-up id will do, as the server standing in for the site never looks at it.
  teste::esperar(dados::saidaAoFechar(QStringLiteral("00000000-0000-4000-8000-000000000001")));
  definirConfig(original);
  // One request and no more: an exit that timed out is not tried again.
  EXPECT_EQ(mudo.pedidosPara("/ligacao/sair"), 1);
  EXPECT_GE(t.elapsed(), 1500);  // it was the limit that ended the wait, not an answer
}

// A single route answers the REST requests with whatever corpo and status hold at that moment.
// Each step therefore sets them first and calls afterwards, and a changed status stays in force
// until it is set again.
TEST_F(Chamadas, FormasDeResposta) {
  fx.entrar(SbNoSite::pessoa());
  QByteArray corpo;
  int status = 200;
  // Captured by reference on purpose: later assignments to the two variables change the answer
  // without a new route.
  fx.rotas([&corpo, &status](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (!p.url.path().startsWith(QLatin1String("/rest/v1/"))) return std::nullopt;
    return teste::resposta(status, corpo);
  });
  // Sets the answer and starts a call in one step, with a type the function does not know, "tela".
  const auto iniciar = [&](const QByteArray& b) {
    corpo = b;
    return teste::esperar(dados::iniciarLigacao(QStringLiteral("o"), QStringLiteral("tela")));
  };
  EXPECT_EQ(iniciar(R"({"id":"l1","sala_slug":"lig-1","tipo":"voz"})").ligacao->salaSlug, QStringLiteral("lig-1"));
  EXPECT_TRUE(fx.rede->pedidos.last().corpo.contains(R"("p_tipo":"voz")"));  // anything but "video" is voice
  // The call has to arrive as a single object with its sala_slug. A list is refused even when its
  // only row is usable, and so is an object without the slug.
  EXPECT_EQ(iniciar(R"([{"id":"l1","sala_slug":"lig-1"}])").erro, QStringLiteral("Não foi possível iniciar a ligação."));
  EXPECT_EQ(iniciar(R"({"id":"l1"})").erro, QStringLiteral("Não foi possível iniciar a ligação."));

  // Duplicate groups: the text counts the list.
  struct Caso {
    QByteArray detalhes;
    int grupos;
    QString texto;
  };
  // The details field is a JSON string that itself holds JSON, so it is decoded twice. The message
  // always says 2, yet the first case lists three groups and the text says 3: the list wins. When
  // the details cannot be read or hold no objects, the message's own count stays and no groups are
  // returned. A null name still counts as a group.
  const QList<Caso> casos{
      {R"("[{\"grupo_id\":\"g1\",\"nome\":\"A\"},{\"grupo_id\":\"g2\",\"nome\":null},{\"grupo_id\":\"g3\",\"nome\":\"C\"}]")", 3,
       QStringLiteral("Já existem 3 grupos com essas pessoas.")},
      {R"("[{\"grupo_id\":\"g1\",\"nome\":\"A\"},{\"grupo_id\":\"g2\",\"nome\":\"B\"}]")", 2, QStringLiteral("Já existem 2 grupos com essas pessoas.")},
      {R"("não é json")", 0, QStringLiteral("Já existem 2 grupos com essas pessoas.")},
      {R"("[1,2]")", 0, QStringLiteral("Já existem 2 grupos com essas pessoas.")},
  };
  status = 409;
  for (const Caso& c : casos) {
    corpo = R"({"code":"PT409","message":"Ja existem 2 grupos com essas pessoas","hint":null,"details":)" + c.detalhes + "}";
    const ResultadoConvite r = teste::esperar(dados::convidarParaLigacao(QStringLiteral("l"), QStringLiteral("p")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.erro, c.texto);
    // Has to stop the test on a mismatch, because at(0) below needs at least one element.
    ASSERT_EQ(r.grupos.size(), c.grupos);
    if (c.grupos) {
      EXPECT_EQ(r.grupos.at(0).value(QStringLiteral("grupo_id")).toString(), QStringLiteral("g1"));
    }
  }
  // Back to success, or the rows below would be read as a failed request.
  status = 200;

  // Calls ringing me: the embedded call as an object or a list; unusable rows skipped.
  corpo = R"([{"ligacao_id":"l1","estado":"chamando","convidado_por":"a","ligacoes":{"id":"l1","sala_slug":"lig-1","tipo":null}},
              {"ligacao_id":"l2","estado":"chamando","convidado_por":null,"ligacoes":[{"id":"l2","sala_slug":"lig-2","tipo":"video"}]},
              {"ligacao_id":"l3","estado":"chamando","ligacoes":[]},
              {"ligacao_id":"l4","estado":"chamando","ligacoes":{"id":"l4"}}])";
  // Of the four rows two survive, in their order: l3 has an empty list and l4 a call without a
  // slug. A null type is read as "voz".
  const QList<Chamando> ch = teste::esperar(dados::ligacoesMeChamando(QStringLiteral("eu")));
  ASSERT_EQ(ch.size(), 2);
  EXPECT_EQ(ch.at(0).tipo, QStringLiteral("voz"));
  EXPECT_EQ(ch.at(0).convidadoPor, QStringLiteral("a"));
  EXPECT_EQ(ch.at(1).salaSlug, QStringLiteral("lig-2"));
  EXPECT_FALSE(ch.at(1).convidadoPor);
  // The !inner in the query makes the filter on the call drop the participant's row itself;
  // without it, ended calls would still return a row with nothing embedded.
  EXPECT_EQ(QUrl::fromPercentEncoding(fx.rede->consulta(fx.rede->pedidos.size() - 1).toUtf8()),
            QStringLiteral("select=ligacao_id,estado,convidado_por,ligacoes!inner(id,sala_slug,tipo,encerrada_em)"
                           "&perfil_id=eq.eu&estado=eq.chamando&ligacoes.encerrada_em=is.null"));

  // The heartbeat against a fixed local clock.
  teste::RelogioFixo relogio;
  // The local clock shows 1,800,000,005,000 ms and the site answers 1,800,000,000,000. The offset
  // is local minus site, here 5000, so a positive value means the local clock is ahead.
  relogio.agora = QDateTime::fromMSecsSinceEpoch(1'800'000'005'000, Qt::UTC);
  Relogio::definir(&relogio);
  // The answer is a bare JSON string, which is why the quotes are added by hand.
  corpo = QByteArray("\"") + QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8() + "\"";
  const std::optional<Pulso> adiantado = teste::esperar(dados::pulsarLigacao(QStringLiteral("l")));
  corpo = R"("não é hora")";
  // An unreadable time costs only the offset: the call still counts as running.
  const std::optional<Pulso> semHora = teste::esperar(dados::pulsarLigacao(QStringLiteral("l")));
  // The clock in use is a pointer to a local variable. It is reset before the ASSERTs, so that no
  // early return leaves it pointing at an object that is gone.
  Relogio::definir(nullptr);
  ASSERT_TRUE(adiantado && adiantado->offsetMs);
  EXPECT_DOUBLE_EQ(*adiantado->offsetMs, 5000.0);
  ASSERT_TRUE(semHora);
  EXPECT_TRUE(semHora->ok);
  EXPECT_FALSE(semHora->offsetMs);
  status = 500;
  corpo = R"({"code":"XX000","message":"caiu"})";
  EXPECT_FALSE(teste::esperar(dados::pulsarLigacao(QStringLiteral("l"))));
  // A failed request reads as not being in a call.
  EXPECT_FALSE(teste::esperar(dados::estouEmLigacao(QStringLiteral("eu"), std::nullopt)));
}

TEST_F(Chamadas, SalaDeCanalDeVoz) {
  const teste::Mundo m = teste::novoMundo();
  // The random part keeps slugs from clashing when the database already holds rooms. The slug must
  // not start with "lig-", which marks a call.
  const QString slug = QStringLiteral("voz-%1").arg(QRandomGenerator::global()->bounded(1000000));
  SbNoSite::sql(QStringLiteral("insert into public.rooms (slug, nome) values ($1, 'Voz')"), {slug});
  // The shared slug is what ties the channel to the room inserted just above.
  SbNoSite::sql(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, sala_slug) values ($1, 'voz', 'Voz', $2)"), {m.comunidade, slug});
  fx.entrar(teste::Papeis::i().membro);
  const auto canal = teste::esperar(dados::buscarSalaDaChamada(slug));
  ASSERT_TRUE(canal);
  EXPECT_EQ(canal->value(QStringLiteral("comunidade_id")).toString(), m.comunidade);
  // The key is there but null, so code reading a room finds it for channels and calls alike.
  EXPECT_TRUE(canal->contains(QStringLiteral("ligacaoId")) && canal->value(QStringLiteral("ligacaoId")).isNull());
  EXPECT_FALSE(teste::esperar(dados::buscarSalaDaChamada(QStringLiteral("nao-existe"))));
  // An unknown slug gives no room with the call prefix just as without it.
  EXPECT_FALSE(teste::esperar(dados::buscarSalaDaChamada(QStringLiteral("lig-nao-existe"))));
}

}  // namespace
