// What the kit keeps between repaints (shaped labels, pictures of boxes) must paint what direct
// painting paints, and a theme switch must repaint in the new colours.
#include <gtest/gtest.h>

#include <QPainter>

#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/decoracao.h"
#include "app/ui/desenho_guardado.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/temas.h"
#include "app/ui/texto.h"
#include "tests/ui/suporte.h"

namespace {

QImage tela(QSize s, qreal dpr = 1, QColor fundo = QColor(0x14, 0x1A, 0x16)) {
  QImage img(s * dpr, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(fundo);
  return img;
}

// Largest channel difference between two pictures of one size.
int diferenca(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 256;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  int d = 0;
  for (int j = 0; j < x.height(); ++j)
    for (int i = 0; i < x.width(); ++i) {
      const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
      d = std::max({d, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                    std::abs(qAlpha(p) - qAlpha(q))});
    }
  return d;
}

TEST(LinhaPronta, DesenhaOQueDrawTextDesenha) {
  struct Caso {
    QString texto;
    QFont fonte;
    qreal larguraMax;
    QRectF r;
  };
  const QFont corpo = fontePx(14.08, 500), primario = fontePx(12.48, 700, 1.25), rotulo = fontePx(11.2, 600, 1.792);
  const std::vector<Caso> casos = {
      {"Entrar", corpo, 200, {10, 4, 80, 36}},
      {"BOTÃO 12", primario, 200, {10.5, 4.25, 90, 36}},
      {"Ação com acentos çãõ", rotulo, 300, {3.3, 7.75, 200, 21.5}},
      {"Um rótulo longo demais para caber", corpo, 90, {6.6, 2, 91, 40}},  // elided
      {"festa 🎉 hoje", corpo, 300, {1, 1, 200, 30}},                      // a fallback font on the line
      {"Apertado", corpo, 200, {4, 4, 20, 8}},                               // overflows: clipped like drawText
      {"", corpo, 200, {0, 0, 50, 20}},
  };
  LinhaPronta linha;  // one object through the table: it must shape again whenever the input changes
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto.toStdString());
    linha.preparar(c.texto, c.fonte, c.larguraMax);
    const QString esperado = QFontMetricsF(c.fonte).elidedText(c.texto, Qt::ElideRight, c.larguraMax);
    EXPECT_EQ(linha.exibido(), esperado);
    EXPECT_DOUBLE_EQ(linha.largura(), QFontMetricsF(c.fonte).horizontalAdvance(esperado));
    QImage direto = tela({240, 50});
    {
      QPainter p(&direto);
      p.setPen(QColor(0xE7, 0xEB, 0xE2));
      p.setFont(c.fonte);
      p.drawText(c.r, Qt::AlignLeft | Qt::AlignVCenter, esperado);
    }
    for (int vez = 0; vez < 2; ++vez) {  // the second paint uses what the first left prepared
      QImage pronto = tela({240, 50});
      QPainter p(&pronto);
      p.setPen(QColor(0xE7, 0xEB, 0xE2));
      linha.pintar(p, c.r);
      p.end();
      EXPECT_EQ(diferenca(direto, pronto), 0);
    }
    // On a baseline, as drawText(QPointF, text) draws.
    const QPointF base(c.r.x(), c.r.y() + 20.3);
    QImage naBase = tela({240, 50}), naBasePronta = tela({240, 50});
    {
      QPainter p(&naBase);
      p.setPen(QColor(0xE7, 0xEB, 0xE2));
      p.setFont(c.fonte);
      p.drawText(base, esperado);
    }
    {
      QPainter p(&naBasePronta);
      p.setPen(QColor(0xE7, 0xEB, 0xE2));
      linha.pintarNaBase(p, base);
    }
    EXPECT_EQ(diferenca(naBase, naBasePronta), 0);
  }
}

