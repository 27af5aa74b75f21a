// The room screen's rules as pure functions: the grid, the width classes, the code table and the
// join steps, the die's hop, what a tile shows.
#include <gtest/gtest.h>

#include "app/room/codigos_sala.h"
#include "app/room/esqueleto.h"
#include "app/room/grade.h"
#include "app/room/plano_tile.h"
#include "app/room/tela_sala.h"
#include "app/room/video_de.h"

using namespace room;

TEST(Grade, TabelaDeCasos) {
  struct Caso {
    double W, H;
    int n;
    double reserva;
    int colunas, linhas;
    double largura, insetY;
  };
  const Caso casos[] = {
      // One tile in 1000 × 700: c = 976, d = 596; the width wins.
      {1000, 700, 1, 92, 1, 1, 976, 23.5},
      // Two: one column of 519 (292 × 16/9 = 519.1) beats two of 482.
      {1000, 700, 2, 92, 1, 2, 519, 0},
      // A tie on paper (450 for one column and for two) keeps one column.
      {936, 622.25, 2, 92, 1, 2, 450, 0},
      // Nine in a wide area: three by three.
      {1280, 800, 9, 92, 3, 3, 0, 0},
  };
  for (const Caso& c : casos) {
    const LayoutGrade g = layoutGrade(c.W, c.H, c.n, c.reserva);
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " n=" << c.n);
    EXPECT_FALSE(g.vazio);
    EXPECT_EQ(g.colunas, c.colunas);
    EXPECT_EQ(g.linhas, c.linhas);
    if (c.largura > 0) EXPECT_DOUBLE_EQ(g.largura, c.largura);
    EXPECT_DOUBLE_EQ(g.altura, g.largura * 9 / 16);
    if (c.insetY > 0) EXPECT_DOUBLE_EQ(g.insetY, c.insetY);
  }
  const LayoutGrade um = layoutGrade(1000, 700, 1, 92);
  EXPECT_EQ(um.tile(0), QRectF(12, 35.5, 976, 549));
  EXPECT_DOUBLE_EQ(um.alturaArea, 700);
}

TEST(Grade, MinimoDe120ColunasQueCabemERolagem) {
  // Twenty in 400 × 300: the best candidate is below 120, so tiles stay 120 wide, only what fits
  // at 120 px stands in a row, and the area grows past the height (it scrolls).
  const LayoutGrade g = layoutGrade(400, 300, 20, 92);
  EXPECT_DOUBLE_EQ(g.largura, 120);
  EXPECT_EQ(g.colunas, 2);  // floor((376 + 12) / 132)
  EXPECT_EQ(g.linhas, 10);
  EXPECT_GT(g.alturaArea, 300);
  EXPECT_DOUBLE_EQ(g.alturaArea, g.alturaConteudo + 12 + 92);
  // No tile overlaps another, and every one lies inside the grid's width.
  for (int i = 0; i < 20; ++i) {
    EXPECT_LE(g.tile(i).right(), 400);
    for (int j = 0; j < i; ++j) EXPECT_FALSE(g.tile(i).intersects(g.tile(j))) << i << " " << j;
  }
}

TEST(Grade, AreaSemEspacoOuSemTiles) {
  EXPECT_TRUE(layoutGrade(24, 700, 3, 92).vazio);
  EXPECT_TRUE(layoutGrade(1000, 104, 3, 92).vazio);
  EXPECT_TRUE(layoutGrade(-5, -5, 3, 92).vazio);
  const LayoutGrade zero = layoutGrade(1000, 700, 0, 92);
  EXPECT_EQ(zero.linhas, 0);
  EXPECT_DOUBLE_EQ(zero.alturaConteudo, 0);  // not −12
}

TEST(TelaSala, ClassesDeLargura) {
  struct Caso {
    double w;
    bool chat;
    bool estreita, acoplado;
    double larguraChat, larguraPalco;
    bool compacto;
    double reserva;
    bool cabecalhoCompacto;
  };
  const Caso casos[] = {
      {900, true, true, false, 340, 900, false, 92, false},   // 900 is narrow: the chat floats
      {901, true, false, true, 340, 561, true, 140, false},   // 901 docks it
      {980, true, false, true, 340, 640, true, 140, false},   // stage of 640 is compact
      {981, true, false, true, 340, 641, false, 92, false},
      {300, true, true, false, 300, 300, true, 140, true},    // floating chat never wider than the screen
      {981, false, false, false, 0, 981, false, 92, false},   // hidden chat gives its width back
      {640, false, true, false, 0, 640, true, 140, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.w << (c.chat ? " chat" : ""));
    const GeometriaTelaSala g = geometriaDaTela(c.w, c.chat, 340);
    EXPECT_EQ(g.estreita, c.estreita);
    EXPECT_EQ(g.chatAcoplado, c.acoplado);
    EXPECT_DOUBLE_EQ(g.larguraChat, c.larguraChat);
    EXPECT_DOUBLE_EQ(g.larguraPalco, c.larguraPalco);
    EXPECT_EQ(g.compacto, c.compacto);
    EXPECT_DOUBLE_EQ(g.reserva, c.reserva);
    EXPECT_EQ(g.cabecalhoCompacto, c.cabecalhoCompacto);
  }
}

