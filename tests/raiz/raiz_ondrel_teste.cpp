#include "app/raiz/raiz_ondrel.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/raiz/telas_provisorias.h"
#include "tests/support/relogio_falso.h"

namespace {

// Stand-ins for the network and the session, with call counts and answers set per test.
struct Mundo {
  bool siteNoAr = false;
  int leiturasConfig = 0;
  int inicioCliente = 0;
  int leiturasPerfil = 0;
  int atividade = 0;
  int saidas = 0;
  QString usuario;
  PerfilLido perfil;

  ServicosRaiz servicos() {
    ServicosRaiz s;
    s.carregarConfig = [this]() -> QCoro::Task<bool> {
      ++leiturasConfig;
      co_return siteNoAr;
    };
    s.iniciarCliente = [this]() -> QCoro::Task<bool> {
      ++inicioCliente;
      co_return true;
    };
    s.usuarioDaSessao = [this] { return usuario; };
    s.buscarPerfil = [this](QString) -> QCoro::Task<PerfilLido> {
      ++leiturasPerfil;
      co_return perfil;
    };
    s.marcarAtividade = [this] { ++atividade; };
    s.sair = [this] { ++saidas; };
    return s;
  }
};

}  // namespace

TEST(RaizOndrel, ForaDoArTentaACada5sEDepoisDecide) {
  RelogioFalso relogio;
  Mundo m;
  RaizOndrel raiz(m.servicos());
  relogio.avancar(0);
  EXPECT_EQ(raiz.fase(), Fase::offline);
  auto* aviso = qobject_cast<TelaAviso*>(raiz.telaAtual());
  ASSERT_NE(aviso, nullptr);
  EXPECT_EQ(aviso->titulo(), QStringLiteral("Sem conexão"));
  EXPECT_EQ(m.leiturasConfig, 1);

  relogio.avancar(4999);
  EXPECT_EQ(m.leiturasConfig, 1);
  relogio.avancar(1);
  EXPECT_EQ(m.leiturasConfig, 2);
  relogio.avancar(10000);
  EXPECT_EQ(m.leiturasConfig, 4);
  EXPECT_EQ(relogio.ativos(), 1) << "one retry chain only";

  m.siteNoAr = true;
  m.usuario = QStringLiteral("u1");
  m.perfil.perfil = QJsonObject{{QStringLiteral("apelido"), QStringLiteral("ana")}};
  relogio.avancar(5000);
  EXPECT_EQ(m.leiturasConfig, 6) << "the restarted steps read the configuration once more";
  EXPECT_EQ(m.inicioCliente, 1);
  EXPECT_EQ(raiz.fase(), Fase::app);
  relogio.avancar(60000);
  EXPECT_EQ(m.leiturasConfig, 6) << "no retries once up";
  EXPECT_EQ(relogio.ativos(), 0);
}

TEST(RaizOndrel, PrimeiraTela) {
  struct Caso {
    QString usuario;
    PerfilLido perfil;
    Fase fase;
    PassoEntrada passo;
  } casos[] = {
      {QString(), {}, Fase::entrada, PassoEntrada::login},
      {QStringLiteral("u1"), {}, Fase::entrada, PassoEntrada::cadastroApelido},
      {QStringLiteral("u1"), {QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}}, false}, Fase::app, PassoEntrada::login},
      {QStringLiteral("u1"), {std::nullopt, true}, Fase::offline, PassoEntrada::login},
  };
  for (const Caso& c : casos) {
    RelogioFalso relogio;
    Mundo m;
    m.siteNoAr = true;
    m.usuario = c.usuario;
    m.perfil = c.perfil;
    RaizOndrel raiz(m.servicos());
    relogio.avancar(0);
    EXPECT_EQ(raiz.fase(), c.fase) << c.usuario.toStdString();
    EXPECT_EQ(raiz.passo(), c.passo);
    if (c.fase == Fase::offline) {
      // A failed profile read retries the whole start-up; the client is not started twice.
      m.perfil = {QJsonObject{}, false};
      relogio.avancar(5000);
      EXPECT_EQ(raiz.fase(), Fase::app);
      EXPECT_EQ(m.inicioCliente, 1);
    }
  }
}

TEST(RaizOndrel, LinkDuranteACargaEsperaOClienteENaoDecide) {
  RelogioFalso relogio;
  Mundo m;
  m.usuario = QStringLiteral("u1");
  RaizOndrel raiz(m.servicos());
  raiz.receberLink(QUrl(QStringLiteral("ondrel://auth/perfil?code=a")));
  raiz.receberLink(QUrl(QStringLiteral("ondrel://auth/login?code=b")));  // the latest wins
  relogio.avancar(0);
  EXPECT_EQ(raiz.fase(), Fase::offline);
  m.siteNoAr = true;
  relogio.avancar(5000);
  EXPECT_EQ(raiz.fase(), Fase::entrada);
  EXPECT_EQ(raiz.passo(), PassoEntrada::login);
  EXPECT_EQ(m.leiturasPerfil, 0) << "the first-screen decision did not run";
}

TEST(RaizOndrel, TeclasCtrlQEAtividade) {
  RelogioFalso relogio;
  Mundo m;
  m.siteNoAr = true;
  QWidget janela;
  auto* raiz = new RaizOndrel(m.servicos(), &janela);
  auto* campo = new QLineEdit(&janela);
  janela.show();
  relogio.avancar(0);
  campo->setFocus();
  QApplication::setActiveWindow(&janela);

  QTest::keyClick(campo, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(m.saidas, 0);
  QTest::keyClick(campo, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(m.saidas, 1);

  const int antes = m.atividade;
  QTest::keyClicks(campo, QStringLiteral("oi"));
  EXPECT_EQ(m.atividade, antes + 2);
  EXPECT_EQ(campo->text(), QStringLiteral("oi")) << "keys still reach the focused field";
  (void)raiz;
}
