// The room screen's overlay, control bar, menus, header, anchored panel and frame: real widgets
// over a fake room engine, a fake clock, preferences in memory and fake platform services.
#include <gtest/gtest.h>

#include "app/ui/sombra_lateral.h"

#include <QScrollArea>
#include <QScrollBar>

#include "app/room/barra_da_chamada.h"
#include "app/room/codigos_sala.h"
#include "app/room/cabecalho_da_sala.h"
#include "app/room/carregamento_da_sala.h"
#include "app/room/esqueleto.h"
#include "app/room/menus_da_barra.h"
#include "app/room/painel_ancorado.h"
#include "app/room/palco.h"
#include "app/room/tela_sala.h"
#include "app/ui/botao.h"
#include "app/ui/foco.h"
#include "app/ui/menu_contexto.h"
#include "tests/screens/sala_suporte.h"
#include "tests/support/qcoro_teste.h"

using namespace room;
using namespace teste_sala;

namespace {

class Sala : public ::testing::Test {
 protected:
  Sala() { QApplication::setActiveWindow(&raiz); }
  ~Sala() override {
    MenuContexto::fechar();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The services with a fake clipboard, toasts and device list.
  ServicosTelaSala servicos() {
    ServicosTelaSala s;
    s.copiar = [this](QString t) { areaDeTransferencia = t; };
    s.toast = [this](QString t, QString d, bool e) { toasts.append({t, d, e}); };
    s.listarDispositivos = [this](QString tipo, QString rotulo) -> QCoro::Task<QList<Dispositivo>> {
      pedidosDeLista << tipo;
      if (listaFalha) throw std::runtime_error("sem lista");
      QList<Dispositivo> r{{QString(), QStringLiteral("Padrão do sistema")}};
      for (const auto& d : dispositivos.value(tipo)) r << d;
      co_return r;
    };
    s.abrirConfiguracoes = [this] { ++configuracoes; };
    s.abrirPerfil = [this](QString id) { perfisAbertos << id; };
    s.abrirGaveta = [this] { ++gavetas; };
    return s;
  }
  QStringList rotulosDoMenu() {
    QStringList r;
    if (QWidget* c = MenuContexto::caixaAberta())
      for (Clicavel* l : c->findChildren<Clicavel*>()) r << l->accessibleName();
    return r;
  }

  RelogioFalso relogio;
  SemMovimento semMovimento;
  PrefsNaMemoria prefs;
  RaizDeTeste raiz;
  SalaFalsa sala;
  QString areaDeTransferencia;
  QList<std::tuple<QString, QString, bool>> toasts;
  QHash<QString, QList<Dispositivo>> dispositivos;
  bool listaFalha = false;
  QStringList pedidosDeLista, perfisAbertos;
  int configuracoes = 0, gavetas = 0;
};

// ---- joining overlay

TEST_F(Sala, VereditosAvisamSomeEMarcam) {
  struct Caso {
    QString veredito;
    bool aviso;
  };
  for (const Caso& c : {Caso{"tudo-certo", false}, Caso{"sozinho", false}, Caso{"sala-cheia", true}, Caso{"sem-relay", true},
                        Caso{"outra-coisa", false}}) {
    SCOPED_TRACE(c.veredito.toStdString());
    SalaFalsa s;
    CarregamentoDaSala o(&s, {}, {});
    o.resize(900, 600);
    o.show();
    QCoreApplication::processEvents();
    ASSERT_NE(o.esqueleto(), nullptr);
    s._passos.definir({"sessao", "perfil", "sala", "voz"});
    s._veredito.definir(c.veredito);
    EXPECT_TRUE(o.sumindo());
    EXPECT_TRUE(o.testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_EQ(s.avisos.size(), c.aviso ? 1 : 0);
    if (c.aviso) {
      EXPECT_EQ(std::get<0>(s.avisos[0]), resultadoDe(c.veredito).titulo);
      EXPECT_EQ(std::get<1>(s.avisos[0]), resultadoDe(c.veredito).mensagem);
      EXPECT_FALSE(std::get<2>(s.avisos[0]));
    }
    relogio.avancar(199);
    EXPECT_FALSE(s.jaCarregou());
    relogio.avancar(1);
    EXPECT_TRUE(s.jaCarregou());
    EXPECT_TRUE(o.vazio());
    EXPECT_FALSE(o.isVisible());
    // A later failure changes nothing.
    s._falha.definir(QStringLiteral("voz-recusada"));
    EXPECT_EQ(o.cartao(), nullptr);
  }
}

TEST_F(Sala, OverlayQueSaiAntesDaEsperaAindaMarcaESalaMarcadaNaoMostraNada) {
  {
    CarregamentoDaSala o(&sala, {}, {});
    o.show();
    sala._veredito.definir(QStringLiteral("tudo-certo"));
  }
  relogio.avancar(200);
  EXPECT_TRUE(sala.jaCarregou());
  CarregamentoDaSala outro(&sala, {}, {});
  outro.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(outro.vazio());
  EXPECT_EQ(outro.esqueleto(), nullptr);
}

TEST_F(Sala, FalhaMostraCartaoComPassosEAcoes) {
  QStringList tentativas;
  QStringList saidas;
  CarregamentoDaSala o(&sala, [&] { tentativas << "tentar"; }, [&](QString c) { saidas << c; });
  o.resize(900, 700);
  o.show();
  sala._passos.definir({"sessao", "perfil"});
  sala._falha.definir(QStringLiteral("sem-permissao"));
  ASSERT_NE(o.cartao(), nullptr);
  EXPECT_EQ(o.esqueleto(), nullptr);
  EXPECT_EQ(o.cartao()->titulo(), "Sem permissão");
  EXPECT_EQ(o.cartao()->linhaDoCodigo(), "CÓDIGO 5 · SEM-PERMISSAO");
  using P = std::pair<QString, QString>;
  EXPECT_EQ(o.cartao()->passos(), (QList<P>{{"Conferindo sua sessão", "ok"}, {"Carregando seu perfil", "ok"},
                                            {"Procurando a sala", "falhou"}, {"Abrindo o canal de voz", ""}}));
  // A verdict after the failure is ignored.
  sala._veredito.definir(QStringLiteral("tudo-certo"));
  relogio.avancar(500);
  EXPECT_FALSE(sala.jaCarregou());
  // Retry is primary and "Voltar ao lobby" plain; leaving passes the code.
  ASSERT_NE(o.cartao()->tentarDeNovo(), nullptr);
  EXPECT_EQ(o.cartao()->tentarDeNovo()->opcoes().tipo, TipoBotao::primario);
  EXPECT_EQ(o.cartao()->voltar()->opcoes().tipo, TipoBotao::comum);
  clicar(o.cartao()->tentarDeNovo());
  clicar(o.cartao()->voltar());
  EXPECT_EQ(tentativas, QStringList{"tentar"});
  EXPECT_EQ(saidas, QStringList{"sem-permissao"});
  // All steps done: none failed.
  sala._passos.definir({"sessao", "perfil", "sala", "voz"});
  QCoreApplication::processEvents();
  for (const auto& [rotulo, estado] : o.cartao()->passos()) EXPECT_EQ(estado, "ok") << rotulo.toStdString();
}

TEST_F(Sala, DesfechoAntesDoPrimeiroQuadroEChamadaDireta) {
  // Both published before the overlay exists: the check after the first frame sees the failure.
  sala._veredito.definir(QStringLiteral("tudo-certo"));
  sala._falha.definir(QStringLiteral("codigo-que-ninguem-conhece"));
  QStringList saidas;
  CarregamentoDaSala o(&sala, {}, [&](QString c) { saidas << c; });
  o.resize(600, 600);
  o.show();
  EXPECT_EQ(o.cartao(), nullptr);
  QCoreApplication::processEvents();
  ASSERT_NE(o.cartao(), nullptr);
  EXPECT_EQ(o.cartao()->titulo(), "Erro inesperado");
  EXPECT_EQ(o.cartao()->linhaDoCodigo(), "CÓDIGO 10 · DESCONHECIDO");
  // A direct call: one primary "Voltar ao lobby", which passes the received code.
  EXPECT_EQ(o.cartao()->tentarDeNovo(), nullptr);
  EXPECT_EQ(o.cartao()->voltar()->opcoes().tipo, TipoBotao::primario);
  clicar(o.cartao()->voltar());
  EXPECT_EQ(saidas, QStringList{"codigo-que-ninguem-conhece"});
}

TEST_F(Sala, EsqueletoDizOPassoEmCurso) {
  Esqueleto e(&sala);
  e.resize(900, 640);
  e.show();
  sala._passos.definir({"sessao", "perfil"});
  EXPECT_EQ(e.textoDoPasso(), "Procurando a sala…");
  EXPECT_TRUE(e.mostraPasso());
  EXPECT_DOUBLE_EQ(e.pulso(), 0.5);  // reduced motion: the mid colour
  e.resize(900, 250);  // ghost tiles under 110 px: no text, no die
  EXPECT_FALSE(e.mostraPasso());
  compararComGuardada(e.grab().toImage(), QStringLiteral("esqueleto_900x250"));
}

// ---- control bar and menus

TEST_F(Sala, BarraEstados) {
  BarraDaChamada b(&sala, false, [this] { ++configuracoes; }, servicos().listarDispositivos);
  b.show();
  sala.eu.micOn = false;
  sala.eu.deafened = true;
  sala.eu.cameraOn = true;
  b.atualizar();
  auto* mic = b.pilula(menus::kMic);
  EXPECT_EQ(mic->estado(), EstadoPilula::cortado);
  EXPECT_EQ(mic->icone(), "microfoneDesligado");
  EXPECT_EQ(mic->principal()->tooltip(), "Microfone desligado — clique para ligar");
  EXPECT_EQ(b.pilula(menus::kSaida)->estado(), EstadoPilula::cortado);
  EXPECT_EQ(b.pilula(menus::kSaida)->principal()->tooltip(), "Desativar surdez");
  EXPECT_EQ(b.pilula(menus::kCamera)->estado(), EstadoPilula::ligado);
  EXPECT_EQ(b.pilula(menus::kCamera)->principal()->tooltip(), "Desligar câmera");
  EXPECT_EQ(b.pilula(menus::kTela)->estado(), EstadoPilula::neutro);
  // The microphone pill follows its own flag while deafened.
  sala.eu.micOn = true;
  b.atualizar();
  EXPECT_EQ(mic->estado(), EstadoPilula::ligado);
  EXPECT_EQ(mic->principal()->tooltip(), "Desligar microfone");
  EXPECT_EQ(b.pilula(menus::kSaida)->estado(), EstadoPilula::cortado);

  for (const QString& nome : {QStringLiteral("Desligar microfone"), QStringLiteral("Desativar surdez"),
                              QStringLiteral("Desligar câmera"), QStringLiteral("Compartilhar tela"),
                              QStringLiteral("Sair da chamada"), QStringLiteral("Configurações")})
    clicar(achar<Clicavel>(&b, nome));
  EXPECT_EQ(sala.acoes, QStringList({"alternarMic", "alternarSurdo", "alternarCamera", "alternarTela", "sairPeloBotao"}));
  EXPECT_EQ(configuracoes, 1);
}

TEST_F(Sala, BarraItensTrocarSonsECompacta) {
  sala.comunidade.reset();
  BarraDaChamada b(&sala, false, {}, servicos().listarDispositivos);
  b.show();
  const QStringList base{"barra:camera", "barra:tela", "sep1", "barra:mic", "barra:saida", "config", "sep2", "sair"};
  EXPECT_EQ(b.itensVisiveis(), base);  // a direct call with no sounds: no sounds button
  sala.eu.sharing = true;
  sala.sonsFora = 3;
  b.atualizar();
  EXPECT_EQ(b.itensVisiveis(), QStringList({"barra:camera", "barra:tela", "trocar", "sep1", "barra:mic", "barra:saida",
                                            "sons", "config", "sep2", "sair"}));
  EXPECT_EQ(b.pilula(menus::kTela)->estado(), EstadoPilula::ligado);
  clicar(achar<Clicavel>(&b, QStringLiteral("Trocar o que está sendo compartilhado")));
  EXPECT_EQ(sala.acoes.last(), "changeShare");
  sala.eu.sharing = false;
  b.atualizar();
  EXPECT_FALSE(b.itensVisiveis().contains("trocar"));
  EXPECT_FALSE(b.item("trocar")->isVisible());
  // Compact: no separators, and a narrow stage wraps the items onto more lines, centred.
  b.definirCompacto(true);
  EXPECT_FALSE(b.itensVisiveis().contains("sep1"));
  EXPECT_FALSE(b.itensVisiveis().contains("sep2"));
  const QSize larga = b.tamanhoPara(2000), estreita = b.tamanhoPara(220);
  EXPECT_GT(estreita.height(), larga.height());
  EXPECT_LE(estreita.width(), 220);
  b.definirLarguraMax(220);
  compararComGuardada(b.grab().toImage(), QStringLiteral("barra_compacta_220"));
}

TEST_F(Sala, MenusDaBarraComDispositivosFalsos) {
  dispositivos["audioinput"] = {{"mic-a", "Microfone USB"}, {"mic-b", "<b>Headset</b>"}};
  dispositivos["videoinput"] = {{"cam-a", "Webcam"}};
  BarraDaChamada b(&sala, false, {}, servicos().listarDispositivos);
  b.resize(b.tamanhoPara(1200));
  b.move(100, 500);
  b.setParent(&raiz);
  b.show();
  // Default preferences: system default and voice isolation ticked, the slider at 100 of 100.
  const QVector<ItemMenu> mic = menus::linhasMic({{QString(), "Padrão do sistema"}, {"mic-a", "Microfone USB"}});
  auto marcados = [](const QVector<ItemMenu>& l) {
    QStringList r;
    for (const auto& i : l)
      if (i.marcado) r << i.rotulo;
    return r;
  };
  EXPECT_EQ(marcados(mic), QStringList({"Padrão do sistema", "Isolamento de voz (IA) — limpa até durante a fala"}));
  EXPECT_EQ(mic.last().valor, 100);
  EXPECT_EQ(mic.last().maximo, 100);
  EXPECT_EQ(mic.last().padrao, 100);
  EXPECT_EQ(menus::linhasSaida({}).last().maximo, 200);
  // A stored device that is gone ticks no device row; a tap writes the preference.
  Prefs::i().definir("micId", "sumiu");
  const QVector<ItemMenu> mic2 = menus::linhasMic({{QString(), "Padrão do sistema"}, {"mic-a", "Microfone USB"}});
  EXPECT_EQ(marcados(mic2), QStringList({"Isolamento de voz (IA) — limpa até durante a fala"}));
  mic2[2].onTap();
  EXPECT_EQ(Prefs::i().s("micId"), "mic-a");
  // Through the chevron, with the fake list; a label with markup stays a label.
  clicar(b.pilula(menus::kMic)->chevron());
  EXPECT_EQ(MenuContexto::aberto().valor(), std::optional<QString>(menus::kMic));
  EXPECT_TRUE(b.pilula(menus::kMic)->chevron()->aberto());
  EXPECT_TRUE(rotulosDoMenu().contains("<b>Headset</b>"));
  // A second tap on the chevron closes its menu.
  clicar(b.pilula(menus::kMic)->chevron());
  EXPECT_EQ(MenuContexto::aberto().valor(), std::nullopt);
  // A failing enumeration still opens the menu, with the system default only.
  listaFalha = true;
  relogio.avancar(1000);
  clicar(b.pilula(menus::kCamera)->chevron());
  EXPECT_EQ(MenuContexto::aberto().valor(), std::optional<QString>(menus::kCamera));
  const QStringList linhas = rotulosDoMenu();
  EXPECT_TRUE(linhas.contains("Padrão do sistema"));
  EXPECT_FALSE(linhas.contains("Webcam"));
  MenuContexto::fechar();
}

TEST_F(Sala, MenuDeTelaEChevronQueSomeAntesDaLista) {
  // Presets: the test preset is not offered here, and a stored one that is not allowed ticks 720p.
  Prefs::i().definir("qualidadeTela", "720p60");
  QVector<ItemMenu> tela = menus::linhasTela(false);
  QStringList rotulos, marcados;
  for (const auto& i : tela) {
    rotulos << i.rotulo;
    if (i.marcado) marcados << i.rotulo;
  }
  EXPECT_FALSE(rotulos.contains(Prefs::preset("720p60")->rotulo));
  EXPECT_TRUE(marcados.contains(Prefs::preset("720p")->rotulo));
  EXPECT_TRUE(marcados.contains("Manter nitidez (texto, código, sites)"));
  EXPECT_TRUE(rotulos.contains("Incluir áudio da tela"));
  tela = menus::linhasTela(true);
  EXPECT_EQ(tela.last().rotulo, "Incluir áudio da tela (no próximo)");
  tela.last().onTap();
  EXPECT_TRUE(Prefs::i().b("audioTela"));

  // The list arrives after the chevron is gone: no menu.
  auto* chevron = new Clicavel(&raiz);
  chevron->show();
  bool liberar = false;
  ListarDispositivos lenta = [&liberar](QString, QString) -> QCoro::Task<QList<Dispositivo>> {
    while (!liberar) co_await esperar(qApp, 10);
    co_return QList<Dispositivo>{{QString(), "Padrão do sistema"}};
  };
  menus::abrirCamera(chevron, lenta);
  delete chevron;
  liberar = true;
  relogio.avancar(20);
  QCoreApplication::processEvents();
  EXPECT_EQ(MenuContexto::aberto().valor(), std::nullopt);
}

// ---- header

TEST_F(Sala, CabecalhoConviteChatContagemEGaveta) {
  CabecalhoDaSala c(&sala, servicos());
  c.setParent(&raiz);
  c.resize(900, 54);
  c.definir("Sala de voz", false, 900);
  c.show();
  EXPECT_EQ(c.status(), "Voz conectada");
  EXPECT_FALSE(c.convite()->isVisible());  // a plain member
  sala.podeConvidar = true;
  c.atualizar();
  EXPECT_TRUE(c.convite()->isVisible());
  sala.ligacao = QStringLiteral("lig-1");  // a direct call never offers the link
  sala.fase = QStringLiteral("1:05");
  c.atualizar();
  EXPECT_FALSE(c.convite()->isVisible());
  EXPECT_EQ(c.status(), "1:05");
  EXPECT_TRUE(c.chamar()->isVisible());
  sala.ligacao.reset();
  c.atualizar();
  EXPECT_FALSE(c.chamar()->isVisible());
  // Participants: peers + 1.
  EXPECT_EQ(c.participantes()->texto(), "1");
  sala.adicionarPar("p1", {});
  sala.adicionarPar("p2", {});
  c.atualizar();
  EXPECT_EQ(c.participantes()->texto(), "3");
  // Chat button: only with a chat; toggles it; the dot shows unseen messages while hidden.
  EXPECT_FALSE(c.chat()->isVisible());
  sala.chat = true;
  sala.chatMostrado = false;
  sala.naoVisto = true;
  c.atualizar();
  EXPECT_TRUE(c.chat()->pontoVisivel());
  clicar(c.chat());
  EXPECT_EQ(sala.acoes.last(), "mostrarChat:1");
  // The drawer button follows the window: 640 shows it, 641 does not.
  c.definir("Sala de voz", true, 640);
  EXPECT_TRUE(c.gaveta()->isVisible());
  clicar(c.gaveta());
  EXPECT_EQ(gavetas, 1);
  c.definir("Sala de voz", true, 641);
  EXPECT_FALSE(c.gaveta()->isVisible());
}

TEST_F(Sala, ConviteCopiadoPelaAreaDeTransferencia) {
  sala.podeConvidar = true;
  sala.link = QStringLiteral("https://site/entrar.html?c=abc");
  CabecalhoDaSala c(&sala, servicos());
  c.setParent(&raiz);
  c.resize(900, 54);
  c.definir("Sala", false, 900);
  c.show();
  clicar(c.convite());
  EXPECT_EQ(areaDeTransferencia, *sala.link);
  EXPECT_TRUE(c.convite()->copiado());
  EXPECT_EQ(c.convite()->accessibleName(), "Copiado");
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0], std::make_tuple(QString("Link de convite copiado"), *sala.link, false));
  // A second copy 1 s later restarts the 2200 ms.
  relogio.avancar(1000);
  clicar(c.convite());
  relogio.avancar(2100);
  EXPECT_TRUE(c.convite()->copiado());
  relogio.avancar(100);
  EXPECT_FALSE(c.convite()->copiado());
  // No link: the error toast, the normal look.
  sala.linkFalha = true;
  clicar(c.convite());
  EXPECT_FALSE(c.convite()->copiado());
  EXPECT_FALSE(c.convite()->ocupado());
  EXPECT_EQ(toasts.last(), std::make_tuple(QString("Não deu para criar o link de convite."),
                                           QString("Tente de novo em instantes."), true));
}

TEST_F(Sala, PaineisDoCabecalho) {
  sala.ligacao = QStringLiteral("lig-1");
  CabecalhoDaSala::definirFabricaParticipantes([](SalaVista*, std::function<void(QString)>, QWidget* pai) {
    auto* w = new QWidget(pai);
    w->resize(200, 120);
    return w;
  });
  CabecalhoDaSala::definirFabricaChamar([](SalaVista*, const ServicosTelaSala&, QWidget* pai) {
    auto* w = new QWidget(pai);
    w->resize(220, 100);
    return w;
  });
  CabecalhoDaSala c(&sala, servicos());
  c.setParent(&raiz);
  c.resize(900, 54);
  c.definir("Ligação", false, 900);
  c.show();
  clicar(c.chamar());
  EXPECT_EQ(c.painelAberto(), "chamar");
  ASSERT_NE(c.painelChamar()->painel(), nullptr);
  // Participants while "chamar" is open switches panels; a second tap closes.
  clicar(c.participantes());
  EXPECT_EQ(c.painelAberto(), "participantes");
  EXPECT_EQ(c.painelChamar()->painel(), nullptr);
  ASSERT_NE(c.painelParticipantes()->painel(), nullptr);
  const QRectF caixa = c.painelParticipantes()->caixa();
  const QRectF ancora(raiz.overlay->mapFromGlobal(c.participantes()->mapToGlobal(QPoint(0, 0))), QSizeF(c.participantes()->size()));
  EXPECT_DOUBLE_EQ(caixa.top(), ancora.bottom() + 8);
  EXPECT_DOUBLE_EQ(caixa.right(), ancora.right());
  clicar(c.participantes());
  EXPECT_EQ(c.painelAberto(), "");
  CabecalhoDaSala::definirFabricaParticipantes({});
  CabecalhoDaSala::definirFabricaChamar({});
}

// ---- anchored panel

TEST_F(Sala, PainelAncoradoToqueNaAncoraForaEAcima) {
  auto* rolagem = new QScrollArea(&raiz);
  rolagem->setGeometry(100, 300, 300, 200);
  auto* conteudo = new QWidget;
  conteudo->resize(300, 800);
  rolagem->setWidget(conteudo);
  auto* ancora = new Clicavel(conteudo);
  ancora->setGeometry(150, 100, 60, 30);
  auto* outra = new Clicavel(&raiz);
  outra->setGeometry(600, 100, 80, 30);
  rolagem->show();
  outra->show();
  int fechamentos = 0, toques = 0;
  PainelAncorado p(ancora, [](QWidget* pai) {
    auto* w = new QWidget(pai);
    w->resize(180, 90);
    return w;
  }, true, 9.6, [&] { ++fechamentos; });
  ancora->definirOnTap([&] {
    ++toques;
    p.definirAberto(!p.aberto());
  });
  clicar(ancora);
  ASSERT_NE(p.painel(), nullptr);
  const QRectF a(raiz.overlay->mapFromGlobal(ancora->mapToGlobal(QPoint(0, 0))), QSizeF(ancora->size()));
  EXPECT_DOUBLE_EQ(p.caixa().bottom(), a.top() - 9.6);
  EXPECT_DOUBLE_EQ(p.caixa().right(), a.right());
  // A tap on the anchor: its own action alone (it closes), no close action.
  clicar(ancora);
  EXPECT_EQ(toques, 2);
  EXPECT_EQ(fechamentos, 0);
  EXPECT_EQ(p.painel(), nullptr);
  // Open again; a tap elsewhere runs the close action once.
  clicar(ancora);
  clicar(outra);
  EXPECT_EQ(fechamentos, 1);
  // Scrolling the anchor's container moves the panel with it.
  const QRectF antes = p.caixa();
  rolagem->verticalScrollBar()->setValue(40);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(p.caixa().top(), antes.top() - 40);
  EXPECT_EQ(p.painel()->parentWidget()->y(), int(std::round(p.caixa().y())));
  // A hidden anchor: nothing drawn.
  ancora->hide();
  QCoreApplication::processEvents();
  EXPECT_FALSE(p.painel()->parentWidget()->isVisible());
}

// ---- frame

TEST_F(Sala, TelaAvisosRetryEChat) {
  sala.marcarCarregada();
  int tentativas = 0;
  TelaSala t(&sala, ChamadaDaTela{QString("Canal geral"), [&] { ++tentativas; }}, servicos());
  t.setParent(&raiz);
  t.resize(1000, 700);
  t.show();
  EXPECT_EQ(t.titulo(), "Canal geral");
  EXPECT_EQ(t.carregamento(), nullptr);
  // Both warnings, the share warning above; each "Continuar" runs only its own action.
  const bool reduzido = movimentoReduzido().valor();
  movimentoReduzido().definir(false);
  sala._avisoTela.definir(QStringLiteral("A tela para em 42 s."));
  sala._avisoInatividade.definir(QStringLiteral("Você sai da chamada em 30 s."));
  ASSERT_TRUE(t.avisoDeCompartilhamento()->isVisible());
  ASSERT_TRUE(t.avisoDeInatividade()->isVisible());
  // Each card enters: faded and up to 12 px low at first, in place at the corner after 240 ms;
  // the countdown's next text does not replay it.
  AvisoComBotao* inativo = t.avisoDeInatividade();
  const int noLugar = 700 - 20 - inativo->height();
  EXPECT_LT(inativo->entrada(), 0.5);
  EXPECT_GT(inativo->y(), noLugar);
  EXPECT_LE(inativo->y(), noLugar + 12);
  ASSERT_TRUE(teste::ate([&] { return inativo->entrada() == 1; }, 5000));
  EXPECT_EQ(inativo->y(), noLugar);
  sala._avisoInatividade.definir(QStringLiteral("Você sai da chamada em 29 s."));
  EXPECT_EQ(inativo->entrada(), 1);
  EXPECT_EQ(inativo->y(), noLugar);
  EXPECT_LT(t.avisoDeCompartilhamento()->y(), t.avisoDeInatividade()->y());
  EXPECT_EQ(t.avisoDeCompartilhamento()->texto(), "A tela para em 42 s.");
  // With reduced motion a card appears in place at once.
  movimentoReduzido().definir(true);
  sala._avisoInatividade.definir(std::nullopt);
  sala._avisoInatividade.definir(QStringLiteral("Você sai da chamada em 28 s."));
  EXPECT_EQ(inativo->entrada(), 1);
  EXPECT_EQ(inativo->y(), noLugar);
  movimentoReduzido().definir(reduzido);
  ASSERT_TRUE(teste::ate([&] { return t.avisoDeCompartilhamento()->entrada() == 1; }, 5000));
  clicar(t.avisoDeInatividade()->botao());
  EXPECT_EQ(sala.acoes, QStringList{"marcarAtividade"});
  clicar(t.avisoDeCompartilhamento()->botao());
  EXPECT_EQ(sala.acoes, QStringList({"marcarAtividade", "continuarCompartilhando"}));
  sala._avisoTela.definir(std::nullopt);
  EXPECT_FALSE(t.avisoDeCompartilhamento()->isVisible());
  EXPECT_TRUE(t.avisoDeInatividade()->isVisible());
  // The docked chat takes its saved width from the stage; "Fechar o chat" gives it back.
  sala.chat = true;
  sala.notificar();
  EXPECT_TRUE(t.geometria().chatAcoplado);
  EXPECT_EQ(t.palco()->width(), 1000 - 340);
  EXPECT_FALSE(t.sombraDoChat()->isVisible()) << "docked, the chat casts no shadow";
  // Floating in a narrow screen, it casts its shadow to its left over the stage.
  t.resize(600, 700);
  ASSERT_TRUE(t.geometria().chatFlutuante);
  EXPECT_TRUE(t.sombraDoChat()->isVisible());
  EXPECT_EQ(t.sombraDoChat()->geometry(), QRect(600 - 340 - SombraLateral::kLargura, 0, SombraLateral::kLargura, 700));
  t.resize(1000, 700);
  EXPECT_FALSE(t.sombraDoChat()->isVisible());
  clicar(achar<Clicavel>(&t, QStringLiteral("Fechar o chat")));
  EXPECT_EQ(t.palco()->width(), 1000);
  sala.mostrarChat(true);
  EXPECT_EQ(t.palco()->width(), 660);
  // Title falls back to the room row, then the slug.
  t.definirChamada({});
  EXPECT_EQ(t.titulo(), "Sala de voz");
  sala.linha.reset();
  EXPECT_EQ(t.titulo(), "sala-1");
}

TEST_F(Sala, TelaComOverlayDeFalhaTemRetrySoNoCanal) {
  int tentativas = 0;
  TelaSala canal(&sala, ChamadaDaTela{QString("Canal"), [&] { ++tentativas; }}, servicos());
  canal.setParent(&raiz);
  canal.resize(900, 700);
  canal.show();
  sala._falha.definir(QStringLiteral("voz-sem-resposta"));
  ASSERT_NE(canal.carregamento()->cartao(), nullptr);
  clicar(canal.carregamento()->cartao()->tentarDeNovo());
  EXPECT_EQ(tentativas, 1);
  clicar(canal.carregamento()->cartao()->voltar());
  ASSERT_EQ(sala.saidas.size(), 1);
  EXPECT_EQ(sala.saidas[0].second, std::optional<QString>("voz-sem-resposta"));
  compararComGuardada(canal.grab().toImage(), QStringLiteral("falha_voz_sem_resposta"));

  SalaFalsa direta;
  direta.ligacao = QStringLiteral("lig-9");
  direta._falha.definir(QStringLiteral("voz-recusada"));
  TelaSala t(&direta, ChamadaDaTela{}, servicos());
  t.setParent(&raiz);
  t.resize(900, 700);
  t.show();
  QCoreApplication::processEvents();
  ASSERT_NE(t.carregamento()->cartao(), nullptr);
  EXPECT_EQ(t.carregamento()->cartao()->tentarDeNovo(), nullptr);
}

}  // namespace
