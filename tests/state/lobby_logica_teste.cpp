// The signed-in state's rules that need no site: calls through stand-in room engines, the
// presence payload, navigation, friends' captions, member grouping and ordering.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/foundation/armazem_local.h"
#include "app/foundation/comunidades.h"
#include "app/foundation/dados.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/trilha_acoes.h"
#include "supabase/realtime/canal_realtime.h"
#include "tests/state/falsos_lobby.h"
#include "tests/support/relogio_falso.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kEu = QStringLiteral("eu");

class LobbyLogica : public ::testing::Test {
 protected:
  void SetUp() override {
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    dados::cachePerfis().clear();
    ServicosLobby s;
    s.presenca = &presenca;
    s.aplicarTema = [this](const std::optional<QJsonObject>& p) { temas << (p ? p->value(QLatin1String("apelido")).toString() : QString()); };
    s.criarChat = [this](QJsonObject canal, ContextoChat) {
      chatsCriados << canal.value(QLatin1String("id")).toString();
      return new QObject;
    };
    lobby = std::make_unique<Lobby>(kEu, linha({{"id", kEu}, {"apelido", "eu_mesmo"}}), s);
    lobby->toast = [this](const QString& t) { toasts << t; };
    lobby->criarSala = [this](const ChamadaAtiva&, bool, bool) {
      salas.push_back(std::make_unique<SalaFalsa>());
      return salas.back().get();
    };
  }

  PresencaFalsa presenca;
  RelogioFalso relogio{QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC)};
  QStringList temas, toasts, chatsCriados;
  std::vector<std::unique_ptr<SalaFalsa>> salas;
  std::unique_ptr<Lobby> lobby;
};

QJsonObject canalVoz(const QString& id, const QString& slug) {
  return linha({{"id", id}, {"tipo", "voz"}, {"nome", id}, {"sala_slug", slug}, {"comunidade_id", "c1"}});
}
QJsonObject canalTexto(const QString& id, const QString& categoria = {}) {
  return linha({{"id", id}, {"tipo", "texto"}, {"nome", id}, {"categoria", categoria}, {"comunidade_id", "c1"}});
}

TEST_F(LobbyLogica, TrocarDeChamadaDeixaAAntigaSemEfeitosESoAAtualEncerra) {
  EXPECT_EQ(temas, QStringList{QStringLiteral("eu_mesmo")}) << "the theme of the profile is applied at construction";
  lobby->entrarNaChamada(canalVoz(QStringLiteral("v1"), QStringLiteral("sala-a")));
  ASSERT_EQ(salas.size(), 1u);
  SalaFalsa* a = salas[0].get();
  EXPECT_EQ(a->entradas, 1);
  EXPECT_EQ(lobby->tela(), QStringLiteral("chamada"));
  EXPECT_EQ(registro::salaAtual, QStringLiteral("sala-a"));

  lobby->entrarNaChamada(canalVoz(QStringLiteral("v1"), QStringLiteral("sala-a")));
  EXPECT_EQ(salas.size(), 1u) << "the current call's channel again makes no new engine";

  lobby->entrarNaChamada(canalVoz(QStringLiteral("v2"), QStringLiteral("sala-b")));
  ASSERT_EQ(salas.size(), 2u);
  SalaFalsa* b = salas[1].get();
  EXPECT_EQ(a->saidas, QList<bool>{false}) << "the old engine leaves without the process-wide effects";

  QSignalSpy mudou(lobby.get(), &Lobby::mudou);
  presenca.anuncios.clear();
  a->reportarSaida(QStringLiteral("tchau"), QStringLiteral("sem-permissao"));
  a->reportarFase(QStringLiteral("connected"), 3);
  ASSERT_TRUE(lobby->chamada());
  EXPECT_EQ(lobby->chamada()->salaSlug, QStringLiteral("sala-b"));
  EXPECT_EQ(lobby->sala(), b);
  EXPECT_TRUE(toasts.isEmpty());
  EXPECT_FALSE(lobby->aviso());
  EXPECT_EQ(mudou.count(), 0) << "the stale report changes nothing";
  ASSERT_EQ(presenca.anuncios.size(), 1) << "but presence is announced again, with the new room";
  EXPECT_EQ(presenca.anuncios.last().sala, QStringLiteral("sala-b"));
  presenca.anuncios.clear();

  b->mic = true;
  b->surdez = true;
  b->mudar();
  EXPECT_EQ(mudou.count(), 1) << "the new engine keeps its listener";
  EXPECT_TRUE(lobby->micLigado());
  EXPECT_TRUE(lobby->surdo());

  b->reportarSaida(QStringLiteral("Você saiu."), QStringLiteral("chamada-no-site"));
  EXPECT_FALSE(lobby->chamada());
  EXPECT_FALSE(registro::salaAtual);
  EXPECT_FALSE(lobby->micLigado());
  EXPECT_EQ(toasts, QStringList{QStringLiteral("Você saiu.")});
  EXPECT_EQ(lobby->aviso(), Lobby::avisoDoCodigo(QStringLiteral("chamada-no-site")));
  EXPECT_EQ(lobby->tela(), QStringLiteral("inicio"));
  ASSERT_EQ(presenca.anuncios.size(), 1) << "presence is announced after leaving";
  EXPECT_FALSE(presenca.anuncios.last().sala);
}

