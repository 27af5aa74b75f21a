// The room's soundboard over a scripted backend and a spy player, on a fake clock: the panel's
// sections and the two preferences as tables; loading with the trust rule; the per-sender gate
// for my sends and received messages; deafened users; other communities' approval and
// validation caches; reloads on unknown ids; download failures.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "app/calls/contexto_sala.h"
#include "app/calls/mesa_de_sons.h"
#include "app/calls/sons_painel.h"
#include "plugins/audioplayer/tocador_audio.h"
#include "supabase/transporte.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

namespace {

using sons_painel::TipoSecaoSons;

// Drives the soundboard through its public calls and reads back four logs kept by the fixture:
// HTTP requests, room messages, played sounds and log records. A test steers the board by changing
// fixture fields, which the scripted backend and the hooks read at the moment they are used, and
// by advancing the fake clock. The fixture loads the sound list before each test body, so request
// counts start after that first load. The panel test needs none of this and passes strings and
// JSON rows straight to the pure functions.
const QString kBase = QStringLiteral("http://127.0.0.1:54321");
const QString kSala = QStringLiteral("comunidade-sala");
const QString kOutra = QStringLiteral("comunidade-outra");

// The url is built from kBase, the community and the id, the shape the board accepts as its own
// storage. The tests on playing marks depend on the default duration of 1000 ms.
QJsonObject som(const QString& id, const QString& nome, const QString& comunidade = kSala, int ms = 1000) {
  return {{"id", id}, {"nome", nome}, {"comunidade_id", comunidade}, {"duracao_ms", ms}, {"emoji", "🔊"},
          {"url", kBase + "/storage/v1/object/public/sons/" + comunidade + "/" + id + ".ogg"}};
}

// A row from another community also carries that community's name and icon, from which the panel
// builds the group's heading.
QJsonObject deFora(const QString& id, const QString& nome, const QString& comunidade, const QString& comunidadeNome) {
  QJsonObject o = som(id, nome, comunidade);
  o.insert("comunidade_nome", comunidadeNome);
  o.insert("comunidade_icone", "🎸");
  return o;
}

// Reduces items to their ids in order, so one comparison checks both content and sorting.
QStringList ids(const QList<sons_painel::ItemDeSom>& itens) {
  QStringList r;
  for (const auto& i : itens) r << i.id();
  return r;
}

TEST(SonsPainel, BuscaPreferenciasESecoes) {
  // Trims, lowercases and strips accents.
  EXPECT_EQ(sons_painel::normalizarBusca(QStringLiteral("  AÇÃO Über Ñandú ")), QStringLiteral("acao uber nandu"));
  // Empty entries are dropped and a repeated id is kept once.
  EXPECT_EQ(sons_painel::lerFavoritos(QStringLiteral(",a,,b,a,")), (QStringList{"a", "b"}));
  // Entries without a positive whole count, without an id or with an extra colon are dropped: b,
  // c, the nameless one and d go. For a repeated id the later count replaces the earlier one, so a
  // ends at 5.
  const sons_painel::Uso uso = sons_painel::lerUso(QStringLiteral("a:2,b:0,c:x,:3,d:1:2,e:4,a:5"));
  EXPECT_EQ(uso, (sons_painel::Uso{{"a", 5}, {"e", 4}}));
  // The result is sorted by count, highest first, so b overtakes a on its second use. A new sound
  // starts at 1 and goes behind older ones with the same count.
  EXPECT_EQ(sons_painel::contarUso(QStringLiteral("a:1,b:1"), QStringLiteral("b")), QStringLiteral("b:2,a:1"));
  EXPECT_EQ(sons_painel::contarUso(QStringLiteral("a:1"), QStringLiteral("n")), QStringLiteral("a:1,n:1"));
  // Thirty entries: a sound used for the first time sorts after them and is not kept.
  QStringList trinta;
  for (int i = 0; i < 30; ++i) trinta << QStringLiteral("s%1:1").arg(i);
  const QString cheio = sons_painel::contarUso(trinta.join(','), QStringLiteral("novo"));
  EXPECT_FALSE(cheio.contains(QStringLiteral("novo")));
  // A full list still counts sounds it already holds: s29 rises to 2 and moves to the front, and
  // the ties behind it keep their order, starting at s0.
  EXPECT_TRUE(sons_painel::contarUso(cheio, QStringLiteral("s29")).startsWith(QStringLiteral("s29:2,s0:1")));

  const QJsonArray daSala{som("1", "Ação"), som("2", "Risada"), som("3", "Buzina")};
  const QJsonArray fora{deFora("x1", "Acordeão", "c2", "Banda"), deFora("y1", "Tambor", "c3", ""), deFora("x2", "Apito", "c2", "Banda")};
  const QJsonObject comunidade{{"id", kSala}, {"nome", "Minha"}};
  // "fantasma" has the highest count but no matching row, so it must not show up among the
  // frequent sounds. "3" comes before "1" here with the same count, to show that the tie is
  // settled by the rows' order.
  const sons_painel::Uso usos{{"3", 2}, {"x2", 5}, {"1", 2}, {"fantasma", 9}};
  auto s = sons_painel::secoesDeSons("", comunidade, daSala, fora, {"x1", "2"}, usos);
  // Favourites, frequent, the room, then one section for each of the two other communities.
  ASSERT_EQ(s.size(), 5);
  EXPECT_EQ(s[0].tipo, TipoSecaoSons::favoritos);
  EXPECT_EQ(s[0].titulo, QStringLiteral("Favoritos"));
  EXPECT_EQ(ids(s[0].itens), (QStringList{"2", "x1"}));  // item order, not favourite order
  EXPECT_EQ(s[1].titulo, QStringLiteral("Utilizados com frequência"));
  EXPECT_EQ(ids(s[1].itens), (QStringList{"x2", "1", "3"}));  // count, then item order
  EXPECT_EQ(s[2].id, kSala);
  EXPECT_EQ(s[2].titulo, QStringLiteral("Minha"));
  EXPECT_EQ(s[3].id, QStringLiteral("c2"));  // groups in order of first appearance
  EXPECT_EQ(ids(s[3].itens), (QStringList{"x1", "x2"}));
  EXPECT_TRUE(s[3].itens[0].deFora);
  EXPECT_EQ(s[3].comunidade->value("icone").toString(), QStringLiteral("🎸"));
  // The group c3 has an empty community name and falls back to a generic title.
  EXPECT_EQ(s[4].titulo, QStringLiteral("Comunidade"));

  // Searching: no favourites or frequent sections, empty sections left out, accents ignored.
  s = sons_painel::secoesDeSons("ACAO", comunidade, daSala, fora, {"x1"}, usos);
  // The query is folded like the names, so "ACAO" finds "Ação" in the room. No other community's
  // sound matches, so those groups vanish.
  ASSERT_EQ(s.size(), 1);
  EXPECT_EQ(ids(s[0].itens), (QStringList{"1"}));
  s = sons_painel::secoesDeSons("acor", comunidade, daSala, fora, {}, {});
  ASSERT_EQ(s.size(), 1);
  EXPECT_EQ(s[0].tipo, TipoSecaoSons::fora);
  EXPECT_TRUE(sons_painel::secoesDeSons("zzz", comunidade, daSala, fora, {}, {}).isEmpty());
  // An empty room section stays without a query; a room without an id is "sala".
  s = sons_painel::secoesDeSons("", QJsonObject{}, {}, {}, {}, {});
  ASSERT_EQ(s.size(), 1);
  EXPECT_EQ(s[0].id, QStringLiteral("sala"));
  EXPECT_EQ(s[0].titulo, QStringLiteral("Esta comunidade"));
  // Without a community there is no room section, even though room sounds were passed in. The
  // empty object above does get one.
  EXPECT_TRUE(sons_painel::secoesDeSons("", std::nullopt, daSala, {}, {}, {}).isEmpty());
  // At most six frequent sounds.
  QJsonArray muitos;
  sons_painel::Uso todos;
  for (int i = 0; i < 8; ++i) {
    muitos.append(som(QString::number(i), "s"));
    todos.append({QString::number(i), 8 - i});
  }
  // The eight sounds are used 8 down to 1 times and the last two fall out. With no community and
  // no favourites, the frequent section comes first, hence index 0.
  EXPECT_EQ(sons_painel::secoesDeSons("", std::nullopt, muitos, {}, {}, todos)[0].itens.size(), 6);
}

// Preferences held in memory. Writing emits the change signal after the value is stored, so a
// listener that reads back sees the new value; writing to the map directly would emit nothing.
class Prefs : public PrefsDaSala {
 public:
  QJsonObject mapa;
  QJsonValue valor(const QString& chave) const override { return mapa.value(chave); }
  void gravar(const QString& chave, const QJsonValue& v) override {
    mapa.insert(chave, v);
    Q_EMIT mudou(chave);
  }
};

// One call to play, with the volume in force at that moment.
struct Tocado {
  QByteArray bytes;
  double volume = 0;
};

// Stands in for the audio player and logs instead of sounding. It reports itself as playing
// forever and keeps the end callback without calling it, so no player finishes by itself and the
// board's count of players only drops when the board lets them go.
class TocadorEspiao : public plugins::TocadorAudio {
 public:
  // The log belongs to the fixture and is shared by the players it creates.
  explicit TocadorEspiao(QList<Tocado>* log) : _log(log) {}
  QCoro::Task<bool> carregar(plugins::FonteSom) override { co_return true; }
  QCoro::Task<bool> tocar(plugins::FonteSom f) override {
    // Takes the volume set so far, so a board that set it only after starting would be logged with
    // the default of 1.
    _log->append({f.bytes, _volume});
    co_return true;
  }
  void parar() override {}
  void definirVolume(double v) override { _volume = v; }
  double volume() const override { return _volume; }
  qint64 duracaoMs() const override { return 0; }
  bool tocando() const override { return true; }
  QString erro() const override { return {}; }
  void aoTerminar(std::function<void(bool)> f) override { _fim = std::move(f); }

