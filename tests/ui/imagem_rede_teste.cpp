// Network pictures against a local https server the site configuration trusts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QEnterEvent>
#include <QMovie>
#include <QSslConfiguration>
#include <QTest>

#include "app/foundation/config_site.h"
#include "app/ui/clicavel.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/rede_imagens.h"
#include "tests/support/servidor_http.h"

namespace {

using teste::ServidorHttp;

// Two frames of 1 × 1 (white, black), looping, 100 ms each.
QByteArray gifAnimado() {
  // The explicit lengths matter: the data holds zero bytes, at which a plain C string would end.
  QByteArray g("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00", 19);
  g += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (const char* dados : {"\x44\x01", "\x4c\x01"}) {
    g += QByteArray("\x21\xf9\x04\x04\x0a\x00\x00\x00", 8);
    g += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02", 12) + QByteArray(dados, 2) + QByteArray(1, '\0');
  }
  return g + ';';
}

QByteArray png(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(QColor(200, 30, 30));
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b;
}

// Delivers the event directly, without moving the pointer, so the widget has handled it by the
// time this returns and a test can check tocando() on the next line.
void entrar(QWidget* w) {
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(w, &e);
}
void sair(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

// Runs the event loop until f holds and returns as soon as it does; false means ms passed first.
bool esperarAte(const std::function<bool()>& f, int ms = 5000) { return QTest::qWaitFor(f, ms); }

// One https server serves the whole suite, while each test gets a new window and empty caches.
// Views are children of janela or of a widget inside it, so the tests never delete them.
class ImagensRede : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servidor = new ServidorHttp(true);
    // New connections start from the default configuration, so the server's CA has to be in it
    // before the first download.
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificate(servidor->ca());
    QSslConfiguration::setDefaultConfiguration(c);
    ConfigSite cfg;
    cfg.origem = servidor->origem();
    cfg.supabaseUrl = QStringLiteral("https://armazem.invalid");
    definirConfig(cfg);
  }
  static void TearDownTestSuite() { delete servidor; }
  ImagensRede() {
    QCursor::setPos(2000, 2000);  // nothing starts under the pointer
    janela.resize(400, 300);
    janela.show();
    // Both caches must be empty, or a picture left by an earlier test could be shown without a
    // request and upset the counts. Routes are not removed here, so a test should use paths of its
    // own.
    imagens::CacheBytes::i().lru().esvaziar();
    imagens::cacheImagens().esvaziar();
    servidor->pedidos.clear();
  }
  QString url(const QString& caminho) const { return servidor->origem() + caminho; }
  ImagemRede* nova(const QString& u, qreal lado = 40, QWidget* pai = nullptr) {
    auto* v = new ImagemRede(u, lado, lado, Qt::AlignCenter, pai ? pai : &janela);
    v->show();
    return v;
  }
  static bool terminou(ImagemRede* v) { return v->temImagem() || v->falhou(); }

  static inline ServidorHttp* servidor = nullptr;
  QWidget janela;
};

TEST_F(ImagensRede, DuasVistasDeUmGifUmPedidoEHoverToca) {
  servidor->rota("/a/gato.gif", {200, gifAnimado(), "image/gif"});
  ImagemRede* a = nova(url("/a/gato.gif?v=1"));
  ImagemRede* b = nova(url("/a/gato.gif?v=1"));
  ASSERT_TRUE(esperarAte([&] { return a->temImagem() && b->temImagem(); }));
  EXPECT_EQ(servidor->pedidosPara("/a/gato.gif"), 1);
  EXPECT_FALSE(a->tocando());

  entrar(a);
  EXPECT_TRUE(a->tocando());
  EXPECT_FALSE(b->tocando());
  sair(a);
  EXPECT_FALSE(a->tocando());

  // Inside a clickable the clickable's hover plays it.
  auto* c = new Clicavel(&janela);
  c->definirOnTap([] {});
  c->setGeometry(200, 0, 60, 60);
  c->show();
  ImagemRede* d = nova(url("/a/gato.gif?v=1"), 40, c);
  ASSERT_TRUE(esperarAte([&] { return d->temImagem(); }));
  EXPECT_EQ(servidor->pedidosPara("/a/gato.gif"), 1) << "held in the byte cache";
  entrar(c);
  EXPECT_TRUE(esperarAte([&] { return d->tocando(); })) << "plays once its bytes are there";
  sair(c);
  EXPECT_FALSE(d->tocando());
}

