// The room screen's second set of pieces over a fake room engine: the per-participant volume
// menu, the theater and its picture-in-picture, the full-screen layer, the header's panels and
// the screen picker, with outside text and values that must not break them.
#include <gtest/gtest.h>

#include "app/foundation/dados.h"
#include "app/foundation/moldura_janela.h"
#include "app/room/ganchos_palco.h"
#include "app/room/cabecalho_da_sala.h"
#include "app/room/menu_volume.h"
#include "app/room/painel_participantes.h"
#include "app/room/palco.h"
#include "app/room/pecas_da_sala.h"
#include "app/room/pecas_tile.h"
#include "app/room/seletor_de_tela.h"
#include "app/room/teatro_sala.h"
#include "app/room/tela_cheia.h"
#include "app/room/tela_grande.h"
#include "app/room/tela_sala.h"
#include "app/room/video_de.h"
#include "app/ui/controles.h"
#include "app/ui/divisoria.h"
#include "app/ui/modal.h"
#include "tests/support/qcoro_teste.h"
#include "app/ui/botao.h"
#include "app/ui/camadas.h"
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

// ---- theater

// Bia shares a screen; `camera` gives her a camera too. The theater shows her.
struct Palco2 {
  StreamFalso tela, camera;
};

class Teatro_ : public Pecas {
 protected:
  Teatro_() {
    instalarPecasDaSala();
    medidas::alturaFaixaTeatro().definir(106.875);
    medidas::larguraPipTeatro().definir(0.18);
    posicaoDoPip().reset();
    TelaCheia::definirJanela([this](bool cheia) { janela << cheia; });
  }
  ~Teatro_() override {
    TelaCheia::fechar();
    TelaCheia::definirJanela({});
    posicaoDoPip().reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Palco2 compartilhar(bool camera) {
    Palco2 r{StreamFalso::criar("tela-bia", &raiz), StreamFalso::criar("cam-bia", &raiz)};
    Par& b = sala.pares["p1"];
    b.sharing = true;
    b.tela = r.tela.stream;
    b.cameraOn = camera;
    b.camera = camera ? r.camera.stream : nullptr;
    sala._layout = QStringLiteral("theater");
    sala._theater = QStringLiteral("p1");
    return r;
  }
  std::unique_ptr<Teatro> novoTeatro(bool compacto = false, QSize tam = QSize(900, 640)) {
    auto t = std::make_unique<Teatro>(&sala, 92, compacto, &raiz);
    t->resize(tam);
    t->show();
    QCoreApplication::processEvents();
    return t;
  }
  QList<bool> janela;
};

TEST_F(Teatro_, BarraDeFerramentas) {
  auto s = compartilhar(false);
  auto t = novoTeatro();
  // One sharer: both arrows are there but inert; no camera: no swap, no eye.
  ASSERT_NE(t->botao("anterior"), nullptr);
  EXPECT_FALSE(t->botao("anterior")->ativo());
  EXPECT_FALSE(t->botao("proximo")->ativo());
  EXPECT_EQ(t->botao("trocarPip"), nullptr);
  EXPECT_EQ(t->botao("olhoAberto"), nullptr);
  EXPECT_FALSE(t->telaGrande()->pip()->isVisible());
  EXPECT_EQ(t->nome()->texto(), "Bia");
  // Zoom 1: minus and restore inert; 3.75 then plus gives 4, after which plus is inert.
  EXPECT_FALSE(t->zoom()->menos()->ativo());
  EXPECT_FALSE(t->zoom()->restaurar()->ativo());
  EXPECT_EQ(t->zoom()->porcento()->texto(), "100%");
  sala.definirZoom(3.75, std::nullopt);
  clicar(t->zoom()->mais());
  EXPECT_DOUBLE_EQ(sala.zoom(), 4.0);
  EXPECT_FALSE(t->zoom()->mais()->ativo());
  EXPECT_EQ(t->zoom()->porcento()->texto(), "400%");
  EXPECT_EQ(t->zoom()->deslizante()->width(), 90);

  // A second sharer with a camera of her own: the arrows move, swap and eye appear.
  auto cam = StreamFalso::criar("cam-eu", &raiz);
  sala.eu.sharing = true;
  sala.eu.cameraOn = true;
  sala.eu.camera = cam.stream;
  sala.notificar();
  clicar(t->botao("proximo"));
  EXPECT_EQ(sala.theaterId(), std::optional<QString>("self"));
  ASSERT_NE(t->botao("trocarPip"), nullptr);
  EXPECT_EQ(t->botao("trocarPip")->tooltip(), "Trazer a câmera para o quadro grande");
  clicar(t->botao("trocarPip"));
  EXPECT_TRUE(t->botao("trocarPip")->marcado());
  EXPECT_EQ(t->botao("trocarPip")->tooltip(), "Voltar a tela compartilhada para o quadro grande");
  clicar(t->botao("olhoAberto"));
  ASSERT_NE(t->botao("olhoRiscado"), nullptr);
  EXPECT_EQ(t->botao("olhoRiscado")->tooltip(), "Mostrar vídeo em miniatura");
  EXPECT_FALSE(t->telaGrande()->pip()->isVisible());
  clicar(t->botao("fechar"));
  EXPECT_EQ(sala.layout(), "grid");

  // Compact: a 56 px slider and no percentage.
  compartilhar(false);
  auto c = novoTeatro(true);
  EXPECT_EQ(c->zoom()->deslizante()->width(), 56);
  EXPECT_FALSE(c->zoom()->porcento()->isVisibleTo(c.get()));
}

TEST_F(Teatro_, RodaArrasteEZoomDaBarra) {
  auto s = compartilhar(false);
  TelaGrande g(&sala, &raiz);
  g.resize(800, 450);
  g.show();
  const auto roda = [&](int dy, int dx = 0) {
    QWheelEvent e(QPointF(400, 225), g.mapToGlobal(QPointF(400, 225)), QPoint(), QPoint(dx, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&g, &e);
  };
  for (int i = 0; i < 6; ++i) roda(120);
  EXPECT_NEAR(sala.zoom(), std::pow(1.1, 6), 1e-9);
  // A sideways trackpad scroll does not zoom out.
  roda(0, 120);
  EXPECT_NEAR(sala.zoom(), std::pow(1.1, 6), 1e-9);
  for (int i = 0; i < 30; ++i) roda(120);
  EXPECT_DOUBLE_EQ(sala.zoom(), 4.0);
  roda(-120);
  EXPECT_NEAR(sala.zoom(), 4.0 / 1.1, 1e-9);

  // At zoom 2 in 800 × 450 a long drag stops at ±400 / ±225.
  sala.definirZoom(2, QSizeF(800, 450));
  const auto arrastar = [&](QPoint de, QPointF ate) {
    QTest::mousePress(&g, Qt::LeftButton, {}, de);
    QMouseEvent m(QEvent::MouseMove, QPointF(de), g.mapToGlobal(ate), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&g, &m);
    QTest::mouseRelease(&g, Qt::LeftButton, {}, de);
  };
  arrastar(QPoint(400, 225), QPointF(3000, 2000));
  EXPECT_EQ(sala.pan(), QPointF(400, 225));
  // The picture is drawn scaled and moved by the pan: it still covers the box.
  EXPECT_EQ(g.video()->geometry(), QRect(0, 0, 1600, 900));
  arrastar(QPoint(400, 225), QPointF(-3000, -2000));
  EXPECT_EQ(sala.pan(), QPointF(-400, -225));
  EXPECT_EQ(g.video()->geometry(), QRect(-800, -450, 1600, 900));
  // Unzoomed a drag does nothing.
  sala.definirZoom(1, std::nullopt);
  arrastar(QPoint(10, 10), QPointF(300, 300));
  EXPECT_EQ(sala.pan(), QPointF());
  EXPECT_FALSE(g.arrastando());

  // A secondary click opens the subject's volume menu.
  QStringList menus;
  palco::definirAbrirMenuVolume([&](SalaVista*, QString id, QPointF) { menus << id; });
  clicar(&g, Qt::RightButton);
  EXPECT_EQ(menus, QStringList{"p1"});
}

TEST_F(Teatro_, ZoomDaBarraTrazOPanDeVolta) {
  auto s = compartilhar(false);
  auto t = novoTeatro();
  const QSizeF S = t->telaGrande()->size();
  sala.definirZoom(1.5, S);
  sala.moverPan(QPointF(1e4, 1e4), S);
  ASSERT_EQ(sala.pan(), QPointF(S.width() / 4, S.height() / 4));
  // Zooming out from the toolbar pulls the pan within the new limits at once.
  clicar(t->zoom()->menos());
  EXPECT_DOUBLE_EQ(sala.zoom(), 1.25);
  EXPECT_EQ(sala.pan(), QPointF(S.width() / 8, S.height() / 8));
  clicar(t->zoom()->restaurar());
  EXPECT_EQ(sala.pan(), QPointF());
}

TEST_F(Teatro_, GeometriaDoPip) {
  struct Caso {
    QSizeF tela;
    double fracao;
    std::optional<QPointF> relativa;
    QRectF esperado;
  };
  const Caso casos[] = {
      // 0.18 × 150 is below the minimum, and 0.6 × 150 cannot cap it under 120.
      {{150, 100}, 0.18, std::nullopt, {150 - 24 - 120, 100 - 16 - 67.5, 120, 67.5}},
      {{1000, 600}, 0.18, std::nullopt, {1000 - 24 - 180, 600 - 16 - 101.25, 180, 101.25}},
      {{1000, 600}, 0.9, std::nullopt, {1000 - 24 - 600, 600 - 16 - 337.5, 600, 337.5}},
      // A remembered position is kept inside the picture.
      {{1000, 600}, 0.2, QPointF(0.5, 0.25), {500, 150, 200, 112.5}},
      {{1000, 600}, 0.2, QPointF(0.95, 0.99), {800, 600 - 112.5, 200, 112.5}},
      {{1000, 600}, 0.2, QPointF(-1, -1), {0, 0, 200, 112.5}},
  };
  for (const Caso& c : casos) EXPECT_EQ(caixaDoPip(c.tela, c.fracao, c.relativa), c.esperado) << c.tela.width() << " " << c.fracao;

  // Dragging remembers the spot for every theater; the handle resizes within 0.1..0.6.
  auto s = compartilhar(true);
  auto t = novoTeatro();
  PipDoTeatro* pip = t->telaGrande()->pip();
  ASSERT_TRUE(pip->isVisible());
  const QPoint antes = pip->pos();
  QTest::mousePress(pip, Qt::LeftButton, {}, QPoint(20, 20));
  QMouseEvent m(QEvent::MouseMove, QPointF(20, 20), pip->mapToGlobal(QPointF(-80, -60)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pip, &m);
  QTest::mouseRelease(pip, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(pip->pos(), antes - QPoint(100, 80));
  ASSERT_TRUE(posicaoDoPip().has_value());
  auto outro = novoTeatro();
  EXPECT_EQ(outro->telaGrande()->pip()->pos(), pip->pos());
  const QPoint alca = pip->alca().center();
  QTest::mousePress(pip, Qt::LeftButton, {}, alca);
  QMouseEvent r(QEvent::MouseMove, QPointF(alca), pip->mapToGlobal(QPointF(alca) + QPointF(5000, 0)), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(pip, &r);
  QTest::mouseRelease(pip, Qt::LeftButton, {}, alca);
  EXPECT_DOUBLE_EQ(medidas::larguraPipTeatro().valor(), 0.6);
}

TEST_F(Teatro_, FaixaEDivisoria) {
  auto s = compartilhar(false);
  auto t = novoTeatro();
  // The strip holds everyone but the subject.
  ASSERT_TRUE(t->faixa()->isVisible());
  ASSERT_NE(t->tileDaFaixa("self"), nullptr);
  EXPECT_EQ(t->tileDaFaixa("p1"), nullptr);
  EXPECT_EQ(t->tileDaFaixa("self")->height(), 107);
  const int alta = t->telaGrande()->height();
  // Hidden, it gives its height to the large picture.
  clicar(t->botao("faixa"));
  EXPECT_FALSE(t->faixa()->isVisible());
  EXPECT_GT(t->telaGrande()->height(), alta + 100);
  EXPECT_EQ(t->botao("faixa")->tooltip(), "Mostrar participantes");
  clicar(t->botao("faixa"));
  // Dragging the divider up makes the strip taller, up to 240.
  Divisoria* d = t->divisoria();
  QTest::mousePress(d, Qt::LeftButton, {}, QPoint(10, 3));
  QMouseEvent m(QEvent::MouseMove, QPointF(10, 3), d->mapToGlobal(QPointF(10, -40)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(d, &m);
  EXPECT_NEAR(medidas::alturaFaixaTeatro().valor(), 106.875 + 43, 1e-9);
  QMouseEvent m2(QEvent::MouseMove, QPointF(10, 3), d->mapToGlobal(QPointF(10, -4000)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(d, &m2);
  QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(10, 3));
  EXPECT_DOUBLE_EQ(medidas::alturaFaixaTeatro().valor(), 240);
  EXPECT_EQ(t->tileDaFaixa("self")->height(), 240);
  // Alone with the subject (the user shares, no one else): no strip.
  sala.ordem.clear();
  sala.eu.sharing = true;
  sala._theater = QStringLiteral("self");
  sala.notificar();
  EXPECT_FALSE(t->faixa()->isVisible());
}

TEST_F(Teatro_, FotosComESemPip) {
  for (bool camera : {false, true}) {
    SCOPED_TRACE(camera);
    auto s = compartilhar(camera);
    auto t = novoTeatro(false, QSize(900, 600));
    s.tela.trilha->entregar(quadroAssimetrico(1280, 720));
    if (camera) {
      QImage q(320, 180, QImage::Format_RGB32);
      q.fill(qRgb(230, 200, 40));
      s.camera.trilha->entregar(q);
    }
    QCoreApplication::processEvents();
    const QImage foto = t->grab().toImage();
    compararComGuardada(foto, camera ? QStringLiteral("teatro_com_pip") : QStringLiteral("teatro_sem_pip"));
    // The picture-in-picture's corner holds the camera's yellow only when it is on.
    const QRect pip = t->telaGrande()->pip()->geometry().translated(t->telaGrande()->pos());
    const QRgb meio = foto.pixel(camera ? pip.center() : QPoint(900 - 12 - 24 - 60, t->telaGrande()->geometry().bottom() - 16 - 30));
    EXPECT_EQ(qRed(meio) > 200 && qGreen(meio) > 180, camera);
  }
}

// ---- full-screen layer

TEST_F(Teatro_, TelaCheiaUmaCamadaEFechamentos) {
  auto s = compartilhar(true);
  // A camera, then the theater: one layer, the theater's.
  palco::abrirTileEmTelaCheia(&sala, QStringLiteral("p1"));
  EXPECT_EQ(TelaCheia::aberta().valor(), std::optional<QString>("tile:p1"));
  EXPECT_TRUE(moldura::janelaEmTelaCheia().valor());
  palco::abrirTeatroEmTelaCheia(&sala);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TelaCheia::aberta().valor(), std::optional<QString>("teatro"));
  int camadas = 0;
  for (QWidget* w : raiz.overlay->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    camadas += w->accessibleName() == QStringLiteral("Tela cheia");
  EXPECT_EQ(camadas, 1);
  EXPECT_EQ(janela, (QList<bool>{true, false, true}));
  // Escape twice: one close.
  QTest::keyClick(TelaCheia::camada(), Qt::Key_Escape);
  QTest::keyClick(&raiz, Qt::Key_Escape);
  EXPECT_EQ(TelaCheia::aberta().valor(), std::nullopt);
  EXPECT_EQ(janela, (QList<bool>{true, false, true, false}));
  EXPECT_FALSE(moldura::janelaEmTelaCheia().valor());

  // The layer's own button.
  palco::abrirTileEmTelaCheia(&sala, QStringLiteral("p1"));
  clicar(teste::achar<Clicavel>(TelaCheia::camada(), QStringLiteral("Sair da tela cheia")));
  EXPECT_EQ(TelaCheia::aberta().valor(), std::nullopt);

  // What it shows goes away: the camera turned off, the share ended (the theater closed).
  struct Caso {
    const char* nome;
    std::function<void()> abrir, sumir;
  };
  const Caso casos[] = {
      {"camera", [&] { palco::abrirTileEmTelaCheia(&sala, QStringLiteral("p1")); },
       [&] { sala.pares["p1"].cameraOn = false; }},
      {"saiu", [&] { palco::abrirTileEmTelaCheia(&sala, QStringLiteral("p1")); }, [&] { sala.ordem.clear(); }},
      {"tela", [&] { palco::abrirTeatroEmTelaCheia(&sala); },
       [&] {
         sala.pares["p1"].sharing = false;
         sala._layout = QStringLiteral("grid");
         sala._theater.reset();
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    compartilhar(true);
    if (sala.ordem.isEmpty()) sala.ordem << QStringLiteral("p1");
    c.abrir();
    ASSERT_TRUE(TelaCheia::aberta().valor().has_value());
    c.sumir();
    Q_EMIT sala.mudou();
    EXPECT_TRUE(TelaCheia::aberta().valor().has_value());  // after the frame, not inside the notification
    QCoreApplication::processEvents();
    EXPECT_EQ(TelaCheia::aberta().valor(), std::nullopt);
    EXPECT_FALSE(moldura::janelaEmTelaCheia().valor());
    EXPECT_EQ(janela.last(), false);
  }
}

TEST_F(Teatro_, TelaCheiaSemOverlayEAoFecharATela) {
  compartilhar(true);
  camadas::registrarOverlay(nullptr);
  palco::abrirTeatroEmTelaCheia(&sala);
  EXPECT_EQ(TelaCheia::aberta().valor(), std::nullopt);
  EXPECT_TRUE(janela.isEmpty());
  camadas::registrarOverlay(raiz.overlay);
  {
    TelaSala tela(&sala, {}, {}, &raiz);
    palco::abrirTeatroEmTelaCheia(&sala);
    EXPECT_EQ(TelaCheia::aberta().valor(), std::optional<QString>("teatro"));
  }
  EXPECT_EQ(TelaCheia::aberta().valor(), std::nullopt);
  EXPECT_EQ(janela, (QList<bool>{true, false}));
}

// ---- header panels

TEST_F(Pecas, TabelaDaLatencia) {
  using C = TextoLatencia::Cor;
  struct Caso {
    bool propria;
    int pares;
    std::optional<int> ms;
    QString texto;
    C cor;
  };
  const Caso casos[] = {
      {true, 0, 40, "—", C::apagada},         {true, 1, std::nullopt, "medindo…", C::apagada},
      {false, 1, std::nullopt, "medindo…", C::apagada}, {false, 1, 99, "99 ms", C::acento},
      {false, 1, 100, "100 ms", C::aviso},    {false, 1, 249, "249 ms", C::aviso},
      {false, 1, 250, "250 ms", C::destrutiva}, {true, 2, 12, "12 ms", C::acento},
  };
  for (const Caso& c : casos) {
    const TextoLatencia t = textoDaLatencia(c.propria, c.pares, c.ms);
    EXPECT_EQ(t.texto, c.texto) << c.ms.value_or(-1);
    EXPECT_EQ(t.cor, c.cor) << c.ms.value_or(-1);
  }
}

TEST_F(Pecas, PainelDeParticipantes) {
  sala.pares["p1"].latencia = 99;
  sala.pares["p1"].falando = true;
  Par sem;  // no account: no profile, no opener
  sem.nome = QStringLiteral("Zé");
  sala.adicionarPar(QStringLiteral("p2"), sem);
  // A direct call: the user, Bia (connected) and two still being called; Bia's own row, and the
  // user's, are not counted among them.
  sala.ligacao = QStringLiteral("lig-1");
  sala.linhas = {QJsonObject{{"perfil_id", "u-eu"}, {"estado", "dentro"}},
                 QJsonObject{{"perfil_id", "u-bia"}, {"estado", "chamando"}},
                 QJsonObject{{"perfil_id", "u-caio"}, {"estado", "chamando"}},
                 QJsonObject{{"perfil_id", "u-dora"}, {"estado", "recusou"}},
                 QJsonObject{{"perfil_id", "u-eva"}, {"estado", "chamando"}}};
  dados::cachePerfis().insert("u-caio", QJsonObject{{"id", "u-caio"}, {"apelido", "Caio"}});
  dados::cachePerfis().remove("u-eva");
  QStringList perfis, menus;
  palco::definirAbrirMenuVolume([&](SalaVista*, QString id, QPointF) { menus << id; });
  PainelParticipantes painel(&sala, [&](QString id) { perfis << id; });
  painel.setParent(&raiz);
  painel.resize(250, 400);
  painel.show();
  QCoreApplication::processEvents();
  const QList<LinhaParticipante*> linhas = painel.linhas();
  ASSERT_EQ(linhas.size(), 3);
  EXPECT_EQ(linhas[0]->id(), "self");
  EXPECT_EQ(linhas[1]->latencia().texto, "99 ms");
  EXPECT_TRUE(linhas[1]->falando());
  EXPECT_EQ(linhas[2]->latencia().texto, "medindo…");
  EXPECT_EQ(painel.chamando(), (QStringList{"u-caio", "u-eva"}));
  EXPECT_NE(teste::achar(&painel, QStringLiteral("Caio")), nullptr);
  EXPECT_NE(teste::achar(&painel, QStringLiteral("Alguém")), nullptr);

  // Profile on a tap with a known account; the volume menu on a secondary click but the user's own.
  EXPECT_EQ(linhas[1]->tooltip(), "Ver perfil de Bia");
  clicar(linhas[1]);
  clicar(linhas[2]);
  EXPECT_EQ(perfis, QStringList{"u-bia"});
  clicar(linhas[0], Qt::RightButton);
  clicar(linhas[1], Qt::RightButton);
  EXPECT_EQ(menus, QStringList{"p1"});

  // Caio joins: his faded row goes, his connected row comes.
  Par caio;
  caio.nome = QStringLiteral("Caio");
  caio.conta = QStringLiteral("u-caio");
  sala.adicionarPar(QStringLiteral("p3"), caio);
  sala.linhas[2] = QJsonObject{{"perfil_id", "u-caio"}, {"estado", "dentro"}};
  sala.notificar();
  EXPECT_EQ(painel.chamando(), QStringList{"u-eva"});
  EXPECT_EQ(painel.linhas().size(), 4);
  palco::definirAbrirMenuVolume({});
}

// 25 people with hostile names: one line each, plain text, the box within 60 % of the window and
// scrolling; the header opens it under its button.
TEST_F(Pecas, PainelComVinteECincoNoCabecalho) {
  for (int i = 2; i <= 24; ++i) {
    Par p;
    p.nome = i % 2 ? QStringLiteral("<a href=x>%1</a>").arg(i) : QString(500, QChar(u'ç'));
    p.conta = QStringLiteral("u-%1").arg(i);
    sala.adicionarPar(QStringLiteral("p%1").arg(i), p);
  }
  instalarPecasDaSala();
  CabecalhoDaSala c(&sala, {});
  c.setParent(&raiz);
  c.setGeometry(0, 0, 900, 54);
  c.show();
  clicar(c.participantes());
  EXPECT_EQ(c.participantes()->texto(), "25");
  ASSERT_TRUE(c.painelParticipantes()->aberto());
  auto* caixa = qobject_cast<CaixaPainel*>(c.painelParticipantes()->painel());
  ASSERT_NE(caixa, nullptr);
  EXPECT_LE(caixa->height(), int(0.6 * raiz.height()) + 4);
  EXPECT_EQ(caixa->width(), 264);
  auto* painel = qobject_cast<PainelParticipantes*>(caixa->conteudo());
  ASSERT_EQ(painel->linhas().size(), 25);
  for (LinhaParticipante* l : painel->linhas()) {
    EXPECT_EQ(l->height(), 46);
    if (l->id() == "p3") EXPECT_EQ(l->nome(), "<a href=x>3</a>");
  }
  compararComGuardada(caixa->grab().toImage(), QStringLiteral("painel_participantes_25"));
  clicar(c.participantes());
  EXPECT_FALSE(c.painelParticipantes()->aberto());
}

// ---- screen and window picker

class FontesFalsas : public FontesDeCaptura {
 public:
  QList<webrtc::FonteDeTela> lista;
  int atualizacoes = 0;
  bool falhar = false;
  QCoro::Task<QList<webrtc::FonteDeTela>> listar(QSize) override {
    if (falhar) throw std::runtime_error("sem fontes");
    // A copy: QCoro's co_return moves from what it is given, a member too.
    co_return QList<webrtc::FonteDeTela>(lista);
  }
  QCoro::Task<> atualizar() override {
    ++atualizacoes;
    co_return;
  }
};

webrtc::FonteDeTela fonte(QString id, QString tipo, QString nome, QImage mini = {}) {
  webrtc::FonteDeTela f;
  f.id = std::move(id);
  f.tipo = std::move(tipo);
  f.nome = std::move(nome);
  f.miniatura = std::move(mini);
  return f;
}

class Seletor_ : public Pecas {
 protected:
  Seletor_() {
    QImage azul(320, 180, QImage::Format_RGB32);
    azul.fill(qRgb(20, 60, 200));
    fontes.lista = {fonte("tela:0", "tela", "Tela 1", azul), fonte("janela:11", "janela", "Editor", azul),
                    fonte("janela:12", "janela", "", {})};
  }
  // Opens the picker and answers what it closed with (nothing while it is still open).
  std::optional<std::optional<EscolhaDeTela>> abrir() {
    resultado.reset();
    [](Seletor_* t) -> QCoro::Task<> {
      auto r = co_await seletor_tela::escolherTela(&t->fontes);
      t->resultado = r;
    }(this);
    QCoreApplication::processEvents();
    return resultado;
  }
  SeletorTela* aberto() {
    const QList<QWidget*> l = modal::abertos();
    for (auto it = l.rbegin(); it != l.rend(); ++it)
      if (auto* s = (*it)->findChild<SeletorTela*>()) return s;
    return nullptr;
  }
  FontesFalsas fontes;
  std::optional<std::optional<EscolhaDeTela>> resultado;
};

TEST_F(Seletor_, UmaTelaPreSelecionadaEOSom) {
  struct Caso {
    bool audioTela, desligarSom, esperado;
  };
  for (const Caso& c : {Caso{true, false, true}, Caso{true, true, false}, Caso{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.audioTela << c.desligarSom);
    Prefs::i().definir(QStringLiteral("audioTela"), c.audioTela);
    abrir();
    SeletorTela* s = aberto();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->carregando());
    EXPECT_EQ(s->selecionado(), std::optional<QString>("tela:0"));
    EXPECT_EQ(s->som()->isVisibleTo(s), c.audioTela);
    if (c.desligarSom) clicar(s->som());
    QTest::keyClick(s, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_TRUE(resultado && *resultado);
    EXPECT_EQ((*resultado)->id, "tela:0");
    EXPECT_EQ((*resultado)->audio, c.esperado);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(Seletor_, AbasSelecaoEAtualizacao) {
  abrir();
  SeletorTela* s = aberto();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->cartoes().size(), 1);
  EXPECT_EQ(s->cartoes()[0]->nome(), "Tela 1");
  // The selection survives a tab change: Enter on "Janelas" shares the screen.
  clicar(teste::achar<Clicavel>(s, QStringLiteral("Janelas")));
  EXPECT_EQ(s->aba(), "janela");
  ASSERT_EQ(s->cartoes().size(), 2);
  // A nameless window is "Janela" and has a black box.
  EXPECT_EQ(s->cartoes()[1]->nome(), "Janela");
  EXPECT_EQ(s->cartoes()[1]->grab().toImage().pixel(40, 30), qRgb(0, 0, 0));
  clicar(s->cartoes()[0]);
  EXPECT_EQ(s->selecionado(), std::optional<QString>("janela:11"));
  EXPECT_TRUE(s->cartoes()[0]->selecionado());
  // The 3 s refresh asks the sources again; the selected window closing clears the selection.
  relogio.avancar(3000);
  EXPECT_EQ(fontes.atualizacoes, 1);
  Q_EMIT fontes.removida(QStringLiteral("janela:11"));
  EXPECT_EQ(s->selecionado(), std::nullopt);
  EXPECT_FALSE(s->compartilhar()->habilitado());
  ASSERT_EQ(s->cartoes().size(), 1);
  // A window title of 500 characters with markup, added and renamed: one plain line.
  const QString titulo = QStringLiteral("<b>x</b><img src=y>") + QString(500, QLatin1Char('w'));
  Q_EMIT fontes.adicionada(fonte("janela:13", "janela", titulo));
  Q_EMIT fontes.nomeMudou(QStringLiteral("janela:13"), titulo + QStringLiteral("!"));
  ASSERT_EQ(s->cartoes().size(), 2);
  EXPECT_EQ(s->cartoes()[1]->nome(), titulo + "!");
  EXPECT_EQ(s->cartoes()[1]->tooltip(), titulo + "!");
  // A huge thumbnail is brought down to the asked size.
  QImage enorme(4000, 4000, QImage::Format_RGB32);
  enorme.fill(Qt::red);
  Q_EMIT fontes.miniaturaMudou(QStringLiteral("janela:13"), enorme);
  EXPECT_LE(s->cartoes()[1]->miniatura().width(), 320);
  // A double click selects and shares at once.
  QTest::mouseDClick(s->cartoes()[1], Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_TRUE(resultado && *resultado);
  EXPECT_EQ((*resultado)->id, "janela:13");
}

TEST_F(Seletor_, CancelarEscapeSemFontesESemRaiz) {
  // Escape and "Cancelar" answer nothing.
  for (bool escape : {true, false}) {
    abrir();
    SeletorTela* s = aberto();
    ASSERT_NE(s, nullptr);
    if (escape)
      QTest::keyClick(s, Qt::Key_Escape);
    else
      clicar(s->cancelar());
    QCoreApplication::processEvents();
    ASSERT_TRUE(resultado);
    EXPECT_FALSE(*resultado);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A failing list: the empty text, Enter does nothing.
  fontes.falhar = true;
  abrir();
  SeletorTela* s = aberto();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->vazio()->isVisible());
  EXPECT_EQ(s->vazio()->texto(), "Nenhuma tela encontrada.");
  QTest::keyClick(s, Qt::Key_Return);
  EXPECT_FALSE(resultado);
  clicar(teste::achar<Clicavel>(s, QStringLiteral("Janelas")));
  EXPECT_EQ(s->vazio()->texto(), "Nenhuma janela aberta para compartilhar.");
  QTest::keyClick(s, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Without a root view: nothing, at once.
  camadas::registrarOverlay(nullptr);
  EXPECT_TRUE(abrir().has_value());
  EXPECT_FALSE(*resultado);
  camadas::registrarOverlay(raiz.overlay);
}

}  // namespace
