// The profile editor over stand-ins at its seams: the pronoun and picture rules, what a save
// writes and which stored pictures it removes, and the login methods.
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QTemporaryDir>

#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/ui/rotulo.h"
#include "app/screens/community/editor_perfil.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/paleta.h"
#include "app/ui/foco.h"
#include "tests/support/qcoro_teste.h"
#include "tests/screens/config_suporte.h"

using namespace config_teste;
using namespace configuracoes;

namespace {

// Prefix shared by the stored and the uploaded picture addresses. A removal list holds just the
// part after it: kBase + "eu/velho.png" is removed as "eu/velho.png".
const QString kBase = QStringLiteral("http://127.0.0.1:1/storage/v1/object/public/avatares/");

// How many of a control's painted pixels pass a test of their colour.
template <class Teste>
int pixelsQue(QWidget* w, Teste teste) {
  // The widget is drawn into a picture of its own, so what lies over it on the screen does not
  // count. The result is in image pixels; compare it with other counts of the same widget, not
  // with a fixed number.
  const QImage img = w->grab().toImage();
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += teste(img.pixelColor(x, y));
  return n;
}

// The services given to an EditorPerfil, with a record of what it asked of them. The lambdas hold
// `this`, so a Bancada must stay where it was built, without being copied or moved. It must also
// outlive the editor, whose destruction can still call removerDoBucket; that is why the tests
// declare it first.
struct Bancada {
  ServicosEditorPerfil servicos;
  QList<QJsonObject> salvos;
  QList<QStringList> removidos;
  QStringList enviados;
  // Read when the picker is called, so a test can change the chosen file between two calls on the
  // same editor.
  std::optional<QString> arquivo;
  // An empty optional stands for a list that could not be loaded, which differs from a list with
  // no entries.
  std::optional<QStringList> provedores = QStringList{QStringLiteral("email")};
  // Empty means the save worked; any text makes it a failure.
  std::optional<QString> respostaSalvar;
  // Avatars and banners share this counter, so two uploads from one Bancada cannot get the same
  // address.
  int n = 0;
  Bancada() {
    servicos.escolherArquivo = [this](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return arquivo; };
    servicos.subirImagem = [this](QString id, QString, bool banner) -> QCoro::Task<std::optional<QString>> {
      // With id "eu", a first upload that is a banner ends in "eu/banner-1.png"; an avatar sent
      // after it ends in "eu/2.png".
      const QString url = kBase + id + (banner ? QStringLiteral("/banner-") : QStringLiteral("/")) + QString::number(++n) + QStringLiteral(".png");
      enviados << url;
      co_return url;
    };
    servicos.atualizarPerfil = [this](QString, QJsonObject c) -> QCoro::Task<std::optional<QString>> {
      // Recorded before the reply is given, so a save that fails is in the list too.
      salvos << c;
      co_return respostaSalvar;
    };
    servicos.removerDoBucket = [this](QStringList c) -> QCoro::Task<void> {
      // One entry per call, not per picture, which lets a test check that several pictures went in
      // a single call.
      removidos << c;
      co_return;
    };
    servicos.provedores = [this]() -> QCoro::Task<std::optional<QStringList>> { co_return provedores; };
  }
};

QJsonObject perfilDe(const QJsonObject& extra = {}) {
  QJsonObject p{{"id", "eu"}, {"apelido", "eu_mesmo"}};
  // insert replaces a key that is already there, so `extra` can override the id and the nickname
  // as well as add fields.
  for (auto it = extra.begin(); it != extra.end(); ++it) p.insert(it.key(), it.value());
  return p;
}

TEST(EditorPerfil, PronomesNomeEPadroes) {
  struct Caso {
    QString guardado, a, b;
    std::optional<QString> salvo;
  };
  // Spaces around the parts are dropped and the split is at the first slash: "a/b/c" gives "a" and
  // "b/c", joined again as "a / b/c". A single part is joined without a slash, and two empty parts
  // give no value instead of an empty text.
  for (const Caso& c : {Caso{"ele/dele", "ele", "dele", "ele / dele"}, Caso{" ela / dela ", "ela", "dela", "ela / dela"},
                        Caso{"elu", "elu", "", "elu"}, Caso{"", "", "", std::nullopt}, Caso{"a/b/c", "a", "b/c", "a / b/c"}}) {
    const auto d = dividirPronomes(c.guardado);
    EXPECT_EQ(d.first, c.a);
    EXPECT_EQ(d.second, c.b);
    EXPECT_EQ(juntarPronomes(d.first, d.second), c.salvo) << c.guardado.toStdString();
  }
  // The second part alone is valid too and gets no leading slash.
  EXPECT_EQ(juntarPronomes("", "dele"), "dele");

  Mundo m;
  Bancada b;
  // A display name made of spaces counts as none: the form holds null for it and the preview falls
  // back to the nickname.
  EditorPerfil e(perfilDe({{"nome_exibido", "   "}}), "eu", {}, &b.servicos);
  EXPECT_EQ(e.status(), "online");
  EXPECT_EQ(e.corBanner(), "#9B80EC");
  // The form is read without a save, so these are the values the editor would send. Fields left
  // blank must be null, not empty strings.
  const QJsonObject f = e.doFormulario();
  EXPECT_TRUE(f.value("nome_exibido").isNull());
  EXPECT_TRUE(f.value("pronomes").isNull());
  EXPECT_TRUE(f.value("sobre").isNull());
  auto* nome = e.findChild<Rotulo*>(QStringLiteral("previaNome"));
  ASSERT_NE(nome, nullptr);
  EXPECT_EQ(nome->texto(), "eu_mesmo");
  // Invisible is shown as offline in the preview while its tile stays chosen.
  e.escolherStatus(QStringLiteral("invisivel"));
  EXPECT_EQ(dados::statusEfetivo(e.doFormulario(), true), "offline");
  EXPECT_EQ(e.status(), "invisivel");
}

TEST(EditorPerfil, ImagemDeAte2MiB) {
  Mundo m;
  Bancada b;
  EditorPerfil e(perfilDe(), "eu", {}, &b.servicos);
  QTemporaryDir dir;
  // Makes a file of an exact size, named after that size. The avatar and banner cases with equal
  // sizes reuse one name, which is fine because opening for writing truncates the file first.
  auto arquivo = [&](qint64 bytes) {
    const QString nome = dir.filePath(QString::number(bytes) + QStringLiteral(".png"));
    QFile f(nome);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // Sets the length without writing picture data; the size rule is checked before anything looks
    // at the content.
    f.resize(bytes);
    return nome;
  };
  struct Caso {
    qint64 bytes;
    bool banner;
    QString erro;
  };
  // The limit is inclusive: 2 * 1024 * 1024 = 2097152 bytes pass and one byte more is refused,
  // with a different message for the banner. The cases share one editor, so the accepted banner
  // after a refused avatar also shows that a new attempt clears the old error.
  for (const Caso& c : {Caso{2097152, false, ""}, Caso{2097153, false, "A imagem precisa ter no máximo 2 MB."},
                        Caso{2097152, true, ""}, Caso{2097153, true, "A imagem do banner precisa ter no máximo 2 MB."},
                        Caso{30 * 1024 * 1024, false, "A imagem precisa ter no máximo 2 MB."}}) {
    b.arquivo = arquivo(c.bytes);
    // The list of uploads grows over the cases, so the count before this one is the base for the
    // check below.
    const int antes = int(b.enviados.size());
    teste::esperar(e.escolherImagem(c.banner));
    EXPECT_EQ(e.erro(), c.erro) << c.bytes;
    // A file over the limit must be stopped before the upload: the count stays the same.
    EXPECT_EQ(b.enviados.size(), antes + (c.erro.isEmpty() ? 1 : 0));
  }
  // A refused upload (not an image, no answer) says so.
  b.servicos.subirImagem = [](QString, QString, bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  // Ten bytes are well under the limit, so the error can come from nowhere but the upload.
  b.arquivo = arquivo(10);
  teste::esperar(e.escolherImagem(false));
  EXPECT_EQ(e.erro(), "Não foi possível enviar a imagem. Tente novamente.");
  teste::esperar(e.escolherImagem(true));
  EXPECT_EQ(e.erro(), "Não foi possível enviar o banner. Tente novamente.");
}

TEST(EditorPerfil, SalvarRemoveSoAsImagensSubstituidas) {
  Mundo m;
  Bancada b;
  QList<QJsonObject> avisados;
  const QString avatarVelho = kBase + "eu/velho.png", bannerVelho = kBase + "eu/banner-velho.png";
  EditorPerfil e(perfilDe({{"avatar_url", avatarVelho}, {"banner_url", bannerVelho}, {"pronomes", "ele/dele"}}), "eu",
                 [&](QJsonObject p) { avisados << p; }, &b.servicos);
  // Remove the avatar; upload a banner, then pick a swatch: the banner picture leaves the form.
  e.removerAvatar();
  b.arquivo = QStringLiteral("/dev/null");
  teste::esperar(e.escolherImagem(true));
  ASSERT_EQ(b.enviados.size(), 1);
  // The new address enters the form as soon as the upload ends, before any save.
  EXPECT_EQ(e.perfil().value("banner_url").toString(), b.enviados.last());
  e.escolherCorBanner(QStringLiteral("#4AEC7D"));
  // A banner is either a picture or a colour, so choosing a swatch has to clear the picture's
  // address.
  EXPECT_TRUE(e.perfil().value("banner_url").isNull());

  teste::esperar(e.salvar());
  ASSERT_EQ(b.salvos.size(), 1);
  const QJsonObject s = b.salvos.last();
  EXPECT_TRUE(s.value("avatar_url").isNull());
  EXPECT_TRUE(s.value("banner_url").isNull());
  EXPECT_EQ(s.value("cor_banner").toString(), "#4AEC7D");
  // Stored as "ele/dele" and never touched here: the save still writes the pronouns in their
  // joined form, with spaces around the slash.
  EXPECT_EQ(s.value("pronomes").toString(), "ele / dele");
  EXPECT_EQ(s.value("status").toString(), "online");
  // The replaced pictures go in one call. They are compared as sets below because their order
  // carries no meaning.
  ASSERT_EQ(b.removidos.size(), 1);
  // Both saved pictures, and the banner uploaded and dropped before the save.
  EXPECT_EQ(QSet<QString>(b.removidos[0].begin(), b.removidos[0].end()),
            (QSet<QString>{"eu/velho.png", "eu/banner-velho.png", "eu/banner-1.png"}));
  ASSERT_EQ(avisados.size(), 1);
  EXPECT_EQ(e.salvamentos(), 1);

  // Saving again removes nothing.
  teste::esperar(e.salvar());
  // After a save, the saved profile becomes the base for comparison and the list of unused uploads
  // is empty, so the earlier pictures are not removed a second time.
  EXPECT_EQ(b.removidos.size(), 1);
  EXPECT_EQ(e.salvamentos(), 2);

  // A failed save says so and removes nothing.
  b.respostaSalvar = QStringLiteral("erro");
  e.removerAvatar();
  teste::esperar(e.salvar());
  EXPECT_EQ(e.erro(), "Não foi possível salvar o perfil. Tente novamente.");
  EXPECT_EQ(b.removidos.size(), 1);
  // The callback runs after a successful save: two worked, and the failed third one added nothing.
  EXPECT_EQ(avisados.size(), 2);
}

TEST(EditorPerfil, BotaoSalvarCruzaParaOVistoEVolta) {
  Mundo m;
  Bancada b;
  // Reduced motion is a setting for the whole process, so its value is kept here and put back on
  // the last line. The cross-fade needs it off.
  const bool reduzido = movimentoReduzido().valor();
  movimentoReduzido().definir(false);
  EditorPerfil e(perfilDe(), "eu", {}, &b.servicos);
  e.resize(1100, 800);
  e.show();
  Botao* salvar = achar<Botao>(&e, QStringLiteral("Salvar alterações"));
  ASSERT_NE(salvar, nullptr);
  // Pixels in the colour drawn on the accent, inside the button's box.
  const auto tinta = [&] {
    // The three channel differences are added up so that softened letter edges still count. A
    // pixel off by 13 in each channel gives 39 and counts; one off by 14 gives 42 and does not.
    const QColor alvo = T::sobreAcento();
    return pixelsQue(salvar, [&](const QColor& c) {
      return std::abs(c.red() - alvo.red()) + std::abs(c.green() - alvo.green()) + std::abs(c.blue() - alvo.blue()) < 40;
    });
  };
  // The ink of the label at rest, the base for the later counts.
  const int comTexto = tinta();
  ASSERT_GT(comTexto, 0);

  teste::esperar(e.salvar());
  // The check mark alone, fading in over the label: both half drawn at first, the mark alone
  // within 200 ms, and far less ink than the label's.
  EXPECT_EQ(salvar->icone(), "check");
  EXPECT_EQ(salvar->opcoes().texto, "");
  // troca() is the progress of the cross-fade: below 1 while it runs, 1 when just the new face is
  // drawn.
  EXPECT_LT(salvar->troca(), 1);
  // The 1000 ms are how long the test is ready to wait, not the length of the fade. Counting ink
  // before troca() reaches 1 would mix in the fading label.
  ASSERT_TRUE(teste::ate([&] { return salvar->troca() == 1; }, 1000));
  const int comVisto = tinta();
  EXPECT_GT(comVisto, 0);
  EXPECT_LT(comVisto, comTexto);
  // After 1800 ms the label comes back, cross-faded again.
  ASSERT_TRUE(teste::ate([&] { return salvar->opcoes().texto == "SALVAR ALTERAÇÕES"; }, 4000));
  EXPECT_EQ(salvar->icone(), "");
  ASSERT_TRUE(teste::ate([&] { return salvar->troca() == 1; }, 1000));
  // Exact equality is meant: after the fade the button must be drawn as before the save, with no
  // trace of the mark.
  EXPECT_EQ(tinta(), comTexto);

  // A failed save goes back to the label; with reduced motion every change is at once.
  movimentoReduzido().definir(true);
  b.respostaSalvar = QStringLiteral("erro");
  teste::esperar(e.salvar());
  EXPECT_EQ(salvar->opcoes().texto, "SALVAR ALTERAÇÕES");
  // With reduced motion there is no fade to wait for, so the value is already 1 right after the
  // save.
  EXPECT_EQ(salvar->troca(), 1);
  // Back to a successful answer, so that the mark can be checked under reduced motion as well.
  b.respostaSalvar.reset();
  teste::esperar(e.salvar());
  EXPECT_EQ(salvar->icone(), "check");
  EXPECT_EQ(salvar->troca(), 1);
  movimentoReduzido().definir(reduzido);
}

TEST(EditorPerfil, AmostraCresceSobOPonteiro) {
  Mundo m;
  Bancada b;
  const bool reduzido = movimentoReduzido().valor();
  movimentoReduzido().definir(false);
  EditorPerfil e(perfilDe(), "eu", {}, &b.servicos);
  e.resize(1100, 800);
  e.show();
  QWidget* azul = achar<QWidget>(&e, QStringLiteral("Azul"));
  ASSERT_NE(azul, nullptr);
  // Counts the pixels that have exactly the swatch's colour. Blended edge pixels fall out, so the
  // number follows the filled area closely but not perfectly, hence the tolerances below.
  const auto area = [&] {
    return pixelsQue(azul, [](const QColor& c) { return c.rgb() == QColor(QStringLiteral("#9B80EC")).rgb(); });
  };
  // The condition never holds, so the wait runs to its limit while events are processed and the
  // animation can advance.
  const auto esperar = [](int ms) { teste::ate([] { return false; }, ms); };
  const int repouso = area();
  ASSERT_GT(repouso, 0);
  // The event is sent by hand, so the result does not depend on where the real pointer is.
  QEnterEvent entrar(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(azul, &entrar);
  // 40 ms is inside the 150 ms of growth, so the area read next must still be below the final one.
  esperar(40);
  const int meio = area();
  esperar(300);
  const int cheio = area();
  // 108 % each way: about 1.17 times the area, reached in 150 ms, not at once.
  EXPECT_NEAR(double(cheio) / repouso, 1.08 * 1.08, 0.06) << repouso << " -> " << cheio;
  EXPECT_LT(meio, cheio);
  QEvent sair(QEvent::Leave);
  QApplication::sendEvent(azul, &sair);
  esperar(300);
  EXPECT_NEAR(area(), repouso, repouso * 0.02);
  movimentoReduzido().definir(reduzido);
}

TEST(EditorPerfil, EnviadaENuncaSalvaSaiAoFechar) {
  Mundo m;
  Bancada b;
  {
    // The inner block ends the editor's life while the Bancada still exists, so the removal made
    // on closing can be recorded.
    EditorPerfil e(perfilDe(), "eu", {}, &b.servicos);
    b.arquivo = QStringLiteral("/dev/null");
    teste::esperar(e.escolherImagem(false));
    // The second avatar replaces the first in the form, yet both uploads have to be remembered,
    // since neither was saved.
    teste::esperar(e.escolherImagem(false));
  }
  // One call on closing, with both paths in it.
  ASSERT_EQ(b.removidos.size(), 1);
  EXPECT_EQ(b.removidos[0].size(), 2);
}

TEST(EditorPerfil, MetodosDeLogin) {
  struct Caso {
    std::optional<QStringList> provedores;
    QString texto;
    bool botao;
  };
  // "email" and "google" have names of their own; another provider is shown by its key, like
  // "github". The link button appears when the list was loaded and lacks Google, so a failed load
  // shows no button.
  for (const Caso& c : {Caso{QStringList{"email"}, "Métodos de login: E-mail e senha.", true},
                        Caso{QStringList{"email", "google"}, "Métodos de login: E-mail e senha, Google.", false},
                        Caso{QStringList{"github"}, "Métodos de login: github.", true},
                        Caso{std::nullopt, "Não foi possível carregar os métodos de login.", false}}) {
    Mundo m;
    Bancada b;
    b.provedores = c.provedores;
    EditorPerfil e(perfilDe(), "eu", {}, &b.servicos);
    e.resize(900, 700);
    e.show();
    EXPECT_EQ(e.metodosLogin(), c.texto);
    EXPECT_EQ(e.temBotaoVincular(), c.botao);
  }
  // While loading there is no button.
  Mundo m;
  Bancada b;
  // Declared before the editor because the coroutine that waits on it belongs to a request the
  // editor makes.
  Retida<std::optional<QStringList>> retida;
  b.servicos.provedores = [&]() -> QCoro::Task<std::optional<QStringList>> { co_return co_await retida.esperar(); };
  EditorPerfil e(perfilDe(), "eu", {}, &b.servicos);
  e.show();
  EXPECT_EQ(e.metodosLogin(), "Carregando métodos de login…");
  EXPECT_FALSE(e.temBotaoVincular());
  // Resumes the waiting request and processes events before returning, so the button can be
  // checked on the next line.
  retida.soltar(QStringList{"email"});
  EXPECT_TRUE(e.temBotaoVincular());
}

TEST(EditorPerfil, LadoALadoOuEmpilhado) {
  Mundo m;
  Bancada b;
  EditorPerfil e(perfilDe({{"sobre", "Oi"}, {"cor_banner", "#FF6B6B"}}), "eu", {}, &b.servicos);
  // The layout changes somewhere between 800 and 900 pixels of width; the test takes one width on
  // each side and does not fix the exact point.
  e.resize(900, 1300);
  e.show();
  // The new size reaches the layout through events, so these must run before the arrangement is
  // read or the picture taken.
  QCoreApplication::processEvents();
  EXPECT_TRUE(e.ladoALado());
  EXPECT_TRUE(igualAGuardada(e.grab().toImage(), QStringLiteral("perfil-900")));
  e.resize(800, 1300);
  QCoreApplication::processEvents();
  EXPECT_FALSE(e.ladoALado());
}

}  // namespace