 private:
  QList<Tocado>* _log;
  double _volume = 1;
  std::function<void(bool)> _fim;
};

// Holds the scripted backend's answers, the logs and the board itself. The request counter
// includes the load done in SetUp.
struct Mesa : ::testing::Test {
  RelogioFalso relogio;
  QList<supabase::PedidoHttp> pedidos;
  // s2 lasts 4000 ms so that its playing mark can be told apart from the default of 1000.
  QJsonArray linhasDaSala{som("s1", "Risada"), som("s2", "Buzina", kSala, 4000)};
  // s1 belongs to the room, so the board has to filter it out of the other communities' list.
  QJsonArray minhas{deFora("f1", "Tambor", kOutra, "Outra"), som("s1", "Risada")};
  QJsonValue liberacao = QJsonObject{{"ok", true}, {"motivo", QJsonValue()}};
  QJsonArray paraTocar{deFora("f1", "Tambor", kOutra, "Outra")};
  int statusDoArquivo = 200;
  // The script captures the fixture and reads its fields for each request, so a test changes the
  // next answer just by assigning to a field. Requests are logged before they are matched,
  // whatever the answer.
  std::shared_ptr<supabase::TransporteGravador> rede = std::make_shared<supabase::TransporteGravador>(
      [this](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
        pedidos << p;
        const QString c = p.url.path();
        // Arrays and objects need different QJsonDocument constructors, so the value's kind is
        // checked first.
        const auto json = [](const QJsonValue& v) {
          return supabase::TransporteGravador::json(200, v.isArray() ? QJsonDocument(v.toArray()).toJson() : QJsonDocument(v.toObject()).toJson());
        };
        if (c.endsWith("/rpc/limite_sons")) return supabase::TransporteGravador::json(200, "3");
        if (c.endsWith("/rest/v1/sons")) return json(linhasDaSala);
        if (c.endsWith("/rpc/sons_das_minhas_comunidades")) return json(minhas);
        if (c.endsWith("/rpc/liberar_som_na_sala")) return json(liberacao);
        if (c.endsWith("/rpc/som_para_tocar")) return json(paraTocar);
        if (c.endsWith("/rest/v1/comunidades")) return json(QJsonObject{{"id", kSala}, {"nome", "Minha"}});
        if (c.contains("/storage/v1/object/public/sons/")) {
          supabase::RespostaHttp r;
          r.status = statusDoArquivo;
          // The body carries the file's name, which lets a test tell from the played bytes which
          // sound it was.
          r.corpo = "OggS:" + c.section('/', -1).toUtf8();
          return r;
        }
        return std::nullopt;
      });
  supabase::Cliente cliente{kBase, "anon", supabase::OpcoesCliente{rede, {}, {}, {}}};
  std::shared_ptr<Prefs> prefs = std::make_shared<Prefs>();
  QList<QPair<QString, QJsonObject>> enviados;
  QList<QPair<QString, QJsonObject>> registros;
  QList<Tocado> tocados;
  QStringList presentes{"peer-b", "peer-c"};
  bool surdo = false;
  // Declared last so that it is destroyed first, while the client, clock and lists its hooks point
  // to still exist.
  std::unique_ptr<MesaDeSons> mesa;