TEST(DesenhoGuardado, CopiaIgualAoDesenhoDireto) {
  struct Caso {
    const char* nome;
    qreal dpr;
    QPointF deslocamento;
    qreal opacidade;
    qreal escala;
    qreal graus = 0;
  };
  const Decoracao d{QColor(0x4A, 0xEC, 0x7D), 14, 2.5, QColor(0xE7, 0xEB, 0xE2), {4, 4}, QColor(0x9B, 0x80, 0xEC)};
  const Decoracao translucida{comAlfa(QColor(0xE7, 0xEB, 0xE2), 0.1), 12, 2, QColor(0xF8, 0x71, 0x71), {3, 3},
                              QColor(0x0B, 0x0F, 0x0C)};
  const std::vector<Caso> casos = {
      {"inteiro", 1, {10, 6}, 1, 1},   {"fracionario", 1, {10.25, 6.5}, 1, 1}, {"opacidade", 1, {10, 6}, 0.55, 1},
      {"dpr 2", 2, {10, 6}, 1, 1},     {"dpr 1.5", 1.5, {10.3, 6}, 1, 1},      {"escala", 1, {10, 6}, 1, 1.25},
      {"girado: direto", 1, {30, 2}, 1, 1, 10},
  };
  for (const Decoracao& dec : {d, translucida}) {
    for (const Caso& c : casos) {
      SCOPED_TRACE(c.nome);
      desenhos::esvaziar();
      const QRectF caixa(0, 0, 96, 36);
      auto pintar = [&](QImage& img, bool guardada) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(c.deslocamento);
        p.scale(c.escala, c.escala);
        p.rotate(c.graus);
        p.setOpacity(c.opacidade);
        if (guardada) decoracao::pintarGuardada(p, caixa, dec);
        else decoracao::pintar(p, caixa, dec);
      };
      QImage direto = tela({150, 70}, c.dpr), primeira = tela({150, 70}, c.dpr), segunda = tela({150, 70}, c.dpr);
      pintar(direto, false);
      pintar(primeira, true);
      pintar(segunda, true);
      // Antialiased edges may round one step apart (a picture blended once versus layers
      // blended one by one); nothing more.
      EXPECT_LE(diferenca(direto, primeira), 2);
      EXPECT_EQ(diferenca(primeira, segunda), 0);
      EXPECT_EQ(desenhos::guardados(), c.graus == 0 ? 1 : 0);
    }
  }
}

// A label keeps its lines between repaints, and lays them out again for a new text or width.
TEST(Rotulo, RepintaComTextoELarguraNovos) {
  auto estilo = [] { return Tx::corpo(14.08, QColor(Qt::black)); };
  Rotulo r(QStringLiteral("Uma frase que quebra em duas linhas"), estilo);
  r.definirMaxLinhas(2);
  r.resize(150, 60);
  const QImage primeira = r.grab().toImage();
  EXPECT_EQ(diferenca(primeira, r.grab().toImage()), 0);
  struct Passo {
    QString texto;
    int largura;
  };
  for (const Passo& passo : {Passo{"Uma frase que quebra em duas linhas", 90}, Passo{"Outro texto, agora mais curto", 90},
                             Passo{"Outro texto, agora mais curto", 260}}) {
    SCOPED_TRACE(passo.texto.toStdString() + " @" + std::to_string(passo.largura));
    r.definirTexto(passo.texto);
    r.resize(passo.largura, 60);
    Rotulo novo(passo.texto, estilo);
    novo.definirMaxLinhas(2);
    novo.resize(passo.largura, 60);
    EXPECT_EQ(diferenca(r.grab().toImage(), novo.grab().toImage()), 0);
  }
  EXPECT_GT(diferenca(primeira, r.grab().toImage().copy(0, 0, 150, 60)), 40);
}

// A widget repainted after a theme switch looks like one made under the new theme, although its
// box pictures and prepared label were made under the old one.
TEST(DesenhoGuardado, TrocaDeTemaRepintaComAsCoresNovas) {
  SemMovimento semMovimento;
  T::paleta().definir(paletaPadrao());
  auto fazer = [] {
    auto w = std::make_unique<QWidget>();
    w->resize(420, 80);
    auto* b1 = new Botao(opcoesBotao(QStringLiteral("Entrar"), TipoBotao::primario), [] {}, w.get());
    auto* b2 = new Botao(opcoesBotao(QStringLiteral("Sair"), TipoBotao::perigo), [] {}, w.get());
    b2->move(140, 0);
    OpcoesCampo op;
    op.placeholder = QStringLiteral("Buscar");
    op.busca = true;
    auto* c = new Campo(op, w.get());
    c->setGeometry(200, 0, 200, c->sizeHint().height());
    for (QWidget* f : {static_cast<QWidget*>(b1), static_cast<QWidget*>(b2)}) f->resize(f->sizeHint());
    w->show();
    return w;
  };
  auto velho = fazer();
  const QImage antes = velho->grab().toImage();
  EXPECT_GT(desenhos::guardados(), 0);

  T::paleta().definir(temas::paletaDoTema(*temas::porCodigo(QStringLiteral("lavanda"))));
  EXPECT_EQ(desenhos::guardados(), 0);
  const QImage depois = velho->grab().toImage();
  desenhos::esvaziar();
  auto novo = fazer();
  const QImage referencia = novo->grab().toImage();
  EXPECT_GT(diferenca(antes, referencia), 40);
  EXPECT_EQ(diferenca(depois, referencia), 0);

  // A new label is shaped again.
  auto* b = velho->findChild<Botao*>();
  b->definirTexto(QStringLiteral("Sair"));
  auto* outro = novo->findChild<Botao*>();
  outro->definirTexto(QStringLiteral("Sair"));
  EXPECT_EQ(diferenca(velho->grab().toImage(), novo->grab().toImage()), 0);
  T::paleta().definir(paletaPadrao());
}

}  // namespace