TEST_F(LobbyLogica, SaidaDaChamadaLevaATelaCertaEOBannerDoCodigo) {
  struct Caso {
    const char* codigo;
    bool temBanner;
    const char* aberto;  // "voz", "conversa" or nothing open
    const char* tela;
  };
  const Caso casos[] = {
      {"sessao-substituida", true, "voz", "voz"},   {"chamada-no-site", true, "conversa", "chat"},
      {"sala-invalida", true, "", "inicio"},        {"sala-inexistente", true, "", "inicio"},
      {"perfil-indisponivel", true, "", "inicio"},  {"sem-permissao", true, "", "inicio"},
      {"voz-recusada", false, "", "inicio"},        {"", false, "voz", "voz"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.codigo);
    lobby->mostrarAviso(std::nullopt);
    LobbyEmTeste::canalAberto(*lobby, std::nullopt);
    LobbyEmTeste::conversaAberta(*lobby, std::nullopt);
    lobby->entrarNaChamada(canalVoz(QStringLiteral("v9"), QStringLiteral("sala-%1").arg(salas.size())));
    if (QLatin1String(c.aberto) == QLatin1String("voz")) LobbyEmTeste::canalAberto(*lobby, canalVoz(QStringLiteral("v3"), QStringLiteral("s3")));
    if (QLatin1String(c.aberto) == QLatin1String("conversa")) LobbyEmTeste::conversaAberta(*lobby, QStringLiteral("dm1"));
    const std::optional<QString> codigo = *c.codigo ? std::optional<QString>(QString::fromUtf8(c.codigo)) : std::nullopt;
    salas.back()->reportarSaida(std::nullopt, codigo);
    EXPECT_EQ(lobby->aviso().has_value(), c.temBanner);
    EXPECT_EQ(lobby->tela(), QString::fromUtf8(c.tela));
  }
  EXPECT_TRUE(toasts.isEmpty()) << "no notice, no toast";

  lobby->entrarNaChamada(linha({{"id", "v5"}, {"tipo", "voz"}, {"nome", "sem sala"}}));
  EXPECT_EQ(lobby->aviso(), QStringLiteral("Este canal de voz está sem sala associada. Recrie o canal."));
  EXPECT_FALSE(lobby->chamada());
}

TEST_F(LobbyLogica, FaseDaLigacaoNotificaSoNaMudanca) {
  lobby->entrarNaChamada(linha({{"sala_slug", "lig-abc"}, {"nome", "Ligação com Bia"}}), false, QStringLiteral("bia"), false,
                         QStringLiteral("lig1"));
  ASSERT_TRUE(lobby->chamada());
  EXPECT_EQ(lobby->chamada()->rotulo, QStringLiteral("Conectando…"));
  SalaFalsa* s = salas.back().get();
  QSignalSpy mudou(lobby.get(), &Lobby::mudou);
  s->reportarFase(QStringLiteral("ringing"), 0);
  EXPECT_EQ(mudou.count(), 1);
  for (int i = 1; i <= 5; ++i) {
    relogio.avancar(1000);
    s->reportarFase(QStringLiteral("connected"), i);
  }
  EXPECT_EQ(mudou.count(), 2) << "connected every second notifies once";
  EXPECT_EQ(lobby->chamada()->rotulo, QStringLiteral("Voz conectada"));
  EXPECT_EQ(lobby->chamada()->desde, relogio.agoraMs() - 5000);
  s->reportarFase(QStringLiteral("reconnecting"), 0);
  EXPECT_TRUE(lobby->chamada()->reconectando);
  EXPECT_EQ(lobby->chamada()->desde, 0);
  EXPECT_EQ(mudou.count(), 3);

  // A channel room has no phases.
  lobby->entrarNaChamada(canalVoz(QStringLiteral("v1"), QStringLiteral("sala-a")));
  salas.back()->reportarFase(QStringLiteral("connected"), 1);
  EXPECT_EQ(lobby->chamada()->rotulo, QStringLiteral("Chamada de voz"));
}