  // Hooks that capture the fixture read it when called, so changing surdo or presentes in the
  // middle of a test takes effect at once. The gain of 0.7 differs from the spy's default of 1, so
  // a logged 0.7 proves that the board set it.
  void SetUp() override {
    MesaDeSons::Ganchos g;
    g.cliente = &cliente;
    g.salaSlug = "sala-x";
    g.meuPeerId = "peer-eu";
    g.relogio = &relogio;
    g.prefs = prefs;
    g.comunidadeId = [] { return std::optional<QString>(kSala); };
    g.saiu = [] { return false; };
    g.calado = [this] { return surdo; };
    g.ganho = [] { return 0.7; };
    g.naSala = [this](const QString& k) { return presentes.contains(k); };
    g.enviar = [this](const QString& t, const QJsonObject& c) { enviados.append({t, c}); };
    g.registrar = [this](const QString&, const QString& m, const QJsonObject& c) { registros.append({m, c}); };
    g.criarTocador = [this] { return std::make_unique<TocadorEspiao>(&tocados); };
    mesa = std::make_unique<MesaDeSons>(std::move(g));
    teste::esperar(mesa->carregarSons());
  }
  // Matches by the end of the path, which serves for a procedure name and for a single file such
  // as "/s1.ogg".
  int pedidosCom(const QString& fim) const {
    return int(std::count_if(pedidos.begin(), pedidos.end(), [&](const auto& p) { return p.url.path().endsWith(fim); }));
  }
  // Plays the part of a message from the room and waits until it has been handled. Passing no
  // community leaves the field out of the message altogether.
  void receber(const QString& de, const QString& id, std::optional<QString> comunidade = kSala) {
    QJsonObject c{{"from", de}, {"som", id}};
    if (comunidade) c.insert("comunidade", *comunidade);
    teste::esperar(mesa->receberSom(c));
  }
};

TEST_F(Mesa, CarregaSoComUrlConfiavel) {
  EXPECT_EQ(mesa->limiteDeSonsDaSala(), 3);
  ASSERT_EQ(mesa->sonsDaSala().size(), 2);
  ASSERT_EQ(mesa->sonsDeFora().size(), 1);  // the room's own community is not "other"
  EXPECT_EQ(mesa->comunidadeDaSala()->value("nome").toString(), QStringLiteral("Minha"));
  // A room row pointing anywhere else is never loaded, so never fetched by anyone.
  QJsonObject ruim = som("s3", "Longe");
  ruim.insert("url", "http://192.0.2.1/x.ogg");
  QJsonObject bloqueado = som("s4", "Depois");
  // Order matters: the limit of 3 is applied before the address check. The foreign row uses up the
  // second place, so s4 in fourth place is cut even though only two rows survive.
  linhasDaSala = {som("s1", "Risada"), ruim, som("s5", "Mais"), bloqueado};
  teste::esperar(mesa->carregarSons());
  QStringList nomes;
  for (const QJsonValue& v : mesa->sonsDaSala()) nomes << v.toObject().value("nome").toString();
  EXPECT_EQ(nomes, (QStringList{"Risada", "Mais"}));  // s4 is past the limit of 3
  // A failed read of my communities keeps the previous list.
  minhas = {};
  // The new script fails just this one read with a network error. Since minhas was emptied too,
  // the one remaining sound can only come from the earlier load.
  rede->definirRoteiro([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    supabase::RespostaHttp r;
    r.erroRede = "caiu";
    return p.url.path().endsWith("/rpc/sons_das_minhas_comunidades") ? std::optional(r) : std::nullopt;
  });
  teste::esperar(mesa->carregarSons());
  EXPECT_EQ(mesa->sonsDeFora().size(), 1);
}

TEST_F(Mesa, PortaoPorRemetenteEMarcaDeTocando) {
  // Pressing a sound sends the message and also plays it here, without waiting for an echo from
  // the room.
  mesa->dispararSom("s1");
  ASSERT_EQ(enviados.size(), 1);
  EXPECT_EQ(enviados[0].first, QStringLiteral("som"));
  EXPECT_EQ(enviados[0].second, (QJsonObject{{"from", "peer-eu"}, {"som", "s1"}, {"comunidade", kSala}}));
  ASSERT_EQ(tocados.size(), 1);
  EXPECT_EQ(tocados[0].bytes, QByteArray("OggS:s1.ogg"));
  EXPECT_DOUBLE_EQ(tocados[0].volume, 0.7);
  EXPECT_EQ(prefs->texto("sonsUso"), QStringLiteral("s1:1"));
  EXPECT_TRUE(mesa->sonsJaTocados().contains("s1"));

  // s1 lasts 1000 ms: its mark is still there at 999 and gone at exactly 1000.
  relogio.avancar(999);
  EXPECT_TRUE(mesa->sonsJaTocados().contains("s1"));
  relogio.avancar(1);
  EXPECT_FALSE(mesa->sonsJaTocados().contains("s1"));
  // 999 + 1 + 499 makes 1499. A press inside the gate sends nothing, plays nothing and leaves the
  // usage count alone, even for a different sound.
  relogio.avancar(499);  // 1499 ms after the first: nothing at all
  mesa->dispararSom("s2");
  EXPECT_EQ(enviados.size(), 1);
  EXPECT_EQ(tocados.size(), 1);
  EXPECT_EQ(prefs->texto("sonsUso"), QStringLiteral("s1:1"));
  // At exactly 1500 ms the gate is open again.
  relogio.avancar(1);
  mesa->dispararSom("s1");
  EXPECT_EQ(enviados.size(), 2);
  EXPECT_EQ(tocados.size(), 2);
  EXPECT_EQ(pedidosCom("/s1.ogg"), 1);  // the file is fetched once per room
  EXPECT_EQ(prefs->texto("sonsUso"), QStringLiteral("s1:2"));
  mesa->dispararSom("nao-existe");
  EXPECT_EQ(enviados.size(), 2);

  // Received: a sender outside the room is ignored; each sender has its own 1500 ms.
  receber("intruso", "s2");
  EXPECT_EQ(tocados.size(), 2);
  // Both arrive at the same instant as my own press and both play, so neither my gate nor another
  // sender's holds them back.
  receber("peer-b", "s2");
  receber("peer-c", "s2");
  EXPECT_EQ(tocados.size(), 4);
  relogio.avancar(1499);
  receber("peer-b", "s1");
  EXPECT_EQ(tocados.size(), 4);
  relogio.avancar(1);
  receber("peer-b", "s1");
  EXPECT_EQ(tocados.size(), 5);
  // The playing mark lasts the sound's duration, at most 5 s (s2 says 4000).
  EXPECT_TRUE(mesa->sonsJaTocados().contains("s2"));
  receber("peer-x", "s1", std::nullopt);  // not present: no mark
  // s2 was received 1500 ms before this point, so the advance takes it to exactly 4000 ms, the
  // moment its mark ends.
  relogio.avancar(2500);
  EXPECT_FALSE(mesa->sonsJaTocados().contains("s2"));
  // Two presses of mine and three received sounds; the spies do not finish, so closing the board
  // has to release them.
  EXPECT_EQ(mesa->tocadores(), 5);
  mesa->encerrar();
  EXPECT_EQ(mesa->tocadores(), 0);
}

TEST_F(Mesa, SurdoNaoOuveNemMarcaMasOPortaoConta) {
  surdo = true;
  // Nothing is heard, but the message still charges peer-b's gate, which the next message runs
  // into.
  receber("peer-b", "s1");
  EXPECT_TRUE(tocados.isEmpty());
  EXPECT_TRUE(mesa->sonsJaTocados().isEmpty());
  surdo = false;
  relogio.avancar(1000);
  receber("peer-b", "s1");  // still within the gate of the message heard while deafened
  EXPECT_TRUE(tocados.isEmpty());
  // A volume of 0 is silent too.
  prefs->gravar("volumeSons", 0);
  // Now 1500 ms after the first message, so the gate is open and the silence can only come from
  // the volume.
  relogio.avancar(500);
  receber("peer-b", "s1");
  EXPECT_TRUE(tocados.isEmpty());
  prefs->gravar("volumeSons", 40);
  // A full gate again, because the message silenced by the volume may have charged it too.
  relogio.avancar(1500);
  receber("peer-b", "s1");
  EXPECT_EQ(tocados.size(), 1);
  // Preview: no message, no gate, no count.
  mesa->ouvirSom("f1");
  mesa->ouvirSom("f1");
  EXPECT_EQ(tocados.size(), 3);
  EXPECT_TRUE(enviados.isEmpty());
  EXPECT_TRUE(prefs->texto("sonsUso").isEmpty());
}

TEST_F(Mesa, SonsDeOutraComunidade) {
  // A sound from another community needs the backend's approval before it is sent. The message
  // then names the sound's own community, not the room's.
  teste::esperar(mesa->dispararSomDeFora("f1"));
  EXPECT_EQ(pedidosCom("/rpc/liberar_som_na_sala"), 1);
  ASSERT_EQ(enviados.size(), 1);
  EXPECT_EQ(enviados[0].second.value("comunidade").toString(), kOutra);
  relogio.avancar(1500);
  teste::esperar(mesa->dispararSomDeFora("f1"));
  EXPECT_EQ(pedidosCom("/rpc/liberar_som_na_sala"), 1);  // approved within the hour
  EXPECT_EQ(tocados.size(), 2);
  // Puts the approval past its life, so the press has to ask again and meets the refusal. Nothing
  // is sent or played, and the reason goes to the log.
  relogio.avancar(MesaDeSons::kLiberacaoMs);
  liberacao = QJsonObject{{"ok", false}, {"motivo", "fora_da_sala"}};
  teste::esperar(mesa->dispararSomDeFora("f1"));
  EXPECT_EQ(pedidosCom("/rpc/liberar_som_na_sala"), 2);
  EXPECT_EQ(tocados.size(), 2);
  EXPECT_EQ(enviados.size(), 2);
  ASSERT_FALSE(registros.isEmpty());
  EXPECT_EQ(registros.last().first, QStringLiteral("O banco recusou um som de outra comunidade"));
  EXPECT_EQ(registros.last().second, (QJsonObject{{"som", "f1"}, {"motivo", "fora_da_sala"}}));
  // Passes the gate, so that a second question can only be missing if the refusal was remembered.
  relogio.avancar(1500);
  teste::esperar(mesa->dispararSomDeFora("f1"));
  EXPECT_EQ(pedidosCom("/rpc/liberar_som_na_sala"), 3);  // a refusal is not kept

  // Received from a peer: validated by the site once per 10 minutes.
  receber("peer-b", "f1", kOutra);
  EXPECT_EQ(pedidosCom("/rpc/som_para_tocar"), 1);
  EXPECT_EQ(tocados.size(), 3);
  relogio.avancar(1500);
  receber("peer-b", "f1", kOutra);
  EXPECT_EQ(pedidosCom("/rpc/som_para_tocar"), 1);
  EXPECT_EQ(tocados.size(), 4);
  // The earlier validation has run out and the backend now returns an empty list, so the sound
  // stays silent. The empty answer is asked for again at the next message, unlike a found sound.
  relogio.avancar(MesaDeSons::kValidadeDeForaMs);
  paraTocar = {};
  receber("peer-b", "f1", kOutra);
  EXPECT_EQ(pedidosCom("/rpc/som_para_tocar"), 2);
  EXPECT_EQ(tocados.size(), 4);
  relogio.avancar(1500);
  receber("peer-b", "f1", kOutra);
  EXPECT_EQ(pedidosCom("/rpc/som_para_tocar"), 3);  // nothing is not cached
}

TEST_F(Mesa, IdDesconhecidoRecarregaPoucoEDownloadFalhoTentaDeNovo) {
  const int antes = pedidosCom("/rest/v1/sons");
  // Added after the first load, so the board does not know s9 until the message makes it read the
  // list again. With three rows it still fits the limit.
  linhasDaSala.append(som("s9", "Nova"));
  receber("peer-b", "s9");
  EXPECT_EQ(pedidosCom("/rest/v1/sons"), antes + 1);
  EXPECT_EQ(tocados.size(), 1);
  // Invented ids from rotating senders do not hammer the site.
  receber("peer-c", "inventado-1");
  // peer-c has an open gate, so what holds the request back is the minimum interval between
  // reloads, which is shared by all senders.
  EXPECT_EQ(pedidosCom("/rest/v1/sons"), antes + 1);
  relogio.avancar(MesaDeSons::kRecargaMinimaMs);
  receber("peer-c", "inventado-2");
  EXPECT_EQ(pedidosCom("/rest/v1/sons"), antes + 2);

  // s2 has not been fetched in this test, so the press has to download it and meets the error. The
  // failure is logged with its HTTP status.
  statusDoArquivo = 404;
  relogio.avancar(1500);
  mesa->dispararSom("s2");
  EXPECT_EQ(tocados.size(), 1);
  ASSERT_FALSE(registros.isEmpty());
  EXPECT_EQ(registros.last().first, QStringLiteral("Nao foi possivel carregar um som da comunidade"));
  EXPECT_EQ(registros.last().second, (QJsonObject{{"som", "s2"}, {"erro", "HTTP 404"}}));
  statusDoArquivo = 200;
  relogio.avancar(1500);
  mesa->dispararSom("s2");
  EXPECT_EQ(tocados.size(), 2);
  // The failed download was not kept: the second press fetched the file again and played it.
  EXPECT_EQ(pedidosCom("/s2.ogg"), 2);
}

}  // namespace
