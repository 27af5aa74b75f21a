// The room screen's second set of pieces over a fake room engine: the per-participant volume
// menu, the theater and its picture-in-picture, the full-screen layer, the header's panels and
// the screen picker, with outside text and values that must not break them.
#include <gtest/gtest.h>

#include "app/room/ganchos_palco.h"
#include "app/room/menu_volume.h"
#include "app/room/pecas_da_sala.h"
#include "app/ui/botao.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/rotulo.h"
#include "tests/screens/sala_suporte.h"

using namespace room;
using namespace teste_sala;

namespace {

class Pecas : public ::testing::Test {
 protected:
  Pecas() {
    QApplication::setActiveWindow(&raiz);
    Par bia;
    bia.nome = QStringLiteral("Bia");
    bia.conta = QStringLiteral("u-bia");
    sala.adicionarPar(QStringLiteral("p1"), bia);
  }
  ~Pecas() override {
    MenuContexto::fechar();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  MenuVolume* menuAberto() {
    QWidget* c = MenuContexto::caixaAberta();
    return c ? c->findChild<MenuVolume*>() : nullptr;
  }
  QPointF meio() const { return raiz.mapToGlobal(QPointF(300, 200)); }

  RelogioFalso relogio;
  SemMovimento semMovimento;
  PrefsNaMemoria prefs;
  RaizDeTeste raiz;
  SalaFalsa sala;
};

// ---- per-participant volume menu

TEST_F(Pecas, MenuDeVolumeSoParaParPresente) {
  palco::abrirMenuVolumeCom(&sala, QStringLiteral("self"), meio());
  EXPECT_EQ(MenuContexto::caixaAberta(), nullptr);
  palco::abrirMenuVolumeCom(&sala, QStringLiteral("ninguem"), meio());
  EXPECT_EQ(MenuContexto::caixaAberta(), nullptr);
  // The stage's hook reaches the menu once the room's pieces are installed.
  instalarPecasDaSala();
  palco::abrirMenuVolume(&sala, QStringLiteral("p1"), meio());
  ASSERT_NE(menuAberto(), nullptr);
}

TEST_F(Pecas, MenuDeVolumeLinhasRestaurarESilencio) {
  struct Caso {
    bool compartilhando;
    QStringList linhas;
  };
  for (const Caso& c : {Caso{false, {"voz"}}, Caso{true, {"voz", "tela"}}}) {
    SCOPED_TRACE(c.compartilhando);
    sala.pares["p1"].sharing = c.compartilhando;
    sala.volumes = {{"p1:voz", 150}, {"p1:tela", 40}};
    sala.silenciados.clear();
    palco::abrirMenuVolumeCom(&sala, QStringLiteral("p1"), meio(), {ItemMenu::item(QStringLiteral("Perfil"), [] {})});
    MenuVolume* m = menuAberto();
    ASSERT_NE(m, nullptr);
    // Stored values are shown; the voice line has a label only beside the stream's.
    EXPECT_EQ(m->textoDoValor("voz"), "150%");
    EXPECT_EQ(m->deslizante("tela") != nullptr, c.compartilhando);
    EXPECT_EQ(m->rotuloDaLinha("voz") != nullptr, c.compartilhando);
    if (c.compartilhando) {
      EXPECT_EQ(m->rotuloDaLinha("voz")->texto(), "Voz");
      EXPECT_EQ(m->rotuloDaLinha("tela")->texto(), "Áudio da transmissão");
    }
    // The caller's extra item sits below the header.
    EXPECT_NE(teste::achar<Clicavel>(MenuContexto::caixaAberta(), QStringLiteral("Perfil")), nullptr);

    // A slider moved to 137.6 keeps 138 and shows it at once.
    m->definir("voz", 137.6);
    EXPECT_EQ(sala.volumes.value("p1:voz"), 138);
    EXPECT_EQ(m->textoDoValor("voz"), "138%");
    // The keyboard moves the slider too, within 0..200.
    QTest::keyClick(m->deslizante("voz"), Qt::Key_End);
    EXPECT_EQ(sala.volumes.value("p1:voz"), 200);
    QTest::keyClick(m->deslizante("voz"), Qt::Key_Right);
    EXPECT_EQ(sala.volumes.value("p1:voz"), 200);

    // Muting flips the label at once and keeps the sliders.
    EXPECT_EQ(m->silenciar()->texto(), "Silenciar");
    clicar(m->silenciar());
    EXPECT_TRUE(sala.estaSilenciado("p1"));
    EXPECT_EQ(m->silenciar()->texto(), "Dessilenciar");
    EXPECT_EQ(m->textoDoValor("voz"), "200%");

    // Restoring resets the voice, and the stream only when it was shown.
    clicar(m->restaurar());
    EXPECT_EQ(sala.volumes.value("p1:voz"), 100);
    EXPECT_EQ(sala.volumes.value("p1:tela"), c.compartilhando ? 100 : 40);
    EXPECT_EQ(m->textoDoValor("voz"), "100%");
    MenuContexto::fechar();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A peer's name is outside text: markup is shown as typed, a long one stays on one line.
TEST_F(Pecas, MenuDeVolumeNomeDeFora) {
  sala.pares["p1"].nome = QStringLiteral("<b>Bia</b>") + QString(500, QLatin1Char('x'));
  palco::abrirMenuVolumeCom(&sala, QStringLiteral("p1"), meio());
  MenuVolume* m = menuAberto();
  ASSERT_NE(m, nullptr);
  Rotulo* nome = m->findChild<Rotulo*>();
  ASSERT_NE(nome, nullptr);
  EXPECT_TRUE(nome->texto().startsWith("<b>Bia</b>"));
  EXPECT_EQ(nome->linhas(200).size(), 1);
  EXPECT_LE(MenuContexto::caixaAberta()->width(), 232 + 32);
}

}  // namespace
