#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "app/foundation/registro_eventos.h"
#include "app/foundation/trilha_acoes.h"
#include "tests/foundation/sb_gravado.h"

namespace {

struct Console {
  QStringList linhas;
  Console() {
    registro::definirSaida([this](const QString& l) { linhas << l; });
  }
  ~Console() { registro::definirSaida({}); }
};

TEST(RegistroEventos, AntesDoClienteSoConsoleEAnel) {
  ASSERT_FALSE(sbIniciado());
  Console console;
  registrarEvento(QStringLiteral("warn"), QStringLiteral("cedo demais"), QJsonObject{{QStringLiteral("x"), 1}});
  ASSERT_EQ(console.linhas.size(), 1);
  EXPECT_EQ(console.linhas.at(0), QStringLiteral("[warn] cedo demais {x: 1}"));
  EXPECT_TRUE(registro::eventosRecentes().last().endsWith(QStringLiteral(" [warn] cedo demais {x: 1}")));
  registrarEvento(QStringLiteral("info"), QStringLiteral("silencioso"));
  EXPECT_EQ(console.linhas.size(), 1);
  EXPECT_TRUE(registro::eventosRecentes().last().contains(QStringLiteral("[info] silencioso {}")));
}

TEST(RegistroEventos, RegistroInseridoComContextoEmOrdem) {
  teste::SbGravado fx;
  Console console;
  registro::salaAtual = QStringLiteral("geral-ab12");
  registro::paginaAtual = QStringLiteral("/app/chat");
  const QString longa = QString(501, QLatin1Char('m'));
  registrarEvento(QStringLiteral("error"), longa, QJsonObject{{QStringLiteral("app"), QStringLiteral("outro")}, {QStringLiteral("sala"), QStringLiteral("minha")}});
  registro::salaAtual.reset();
  registro::paginaAtual.reset();

  EXPECT_EQ(console.linhas.last(), QStringLiteral("[error] ") + longa + QStringLiteral(" {app: outro, sala: minha}"));
  EXPECT_TRUE(registro::eventosRecentes().last().contains(QString(500, QLatin1Char('m')) + QStringLiteral(" {app: outro")));
  EXPECT_FALSE(registro::eventosRecentes().last().contains(QString(501, QLatin1Char('m'))));

  ASSERT_TRUE(teste::ate([&] { return fx.rede->pedidos.size() == 1; }));
  const supabase::PedidoHttp& p = fx.rede->pedidos.at(0);
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.url.path(), QStringLiteral("/rest/v1/eventos_cliente"));
  const QJsonObject r = QJsonDocument::fromJson(p.corpo).object();
  EXPECT_TRUE(r.value(QStringLiteral("usuario_id")).isNull());
  EXPECT_EQ(r.value(QStringLiteral("nivel")).toString(), QStringLiteral("error"));
  EXPECT_EQ(r.value(QStringLiteral("mensagem")).toString().size(), 500);
  EXPECT_EQ(r.value(QStringLiteral("pagina")).toString(), QStringLiteral("/app/chat"));
  const QJsonObject ctx = r.value(QStringLiteral("contexto")).toObject();
  EXPECT_EQ(ctx.value(QStringLiteral("sala")).toString(), QStringLiteral("minha"));  // the caller's wins
  EXPECT_EQ(ctx.value(QStringLiteral("app")).toString(), QStringLiteral("nativo"));
  EXPECT_EQ(ctx.value(QStringLiteral("versao")).toString(), QStringLiteral("dev"));
  EXPECT_FALSE(ctx.value(QStringLiteral("so")).toString().isEmpty());

  fx.entrar(QStringLiteral("u7"));
  registrarEvento(QStringLiteral("info"), QStringLiteral("x"));
  ASSERT_TRUE(teste::ate([&] { return fx.rede->pedidos.size() == 1; }));
  EXPECT_EQ(QJsonDocument::fromJson(fx.rede->pedidos.at(0).corpo).object().value(QStringLiteral("usuario_id")).toString(), QStringLiteral("u7"));
}