TEST(Codigos, TabelaLinhaDoCodigoEPassos) {
  const auto& t = tabelaDeCodigos();
  ASSERT_EQ(t.size(), 20);
  for (int i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].numero, i + 1);
  EXPECT_EQ(t[5].codigo, "voz-sem-resposta");
  EXPECT_EQ(t[5].titulo, "Voz sem resposta");
  EXPECT_EQ(t[16].titulo, "Sala cheia");
  EXPECT_EQ(t[16].mensagem, "Sala montada com bastante gente dentro. Com muita gente na malha, vídeo e tela pesam mais que o normal.");
  EXPECT_EQ(t[19].mensagem, "Sala montada, sem nada a relatar.");
  EXPECT_EQ(linhaDoCodigo("voz-sem-resposta"), "CÓDIGO 6 · VOZ-SEM-RESPOSTA");
  EXPECT_EQ(linhaDoCodigo("algo-novo"), "CÓDIGO 10 · DESCONHECIDO");
  EXPECT_EQ(resultadoDe("algo-novo").titulo, "Erro inesperado");
#ifndef Q_OS_WIN
  EXPECT_FALSE(resultadoDe("midia-negada").mensagem.contains("Windows"));
#endif

  EXPECT_EQ(textoDoPasso({}), "Conferindo sua sessão…");
  EXPECT_EQ(textoDoPasso({"sessao", "perfil"}), "Procurando a sala…");
  EXPECT_EQ(textoDoPasso({"sessao", "perfil", "sala", "voz"}), "Entrando na chamada…");
  EXPECT_EQ(estadosDosPassos({"sessao", "perfil"}), QStringList({"ok", "ok", "falhou", ""}));
  EXPECT_EQ(estadosDosPassos({"sessao", "perfil", "sala", "voz"}), QStringList({"ok", "ok", "ok", "ok"}));
}

TEST(Esqueleto, SaltoDoDadoEForma) {
  struct Caso {
    double p, y, voltas;
  };
  for (const Caso& c : {Caso{0, 0, 0}, Caso{0.35, -5, 5.0 / 9}, Caso{0.6, 0, 1}, Caso{0.8, 0, 1}, Caso{0.95, 0, 1}}) {
    const PoseDado d = poseDoDado(c.p);
    EXPECT_NEAR(d.deslocamento, c.y, 1e-9) << c.p;
    EXPECT_NEAR(d.voltas, c.voltas, 1e-9) << c.p;
  }
  // The ease overshoots: halfway up the first hop it has turned more than the linear share.
  EXPECT_GT(poseDoDado(0.3).voltas, 5.0 / 9 * 0.3 / 0.35);

  const FormaEsqueleto a = formaDoEsqueleto(640, 600), b = formaDoEsqueleto(641, 600);
  EXPECT_TRUE(a.compacto);
  EXPECT_EQ(a.circulosCabecalho, 2);
  EXPECT_DOUBLE_EQ(a.blocoBarra, 36.8);
  EXPECT_DOUBLE_EQ(a.reserva, 140);
  EXPECT_FALSE(b.compacto);
  EXPECT_EQ(b.circulosCabecalho, 3);
  EXPECT_DOUBLE_EQ(b.blocoBarra, 41.6);
  EXPECT_DOUBLE_EQ(b.reserva, 92);
  EXPECT_TRUE(formaDoEsqueleto(20, 600).grade.vazio);
  EXPECT_TRUE(formaDoEsqueleto(800, 150).grade.vazio);
}

