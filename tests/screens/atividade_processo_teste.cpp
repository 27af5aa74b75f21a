// Two `ondrel` processes under Xvfb on one site with the demo world, driven through AT-SPI: Ana
// opens the demo plug-in and invites Bruno to "Time Azul"; Bruno gets the notice and the chat
// card, accepts from the notice and his window shows the activity on his own link; Ana is told
// that he came in and hears its tones. (A theme picked on the customization page is tested in
// the window itself, tests/screens/loja_site_teste.cpp: a press through AT-SPI does not reach
// the page's controls.)
#include <QJsonArray>
#include <QtEndian>
#include <cmath>
#include <QProcess>
#include <gtest/gtest.h>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/no_demo.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

using namespace leitor;
using namespace processo;

namespace {

std::optional<RefAcessivel> mostrado(const LeitorDeTela& l, const RefAcessivel& app, const QString& nome, bool soBotao = true) {
  return l.achar(nome, [&](const RefAcessivel& r) { return (!soBotao || l.papel(r) == kPapelBotao) && l.mostrado(r); }, app);
}

// The names of the shown nodes, for a failure's message.
std::string nomes(const LeitorDeTela& l, const RefAcessivel& app) {
  std::string r;
  l.percorrer(app, [&](const RefAcessivel& x) {
    const QString n = l.nome(x);
    if (!n.isEmpty() && l.mostrado(x)) r += "[" + n.toStdString() + "] ";
    return false;
  });
  return r;
}

// What a sound server plays, recorded from its sink's monitor while it runs.
struct Gravacao {
  QProcess parec;
  QByteArray dados;
  explicit Gravacao(const teste::PulsePrivado& pulse) {
    parec.setProcessEnvironment(pulse.ambiente());
    parec.start(QStringLiteral("parec"), {QStringLiteral("--device=alto_falante.monitor"), QStringLiteral("--raw"),
                                          QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                          QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
  }
  void ler() { dados += parec.readAllStandardOutput(); }
  ~Gravacao() {
    parec.kill();
    parec.waitForFinished();
  }
  // The largest share of the signal's power at `hz` over 40 ms windows (1 for a pure tone).
  double maiorParcela(double hz) const {
    constexpr int kTaxa = 48000, kJanela = kTaxa / 25;
    const double c = 2 * std::cos(2 * M_PI * hz / kTaxa);
    double maior = 0;
    for (qsizetype i = 0; i + kJanela * 2 <= dados.size(); i += kJanela) {
      double s1 = 0, s2 = 0, energia = 0;
      for (int k = 0; k < kJanela; ++k) {
        const double v = qFromLittleEndian<qint16>(dados.constData() + i + 2 * k) / 32768.0;
        energia += v * v;
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      if (energia < 1e-6) continue;
      maior = std::max(maior, 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / kJanela / energia);
    }
    return maior;
  }
};


}  // namespace

using AtividadeProcesso = teste::NoDemo;

TEST_F(AtividadeProcesso, ConviteAvisoCartaoAceiteEEntrada) {

  Pessoa a, b;
  ASSERT_TRUE(iniciarAnaEBruno(a, b, site.origem(), senhas, 440, 660));
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  for (Pessoa* p : {&a, &b}) ASSERT_TRUE(entrarPeloCartao(leitor, *p)) << "the sign-in card of " << p->email.toStdString();

  // Ana: the community, its plug-ins, the demo plug-in.
  std::optional<RefAcessivel> r;
  ASSERT_TRUE(teste::ate([&] { return (r = mostrado(leitor, *a.app, QStringLiteral("Comunidade Demo"))).has_value(); }, 30000));
  EXPECT_TRUE(leitor.apertar(*r));
  ASSERT_TRUE(teste::ate([&] { return (r = leitor.achar(QStringLiteral("Plugins"), [&](const RefAcessivel& x) { return leitor.mostrado(x); }, a.app)).has_value(); }, 20000));
  EXPECT_TRUE(leitor.apertar(*r) || leitor.acionar(*r, QStringLiteral("Press")));
  ASSERT_TRUE(teste::ate([&] { return (r = mostrado(leitor, *a.app, QStringLiteral("Abrir Quadro Demo"))).has_value(); }, 20000))
      << "running " << (a.ondrel.state() == QProcess::Running) << ": " << nomes(leitor, *a.app)
      << (a.saida + a.ondrel.readAllStandardError()).right(3000).toStdString();
  EXPECT_TRUE(leitor.apertar(*r));

  // "Chamar amigos" once the page has reported its role links (the dialog takes them when it opens).
  std::optional<RefAcessivel> link;
  ASSERT_TRUE(teste::ate([&] {
    if (auto f = mostrado(leitor, *a.app, QStringLiteral("Fechar"))) leitor.apertar(*f);
    const auto chamar = mostrado(leitor, *a.app, QStringLiteral("Chamar amigos"));
    if (!chamar || !leitor.apertar(*chamar)) return false;
    if (!teste::ate([&] { return (link = leitor.campo(QStringLiteral("Link de Time Azul"), a.app)).has_value(); }, 5000)) return false;
    return leitor.texto(*link).contains(QStringLiteral("/plugins/demo/ativ/"));
  }, 60000)) << "the page's links never reached the dialog";
  const QString linkAzul = leitor.texto(*link);
  std::optional<RefAcessivel> busca, bruno, enviar;
  ASSERT_TRUE(teste::ate([&] { return (busca = leitor.campo(QStringLiteral("Amigo para Time Azul"), a.app)).has_value(); }, 10000));
  EXPECT_TRUE(leitor.escrever(*busca, QStringLiteral("bru")));
  ASSERT_TRUE(teste::ate([&] { return (bruno = mostrado(leitor, *a.app, QStringLiteral("Bruno"))).has_value(); }, 10000));
  EXPECT_TRUE(leitor.apertar(*bruno));
  ASSERT_TRUE(teste::ate([&] { return (enviar = mostrado(leitor, *a.app, QStringLiteral("Enviar convites"))).has_value(); }, 10000));

  // Bruno's sink monitor hears what his program plays; Ana's is listened to from before he accepts.
  EXPECT_TRUE(leitor.apertar(*enviar));
  QString convite;
  ASSERT_TRUE(teste::ate([&] {
    const QJsonArray l = site.sqlAdmin(QStringLiteral("select c.id::text, c.url from public.atividade_convites c join people.profiles p on p.id = c.para "
                                                      "where p.apelido = 'bruno' order by c.criado_em desc limit 1"));
    if (l.isEmpty()) return false;
    convite = l.first().toObject().value(QStringLiteral("id")).toString();
    return l.first().toObject().value(QStringLiteral("url")).toString() == linkAzul;
  }, 20000));
  // The dialog says it went.
  EXPECT_TRUE(teste::ate([&] { return mostrado(leitor, *a.app, QStringLiteral("Fechar")).has_value() &&
                                      !mostrado(leitor, *a.app, QStringLiteral("Enviar convites")).has_value(); }, 10000));
  if (auto f = mostrado(leitor, *a.app, QStringLiteral("Fechar"))) leitor.apertar(*f);

  // Bruno: one notice for it, then the card in his conversation with Ana.
  std::optional<RefAcessivel> aviso;
  ASSERT_TRUE(teste::ate([&] { return (aviso = mostrado(leitor, *b.app, QStringLiteral("Ana chamou você"), false)).has_value(); }, 20000));
  EXPECT_EQ(leitor.descricao(*aviso), QStringLiteral("Quadro Demo · Time Azul · ") + QUrl(linkAzul).host());
  int avisos = 0;
  leitor.percorrer(*b.app, [&](const RefAcessivel& x) {
    if (leitor.nome(x) == QStringLiteral("Ana chamou você") && leitor.papel(x) == kPapelBotao) ++avisos;
    return false;
  });
  EXPECT_EQ(avisos, 1);
  ASSERT_TRUE(teste::ate([&] { return (r = mostrado(leitor, *b.app, QStringLiteral("Amigos"))).has_value(); }, 20000));
  EXPECT_TRUE(leitor.apertar(*r));
  ASSERT_TRUE(teste::ate([&] { return (r = mostrado(leitor, *b.app, QStringLiteral("Mensagem"))).has_value(); }, 20000));
  EXPECT_TRUE(leitor.apertar(*r));
  EXPECT_TRUE(teste::ate([&] { return mostrado(leitor, *b.app, QStringLiteral("Convite para atividade"), false).has_value() &&
                                      mostrado(leitor, *b.app, QStringLiteral("Recusar")).has_value(); }, 20000))
      << "the invitation card in the conversation";

  // He accepts from the notice: his window shows the activity, the site has his answer.
  std::optional<RefAcessivel> aceitar;
  ASSERT_TRUE(teste::ate([&] {
    // The notice's own "Aceitar": a sibling of its main area (the card has one too).
    leitor.percorrer(*b.app, [&](const RefAcessivel& no) {
      const QList<RefAcessivel> fs = leitor.filhos(no);
      const bool eAviso = std::any_of(fs.begin(), fs.end(), [&](const RefAcessivel& f) { return leitor.nome(f) == QStringLiteral("Ana chamou você"); });
      if (!eAviso) return false;
      for (const RefAcessivel& f : fs)
        if (leitor.nome(f) == QStringLiteral("Aceitar")) aceitar = f;
      return aceitar.has_value();
    });
    return aceitar.has_value();
  }, 10000));
  // Ana's sound server, from before he accepts.
  Gravacao somDeA(a.pulse);
  EXPECT_TRUE(leitor.apertar(*aceitar));
  EXPECT_TRUE(teste::ate([&] {
    return site.sqlAdmin(QStringLiteral("select estado from public.atividade_convites where id = $1::uuid"), {convite})
               .first().toObject().value(QStringLiteral("estado")).toString() == QStringLiteral("aceito");
  }, 20000));
  EXPECT_TRUE(teste::ate([&] { return mostrado(leitor, *b.app, QStringLiteral("Quadro Demo · atividade de Ana"), false).has_value(); }, 30000))
      << "Bruno's plug-in screen on the activity";
  EXPECT_FALSE(mostrado(leitor, *b.app, QStringLiteral("Chamar amigos")).has_value());
  // His presence carries the activity: Ana's program tells her he came in, with its rising tones.
  EXPECT_TRUE(teste::ate([&] {
    somDeA.ler();
    return leitor.achar(QStringLiteral("Bruno entrou na atividade"), [&](const RefAcessivel& x) { return leitor.mostrado(x); }, a.app).has_value();
  }, 30000)) << nomes(leitor, *a.app);
  teste::ate([&] {
    somDeA.ler();
    return false;
  }, 1500);
  for (double hz : {523.25, 659.25, 783.99}) EXPECT_GT(somDeA.maiorParcela(hz), 0.3) << hz << " Hz at Ana's sink monitor";
}