TEST(RegistroEventos, SegredosNuncaSaem) {
  teste::SbGravado fx;
  Console console;
  const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJh");
  registrarEvento(QStringLiteral("warn"), QStringLiteral("falhou http://h/x?access_token=SEGREDO1&y=1 Authorization: Bearer SEGREDO2"),
                  QJsonObject{{QStringLiteral("refresh_token"), QStringLiteral("SEGREDO3")},
                              {QStringLiteral("erro"), QStringLiteral("token ") + jwt},
                              {QStringLiteral("dados"), QJsonObject{{QStringLiteral("senha"), QStringLiteral("SEGREDO4")}}}});
  ASSERT_TRUE(teste::ate([&] { return fx.rede->pedidos.size() == 1; }));
  const QString tudo = console.linhas.join(QLatin1Char('\n')) + registro::eventosRecentes().join(QLatin1Char('\n')) +
                       QString::fromUtf8(fx.rede->pedidos.at(0).corpo);
  for (const QString& s : {QStringLiteral("SEGREDO1"), QStringLiteral("SEGREDO2"), QStringLiteral("SEGREDO3"), QStringLiteral("SEGREDO4"), jwt})
    EXPECT_FALSE(tudo.contains(s)) << s.toStdString();
  EXPECT_TRUE(tudo.contains(QStringLiteral("y=1")));
}

// What a call and the plug-ins could log: an activity address with its token fragment, the
// TURN servers of a room, an SDP, the user's e-mail; none reaches the ring, the console or the
// row, and neither do the trail's steps.
TEST(RegistroEventos, SegredosDeChamadaEAtividadeNuncaSaem) {
  teste::SbGravado fx;
  Console console;
  registrarEvento(QStringLiteral("warn"), QStringLiteral("abrindo https://site/plugins/p1/atividade?x=2#t=SEGREDO5 para ana@demo.ondrel"),
                  QJsonObject{{QStringLiteral("ice"), QJsonArray{QJsonObject{{QStringLiteral("urls"), QStringLiteral("turn:127.0.0.1:3478")},
                                                                            {QStringLiteral("username"), QStringLiteral("1700000000:u1")},
                                                                            {QStringLiteral("credential"), QStringLiteral("SEGREDO6")}}}},
                              {QStringLiteral("sdp"), QStringLiteral("v=0\r\na=ice-ufrag:SEGREDO7\r\na=ice-pwd:SEGREDO8\r\na=mid:0")},
                              {QStringLiteral("texto"), QStringLiteral("{\"credential\":\"SEGREDO9\"} de Bia.Souza+x@mail.example.org")},
                              {QStringLiteral("email"), QStringLiteral("SEGREDO10")}});
  ASSERT_TRUE(teste::ate([&] { return fx.rede->pedidos.size() == 1; }));
  trilhaAcoes().registrar(QStringLiteral("Abriu a atividade https://s/a#t=SEGREDO11 com bia@x.org"));
  const QString tudo = console.linhas.join(QLatin1Char('\n')) + registro::eventosRecentes().join(QLatin1Char('\n')) +
                       QString::fromUtf8(fx.rede->pedidos.at(0).corpo) + trilhaAcoes().comoTexto() +
                       QString::fromUtf8(QJsonDocument(trilhaAcoes().paraContexto()).toJson());
  for (const QString& s : {QStringLiteral("SEGREDO5"), QStringLiteral("SEGREDO6"), QStringLiteral("SEGREDO7"), QStringLiteral("SEGREDO8"),
                           QStringLiteral("SEGREDO9"), QStringLiteral("SEGREDO10"), QStringLiteral("SEGREDO11"),
                           QStringLiteral("ana@demo.ondrel"), QStringLiteral("Bia.Souza+x@mail.example.org"), QStringLiteral("bia@x.org")})
    EXPECT_FALSE(tudo.contains(s)) << s.toStdString();
  // What helps reading a report stays.
  for (const QString& s : {QStringLiteral("x=2"), QStringLiteral("turn:127.0.0.1:3478"), QStringLiteral("a=mid:0"), QStringLiteral("Abriu a atividade")})
    EXPECT_TRUE(tudo.contains(s)) << s.toStdString();
}

