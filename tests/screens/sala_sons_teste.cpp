// The sounds panel on the real widgets over a soundboard with a scripted backend: the grid's
// columns, search and Escape, tabs, free slots and the empty-section notes by role, the small
// actions that do not play, the playing look, collapsing, and usage read once per opening.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QScrollArea>
#include <QTest>

#include "app/calls/contexto_sala.h"
#include "app/calls/mesa_de_sons.h"
#include "app/foundation/armazem_local.h"
#include "app/foundation/prefs.h"
#include "app/room/botoes_som.h"
#include "app/room/painel_sons.h"
#include "app/ui/campo.h"
#include "app/ui/paleta.h"
#include "plugins/audioplayer/tocador_audio.h"
#include "supabase/transporte.h"
#include "tests/screens/sala_falsa.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

namespace {

// The client and the sound URLs share this base, while the scripted backend below answers by path
// alone.
const QString kBase = QStringLiteral("http://127.0.0.1:54321");
const QString kCom = QStringLiteral("com-1");

// Builds one sound row. Two values matter to the tests: duracao_ms is the 2000 ms the playing look
// lasts, and the URL's path holds /public/sons/, which the backend answers as a sound file.
QJsonObject som(const QString& id, const QString& nome, const QString& comunidade = kCom) {
  return {{"id", id}, {"nome", nome}, {"comunidade_id", comunidade}, {"duracao_ms", 2000}, {"emoji", "🥁"},
          {"url", kBase + "/storage/v1/object/public/sons/" + comunidade + "/" + id + ".ogg"}};
}

// Preferences kept in a map. A key that was never written reads as an undefined QJsonValue, and
// every write emits mudou, even when the value is the same.
class PrefsMem : public PrefsDaSala {
 public:
  QJsonObject mapa;
  QJsonValue valor(const QString& k) const override { return mapa.value(k); }
  void gravar(const QString& k, const QJsonValue& v) override {
    // Stored before the signal, so a listener that reads the key back sees the new value.
    mapa.insert(k, v);
    Q_EMIT mudou(k);
  }
};

// A player that makes no sound and counts each tocar through a pointer to the fixture's counter,
// which must outlive it. It reports success, a duration of 0 and never tocando, and it drops the
// end callback, so the end of a sound in these tests comes from the fake clock.
class TocadorMudo : public plugins::TocadorAudio {
 public:
  explicit TocadorMudo(int* n) : _n(n) {}
  QCoro::Task<bool> carregar(plugins::FonteSom) override { co_return true; }
  QCoro::Task<bool> tocar(plugins::FonteSom) override {
    ++*_n;
    co_return true;
  }
  void parar() override {}
  void definirVolume(double) override {}
  double volume() const override { return 1; }
  qint64 duracaoMs() const override { return 0; }
  bool tocando() const override { return false; }
  QString erro() const override { return {}; }
  void aoTerminar(std::function<void(bool)>) override {}

 private:
  int* _n;
};

// The mesa pointer is borrowed; the fixture's unique_ptr owns the soundboard. Changing gerencia
// notifies nobody, so the tests set it before opening the panel that should see the role.
class SalaComSons : public teste_sala::SalaFalsa {
 public:
  MesaDeSons* mesa = nullptr;
  bool gerencia = false;
  MesaDeSons* mesaDeSons() const override { return mesa; }
  bool podeGerenciarSons() const override { return gerencia; }
};

struct Painel : ::testing::Test {
  RelogioFalso relogio;
  // Two sounds of the room's own community and one of another give the two tabs "Minha" and
  // "Banda". The backend reads both arrays on each request, so a test can replace one and load
  // again.
  QJsonArray daSala{som("s1", "Ação"), som("s2", "Risada")};
  QJsonArray fora{som("f1", "Tambor", "com-2")};
  std::shared_ptr<supabase::TransporteGravador> rede = std::make_shared<supabase::TransporteGravador>(
      [this](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
        const QString c = p.url.path();
        const auto json = [](const QJsonArray& a) { return supabase::TransporteGravador::json(200, QJsonDocument(a).toJson()); };
        // The limit of sounds; with one sound stored it leaves 3 − 1 = 2 free slots.
        if (c.endsWith("/rpc/limite_sons")) return supabase::TransporteGravador::json(200, "3");
        if (c.endsWith("/rest/v1/sons")) return json(daSala);
        if (c.endsWith("/rpc/sons_das_minhas_comunidades")) {
          // Works on a copy, so the name goes into the answer and not into fora. The emptiness
          // check is needed because a[0] requires an element.
          QJsonArray a = fora;
          if (!a.isEmpty()) {
            QJsonObject o = a[0].toObject();
            o.insert("comunidade_nome", "Banda");
            a[0] = o;
          }
          return json(a);
        }
        if (c.endsWith("/rest/v1/comunidades")) return supabase::TransporteGravador::json(200, R"({"id":"com-1","nome":"Minha"})");
        if (c.contains("/public/sons/")) return supabase::TransporteGravador::json(200, "OggS");
        return std::nullopt;
      });
  // Declared after rede, because members are built in declaration order and this one takes the
  // transport.
  supabase::Cliente cliente{kBase, "anon", supabase::OpcoesCliente{rede, {}, {}, {}}};
  std::shared_ptr<PrefsMem> prefs = std::make_shared<PrefsMem>();
  QList<QJsonObject> enviados;
  int tocados = 0;
  SalaComSons sala;
  // Declared after the client, the clock and the preferences it is given, so it is destroyed
  // before them.
  std::unique_ptr<MesaDeSons> mesa;
  int fechou = 0, adicionou = 0;
  QWidget janela;

