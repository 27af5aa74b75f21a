// The incoming-call card over a service whose site reads are held by the test: its pictures,
// its width in narrow windows, one entrance per call, and reads that finish out of order.
#include <QCoreApplication>
#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

#include "app/foundation/dados.h"
#include "app/screens/shell/cartao_chamada.h"
#include "app/screens/shell/telefone.h"
#include "app/ui/botao.h"
#include "app/ui/rotulo.h"
#include "tests/screens/por_nome.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"
#include "tests/ui/suporte.h"

namespace {

// The site's side as the test answers it: each read waits until the test releases it.
struct SiteSegurado {
  struct Leitura {
    std::optional<QList<Chamando>> resposta;
    bool solta = false;
  };
  QList<std::shared_ptr<Leitura>> leituras;
  QStringList respostas;  // "<id>:<motivo>"
  int toques = 0, paradas = 0;
  bool segurar = false;
  QList<Chamando> agora;

  ServicosTelefone servicos() {
    ServicosTelefone s;
    s.lerChamando = [this](QString) -> QCoro::Task<std::optional<QList<Chamando>>> {
      auto l = std::make_shared<Leitura>();
      leituras << l;
      // A copy: the list stays for the next read.
      if (!segurar) co_return std::optional<QList<Chamando>>(QList<Chamando>(agora));
      while (!l->solta) {
        auto espera = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await espera;
      }
      co_return l->resposta;
    };
    s.responder = [this](QString id, bool aceitar, QString motivo) -> QCoro::Task<Resultado> {
      respostas << id + QLatin1Char(':') + (aceitar ? QStringLiteral("aceitar") : motivo);
      co_return Resultado::sucesso();
    };
    s.estouEmLigacao = [](QString, QString) -> QCoro::Task<bool> { co_return false; };
    s.tocarToque = [this] { ++toques; };
    s.pararToque = [this] { ++paradas; };
    return s;
  }
  void soltar(int i, std::optional<QList<Chamando>> r) {
    leituras[i]->resposta = std::move(r);
    leituras[i]->solta = true;
  }
};

Chamando chamada(const QString& id, const QString& quem, const QString& tipo = QStringLiteral("voz")) {
  return Chamando{id, QStringLiteral("lig-") + id, quem, tipo};
}

class CartaoTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    dados::cachePerfis().clear();
    dados::guardarPerfil({{"id", "p-ana"}, {"apelido", "ana"}, {"nome_exibido", "Ana Souza"}});
    dados::guardarPerfil({{"id", "p-caio"}, {"apelido", "caio"}});
    telefone = std::make_unique<Telefone>(site.servicos());
    janela.resize(900, 600);
    cartao = new shell::CartaoChamadaRecebida(telefone.get(), &janela);
    janela.show();
  }
  void iniciar() {
    telefone->iniciar([](AtendeuLigacao) {}, [this](QString tipo, std::optional<QJsonObject>, QString texto) { avisos << tipo + QLatin1Char('|') + texto; },
                      [] { return std::optional<QString>(); }, QStringLiteral("eu"), [] { return std::optional<QString>(); });
  }

  RelogioFalso relogio;
  SemMovimento semMovimento;
  SiteSegurado site;
  QWidget janela;
  std::unique_ptr<Telefone> telefone;
  shell::CartaoChamadaRecebida* cartao = nullptr;
  QStringList avisos;
};