TEST(RegistroEventos, AnelDeQuarentaECaudaLimitada) {
  for (int i = 0; i < 41; ++i) registrarEvento(QStringLiteral("info"), QStringLiteral("evento %1").arg(i));
  const QStringList& anel = registro::eventosRecentes();
  ASSERT_EQ(anel.size(), 40);
  EXPECT_TRUE(anel.first().contains(QStringLiteral("evento 1 ")));
  EXPECT_TRUE(anel.last().contains(QStringLiteral("evento 40 ")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d:\d\d:\d\d \[info\] )")).match(anel.last()).hasMatch());

  registrarEvento(QStringLiteral("info"), QStringLiteral("grande"), QJsonObject{{QStringLiteral("k"), QString(400, QLatin1Char('x'))}});
  const QString linha = registro::eventosRecentes().last();
  EXPECT_TRUE(linha.endsWith(QStringLiteral("...")));
  EXPECT_EQ(linha.mid(linha.indexOf(QStringLiteral("grande")) + 6).size(), 303);
}

TEST(TrilhaAcoes, RepeticaoLimiteETexto) {
  teste::RelogioFixo relogio;
  Relogio::definir(&relogio);
  TrilhaAcoes t;
  t.registrar(QStringLiteral("A"));
  t.registrar(QStringLiteral("A"));
  t.registrar(QStringLiteral("B"));
  t.registrar(QStringLiteral("A"));
  EXPECT_EQ(t.comoTexto(), QStringLiteral("Abriu o app > A > B > A"));
  for (int i = 0; i < 12; ++i) t.registrar(QStringLiteral("p%1").arg(i));
  ASSERT_EQ(t.passos().size(), 15);
  EXPECT_EQ(t.passos().first().acao, QStringLiteral("A"));  // 16 steps: "Abriu o app" dropped
  const QJsonObject primeiro = t.paraContexto().first().toObject();
  EXPECT_EQ(primeiro.value(QStringLiteral("a")).toString(), QStringLiteral("A"));
  EXPECT_EQ(primeiro.value(QStringLiteral("t")).toString(), relogio.agora.toLocalTime().time().toString(QStringLiteral("HH:mm:ss")));

  TrilhaAcoes longa;
  for (int i = 0; i < 14; ++i) longa.registrar(QString(40, QChar(u'a' + i)));
  const QString texto = longa.comoTexto();
  EXPECT_EQ(texto.size(), 480);
  EXPECT_TRUE(texto.endsWith(QString(40, QChar(u'a' + 13))));
  Relogio::definir(nullptr);
}

TEST(TrilhaAcoes, PassosDeMidiaENomesDeTela) {
  using trilha_acoes::passosDeMidia;
  EXPECT_TRUE(passosDeMidia(true, true, false, false, true, true, false, false).isEmpty());
  EXPECT_EQ(passosDeMidia(true, false, true, false, true, false, true, false),
            (QStringList{QStringLiteral("Ligou o microfone"), QStringLiteral("Ensurdeceu"), QStringLiteral("Ligou a câmera"),
                         QStringLiteral("Começou a compartilhar a tela")}));
  EXPECT_EQ(passosDeMidia(false, true, false, true, false, true, false, true),
            (QStringList{QStringLiteral("Desligou o microfone"), QStringLiteral("Desativou a surdez"), QStringLiteral("Desligou a câmera"),
                         QStringLiteral("Parou de compartilhar a tela")}));
  EXPECT_EQ(trilha_acoes::nomeDaTela(QStringLiteral("voz")), QStringLiteral("Canal de voz"));
  EXPECT_EQ(trilha_acoes::nomeDaTela(QStringLiteral("plugins-pessoais")), QStringLiteral("Plugins"));
  EXPECT_EQ(trilha_acoes::nomeDaTela(QStringLiteral("outra")), QStringLiteral("outra"));
}

}  // namespace