  void SetUp() override {
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    // Community and slug must agree with the soundboard's hooks below, since the room and the
    // soundboard each hold their own.
    sala.comunidade = kCom;
    sala.slug = "sala-1";
    MesaDeSons::Ganchos g;
    g.cliente = &cliente;
    g.salaSlug = "sala-1";
    g.meuPeerId = "eu";
    g.relogio = &relogio;
    g.prefs = prefs;
    g.comunidadeId = [] { return std::optional<QString>(kCom); };
    g.saiu = [] { return false; };
    g.calado = [] { return false; };
    g.ganho = [] { return 0.5; };
    g.naSala = [](const QString&) { return true; };
    // Keeps the message and drops the first argument, so the tests count what was sent and do not
    // check that argument.
    g.enviar = [this](const QString&, const QJsonObject& c) { enviados << c; };
    g.avisar = [this] { sala.notificar(); };
    g.criarTocador = [this] { return std::make_unique<TocadorMudo>(&tocados); };
    mesa = std::make_unique<MesaDeSons>(std::move(g));
    // In the app these preferences are Prefs::i(), whose changes rebuild the panel.
    QObject::connect(prefs.get(), &PrefsDaSala::mudou, &sala, [this] { sala.notificar(); });
    // Has to come after the soundboard exists and before a panel opens on the room.
    sala.mesa = mesa.get();
    teste::esperar(mesa->carregarSons());
    janela.resize(900, 700);
  }
  // Each call is a new opening, with its own reading of the usage. Pending events run before it
  // returns, so callers can look at the widgets right away.
  std::unique_ptr<room::PainelSons> abrir() {
    auto p = std::make_unique<room::PainelSons>(&sala, &janela, [this] { ++fechou; }, [this] { ++adicionou; });
    p->show();
    QApplication::processEvents();
    return p;
  }
  static QStringList titulos(room::PainelSons& p) {
    QStringList r;
    for (room::AbaSons* a : p.abas()) r << a->tooltip();
    return r;
  }
};

// Both sides of the 300 px step, with 8 px between cells: 299 gives two cells of 145.5, and 300
// gives three of about 94.7.
TEST(SecoesDeSons, ColunasELarguraDaCelula) {
  EXPECT_EQ(room::SecaoSons::colunas(299), 2);
  EXPECT_EQ(room::SecaoSons::colunas(300), 3);
  EXPECT_DOUBLE_EQ(room::SecaoSons::larguraDaCelula(299), (299 - 8) / 2.0);
  EXPECT_DOUBLE_EQ(room::SecaoSons::larguraDaCelula(300), (300 - 16) / 3.0);
}

TEST_F(Painel, BuscaEscapeEAbas) {
  auto p = abrir();
  EXPECT_EQ(p->width(), 524);  // 520 wide plus the shadow
  EXPECT_EQ(titulos(*p), (QStringList{"Minha", "Banda"}));
  // Search ignores case and accents: "ACAO" finds "Ação", and the other community's section goes
  // because "Tambor" does not match.
  p->busca()->definirTexto("ACAO");
  QApplication::processEvents();
  ASSERT_EQ(p->secoes().size(), 1);
  ASSERT_EQ(p->secoes()[0]->botoes().size(), 1);
  EXPECT_EQ(p->secoes()[0]->botoes()[0]->tooltip(), QStringLiteral("Ação"));
  p->busca()->definirTexto("zzz");
  QApplication::processEvents();
  EXPECT_TRUE(p->vazio());
  EXPECT_TRUE(p->abas().isEmpty());
  // Escape works in two stages: with text in the field it only clears the search, and with the
  // field empty it closes the panel.
  QTest::keyClick(p->busca()->editor(), Qt::Key_Escape);
  EXPECT_TRUE(p->busca()->texto().isEmpty());
  EXPECT_FALSE(p->vazio());
  EXPECT_EQ(fechou, 0);
  QTest::keyClick(p->busca()->editor(), Qt::Key_Escape);
  EXPECT_EQ(fechou, 1);

  // A tab jump expands a collapsed section, pins the tab and highlights for 900 ms.
  room::SecaoSons* banda = p->secao("com-2");
  ASSERT_TRUE(banda);
  QTest::mouseClick(banda->cabecalho(), Qt::LeftButton);
  EXPECT_TRUE(p->secao("com-2")->recolhida());
  EXPECT_FALSE(p->secao("com-2")->botoes()[0]->isVisible());
  EXPECT_TRUE(p->secao("com-2")->cabecalho()->isVisible());
  p->irPara("com-2");
  EXPECT_FALSE(p->secao("com-2")->recolhida());
  EXPECT_TRUE(p->secao("com-2")->destacada());
  EXPECT_EQ(p->abaFixada(), QStringLiteral("com-2"));
  EXPECT_TRUE(p->abas()[1]->ativa());
  // 899 ms is still highlighted and the next millisecond ends it.
  relogio.avancar(899);
  EXPECT_TRUE(p->secao("com-2")->destacada());
  relogio.avancar(1);
  EXPECT_FALSE(p->secao("com-2")->destacada());
  // A press on the list itself releases the pinned tab.
  QTest::mouseClick(p->lista()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(p->abaFixada());
}

TEST_F(Painel, VagasENotasPorCargo) {
  daSala = {som("s1", "Ação")};
  // The new list reaches the soundboard only through another load.
  teste::esperar(mesa->carregarSons());
  auto membro = abrir();
  // A member sees no slots although two are free.
  EXPECT_EQ(membro->vagas(), 0);
  EXPECT_TRUE(membro->secoes()[0]->vagas().isEmpty());
  sala.gerencia = true;
  auto moderador = abrir();
  EXPECT_EQ(moderador->vagas(), 2);  // limit 3, one sound
  ASSERT_EQ(moderador->secoes()[0]->vagas().size(), 2);
  QTest::mouseClick(moderador->secoes()[0]->vagas()[0], Qt::LeftButton);
  EXPECT_EQ(adicionou, 1);

  daSala = {};
  teste::esperar(mesa->carregarSons());
  // The moderator's open panel follows the reload without being reopened: with no sounds, all 3
  // slots are free.
  EXPECT_EQ(moderador->secoes()[0]->nota(), QStringLiteral("Nenhum som por aqui ainda. Adicione o primeiro:"));
  EXPECT_EQ(moderador->secoes()[0]->vagas().size(), 3);
  sala.gerencia = false;
  auto vazio = abrir();
  EXPECT_TRUE(vazio->secoes()[0]->nota().startsWith(QStringLiteral("Nenhum som por aqui ainda. Quem for moderador")));
  EXPECT_TRUE(vazio->secoes()[0]->vagas().isEmpty());
}

TEST_F(Painel, AcoesPequenasNaoTocamEUsoLidoUmaVezPorAbertura) {
  auto p = abrir();
  room::BotaoSom* b = p->secoes()[0]->botoes()[0];
  b->resize(150, 42);
  QTest::mouseMove(b, QPoint(70, 20));
  // The enter event is sent by hand, so the hover that shows the small actions does not depend on
  // where the real pointer is.
  QEnterEvent entrar(QPointF(70, 20), QPointF(70, 20), b->mapToGlobal(QPointF(70, 20)));
  QApplication::sendEvent(b, &entrar);
  ASSERT_TRUE(b->acaoOuvir()->isVisible());
  ASSERT_TRUE(b->acaoFavoritar()->isVisible());
  QTest::mouseClick(b->acaoOuvir(), Qt::LeftButton);
  EXPECT_EQ(tocados, 1);
  EXPECT_TRUE(enviados.isEmpty());  // listening alone sends nothing
  QTest::mouseClick(b->acaoFavoritar(), Qt::LeftButton);
  EXPECT_EQ(prefs->texto("sonsFavoritos"), QStringLiteral("s1"));
  EXPECT_TRUE(enviados.isEmpty());
  // Favourites now take the first place, so from here the sound's button is looked up by community
  // and not by index.
  EXPECT_EQ(titulos(*p).first(), QStringLiteral("Favoritos"));

  // Playing for everyone: the message, the accent look for the sound's time.
  b = p->secao(kCom)->botoes()[0];
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(75, 20));
  ASSERT_EQ(enviados.size(), 1);
  // Fetched again, because a notification rebuilds the panel and the earlier pointer may no longer
  // be the button on show.
  b = p->secao(kCom)->botoes()[0];
  EXPECT_TRUE(b->tocando());
  EXPECT_EQ(b->corDeFundo(), T::acento());
  // The sound's own duracao_ms; the look ends exactly when it is reached.
  relogio.avancar(2000);
  EXPECT_FALSE(p->secao(kCom)->botoes()[0]->tocando());
  // The usage was read when this panel opened: no frequent section until the next opening.
  EXPECT_FALSE(titulos(*p).contains(QStringLiteral("Utilizados com frequência")));
  auto depois = abrir();
  EXPECT_TRUE(titulos(*depois).contains(QStringLiteral("Utilizados com frequência")));
}

}  // namespace
