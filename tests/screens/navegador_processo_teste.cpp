// One `ondrel` process under Xvfb and a member on the web (headless Chromium running the test
// tree's web member page) in one voice room of the demo world, inside the test's network
// namespace: Ana joins the voice channel through its accessible names, Bruno joins the same
// room from the page, and each hears the other (Ana's tone at the page, the page's tone on Ana's
// sound server), then the page leaves and Ana's stage lets Bruno go.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>

#include "tests/calls/navegador_de_teste.h"
#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/ferramenta.h"
#include "tests/support/no_demo.h"

using namespace leitor;
using namespace processo;

namespace {

constexpr double kTomDaPagina = 523;  // the page's voice (tests/calls/navegador/par_web.js)

// The stage's tiles' names, in the tree's order.
QStringList tiles(const LeitorDeTela& l, const RefAcessivel& app) {
  QStringList r;
  const auto palco = l.achar(QStringLiteral("Participantes da chamada"), [](const RefAcessivel&) { return true; }, app);
  if (!palco) return r;
  l.percorrer(*palco, [&](const RefAcessivel& n) {
    if (l.papel(n) == kPapelBotao && l.mostrado(n) && !l.nome(n).isEmpty() && l.nome(n) != QStringLiteral("Assistir")) r << l.nome(n);
    return false;
  });
  return r;
}

class NavegadorProcesso : public teste::NoDemo {
 protected:
  void SetUp() override {
    if (const QString f = teste::Navegador::faltando(); !f.isEmpty()) ONDREL_SEM_FERRAMENTA(f.toStdString());
    teste::NoDemo::SetUp();
  }
};

TEST_F(NavegadorProcesso, AppEPaginaNaMesmaSalaSeOuvem) {
  const QString sala = site.sqlAdmin(QStringLiteral("select sala_slug from public.canais where nome = 'Sala de voz' and sala_slug is not null"))
                           .first().toObject().value(QStringLiteral("sala_slug")).toString();
  ASSERT_FALSE(sala.isEmpty());
  const QString emailBruno = QStringLiteral("bruno@demo.ondrel");
  const QJsonObject sessao =
      site.http("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                QJsonDocument(QJsonObject{{QStringLiteral("email"), emailBruno}, {QStringLiteral("password"), senhas.value(emailBruno)}})
                    .toJson(QJsonDocument::Compact))
          .json().object();
  const QString token = sessao.value(QStringLiteral("access_token")).toString();
  const QString bruno = sessao.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
  ASSERT_FALSE(token.isEmpty()) << QJsonDocument(sessao).toJson().toStdString();

  Pessoa a;
  a.email = QStringLiteral("ana@demo.ondrel");
  a.senha = senhas.value(a.email);
  a.tom = 440;
  a.janela = QRect(0, 0, 960, 800);
  ASSERT_TRUE(a.iniciar(site.origem())) << a.saida.toStdString();
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  ASSERT_TRUE(entrarPeloCartao(leitor, a));
  std::optional<RefAcessivel> comunidade, canal;
  ASSERT_TRUE(teste::ate([&] { return (comunidade = leitor.botao(QStringLiteral("Comunidade Demo"), a.app)).has_value(); }, 30000));
  EXPECT_TRUE(leitor.apertar(*comunidade));
  ASSERT_TRUE(teste::ate([&] { return (canal = leitor.botao(QStringLiteral("Sala de voz"), a.app)).has_value(); }, 20000));
  EXPECT_TRUE(leitor.apertar(*canal));

  teste::Navegador navegador(site.origem());
  ASSERT_TRUE(navegador.pronto());
  const QString w = QStringLiteral("bruno"), web = QUuid::createUuid().toString(QUuid::WithoutBraces);
  navegador.chamar(w, QStringLiteral("entrar"),
                   {QJsonObject{{QStringLiteral("url"), site.origem()},
                                {QStringLiteral("anon"), QString::fromLatin1(site.anonKey())},
                                {QStringLiteral("token"), token},
                                {QStringLiteral("sala"), sala},
                                {QStringLiteral("peerId"), web},
                                {QStringLiteral("userId"), bruno},
                                {QStringLiteral("nome"), QStringLiteral("bruno")}}});

  QStringList naA;
  ASSERT_TRUE(teste::ate([&] {
    naA = tiles(leitor, *a.app);
    return naA.size() == 2 && naA.filter(QRegularExpression(QStringLiteral("^bruno"))).size() == 1;
  }, 60000)) << "A's stage: " << naA.join(QStringLiteral(", ")).toStdString();

  // The page knows one peer, Ana's engine: its voice arrives there.
  const auto nivelNaPagina = [&] {
    double maior = 0;
    const QJsonObject pares = navegador.relatorio(w).value(QStringLiteral("pares")).toObject();
    for (const QJsonValue& p : pares) maior = std::max(maior, p.toObject().value(QStringLiteral("nivel")).toDouble());
    return maior;
  };
  EXPECT_TRUE(teste::ate([&] { return nivelNaPagina() > 0.02; }, 30000))
      << "Ana's voice at the page: " << QJsonDocument(navegador.relatorio(w)).toJson(QJsonDocument::Compact).toStdString();
  Escuta naSaidaDeA;
  EXPECT_TRUE(teste::ate([&] {
    naSaidaDeA = escutar(a.pulse, {kTomDaPagina, a.tom});
    return naSaidaDeA.rms > 0.01 && naSaidaDeA.parcelas[0] > 0.5 && naSaidaDeA.parcelas[1] < 0.05;
  }, 30000)) << "A plays " << texto(naSaidaDeA);

  navegador.chamar(w, QStringLiteral("sair"));
  EXPECT_TRUE(teste::ate([&] { return tiles(leitor, *a.app).size() == 1; }, 20000)) << "Bruno's tile after the page left";
  navegador.chamar(w, QStringLiteral("fechar"));
}

}  // namespace