TEST_F(ImagensRede, FalhaNaoFicaGuardadaETrocaDeGifLimpaAntes) {
  ImagemRede* a = nova(url("/nada.gif"));
  ASSERT_TRUE(esperarAte([&] { return a->falhou(); }));
  EXPECT_EQ(a->sizeHint(), QSize(0, 0));
  // The route appears only after the first failure, so the second view can succeed only by asking
  // the server again; a remembered failure would keep it empty.
  servidor->rota("/nada.gif", {200, gifAnimado(), "image/gif"});
  ImagemRede* b = nova(url("/nada.gif"));
  ASSERT_TRUE(esperarAte([&] { return b->temImagem(); }));
  EXPECT_EQ(servidor->pedidosPara("/nada.gif"), 2);

  // The last field holds the answer open, so the new picture can't arrive and the check below sees
  // what definirUrl did on its own.
  servidor->rota("/outro.gif", {200, gifAnimado(), "image/gif", true});
  b->definirUrl(url("/outro.gif"));
  EXPECT_FALSE(b->temImagem()) << "the old picture goes before the new one arrives";
}

TEST_F(ImagensRede, RasterDecodificadoNaLarguraDaTelaEGuardado) {
  servidor->rota("/foto.png", {200, png(400, 200), "image/png"});
  ImagemRede* a = nova(url("/foto.png"));
  ASSERT_TRUE(esperarAte([&] { return terminou(a); }));
  ASSERT_TRUE(a->temImagem());
  EXPECT_EQ(a->larguraDecodificada(), 80);  // 40 px × ratio 1 × 2
  ImagemRede* b = nova(url("/foto.png"));
  // No wait before this check: the picture has to come from the decoded cache at once.
  EXPECT_TRUE(b->temImagem()) << "decoded pictures are kept";
  EXPECT_EQ(servidor->pedidosPara("/foto.png"), 1);
  // 400 × 200 shrunk to 80 wide is 80 × 40; at 4 bytes a pixel that is 12800 bytes, counted once
  // for both views.
  EXPECT_EQ(imagens::cacheImagens().total(), 80 * 40 * 4);

  // A raster view keeps its picture while the next address loads.
  servidor->rota("/lenta.png", {200, {}, "image/png", true});
  a->definirUrl(url("/lenta.png"));
  EXPECT_TRUE(a->temImagem());
}

TEST_F(ImagensRede, EntradaRuimMostraNadaENaoCai) {
  ServidorHttp outro(true);
  outro.rota("/x.png", {200, png(10, 10), "image/png"});
  const QByteArray cabecalhoGigante = QByteArray::fromHex(
      "89504e470d0a1a0a0000000d49484452000075300000753008060000006627f8ba");
  servidor->rota("/grande.png", {200, QByteArray(50 * 1000 * 1000, 'x'), "image/png"});
  servidor->rota("/mentira.png", {200, "<html>não sou imagem</html>", "image/png"});
  servidor->rota("/mentira.gif", {200, png(10, 10).left(40), "image/gif"});
  servidor->rota("/gigante.png", {200, cabecalhoGigante + QByteArray(64, '\0'), "image/png"});
  servidor->rota("/vai.png", {302, {}, "text/plain"});
  servidor->cabecalhos("/vai.png", "Location: " + outro.origem().replace("127.0.0.1", "localhost").toUtf8() + "/x.png\r\n");
  servidor->rota("/ruim.svg", {200, "<svg xmlns='http://www.w3.org/2000/svg'><image href='file:///etc/passwd'/></svg>", "image/svg+xml"});
  const QString casos[] = {
      url("/grande.png"), url("/mentira.png"), url("/mentira.gif"), url("/gigante.png"), url("/vai.png"), url("/ruim.svg"),
      QStringLiteral("http://127.0.0.1:%1/foto.png").arg(servidor->porta()),  // not https
      outro.origem() + QStringLiteral("/x.png"),                            // a host nobody trusts
      QStringLiteral("nada disso"), QString()};
  for (const QString& u : casos) {
    SCOPED_TRACE(u.toStdString());
    ImagemRede* v = nova(u);
    // Longer than the usual 5 s because one of the bodies is 50 million bytes. Malformed and empty
    // addresses must end in failure too, not stay pending.
    ASSERT_TRUE(esperarAte([&] { return terminou(v); }, 15000));
    EXPECT_TRUE(v->falhou());
    EXPECT_FALSE(v->temImagem());
  }
  EXPECT_TRUE(outro.pedidos.isEmpty()) << "neither fetched directly nor followed to";
  EXPECT_LT(imagens::cacheImagens().total(), 1024 * 1024);
}

