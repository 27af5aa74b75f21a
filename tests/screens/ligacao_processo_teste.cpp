// Direct calls between two `ondrel` processes under Xvfb, driven through AT-SPI: A calls B from
// the home page's call setup, B's window shows the incoming-call card while B's sound server
// plays the ring, B answers and each hears the other's microphone; then B declines, A gives up
// while it rings, and B is already in a call when A calls.
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/no_demo.h"
#include "tests/support/site_de_teste.h"

using namespace leitor;
using namespace processo;

namespace {

// The interface ring's two notes, and each person's microphone tone.
constexpr double kToqueA = 523.25, kToqueB = 659.25;
constexpr double kTomAna = 440, kTomBruno = 620;

class Chamadas {
 public:
  explicit Chamadas(LeitorDeTela& l) : _l(l) {}

  std::optional<RefAcessivel> botao(const Pessoa& p, const QString& nome) const {
    return _l.achar(nome, [&](const RefAcessivel& r) { return _l.papel(r) == kPapelBotao && _l.mostrado(r); }, p.app);
  }
  std::optional<RefAcessivel> mostrado(const Pessoa& p, const QString& nome) const {
    return _l.achar(nome, [&](const RefAcessivel& r) { return _l.mostrado(r); }, p.app);
  }
  bool apertar(const Pessoa& p, const QString& nome, int ms = 20000) const {
    std::optional<RefAcessivel> b;
    if (!teste::ate([&] { return (b = botao(p, nome)).has_value(); }, ms)) return false;
    return _l.apertar(*b);
  }
  // A picks `quem` in the home page's call setup and calls.
  bool ligarPeloInicio(const Pessoa& a, const QString& quem) const {
    if (!apertar(a, QStringLiteral("Adicionar alguém à call"))) return false;
    // The friend shows once their presence reaches A.
    std::optional<RefAcessivel> opcao;
    if (!teste::ate([&] {
          const auto bloco = mostrado(a, QStringLiteral("Montar uma call"));
          opcao = bloco ? _l.achar(quem, [&](const RefAcessivel& r) { return _l.papel(r) == kPapelBotao && _l.mostrado(r); }, *bloco)
                        : std::nullopt;
          return opcao.has_value();
        }, 30000))
      return false;
    return _l.apertar(*opcao) && apertar(a, QStringLiteral("Ligar para 1"));
  }
  // A call notice of `p` (the notice stack's toast) with that text.
  bool aviso(const Pessoa& p, const QString& texto, int ms = 20000) const {
    return teste::ate([&] {
      bool achou = false;
      _l.percorrer(*p.app, [&](const RefAcessivel& r) {
        achou = _l.descricao(r) == texto && _l.mostrado(r);
        return achou;
      });
      return achou;
    }, ms);
  }
  bool cartao(const Pessoa& p) const { return mostrado(p, QStringLiteral("Chamada recebida")).has_value() && botao(p, QStringLiteral("Atender")); }

 private:
  LeitorDeTela& _l;
};

// The ring's notes at the sink, over a few listens (the ring plays 0.6 s in 2.4 s).
::testing::AssertionResult tocaOToque(const Pessoa& p, int ms) {
  Escuta e, maior;
  if (teste::ate([&] {
        // A note fills part of the half second: its share is the part it fills. Beside it, a
        // frequency the ring does not hold.
        e = escutar(p.pulse, {kToqueA, kToqueB, 480});
        if (e.rms > maior.rms) maior = e;
        return e.rms > 0.003 && e.parcelas[0] + e.parcelas[1] > 0.1 && e.parcelas[2] < 0.01;
      }, ms))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "loudest: " << texto(maior);
}
bool semToque(const Pessoa& p) {
  // Three listens in a row spanning more than a period: none carries the notes.
  int quietas = 0;
  return teste::ate([&] {
    const Escuta e = escutar(p.pulse, {kToqueA, kToqueB});
    quietas = (e.rms < 0.003 || e.parcelas[0] + e.parcelas[1] < 0.02) ? quietas + 1 : 0;
    return quietas >= 6;
  }, 20000);
}

}  // namespace

using LigacaoProcesso = teste::NoDemo;