TEST_F(LobbyLogica, AnuncioDePresencaSegueAChamada) {
  lobby->anunciarPresenca();
  ASSERT_EQ(presenca.anuncios.size(), 1);
  AnuncioDoLobby a = presenca.anuncios.last();
  EXPECT_EQ(a.nome, QStringLiteral("eu_mesmo"));
  EXPECT_EQ(a.status, QStringLiteral("online"));
  EXPECT_FALSE(a.sala);
  EXPECT_FALSE(a.midia);
  EXPECT_FALSE(a.desde);

  auto criar = std::move(lobby->criarSala);
  lobby->criarSala = nullptr;
  lobby->entrarNaChamada(canalVoz(QStringLiteral("v1"), QStringLiteral("sala-a")));
  EXPECT_FALSE(lobby->sala());
  lobby->anunciarPresenca();
  a = presenca.anuncios.last();
  EXPECT_EQ(a.sala, QStringLiteral("sala-a"));
  EXPECT_EQ(a.midia, MidiaAnunciada{}) << "a call without an engine announces every medium off";
  EXPECT_FALSE(a.desde);

  lobby->criarSala = std::move(criar);
  lobby->entrarNaChamada(canalVoz(QStringLiteral("v2"), QStringLiteral("sala-b")));
  SalaFalsa* s = salas.back().get();
  s->mic = s->tela = s->surdez = true;
  s->entrou = 1234;
  lobby->atualizarMeuPerfil(linha({{"id", kEu}, {"apelido", "novo_nome"}, {"status", "ocupado"}}));
  a = presenca.anuncios.last();
  EXPECT_EQ(a.nome, QStringLiteral("novo_nome"));
  EXPECT_EQ(a.status, QStringLiteral("ocupado"));
  EXPECT_EQ(a.midia, (MidiaAnunciada{true, false, true, true})) << "a deafened user stays deafened in presence";
  EXPECT_EQ(a.desde, 1234);
  EXPECT_EQ(temas.last(), QStringLiteral("novo_nome"));
  EXPECT_TRUE(presenca.log.contains(QStringLiteral("perfilMudou")));

  lobby->dispose();
  const qsizetype antes = presenca.anuncios.size();
  lobby->anunciarPresenca();
  EXPECT_EQ(presenca.anuncios.size(), antes) << "a signed-out account is never announced again";
  EXPECT_EQ(presenca.log.last(), QStringLiteral("encerrar"));
}

TEST_F(LobbyLogica, JuntarNomes) {
  EXPECT_EQ(Lobby::juntarNomes({}), QString());
  EXPECT_EQ(Lobby::juntarNomes({QStringLiteral("Ana")}), QStringLiteral("Ana"));
  EXPECT_EQ(Lobby::juntarNomes({QStringLiteral("Ana"), QStringLiteral("Bia")}), QStringLiteral("Ana e Bia"));
  EXPECT_EQ(Lobby::juntarNomes({QStringLiteral("Ana"), QStringLiteral("Bia"), QStringLiteral("Caio")}),
            QStringLiteral("Ana, Bia e Caio"));
}

