// Rooms in SFU mode through the site's Janus, inside the test's network namespace: alone only
// the voice is published; two, then eight engines hear each other; a lost send session
// reconnects and the others pull the new one.
#include <gtest/gtest.h>

#include "tests/calls/sala_apoio.h"
#include "tests/calls/sfu_apoio.h"

using namespace teste;

namespace {

class SfuSala : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (rede_sfu::semRede()) return;
    rede_sfu::configurarSite();
    SiteDeTeste& site = SiteDeTeste::i();
    mundo = new MundoRealtime(MundoRealtime::criar(site));
    for (int i = 0; i < 6; ++i) {
      outros << site.criarUsuario();
      site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'p' || substr(md5(random()::text), 1, 8))"),
                    {outros.last().id});
      site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {mundo->k1, outros.last().id});
    }
  }
  void SetUp() override {
    if (rede_sfu::semRede()) GTEST_SKIP() << "SFU tests need a network namespace: " << qgetenv("ONDREL_SEM_REDE_SFU").toStdString();
  }
  static std::unique_ptr<Sessao> sessao(const UsuarioTeste& u, const QString& nome, int hz) {
    auto s = std::make_unique<Sessao>(u, nome, QStringLiteral("ondrel.tom.%1").arg(hz));
    s->ctx.config.sfuAtivo = true;
    s->ctx.enderecosLocais = {rede_sfu::endereco()};
    s->ctx.criarSfu = [](ContextoSfu c, GanchosSfu g) { return std::make_unique<Sfu>(std::move(c), std::move(g)); };
    return s;
  }
  // The join, bounded: a join that never ends shows where it stopped.
  static bool entrar(Sessao& s) {
    bool feito = false;
    auto t = [](Sala* sala, bool* f) -> QCoro::Task<> {
      co_await sala->entrar();
      *f = true;
    }(s.sala.get(), &feito);
    ate([&] { return feito; }, 30000);
    EXPECT_TRUE(feito) << s.apelido.toStdString() << " stopped at " << s.sala->passos.valor().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(s.sala->falha.valor()) << s.sala->falha.valor().value_or(QString()).toStdString();
    return feito && !s.sala->falha.valor();
  }
  static bool ouvemTodos(const QList<Sessao*>& ss, int ms) {
    return ate(
        [&] {
          for (Sessao* a : ss)
            for (Sessao* b : ss)
              if (a != b && a->nivelDe(b->ctx.peerId) <= kComSom) return false;
          return true;
        },
        ms);
  }
  static MundoRealtime* mundo;
  static QList<UsuarioTeste> outros;
};
MundoRealtime* SfuSala::mundo = nullptr;
QList<UsuarioTeste> SfuSala::outros;

TEST_F(SfuSala, DoisSeOuvemEReconectamAoPerderOEnvio) {
  auto a = sessao(mundo->ana, QStringLiteral("Ana"), 440), b = sessao(mundo->bia, QStringLiteral("Bia"), 660);
  a->criar(mundo->sala);
  ASSERT_TRUE(entrar(*a));
  ASSERT_TRUE(ate([&] { return a->sala->sfu()->publicadas() == QStringList{QStringLiteral("mic")}; }, 10000))
      << a->sala->diagSfu().toStdString();
  b->criar(mundo->sala);
  ASSERT_TRUE(entrar(*b));
  ASSERT_TRUE(ouvemTodos({a.get(), b.get()}, 15000)) << a->sala->diagSfu().toStdString() << " / " << b->sala->diagSfu().toStdString();
  EXPECT_EQ(a->sala->par(b->ctx.peerId)->estadoDoEnlace, QStringLiteral("ok"));
  EXPECT_EQ(a->sala->diagSfu().left(16), QStringLiteral("estado=connected"));

  // The site forgets Ana's send session: her next request gets 410, she reconnects with a new
  // session, and Bia pulls from that one.
  const QString velha = *a->sala->sfu()->sessaoEnvio();
  rede_sfu::espiao("POST", {{QStringLiteral("perder"), velha}});
  webrtc::MediaStream* camera = esperar(a->sala->motor()->getUserMedia(
      {{QStringLiteral("video"), QVariantMap{{QStringLiteral("deviceId"), QStringLiteral("ondrel.camera.bola")},
                                             {QStringLiteral("width"), 320},
                                             {QStringLiteral("height"), 240}}}}));
  EXPECT_THROW(esperar(a->sala->sfu()->trocarTrilha(QStringLiteral("cameraVideo"), camera->getVideoTracks().value(0))), ErroSfu);
  ASSERT_TRUE(ate([&] { return a->registrou(QStringLiteral("Sessao de envio do SFU perdida")); }, 15000));
  ASSERT_TRUE(ate([&] { return a->sala->sfu()->sessaoEnvio() && *a->sala->sfu()->sessaoEnvio() != velha; }, 15000));
  EXPECT_TRUE(a->registrou(QStringLiteral("Reconectando ao SFU")));
  ASSERT_TRUE(ate([&] {
    const Par* p = b->sala->par(a->ctx.peerId);
    return p && p->sfuSessaoPuxada == a->sala->sfu()->sessaoEnvio();
  }, 15000));
  EXPECT_TRUE(ouvemTodos({a.get(), b.get()}, 15000));
}

TEST_F(SfuSala, OitoSeOuvem) {
  std::vector<std::unique_ptr<Sessao>> ss;
  ss.push_back(sessao(mundo->ana, QStringLiteral("Ana"), 300));
  ss.push_back(sessao(mundo->bia, QStringLiteral("Bia"), 400));
  for (int i = 0; i < outros.size(); ++i) ss.push_back(sessao(outros[i], QStringLiteral("P%1").arg(i), 500 + 100 * i));
  QList<Sessao*> todos;
  for (auto& s : ss) {
    s->criar(mundo->sala);
    ASSERT_TRUE(entrar(*s));
    todos << s.get();
  }
  EXPECT_TRUE(ouvemTodos(todos, 30000));
  // One upload per engine whatever the size of the room: every send session carries one voice.
  for (Sessao* s : todos) EXPECT_EQ(s->sala->sfu()->publicadas(), (QStringList{QStringLiteral("mic")}));
}

}  // namespace