TEST_F(ImagensRede, DownloadQueNaoAcabaTerminaNoTempoLimite) {
  servidor->rota("/parada.png", {200, {}, "image/png", true});
  // Two levels: the outer optional says whether the callback has run, the inner one whether it
  // brought a body.
  std::optional<std::optional<QByteArray>> r;
  QObject ctx;
  imagens::baixar(url("/parada.png"), imagens::kLimiteCorpo, &ctx, [&](std::optional<QByteArray> b) { r = b; }, 300);
  ASSERT_TRUE(esperarAte([&] { return r.has_value(); }));
  EXPECT_EQ(*r, std::nullopt);
  // Nothing is remembered of a failure: the next request asks again.
  servidor->rota("/parada.png", {200, png(4, 4), "image/png"});
  r.reset();
  imagens::baixar(url("/parada.png"), imagens::kLimiteCorpo, &ctx, [&](std::optional<QByteArray> b) { r = b; }, 300);
  ASSERT_TRUE(esperarAte([&] { return r.has_value(); }));
  EXPECT_TRUE(r->has_value());
  EXPECT_EQ(servidor->pedidosPara("/parada.png"), 2);
}

TEST(ImagensRedePuras, GifSvgELarguraDeDecodificacao) {
  struct {
    const char* url;
    bool gif, svg;
  } tipos[] = {
      {"https://a.b/x/A.GIF?x=1", true, false}, {"https://a.b/x.gif.png", false, false}, {"https://a.b/x.gif#f", true, false},
      {"https://a.b/y.Svg", false, true},       {"nada", false, false},                  {"https://a.b/%zz.gif", false, false},
  };
  // Only the end of the path counts, in upper or lower case: query and fragment are ignored,
  // x.gif.png is no GIF, and a malformed escape such as %zz makes the address neither kind.
  for (const auto& t : tipos) {
    EXPECT_EQ(imagens::ehGif(QString::fromUtf8(t.url)), t.gif) << t.url;
    EXPECT_EQ(imagens::ehSvg(QString::fromUtf8(t.url)), t.svg) << t.url;
  }
  using imagens::larguraDecodificacao;
  // A known width is doubled: 40 × 1.5 × 2 = 120. With only a height, the results fit height ×
  // ratio × 1.5 held between 64 and 2048: 100 × 2 × 1.5 = 300, 20 gives 30 and rises to 64, 5000
  // gives 15000 and drops to 2048.
  EXPECT_EQ(larguraDecodificacao(40, std::nullopt, 1.5), 120);
  EXPECT_EQ(larguraDecodificacao(std::nullopt, 20, 1), 64);
  EXPECT_EQ(larguraDecodificacao(std::nullopt, 5000, 2), 2048);
  EXPECT_EQ(larguraDecodificacao(std::nullopt, 100, 2), 300);
  EXPECT_EQ(larguraDecodificacao(std::nullopt, std::nullopt, 2), std::nullopt);
  EXPECT_EQ(larguraDecodificacao(40, std::nullopt, 0), 80) << "no ratio reported: 1";
}

TEST(ImagensRedePuras, CacheDeBytesDespejaOsMaisAntigos) {
  // a and b fill 80 of 100 bytes; c would make 120, so the least recently used goes and 80 remain.
  // The 101-byte entry then raises the total to 181; dropping a and c leaves 101, still over, so
  // it goes as well.
  imagens::LruBytes c(100);
  c.guardar("a", QByteArray(40, 'a'));
  c.guardar("b", QByteArray(40, 'b'));
  ASSERT_TRUE(c.pegar("a"));  // a is now the most recent
  c.guardar("c", QByteArray(40, 'c'));
  EXPECT_FALSE(c.contem("b"));
  EXPECT_TRUE(c.contem("a") && c.contem("c"));
  EXPECT_EQ(c.total(), 80);
  c.guardar("enorme", QByteArray(101, 'e'));
  EXPECT_EQ(c.entradas(), 0) << "everything older goes, then the entry itself";
  EXPECT_EQ(c.total(), 0);
}

TEST(ImagensRedePuras, SvgSeguro) {
  // References inside the document (#g) are accepted. The refused ones cover an entity in a
  // DOCTYPE, an image even with a relative href, a use pointing to another host and a url() inside
  // a style.
  const char* bons[] = {"<svg xmlns='http://www.w3.org/2000/svg'><defs><linearGradient id='g'/></defs><rect fill='url(#g)'/><use href='#g'/></svg>"};
  const char* ruins[] = {"<!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><svg>&x;</svg>", "<svg><image href='a.png'/></svg>",
                         "<svg><use xlink:href='https://x/y.svg#a'/></svg>", "<svg><rect style=\"fill:url(https://x/p)\"/></svg>"};
  for (const char* s : bons) EXPECT_TRUE(imagens::svgSeguro(s)) << s;
  for (const char* s : ruins) EXPECT_FALSE(imagens::svgSeguro(s)) << s;
}

}  // namespace