TEST_F(LigacaoProcesso, LigarTocarAtenderRecusarDesistirOcupado) {

  Pessoa a, b;
  ASSERT_TRUE(iniciarAnaEBruno(a, b, site.origem(), senhas, kTomAna, kTomBruno));
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  Chamadas ch(leitor);
  for (Pessoa* p : {&a, &b}) {
    ASSERT_TRUE(entrarPeloCartao(leitor, *p)) << "the sign-in card of " << p->email.toStdString();
  }

  // A calls B from the home page; B's card shows who calls and B's speakers ring.
  ASSERT_TRUE(ch.ligarPeloInicio(a, QStringLiteral("Bruno")));
  ASSERT_TRUE(teste::ate([&] { return ch.cartao(b); }, 20000)) << "B's incoming-call card";
  EXPECT_TRUE(ch.mostrado(b, QStringLiteral("Ana")));
  EXPECT_TRUE(ch.mostrado(b, QStringLiteral("Chamada de voz")));
  EXPECT_TRUE(tocaOToque(b, 10000)) << "B's sink carries the ring";

  // B answers: the ring stops, both covers name the other, each hears the other's microphone.
  ASSERT_TRUE(ch.apertar(b, QStringLiteral("Atender")));
  EXPECT_TRUE(teste::ate([&] { return ch.mostrado(b, QStringLiteral("Ana")) && ch.mostrado(a, QStringLiteral("Bruno")) &&
                                      ch.botao(a, QStringLiteral("Sair da chamada")) && ch.botao(b, QStringLiteral("Sair da chamada")); },
                         30000));
  Escuta naA, naB;
  EXPECT_TRUE(teste::ate([&] {
    naB = escutar(b.pulse, {kTomAna, kTomBruno, kToqueA});
    return naB.rms > 0.01 && naB.parcelas[0] > 0.5 && naB.parcelas[1] < 0.05 && naB.parcelas[2] < 0.05;
  }, 30000)) << "B plays " << texto(naB);
  EXPECT_TRUE(teste::ate([&] {
    naA = escutar(a.pulse, {kTomAna, kTomBruno});
    return naA.rms > 0.01 && naA.parcelas[1] > 0.5 && naA.parcelas[0] < 0.05;
  }, 30000)) << "A plays " << texto(naA);
  EXPECT_FALSE(ch.cartao(b));

  // A hangs up; B's call ends too and B is back where it was.
  ASSERT_TRUE(ch.apertar(a, QStringLiteral("Sair da chamada")));
  EXPECT_TRUE(teste::ate([&] { return !ch.botao(a, QStringLiteral("Sair da chamada")) && !ch.botao(b, QStringLiteral("Sair da chamada")); },
                         30000));

  // B declines: A's cover says so; B's card and ring go.
  ASSERT_TRUE(ch.ligarPeloInicio(a, QStringLiteral("Bruno")));
  ASSERT_TRUE(teste::ate([&] { return ch.cartao(b); }, 20000));
  ASSERT_TRUE(ch.apertar(b, QStringLiteral("Recusar")));
  EXPECT_TRUE(ch.aviso(a, QStringLiteral("Bruno recusou a chamada."))) << "A's notice of the decline";
  EXPECT_FALSE(ch.cartao(b));
  EXPECT_TRUE(semToque(b));

  // A gives up while it rings: B's card and ring go.
  ASSERT_TRUE(ch.ligarPeloInicio(a, QStringLiteral("Bruno")));
  ASSERT_TRUE(teste::ate([&] { return ch.cartao(b); }, 20000));
  EXPECT_TRUE(tocaOToque(b, 10000));
  ASSERT_TRUE(ch.apertar(a, QStringLiteral("Desistir")));
  EXPECT_TRUE(teste::ate([&] { return !ch.cartao(b); }, 20000)) << "B's card after A gave up";
  EXPECT_TRUE(ch.aviso(b, QStringLiteral("Chamada perdida de Ana.")));
  EXPECT_TRUE(semToque(b));

  // B is already in a call (Carla's, answered on B's card): A's call is refused as busy.
  const QString carlaId = site.sqlAdmin(QStringLiteral("select id::text as id from people.profiles where apelido = 'carla'"))
                              .first().toObject().value(QStringLiteral("id")).toString();
  const QString brunoId = site.sqlAdmin(QStringLiteral("select id::text as id from people.profiles where apelido = 'bruno'"))
                              .first().toObject().value(QStringLiteral("id")).toString();
  site.sqlAdmin(QStringLiteral("insert into people.amizades (solicitante, destinatario, status, respondido_em) values ($1, $2, 'aceito', now())"),
                {carlaId, brunoId});
  const teste::RespostaSite entrada = site.http(
      "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
      QJsonDocument(QJsonObject{{"email", "carla@demo.ondrel"}, {"password", senhas.value(QStringLiteral("carla@demo.ondrel"))}}).toJson());
  const QString token = entrada.json().object().value(QStringLiteral("access_token")).toString();
  ASSERT_FALSE(token.isEmpty()) << entrada.corpo.constData();
  const teste::RespostaSite liga = site.http("POST", QStringLiteral("/rest/v1/rpc/iniciar_ligacao"),
                                             QJsonDocument(QJsonObject{{"p_outro", brunoId}, {"p_tipo", "voz"}}).toJson(), token);
  ASSERT_EQ(liga.status, 200) << liga.corpo.constData();
  ASSERT_TRUE(teste::ate([&] { return ch.cartao(b) && ch.mostrado(b, QStringLiteral("Carla")); }, 20000));
  ASSERT_TRUE(ch.apertar(b, QStringLiteral("Atender")));
  ASSERT_TRUE(teste::ate([&] { return ch.botao(b, QStringLiteral("Sair da chamada")).has_value(); }, 20000));
  ASSERT_TRUE(ch.ligarPeloInicio(a, QStringLiteral("Bruno")));
  EXPECT_TRUE(ch.aviso(a, QStringLiteral("Bruno já está em outra chamada."))) << "A's busy notice";
  EXPECT_FALSE(ch.cartao(b));
}
