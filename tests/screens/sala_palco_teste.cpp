// The stage, its tiles and the video view over a fake room engine: tile states and actions, the
// grid's keyed tiles, the cover and the reconnecting strip, frames painted from fake tracks,
// pictures of 1, 2, 5 and 9 tiles at two sizes, and outside input that must not break them.
#include <QScrollBar>
#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include "app/room/ganchos_palco.h"
#include "app/room/palco.h"
#include "app/room/pecas_tile.h"
#include "app/room/tile_participante.h"
#include "app/room/video_de.h"
#include "app/ui/avatar.h"
#include "app/ui/avatar_pulsando.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/botao.h"
#include "app/ui/rotulo.h"
#include "tests/screens/sala_suporte.h"

using namespace room;
using namespace teste_sala;

namespace {

class Palco_ : public ::testing::Test {
 protected:
  Palco_() { QApplication::setActiveWindow(&raiz); }
  ~Palco_() override {
    palco::definirAbrirMenuVolume({});
    palco::definirAbrirTileEmTelaCheia({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  RelogioFalso relogio;
  SemMovimento semMovimento;
  PrefsNaMemoria prefs;
  RaizDeTeste raiz;
  SalaFalsa sala;
};

TEST_F(Palco_, TileEtiquetaPilulaEAcoes) {
  Par p;
  p.nome = QStringLiteral("Bia");
  p.micOn = false;
  p.deafened = true;
  p.conta = QStringLiteral("u-bia");
  p.enlace = QStringLiteral("reconnecting");
  sala.adicionarPar("p1", p);
  QStringList abertos;
  TileParticipante t(&sala, "p1", false, [&](QString id) { abertos << id; });
  t.setParent(&raiz);
  t.setGeometry(10, 10, 200, 112);
  t.show();
  EXPECT_EQ(t.etiqueta()->nome(), "Bia");
  EXPECT_EQ(t.etiqueta()->icone(), std::optional<QString>("foneDesligado"));
  EXPECT_EQ(t.etiqueta()->widgetDoIcone()->toolTip(), "Ensurdecido");
  EXPECT_TRUE(t.pilula()->isVisible());
  EXPECT_EQ(t.pilula()->texto(), "Reconectando…");
  sala.pares["p1"].enlace = QStringLiteral("lost");
  sala.pares["p1"].deafened = false;
  t.atualizar();
  EXPECT_EQ(t.pilula()->texto(), "Conexão instável");
  EXPECT_EQ(t.etiqueta()->icone(), std::optional<QString>("microfoneDesligado"));
  sala.pares["p1"].enlace = QStringLiteral("ok");
  sala.pares["p1"].micOn = true;
  t.atualizar();
  EXPECT_FALSE(t.pilula()->isVisible());
  EXPECT_EQ(t.etiqueta()->icone(), std::nullopt);
  // An avatar tile 200 px wide: a 56 px avatar.
  ASSERT_NE(t.avatar(), nullptr);
  EXPECT_NEAR(t.avatar()->findChild<Avatar*>()->circulo().width(), 56, 1e-6);

  // A grid tap with a known account opens the profile; a right click opens the volume menu.
  QStringList menus;
  palco::definirAbrirMenuVolume([&](SalaVista*, QString id, QPointF) { menus << id; });
  clicar(&t);
  EXPECT_EQ(abertos, QStringList{"u-bia"});
  clicar(&t, Qt::RightButton);
  EXPECT_EQ(menus, QStringList{"p1"});
  TileParticipante eu(&sala, "self", false, {});
  eu.setParent(&raiz);
  eu.setGeometry(300, 10, 200, 112);
  eu.show();
  clicar(&eu, Qt::RightButton);
  EXPECT_EQ(menus, QStringList{"p1"});  // nothing for the own tile
  EXPECT_EQ(eu.etiqueta()->nome(), "Eu (você)");
}

TEST_F(Palco_, TileAssistirCameraEFaixa) {
  auto cam = StreamFalso::criar("cam-1", &raiz);
  auto tela = StreamFalso::criar("tela-1", &raiz);
  Par p;
  p.nome = QStringLiteral("Caio");
  p.sharing = true;
  p.tela = tela.stream;
  sala.adicionarPar("p1", p);
  TileParticipante grade(&sala, "p1", false, {});
  grade.setParent(&raiz);
  grade.setGeometry(10, 10, 320, 180);
  grade.show();
  ASSERT_NE(grade.cartaoAssistir(), nullptr);
  EXPECT_EQ(grade.cartaoAssistir()->tooltip(), "Ver tela de Caio");
  EXPECT_TRUE(grade.selo()->isVisible());
  clicar(grade.cartaoAssistir());
  EXPECT_EQ(sala.acoes, QStringList{"enterTheater:p1"});
  // In the strip the share is live; a tap selects it in the theater.
  TileParticipante faixa(&sala, "p1", true, {});
  faixa.setParent(&raiz);
  faixa.setGeometry(10, 200, 320, 180);
  faixa.show();
  EXPECT_EQ(faixa.plano().conteudo, ConteudoTile::aoVivo);
  ASSERT_NE(faixa.video(), nullptr);
  EXPECT_EQ(faixa.video()->idDaFonte(), "tela-1");
  clicar(&faixa);
  EXPECT_EQ(sala.acoes.last(), "selecionarNoTeatro:p1");
  // Camera too, then swapped: both views switch sources without being made again.
  sala.pares["p1"].cameraOn = true;
  sala.pares["p1"].camera = cam.stream;
  faixa.atualizar();
  VideoDe* principal = faixa.video();
  VideoDe* canto = faixa.quadrinho()->video();
  EXPECT_EQ(canto->idDaFonte(), "cam-1");
  sala.trocados = {"p1"};
  faixa.atualizar();
  EXPECT_EQ(faixa.video(), principal);
  EXPECT_EQ(faixa.quadrinho()->video(), canto);
  EXPECT_EQ(principal->idDaFonte(), "cam-1");
  EXPECT_EQ(canto->idDaFonte(), "tela-1");
  // A camera in the grid has the "Tela cheia" veil button, which opens the full-screen layer.
  sala.pares["p1"].sharing = false;
  grade.atualizar();
  ASSERT_NE(grade.botaoTelaCheia(), nullptr);
  EXPECT_FALSE(grade.botaoTelaCheia()->isVisible());  // only while the pointer is over the tile
  QEnterEvent entrar(QPointF(20, 20), grade.mapToGlobal(QPointF(20, 20)), grade.mapToGlobal(QPointF(20, 20)));
  QApplication::sendEvent(&grade, &entrar);
  EXPECT_TRUE(grade.botaoTelaCheia()->isVisible());
  QStringList telaCheia;
  palco::definirAbrirTileEmTelaCheia([&](SalaVista*, QString id) { telaCheia << id; });
  clicar(grade.botaoTelaCheia());
  EXPECT_EQ(telaCheia, QStringList{"p1"});
}

TEST_F(Palco_, GradeMantemTilesPorChaveESegueAsEntradas) {
  sala.adicionarPar("p1", {QStringLiteral("A")});
  sala.adicionarPar("p2", {QStringLiteral("B")});
  Palco p(&sala, false, 92, {});
  p.setParent(&raiz);
  p.resize(1000, 700);
  p.show();
  ASSERT_NE(p.grade(), nullptr);
  TileParticipante* t1 = p.grade()->tile("p1");
  ASSERT_NE(t1, nullptr);
  sala.adicionarPar("p3", {QStringLiteral("C")});
  p.atualizar();
  EXPECT_EQ(p.grade()->tile("p1"), t1);  // same widget across rebuilds
  EXPECT_EQ(p.grade()->tiles().size(), 4);
  sala.ordem.removeAll("p1");
  sala.pares.remove("p1");
  p.atualizar();
  EXPECT_EQ(p.grade()->tile("p1"), nullptr);
  EXPECT_EQ(p.grade()->tiles().size(), 3);

  // The cover instead of the grid; the reconnecting strip over it, the phase in the warning colour.
  sala.capa = true;
  sala.ligacao = QStringLiteral("lig-1");
  sala.outroLado = QJsonObject{{"id", "u-2"}, {"apelido", "Duda"}};
  sala.estadoLigacao = QStringLiteral("reconnecting");
  sala.fase = QStringLiteral("Reconectando…");
  p.atualizar();
  EXPECT_TRUE(p.capa()->isVisible());
  EXPECT_FALSE(p.grade()->isVisible());
  EXPECT_TRUE(p.faixaReconectando()->isVisible());
  EXPECT_EQ(p.capa()->corDaFase(), T::aviso());
  EXPECT_FALSE(p.capa()->desistir()->isVisible());
  EXPECT_EQ(qobject_cast<AvatarPulsando*>(p.capa()->avatar()), nullptr);
  sala.estadoLigacao = QStringLiteral("calling");
  sala.desistir_ = true;
  p.atualizar();
  EXPECT_FALSE(p.faixaReconectando()->isVisible());
  ASSERT_TRUE(p.capa()->desistir()->isVisible());
  // While calling the picture pulses; connected it stands still again.
  EXPECT_NE(qobject_cast<AvatarPulsando*>(p.capa()->avatar()), nullptr);
  // A short stage scrolls the cover instead of cutting "Desistir" off; a tall one centres it.
  const QSize tamanho = p.size();
  p.resize(tamanho.width(), 200);
  QCoreApplication::processEvents();
  QScrollBar* barra = p.capa()->rolagem()->verticalScrollBar();
  ASSERT_GT(barra->maximum(), 0);
  barra->setValue(barra->maximum());
  const QRect desistir(p.capa()->desistir()->mapTo(p.capa(), QPoint(0, 0)), p.capa()->desistir()->size());
  EXPECT_TRUE(p.capa()->rect().contains(desistir)) << "scrolled to its end, the button is on screen";
  p.resize(tamanho);
  QCoreApplication::processEvents();
  EXPECT_EQ(barra->maximum(), 0);
  const QRect a(p.capa()->avatar()->mapTo(p.capa(), QPoint(0, 0)), p.capa()->avatar()->size());
  EXPECT_NEAR(a.center().x(), p.capa()->width() / 2, 1);
  clicar(p.capa()->desistir());
  EXPECT_EQ(sala.acoes.last(), "desistir");
  sala._desistindo = true;
  p.atualizar();
  EXPECT_FALSE(p.capa()->desistir()->habilitado());
  EXPECT_NE(p.capa()->desistir()->graphicsEffect(), nullptr);
  sala.estadoLigacao = QStringLiteral("connected");
  p.atualizar();
  EXPECT_EQ(qobject_cast<AvatarPulsando*>(p.capa()->avatar()), nullptr);
  // "theater" without a maker (or without a subject) shows the grid.
  sala.capa = false;
  sala._layout = QStringLiteral("theater");
  p.atualizar();
  EXPECT_TRUE(p.grade()->isVisible());
}

// A renderer the test finishes by hand; it counts the live ones.
class RenderizadorFalso : public Renderizador {
  Q_OBJECT
 public:
  static inline int vivos = 0;
  static inline QList<QPointer<RenderizadorFalso>> todos;
  RenderizadorFalso() {
    ++vivos;
    todos << this;
  }
  ~RenderizadorFalso() override { --vivos; }
  QCoro::Task<bool> iniciar() override {
    if (!pronto) co_await qCoro(this, &RenderizadorFalso::liberado);
    co_return true;
  }
  void definirFonte(webrtc::MediaStream* s) override {
    fontes << (s ? s->id() : QString());
    _s = s;
  }
  void soltar() override { ++solturas; }
  QImage quadro() const override { return imagem; }
  void terminar() {
    pronto = true;
    Q_EMIT liberado();
  }
  bool pronto = false;
  QStringList fontes;
  int solturas = 0;
  QImage imagem;
  QPointer<webrtc::MediaStream> _s;
 Q_SIGNALS:
  void liberado();
};

TEST_F(Palco_, VideoRenderizadorFonteEDescarte) {
  VideoDe::definirFabrica([] { return std::make_shared<RenderizadorFalso>(); });
  auto a = StreamFalso::criar("s-1", &raiz);
  auto b = StreamFalso::criar("s-1", &raiz);  // another object with the same id
  auto c = StreamFalso::criar("s-2", &raiz);
  {
    VideoDe v(nullptr, false, false);
    auto* r = RenderizadorFalso::todos.last().data();
    v.definir(a.stream, false, false);  // before ready: no source yet
    EXPECT_TRUE(r->fontes.isEmpty());
    r->terminar();
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.pronto());
    EXPECT_EQ(r->fontes, QStringList{"s-1"});  // the latest stream given
    v.definir(b.stream, true, false);
    EXPECT_EQ(r->fontes, QStringList{"s-1"});
    v.definir(c.stream, true, false);
    EXPECT_EQ(r->fontes, QStringList({"s-1", "s-2"}));
  }
  EXPECT_EQ(RenderizadorFalso::vivos, 0);
  // Destroyed before the initialisation completes: released when it does, nothing left alive.
  auto* v = new VideoDe(a.stream, false, false);
  QPointer<RenderizadorFalso> r = RenderizadorFalso::todos.last();
  delete v;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->solturas, 0);
  r->terminar();
  QCoreApplication::processEvents();
  EXPECT_TRUE(r.isNull());
  EXPECT_EQ(RenderizadorFalso::vivos, 0);
  VideoDe::definirFabrica({});
}

TEST_F(Palco_, VideoEspelhoPreencherEQuadrosDeFora) {
  auto s = StreamFalso::criar("cam", &raiz);
  VideoDe v(s.stream, false, false, QColor(10, 10, 10));
  v.setParent(&raiz);
  v.setGeometry(0, 0, 200, 200);
  v.show();
  // No frame yet: the background alone.
  EXPECT_EQ(v.grab().toImage().pixel(100, 100), qRgb(10, 10, 10));
  s.trilha->entregar(quadroAssimetrico(160, 90));
  QImage g = v.grab().toImage();
  // Fit: bars above and below, red on the left.
  EXPECT_EQ(g.pixel(100, 5), qRgb(10, 10, 10));
  EXPECT_EQ(qRed(g.pixel(10, 120)), 220);
  v.definir(s.stream, true, false, QColor(10, 10, 10));
  g = v.grab().toImage();
  EXPECT_EQ(qBlue(g.pixel(10, 120)), 220);  // mirrored: the left pixel is now on the right
  v.definir(s.stream, true, true, QColor(10, 10, 10));
  g = v.grab().toImage();
  EXPECT_NE(g.pixel(100, 2), qRgb(10, 10, 10));  // fill crops: no bars
  // A 1 × 1 and an 8000 × 8000 frame: painted inside the box, the background around untouched.
  for (QSize tam : {QSize(1, 1), QSize(8000, 8000)}) {
    QImage q(tam, QImage::Format_RGB32);
    q.fill(qRgb(200, 50, 50));
    s.trilha->entregar(q);
    v.definir(s.stream, false, false, QColor(10, 10, 10));
    g = v.grab().toImage();
    EXPECT_EQ(g.size(), QSize(200, 200));
    EXPECT_EQ(g.pixel(100, 100), qRgb(200, 50, 50)) << tam.width();
  }
  // A hidden view asks for no paint; shown again it paints the latest frame.
  v.hide();
  QImage verde(64, 64, QImage::Format_RGB32);
  verde.fill(qRgb(0, 180, 0));
  s.trilha->entregar(verde);
  v.show();
  EXPECT_EQ(v.grab().toImage().pixel(100, 100), qRgb(0, 180, 0));
}

// The painted corners and border follow the box as it grows and shrinks: all four sides carry the
// border to their ends, the corners are in the surface colour, the inside is the frame.
TEST_F(Palco_, VideoMolduraSegueOTamanho) {
  auto s = StreamFalso::criar("cam", &raiz);
  VideoDe v(s.stream, false, true, QColor(10, 10, 10));
  v.setParent(&raiz);
  v.definirMoldura(14, QColor(0, 0, 200), QColor(255, 255, 255, 128));
  v.show();
  QImage preto(32, 18, QImage::Format_RGB32);
  preto.fill(qRgb(0, 0, 0));
  s.trilha->entregar(preto);
  for (QSize tam : {QSize(200, 120), QSize(200, 300), QSize(90, 60)}) {
    v.resize(tam);
    const QImage g = v.grab().toImage();
    const int w = tam.width(), h = tam.height();
    EXPECT_EQ(g.pixel(0, 0), qRgb(0, 0, 200)) << w << "x" << h;
    EXPECT_EQ(g.pixel(w - 1, h - 1), qRgb(0, 0, 200)) << w << "x" << h;
    EXPECT_EQ(g.pixel(w / 2, h / 2), qRgb(0, 0, 0)) << w << "x" << h;
    for (QPoint borda : {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(0, h - 15), QPoint(w - 1, 14), QPoint(w / 2, 0),
                         QPoint(w / 2, h - 1)})
      EXPECT_NEAR(qRed(g.pixel(borda)), 128, 2) << w << "x" << h << " at " << borda.x() << "," << borda.y();
    EXPECT_EQ(g.pixel(1, h / 2), qRgb(0, 0, 0)) << w << "x" << h;
  }
}

// ---- pictures of the stage

// The camera tracks made, so the test hands them frames once the views exist.
QList<TrilhaFalsa*> povoar(SalaFalsa& s, int n, QObject* dono) {
  QList<TrilhaFalsa*> trilhas;
  static const char* nomes[] = {"Ana", "Bruno", "Carla", "Davi", "Eva", "Fábio", "Gil", "Helena", "Ivo"};
  s.eu.nome = QStringLiteral("Você");
  for (int i = 1; i < n; ++i) {
    Par p;
    p.nome = QString::fromUtf8(nomes[i]);
    p.conta = QStringLiteral("u-%1").arg(i);
    p.micOn = i % 3 != 0;
    p.deafened = i == 4;
    p.falando = i == 1;
    if (i == 2 || i == 7) {
      auto c = StreamFalso::criar(QStringLiteral("cam-%1").arg(i), dono);
      p.cameraOn = true;
      p.camera = c.stream;
      trilhas << c.trilha;
    }
    if (i == 3) p.sharing = true;
    if (i == 5) p.enlace = QStringLiteral("reconnecting");
    s.adicionarPar(QStringLiteral("p%1").arg(i), p);
  }
  return trilhas;
}

TEST_F(Palco_, FotosDoPalco) {
  for (int n : {1, 2, 5, 9})
    for (QSize tam : {QSize(1000, 640), QSize(560, 420)}) {
      SCOPED_TRACE(testing::Message() << n << " @ " << tam.width());
      SalaFalsa s;
      const auto trilhas = povoar(s, n, &raiz);
      Palco p(&s, tam.width() <= 640, tam.width() <= 640 ? 140 : 92, {});
      p.setParent(&raiz);
      p.resize(tam);
      p.show();
      for (TrilhaFalsa* t : trilhas) t->entregar(quadroAssimetrico(320, 180));
      QCoreApplication::processEvents();
      compararComGuardada(p.grab().toImage(), QStringLiteral("palco_%1_%2x%3").arg(n).arg(tam.width()).arg(tam.height()));
    }
}

// ---- outside input

TEST_F(Palco_, NomesLongosMarcacaoEVinteECincoParticipantes) {
  const QString longo = QString(500, QChar(u'é'));
  const QString marcacao = QStringLiteral("<b>Chefe</b><img src=x>");
  Par a;
  a.nome = longo;
  Par b;
  b.nome = marcacao;
  b.sharing = true;
  sala.adicionarPar("p1", a);
  sala.adicionarPar("p2", b);
  for (int i = 3; i <= 24; ++i) sala.adicionarPar(QStringLiteral("p%1").arg(i), {QStringLiteral("P%1").arg(i)});
  Palco p(&sala, false, 92, {});
  p.setParent(&raiz);
  p.resize(900, 600);
  p.show();
  QCoreApplication::processEvents();
  // 25 tiles: none narrower than 120 px, none overlapping, all inside the width; the grid scrolls.
  const auto tiles = p.grade()->tiles();
  ASSERT_EQ(tiles.size(), 25);
  for (int i = 0; i < tiles.size(); ++i) {
    EXPECT_GE(tiles[i]->width(), 120);
    EXPECT_LE(tiles[i]->geometry().right(), 900);
    for (int j = 0; j < i; ++j) EXPECT_FALSE(tiles[i]->geometry().intersects(tiles[j]->geometry()));
  }
  // The long name fits its tile (elided); markup is shown as it was typed, escaped in the tooltip.
  TileParticipante* t1 = p.grade()->tile("p1");
  EXPECT_LE(t1->etiqueta()->geometry().right(), t1->width() - 8);
  EXPECT_EQ(t1->etiqueta()->nome(), longo);
  TileParticipante* t2 = p.grade()->tile("p2");
  EXPECT_EQ(t2->etiqueta()->nome(), marcacao);
  EXPECT_EQ(t2->cartaoAssistir()->tooltip(), "Ver tela de " + marcacao);
  EXPECT_TRUE(t2->cartaoAssistir()->toolTip().contains(marcacao.toHtmlEscaped()));
  EXPECT_FALSE(t2->cartaoAssistir()->toolTip().contains(marcacao));
  compararComGuardada(p.grab().toImage(), QStringLiteral("palco_25_900x600"));
}

}  // namespace

#include "sala_palco_teste.moc"