TEST_F(LobbyLogica, PrimeiroCanalEAberturaDeCanais) {
  const QJsonObject comunidade = linha({{"id", "c1"}, {"nome", "C"}, {"cargo", "membro"}});
  LobbyEmTeste::comunidadeAtiva(*lobby, comunidade);
  struct Caso {
    const char* nome;
    QList<QJsonObject> canais;
    const char* lembrado;
    const char* aberto;  // "" = none
    const char* tela;
  };
  const Caso casos[] = {
      {"lembrado existe", {canalTexto("t1"), canalTexto("t2")}, "t2", "t2", "chat"},
      {"lembrado sumiu", {canalVoz("v1", "s1"), canalTexto("t1")}, "zz", "t1", "chat"},
      {"so voz", {canalVoz("v1", "s1"), canalVoz("v2", "s2")}, "", "v1", "voz"},
      {"nenhum", {}, "", "", "inicio"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    LobbyEmTeste::canalAberto(*lobby, std::nullopt);
    LobbyEmTeste::canais(*lobby, c.canais);
    if (*c.lembrado) dados::prefsLocais()->gravar(QStringLiteral("disc:ultimo-canal:c1"), QString::fromUtf8(c.lembrado));
    else dados::prefsLocais()->remover(QStringLiteral("disc:ultimo-canal:c1"));
    lobby->definirTela(QStringLiteral("amigos"));
    lobby->abrirPrimeiroCanal();
    EXPECT_EQ(lobby->canalAberto() ? lobby->canalAberto()->value(QLatin1String("id")).toString() : QString(), QString::fromUtf8(c.aberto));
    EXPECT_EQ(lobby->tela(), QString::fromUtf8(c.tela));
  }
  EXPECT_EQ(salas.size(), 0u) << "opening a voice channel does not join it";

  LobbyEmTeste::canais(*lobby, {canalTexto("t1"), canalVoz("v1", "s1"), canalVoz("v2", "s2")});
  chatsCriados.clear();
  lobby->abrirCanal(canalTexto("t1"));
  QObject* chat = lobby->chat();
  lobby->abrirCanal(canalTexto("t1"));
  EXPECT_EQ(lobby->chat(), chat) << "the same text channel keeps its chat state";
  EXPECT_EQ(chatsCriados.size(), 1);
  lobby->abrirCanal(canalVoz("v1", "s1"), true);
  EXPECT_EQ(lobby->tela(), QStringLiteral("chamada"));
  EXPECT_FALSE(lobby->chat()) << "a voice channel closes the chat";
  lobby->abrirCanal(canalVoz("v1", "s1"));
  EXPECT_EQ(lobby->tela(), QStringLiteral("chamada")) << "the current call's channel shows the call";
  lobby->abrirCanal(canalVoz("v2", "s2"));
  EXPECT_EQ(lobby->tela(), QStringLiteral("voz"));
  EXPECT_EQ(salas.size(), 1u);
}

TEST_F(LobbyLogica, ColunaDeMembros) {
  struct Caso {
    bool comunidade;
    const char* tela;
    bool conversa;
    bool pode;
  };
  const Caso casos[] = {{true, "chat", false, true}, {true, "voz", false, true},   {true, "inicio", false, false},
                        {true, "chamada", false, false}, {false, "chat", false, false}, {true, "chat", true, false}};
  for (const Caso& c : casos) {
    LobbyEmTeste::comunidadeAtiva(*lobby, c.comunidade ? std::optional<QJsonObject>(linha({{"id", "c1"}})) : std::nullopt);
    LobbyEmTeste::conversaAberta(*lobby, c.conversa ? std::optional<QString>(QStringLiteral("dm")) : std::nullopt);
    lobby->definirTela(QString::fromUtf8(c.tela));
    EXPECT_EQ(lobby->podeColunaMembros(), c.pode) << c.tela << " " << c.comunidade << " " << c.conversa;
    EXPECT_EQ(lobby->colunaMembrosVisivel(), c.pode);
  }
  lobby->alternarMembros();
  EXPECT_FALSE(lobby->colunaMembrosVisivel());
  EXPECT_EQ(dados::prefsLocais()->verdade(QStringLiteral("nativo:membros-visiveis")), false);
  Lobby outro(kEu, {}, ServicosLobby{});
  EXPECT_FALSE(outro.membrosVisiveis()) << "the switch is remembered";
}

TEST_F(LobbyLogica, LegendaEStatusDosAmigos) {
  const QString tresHorasAtras = Relogio::iso(relogio.agoraUtc().addSecs(-3 * 3600));
  struct Caso {
    const char* nome;
    std::optional<EntradaPresenca> presenca;
    QJsonObject perfil;
    const char* status;
    const char* legenda;
  };
  const Caso casos[] = {
      {"ligacao", EntradaPresenca{{}, QStringLiteral("lig-x1"), QStringLiteral("online"), {}}, {}, "online", "Em ligação"},
      {"sala de canal", EntradaPresenca{{}, QStringLiteral("geral-ab12"), QStringLiteral("ocupado"), {}}, {}, "ocupado",
       "Em chamada · geral-ab12"},
      {"offline ha 3 h", std::nullopt, linha({{"visto_em", tresHorasAtras}, {"status", "online"}}), "offline", "Offline · visto há 3 h"},
      {"sem visto_em", std::nullopt, {}, "offline", "Offline"},
      {"invisivel", EntradaPresenca{{}, {}, QStringLiteral("invisivel"), {}}, {}, "offline", "Offline"},
      {"ausente", EntradaPresenca{{}, {}, QStringLiteral("ausente"), {}}, {}, "ausente", "Ausente"},
      {"fora da tabela", EntradaPresenca{{}, {}, QStringLiteral("xyz"), {}}, {}, "xyz", "Online"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    QJsonObject perfil = c.perfil;
    perfil.insert(QStringLiteral("id"), QStringLiteral("f1"));
    perfil.insert(QStringLiteral("apelido"), QStringLiteral("fulano"));
    dados::guardarPerfil(perfil);
    presenca.pessoas.clear();
    if (c.presenca) presenca.pessoas.insert(QStringLiteral("f1"), *c.presenca);
    LobbyEmTeste::amizades(*lobby, {linha({{"id", "a1"}, {"solicitante", kEu}, {"destinatario", "f1"}, {"status", "aceito"}})});
    const QList<AmigoComStatus> amigos = lobby->amigosComStatus();
    ASSERT_EQ(amigos.size(), 1);
    EXPECT_EQ(amigos[0].status, QString::fromUtf8(c.status));
    EXPECT_EQ(lobby->statusDoAmigo(perfil), QString::fromUtf8(c.status));
    EXPECT_EQ(lobby->legendaDoAmigo(amigos[0]), QString::fromUtf8(c.legenda));
  }
  LobbyEmTeste::amizades(*lobby, {linha({{"id", "a2"}, {"solicitante", "semcache"}, {"destinatario", kEu}})});
  EXPECT_TRUE(lobby->amigosComStatus().isEmpty()) << "a friend without a cached profile is left out";
}

TEST_F(LobbyLogica, NomeDoGrupo) {
  dados::guardarPerfil(linha({{"id", "p1"}, {"apelido", "bia"}, {"nome_exibido", "Bia"}}));
  dados::guardarPerfil(linha({{"id", "p2"}, {"apelido", "x"}, {"nome_exibido", QString(22, QLatin1Char('x'))}}));
  struct Caso {
    std::optional<QString> nome;
    QStringList membros;
    QString titulo;
  };
  const Caso casos[] = {
      {QStringLiteral("Amigos"), {QStringLiteral("p1")}, QStringLiteral("Amigos")},
      {std::nullopt, {kEu, QStringLiteral("p1"), QStringLiteral("p9")}, QStringLiteral("Bia, Alguém")},
      {QString(), {kEu}, QStringLiteral("Grupo")},
      // "Bia, " + 22 + ", Bia" = 32 units; with ", Alguém" instead, 35.
      {std::nullopt, {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p1")}, QStringLiteral("Bia, ") + QString(22, QLatin1Char('x')) + QStringLiteral(", Bia")},
      {std::nullopt, {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p9")},
       (QStringLiteral("Bia, ") + QString(22, QLatin1Char('x')) + QStringLiteral(", Alguém")).left(33) + QChar(0x2026)},
  };
  for (const Caso& c : casos) EXPECT_EQ(lobby->nomeDoGrupo(Grupo{QStringLiteral("g"), QStringLiteral("c"), c.nome, c.membros}), c.titulo);
  // 34 units stay as they are.
  dados::guardarPerfil(linha({{"id", "p3"}, {"apelido", "y"}, {"nome_exibido", QString(34, QLatin1Char('y'))}}));
  EXPECT_EQ(lobby->nomeDoGrupo(Grupo{QStringLiteral("g"), QStringLiteral("c"), std::nullopt, {QStringLiteral("p3")}}).size(), 34);
  dados::guardarPerfil(linha({{"id", "p3"}, {"apelido", "y"}, {"nome_exibido", QString(35, QLatin1Char('y'))}}));
  EXPECT_EQ(lobby->nomeDoGrupo(Grupo{QStringLiteral("g"), QStringLiteral("c"), std::nullopt, {QStringLiteral("p3")}}),
            QString(33, QLatin1Char('y')) + QChar(0x2026));
}

TEST_F(LobbyLogica, MembrosAgrupadosEQuemPodeGerenciar) {
  const auto membro = [](const char* id, const char* cargo, const char* nome, const char* status) {
    return linha({{"perfil_id", id}, {"cargo", cargo}, {"perfil", linha({{"id", id}, {"apelido", nome}, {"status", status}})}});
  };
  LobbyEmTeste::membros(*lobby, {membro("m1", "membro", "zeca", "online"), membro("m2", "admin", "bia", "online"),
                                 membro("m3", "membro", "Ana", "online"), membro("m4", "dono", "caio", "ocupado"),
                                 membro("m5", "moderador", "davi", "online"), membro(kEu.toUtf8().constData(), "moderador", "eu", "online")});
  presenca.pessoas.insert(QStringLiteral("m1"), EntradaPresenca{{}, {}, QStringLiteral("online"), {}});
  presenca.pessoas.insert(QStringLiteral("m2"), EntradaPresenca{{}, {}, QStringLiteral("online"), {}});
  presenca.pessoas.insert(QStringLiteral("m3"), EntradaPresenca{{}, {}, QStringLiteral("online"), {}});
  presenca.pessoas.insert(QStringLiteral("m4"), EntradaPresenca{{}, {}, QStringLiteral("ocupado"), {}});
  presenca.pessoas.insert(QStringLiteral("m5"), EntradaPresenca{{}, {}, QStringLiteral("invisivel"), {}});
  const auto grupos = lobby->membrosAgrupados();
  ASSERT_EQ(grupos.size(), 3);
  EXPECT_EQ(grupos[0].first, QStringLiteral("Online"));
  QStringList online;
  for (const QJsonObject& m : grupos[0].second) online << m.value(QLatin1String("perfil_id")).toString();
  EXPECT_EQ(online, (QStringList{QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m1")})) << "role level, then name without case";
  EXPECT_EQ(grupos[1].first, QStringLiteral("Não perturbe"));
  EXPECT_EQ(grupos[2].first, QStringLiteral("Offline"));
  EXPECT_EQ(grupos[2].second.size(), 2) << "the invisible member and the one without presence (who says online) are offline";

  struct Caso {
    const char* meuCargo;
    const char* dele;
    bool meu;
    bool pode;
  };
  const Caso casos[] = {{"moderador", "membro", false, true}, {"moderador", "moderador", false, false},
                        {"moderador", "admin", false, false}, {"membro", "membro", false, false},
                        {"dono", "admin", false, true},       {"dono", "dono", true, false}};
  for (const Caso& c : casos) {
    LobbyEmTeste::comunidadeAtiva(*lobby, linha({{"id", "c1"}, {"cargo", c.meuCargo}}));
    const QJsonObject alvo = linha({{"perfil_id", c.meu ? kEu : QStringLiteral("x")}, {"cargo", c.dele}});
    EXPECT_EQ(lobby->podeGerenciarMembro(alvo), c.pode) << c.meuCargo << " → " << c.dele;
  }
}

TEST_F(LobbyLogica, OrdemDoTrilho) {
  const QList<QJsonObject> tres{linha({{"id", "a"}}), linha({{"id", "b"}}), linha({{"id", "c"}})};
  const auto ids = [this] {
    QStringList r;
    for (const QJsonObject& c : lobby->comunidades()) r << c.value(QLatin1String("id")).toString();
    return r;
  };
  struct Caso {
    const char* nome;
    QStringList pedido;
    QStringList fica;
  };
  const Caso casos[] = {
      {"permutacao", {"c", "a", "b"}, {"c", "a", "b"}},
      {"tamanho errado", {"b", "a"}, {"a", "b", "c"}},
      {"id desconhecido", {"a", "b", "x"}, {"a", "b", "c"}},
      {"id repetido", {"a", "a", "b"}, {"a", "b", "c"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    LobbyEmTeste::comunidades(*lobby, tres);
    dados::prefsLocais()->remover(QStringLiteral("disc:ordem-comunidades"));
    QSignalSpy mudou(lobby.get(), &Lobby::mudou);
    lobby->aplicarOrdemDoTrilho(c.pedido);
    EXPECT_EQ(ids(), c.fica);
    EXPECT_EQ(mudou.count(), 1) << "notified in every case";
    EXPECT_EQ(dados::prefsLocais()->texto(QStringLiteral("disc:ordem-comunidades")).has_value(), c.pedido == c.fica);
  }
  LobbyEmTeste::comunidades(*lobby, tres);
  dados::prefsLocais()->remover(QStringLiteral("disc:ordem-comunidades"));
  lobby->moverComunidade(QStringLiteral("a"), -1);
  lobby->moverComunidade(QStringLiteral("c"), +1);
  lobby->moverComunidade(QStringLiteral("x"), +1);
  EXPECT_EQ(ids(), (QStringList{"a", "b", "c"}));
  EXPECT_FALSE(dados::prefsLocais()->texto(QStringLiteral("disc:ordem-comunidades"))) << "edges store nothing";
  lobby->moverComunidade(QStringLiteral("a"), +1);
  EXPECT_EQ(ids(), (QStringList{"b", "a", "c"}));
  EXPECT_EQ(dados::ordemComunidadesSalva(), (QStringList{"b", "a", "c"}));
}

TEST_F(LobbyLogica, CanaisPorCategoria) {
  LobbyEmTeste::canais(*lobby, {canalTexto("t1", "Jogos"), canalTexto("t2"), canalTexto("t3", "Novos"), canalTexto("t4", "Jogos")});
  LobbyEmTeste::ordemCategorias(*lobby, {QString(), QStringLiteral("Vazia"), QStringLiteral("Jogos")});
  const auto lista = lobby->canaisPorCategoria();
  QStringList nomes;
  for (const auto& [cat, canais] : lista) nomes << cat + QLatin1Char(':') + QString::number(canais.size());
  EXPECT_EQ(nomes, (QStringList{":1", "Vazia:0", "Jogos:2", "Novos:1"}))
      << "none first, a remembered empty category stays, a new one comes last";
  EXPECT_EQ(lobby->ordemCategorias(), (QStringList{"", "Vazia", "Jogos", "Novos"}));

  QSignalSpy mudou(lobby.get(), &Lobby::mudou);
  lobby->excluirCategoria(QStringLiteral("Vazia"));
  EXPECT_EQ(lobby->ordemCategorias(), (QStringList{"", "Jogos", "Novos"}));
  EXPECT_EQ(mudou.count(), 1);
  lobby->excluirCategoria(QStringLiteral("Jogos"));
  QStringList ordem;
  for (const QJsonObject& c : lobby->canais())
    ordem << c.value(QLatin1String("id")).toString() + QLatin1Char('/') + c.value(QLatin1String("categoria")).toString();
  EXPECT_EQ(ordem, (QStringList{"t1/", "t2/", "t3/Novos", "t4/"})) << "its channels keep their places without a category";
}

TEST_F(LobbyLogica, MudancasEstranhasNaoQuebramNada) {
  LobbyEmTeste::comunidadeAtiva(*lobby, linha({{"id", "c1"}}));
  const auto mudanca = [](const char* tipo, QJsonObject novo, QJsonObject velho) {
    supabase::MudancaLinha m;
    m.tipo = QString::fromUtf8(tipo);
    m.novo = std::move(novo);
    m.velho = std::move(velho);
    return m;
  };
  // Rows of other shapes: no columns, wrong types, an array where a text belongs.
  LobbyEmTeste::mudancaNaComunidade(*lobby, mudanca("UPDATE", {}, {}), QStringLiteral("canais"));
  LobbyEmTeste::mudancaNaComunidade(*lobby, mudanca("INSERT", linha({{"comunidade_id", 7}}), {}), QStringLiteral("membros"));
  LobbyEmTeste::mudancaNaComunidade(*lobby, mudanca("DELETE", {}, linha({{"id", QJsonArray{1, 2}}})), QStringLiteral("comunidades"));
  LobbyEmTeste::mudancaDeFilicao(*lobby, mudanca("DELETE", {}, linha({{"perfil_id", "outra"}, {"comunidade_id", "c1"}})));
  LobbyEmTeste::mudancaDeAmizade(*lobby, mudanca("DELETE", {}, linha({{"id", "nao-e-minha"}})));
  LobbyEmTeste::mensagemNova(*lobby, mudanca("INSERT", linha({{"autor", QJsonValue::Null}}), {}));
  EXPECT_EQ(lobby->recargasPendentes(), 3) << "salas, canais and minhas-comunidades; foreign deletions none";
  lobby->dispose();
  EXPECT_EQ(relogio.ativos(), 0) << "pending reloads are dropped at disposal, not run";
}

}  // namespace