TEST(Tile, ConteudoPorLugarEscolhaEFonte) {
  struct Caso {
    const char* id;
    bool sharing, camera, faixa, soQuemAssiste, trocado;
    ConteudoTile conteudo;
    std::optional<Imagem> principal, quadrinho;
  };
  const Imagem camEu{true, true, true}, camPar{true, false, true}, tela{false, false, false};
  const Caso casos[] = {
      // A peer sharing in the grid is a watch card whatever the site says.
      {"p1", true, false, false, false, false, ConteudoTile::assistir, std::nullopt, std::nullopt},
      {"p1", true, true, false, false, false, ConteudoTile::assistir, std::nullopt, camPar},
      // In the strip the same peer is live unless screens go only to those who watch.
      {"p1", true, false, true, false, false, ConteudoTile::aoVivo, tela, std::nullopt},
      {"p1", true, false, true, true, false, ConteudoTile::assistir, std::nullopt, std::nullopt},
      // My own share in the strip is always live; swapped, my mirrored camera fills the tile.
      {"self", true, false, true, true, false, ConteudoTile::aoVivo, tela, std::nullopt},
      {"self", true, true, true, false, true, ConteudoTile::aoVivo, camEu, tela},
      {"self", true, true, true, false, false, ConteudoTile::aoVivo, tela, camEu},
      {"p1", false, true, false, false, false, ConteudoTile::camera, camPar, std::nullopt},
      {"self", false, true, false, false, false, ConteudoTile::camera, camEu, std::nullopt},
      {"p1", false, false, false, false, true, ConteudoTile::avatar, std::nullopt, std::nullopt},
  };
  for (const Caso& c : casos) {
    InfoTile t;
    t.id = c.id;
    t.sharing = c.sharing;
    t.cameraOn = c.camera;
    const PlanoTile p = planoDoTile(t, c.faixa, c.soQuemAssiste, c.trocado);
    SCOPED_TRACE(testing::Message() << c.id << " tela=" << c.sharing << " cam=" << c.camera << " faixa=" << c.faixa
                                    << " so=" << c.soQuemAssiste << " troca=" << c.trocado);
    EXPECT_EQ(p.conteudo, c.conteudo);
    EXPECT_EQ(p.principal, c.principal);
    EXPECT_EQ(p.quadrinho, c.quadrinho);
    EXPECT_EQ(p.botaoTelaCheia, c.conteudo == ConteudoTile::camera && !c.faixa);
  }
  InfoTile t;
  t.micOn = false;
  t.deafened = true;
  EXPECT_EQ(iconeDaEtiqueta(t)->icone, "foneDesligado");  // deafened wins
  EXPECT_EQ(iconeDaEtiqueta(t)->tooltip, "Ensurdecido");
  t.deafened = false;
  EXPECT_EQ(iconeDaEtiqueta(t)->tooltip, "Microfone desligado");
  t.micOn = true;
  EXPECT_FALSE(iconeDaEtiqueta(t));
  EXPECT_FALSE(textoDaConexao("ok"));
  EXPECT_EQ(textoDaConexao("reconnecting"), "Reconectando…");
  EXPECT_EQ(textoDaConexao("lost"), "Conexão instável");
  EXPECT_DOUBLE_EQ(tamanhoDoAvatar(200, false), 56);
  EXPECT_DOUBLE_EQ(tamanhoDoAvatar(100, false), 44);
  EXPECT_DOUBLE_EQ(tamanhoDoAvatar(900, false), 112);
  EXPECT_DOUBLE_EQ(tamanhoDoAvatar(900, true), 40);
}

TEST(Video, EncaixeDentroDaCaixa) {
  // Fit keeps the whole frame with bars; fill crops the middle; both stay inside the box, also
  // for a 1 × 1 and an 8000 × 8000 frame.
  const Encaixe fit = encaixar({1280, 720}, {400, 400}, false);
  EXPECT_EQ(fit.alvo, QRectF(0, 87.5, 400, 225));
  const Encaixe fill = encaixar({1280, 720}, {400, 400}, true);
  EXPECT_EQ(fill.alvo, QRectF(0, 0, 400, 400));
  EXPECT_EQ(fill.origem, QRectF(280, 0, 720, 720));
  for (QSizeF q : {QSizeF(1, 1), QSizeF(8000, 8000), QSizeF(8000, 2)})
    for (bool preencher : {false, true}) {
      const Encaixe e = encaixar(q, {320, 180}, preencher);
      EXPECT_TRUE(QRectF(0, 0, 320, 180).adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(e.alvo)) << q.width() << "x" << q.height();
      EXPECT_TRUE(QRectF(QPointF(), q).adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(e.origem));
    }
  EXPECT_TRUE(encaixar({0, 0}, {320, 180}, true).alvo.isEmpty());
}