TEST_F(CartaoTeste, FotosDeVozEVideo) {
  site.agora = {chamada(QStringLiteral("1"), QStringLiteral("p-ana"))};
  iniciar();
  ASSERT_TRUE(teste::ate([&] { return cartao->isVisible(); }, 2000));
  EXPECT_EQ(cartao->width(), 320 + shell::CartaoChamadaRecebida::kSombra);
  EXPECT_EQ(cartao->geometry().right() + 1 - shell::CartaoChamadaRecebida::kSombra, 900 - 16);
  EXPECT_TRUE(fotos::igualAGuardadaEm(cartao->grab().toImage(), QStringLiteral("tests/screens/shell_imagens"),
                                      QStringLiteral("cartao-chamada-voz")));

  // A video call: the preview area (no camera here) and the voice-only answer.
  site.agora = {chamada(QStringLiteral("2"), QStringLiteral("p-caio"), QStringLiteral("video"))};
  teste::esperar(telefone->atualizar());
  ASSERT_TRUE(teste::ate([&] { return cartao->previa()->mensagem() == QStringLiteral("Não foi possível abrir a câmera."); }, 2000));
  EXPECT_EQ(cartao->width(), 360 + shell::CartaoChamadaRecebida::kSombra);
  EXPECT_TRUE(fotos::igualAGuardadaEm(cartao->grab().toImage(), QStringLiteral("tests/screens/shell_imagens"),
                                      QStringLiteral("cartao-chamada-video")));
  // Replaced without an answer from here; the tone restarted for the new call.
  EXPECT_TRUE(site.respostas.isEmpty());
  EXPECT_EQ(site.toques, 2);

  // Narrow windows: the window's width less 32.
  janela.resize(300, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(cartao->width(), 268 + shell::CartaoChamadaRecebida::kSombra);
  EXPECT_EQ(cartao->x(), 16);
}

TEST_F(CartaoTeste, EntradaUmaVezPorChamada) {
  site.agora = {chamada(QStringLiteral("1"), QStringLiteral("p-ana"))};
  iniciar();
  ASSERT_TRUE(teste::ate([&] { return cartao->isVisible(); }, 2000));
  for (int i = 0; i < 3; ++i) {
    teste::esperar(telefone->atualizar());
    telefone->alternarPrevia();
  }
  EXPECT_EQ(cartao->entradas(), 1);
  site.agora = {chamada(QStringLiteral("2"), QStringLiteral("p-caio"))};
  teste::esperar(telefone->atualizar());
  EXPECT_EQ(cartao->entradas(), 2);
  EXPECT_EQ(cartao->nome()->texto(), QStringLiteral("caio"));
  site.agora = {};
  teste::esperar(telefone->atualizar());
  EXPECT_FALSE(cartao->isVisible());
  EXPECT_EQ(avisos.join(QLatin1Char(';')).toStdString(), "missed|Chamada perdida de caio.");
}

// Events arrive while a read is on its way: one read at a time, and the last event is always
// followed by a read of its own, so an answer given before the caller gave up cannot show a card
// after it.
TEST_F(CartaoTeste, LeiturasNaoSeCruzam) {
  site.segurar = true;
  iniciar();
  ASSERT_EQ(site.leituras.size(), 1);
  telefone->atualizar();
  telefone->atualizar();
  EXPECT_EQ(site.leituras.size(), 1);  // folded into one more read after this one
  site.soltar(0, QList<Chamando>{chamada(QStringLiteral("1"), QStringLiteral("p-ana"))});
  ASSERT_TRUE(teste::ate([&] { return site.leituras.size() == 2; }, 2000));
  EXPECT_TRUE(cartao->isVisible());
  site.soltar(1, QList<Chamando>{});
  ASSERT_TRUE(teste::ate([&] { return !cartao->isVisible(); }, 2000));
  EXPECT_EQ(site.leituras.size(), 2);
  EXPECT_EQ(avisos.join(QLatin1Char(';')).toStdString(), "missed|Chamada perdida de Ana Souza.");

  // A failed read keeps what is shown and reads again a little later.
  site.agora = {chamada(QStringLiteral("3"), QStringLiteral("p-ana"))};
  site.segurar = false;
  teste::esperar(telefone->atualizar());
  ASSERT_TRUE(cartao->isVisible());
  site.segurar = true;
  telefone->atualizar();
  site.soltar(site.leituras.size() - 1, std::nullopt);
  teste::ate([] { return false; }, 100);
  EXPECT_TRUE(cartao->isVisible()) << avisos.join(QLatin1Char(';')).toStdString() << site.leituras.size();
  EXPECT_EQ(avisos.size(), 1);
  const int antes = site.leituras.size();
  site.segurar = false;
  relogio.avancar(3000);
  EXPECT_TRUE(teste::ate([&] { return site.leituras.size() > antes; }, 2000));
  EXPECT_TRUE(cartao->isVisible());

  // Sign-out: closed, and a read still on its way shows nothing afterwards.
  site.segurar = true;
  telefone->atualizar();
  const int aberta = site.leituras.size() - 1;
  telefone->encerrar();
  site.soltar(aberta, QList<Chamando>{chamada(QStringLiteral("4"), QStringLiteral("p-caio"))});
  teste::ate([] { return false; }, 100);
  EXPECT_FALSE(cartao->isVisible());
  EXPECT_FALSE(telefone->atual());
}

}  // namespace
