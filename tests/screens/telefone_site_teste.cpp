// The incoming-call service and its card on the real site: B's service follows its realtime
// topic while A (and C) call, give up and call again through the site's procedures. Each outcome
// leaves the card gone and no ring tone playing; the site holds the answer given.
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "app/foundation/sons.h"
#include "app/room/video_de.h"
#include "app/screens/shell/cartao_chamada.h"
#include "app/screens/shell/telefone.h"
#include "app/ui/avatar_pulsando.h"
#include "app/ui/botao.h"
#include "app/ui/clicavel.h"
#include "app/ui/rotulo.h"
#include "plugins/webrtc/media_stream.h"
#include "supabase/cliente.h"
#include "supabase/realtime/realtime.h"
#include "tests/foundation/dados_site.h"
#include "tests/screens/por_nome.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/support/relogio_falso.h"
#include "tests/ui/suporte.h"

namespace {

using teste::Pessoa;
using teste::SbNoSite;

struct JogadorMudo : SaidaAudio {
  void parar() override {}
  void definirVolume(double) override {}
  void tocar(const QByteArray&) override {}
};

// A camera track that only records being stopped.
class TrilhaDeTeste : public webrtc::MediaStreamTrack {
 public:
  explicit TrilhaDeTeste(QObject* pai) : webrtc::MediaStreamTrack(QStringLiteral("video"), QStringLiteral("camera"), false, pai) {}
};

struct Aviso {
  QString tipo, texto;
};

class TelefoneNoSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fx = new SbNoSite;
    a = new Pessoa(SbNoSite::pessoa(QStringLiteral("ana")));
    b = new Pessoa(SbNoSite::pessoa(QStringLiteral("bruno")));
    c = new Pessoa(SbNoSite::pessoa(QStringLiteral("caio")));
    for (const Pessoa* p : {a, c})
      SbNoSite::sql(QStringLiteral("insert into people.amizades (solicitante, destinatario, status, respondido_em) "
                                   "values ($1, $2, 'aceito', now())"),
                    {p->id, b->id});
  }
  static void TearDownTestSuite() {
    delete fx;
    delete a;
    delete b;
    delete c;
  }

  void SetUp() override {
    fx->entrar(*b);
    dados::cachePerfis().clear();
    // Nobody is left in a call of an earlier test.
    SbNoSite::sql(QStringLiteral("update public.ligacoes set encerrada_em = now() where encerrada_em is null"));
    SbNoSite::sql(QStringLiteral("update public.ligacao_participantes set estado = 'fora' where estado in ('chamando', 'dentro')"));
    ServicosTelefone s = ServicosTelefone::padrao();
    s.tocarToque = [this] { sons.tocarToque(); };
    s.pararToque = [this] { sons.pararToque(); };
    s.abrirCamera = [this](QString, QObject*) -> QCoro::Task<webrtc::MediaStream*> {
      ++camerasAbertas;
      if (cameraFalha) co_return nullptr;
      auto* stream = new webrtc::MediaStream;
      auto* trilha = new TrilhaDeTeste(stream);
      stream->addTrack(trilha);
      trilhas << trilha;
      co_return stream;
    };
    telefone = std::make_unique<Telefone>(s);
    telefone->notificarDesktop = [this](QString titulo, QString texto, std::function<void()>) { notificacoes << titulo + QLatin1Char('|') + texto; };
    janela.resize(800, 600);
    cartao = new shell::CartaoChamadaRecebida(telefone.get(), &janela);
    janela.show();
    iniciar();
  }
  void TearDown() override {
    telefone.reset();
  }

  void iniciar() {
    telefone->iniciar([this](AtendeuLigacao x) { atendidas << x; },
                      [this](QString tipo, std::optional<QJsonObject>, QString texto) { avisos << Aviso{tipo, texto}; },
                      [this] { return minhaChamada; }, b->id, [this] { return meuStatus; });
    ASSERT_TRUE(teste::ate([&] {
      for (supabase::CanalRealtime* canal : sb().realtime().canais())
        if (canal->nome() == QStringLiteral("ligacoes:") + b->id && canal->estado() == supabase::CanalRealtime::Estado::juntado) return true;
      return false;
    }, 15000));
  }

  // `quem` calls `para` through the site; the call's id.
  QString ligar(const Pessoa& quem, const QString& tipo = QStringLiteral("voz"), const Pessoa* para = nullptr) {
    const QJsonObject corpo{{"p_outro", (para ? para : b)->id}, {"p_tipo", tipo}};
    const teste::RespostaSite r = SbNoSite::site().http("POST", QStringLiteral("/rest/v1/rpc/iniciar_ligacao"),
                                                        QJsonDocument(corpo).toJson(), quem.conta.accessToken);
    EXPECT_EQ(r.status, 200) << r.corpo.constData();
    const QString id = r.json().object().value(QStringLiteral("id")).toString();
    ligacoes << id;
    return id;
  }
  void cancelarComo(const Pessoa& quem, const QString& ligacao) {
    SbNoSite::site().http("POST", QStringLiteral("/rest/v1/rpc/cancelar_ligacao"),
                          QJsonDocument(QJsonObject{{"p_ligacao", ligacao}}).toJson(), quem.conta.accessToken);
  }
  static QString estadoDe(const QString& ligacao, const Pessoa& p) {
    return SbNoSite::valor(QStringLiteral("select estado from public.ligacao_participantes where ligacao_id = $1 and perfil_id = $2"),
                           {ligacao, p.id});
  }
  bool tocandoCom(const QString& ligacao) {
    return teste::ate([&] { return telefone->atual() && telefone->atual()->chamada.ligacaoId == ligacao && cartao->isVisible(); }, 15000);
  }
  bool semCartao() {
    return teste::ate([&] { return !telefone->atual() && !cartao->isVisible(); }, 15000);
  }

  static inline SbNoSite* fx = nullptr;
  static inline Pessoa *a = nullptr, *b = nullptr, *c = nullptr;
  SemMovimento semMovimento;
  Sons sons{[] { return std::make_unique<JogadorMudo>(); }};
  QWidget janela;
  std::unique_ptr<Telefone> telefone;
  shell::CartaoChamadaRecebida* cartao = nullptr;
  QList<AtendeuLigacao> atendidas;
  QList<Aviso> avisos;
  QStringList notificacoes;
  QStringList ligacoes;
  std::optional<QString> minhaChamada;
  std::optional<QString> meuStatus = QStringLiteral("online");
  int camerasAbertas = 0;
  bool cameraFalha = false;
  QList<QPointer<webrtc::MediaStreamTrack>> trilhas;
};

TEST_F(TelefoneNoSite, TocaMostraQuemLigaEAtender) {
  const QString id = ligar(*a);
  ASSERT_TRUE(tocandoCom(id));
  EXPECT_EQ(cartao->nome()->texto(), a->apelido);
  EXPECT_EQ(cartao->tipo()->texto(), QStringLiteral("Chamada de voz"));
  EXPECT_TRUE(cartao->previa()->isHidden());
  EXPECT_TRUE(cartao->soVoz()->isHidden());
  EXPECT_TRUE(sons.tocando());
  EXPECT_EQ(notificacoes, QStringList{a->apelido + QStringLiteral("|Chamada de voz")});
  // Marked as ringing on the site, which the caller's screen shows as "Tocando…".
  EXPECT_TRUE(teste::ate([&] {
    return !SbNoSite::valor(QStringLiteral("select coalesce(tocou_em::text, '') from public.ligacao_participantes where ligacao_id = $1 "
                                           "and perfil_id = $2"),
                            {id, b->id})
                .isEmpty();
  }, 10000));
  EXPECT_EQ(camerasAbertas, 0);

  // The card closes before the site answers; the root gets the call.
  teste::clicar(cartao->atender());
  EXPECT_FALSE(cartao->isVisible());
  EXPECT_FALSE(sons.tocando());
  ASSERT_TRUE(teste::ate([&] { return !atendidas.isEmpty(); }, 10000));
  EXPECT_EQ(atendidas.first().ligacaoId, id);
  EXPECT_FALSE(atendidas.first().salaSlug.value_or(QString()).isEmpty());
  EXPECT_EQ(atendidas.first().perfil.value_or(QJsonObject()).value("id").toString(), a->id);
  EXPECT_FALSE(atendidas.first().comCamera);
  EXPECT_FALSE(atendidas.first().erro);
  EXPECT_EQ(estadoDe(id, *b), QStringLiteral("dentro"));
  // Answered here: no missed-call notice once the row stops ringing.
  teste::esperar(telefone->atualizar());
  EXPECT_TRUE(avisos.isEmpty());
}

// Every way a ring ends without an answer: the card goes, the tone stops, the site has the
// answer, and the notice (if any) names the caller.
TEST_F(TelefoneNoSite, DesfechosSemAtender) {
  RelogioFalso relogio(QDateTime::currentDateTimeUtc());
  struct Caso {
    const char* nome;
    std::function<void(const QString& id)> acao;
    QString estado;  // B's row afterwards
    QString aviso;   // "" none
  };
  const QList<Caso> casos{
      {"recusar", [&](const QString&) { teste::clicar(cartao->recusar()); }, QStringLiteral("recusado"), QString()},
      {"quem ligou desistiu", [&](const QString& id) { cancelarComo(*a, id); }, QStringLiteral("perdido"),
       QStringLiteral("missed|Chamada perdida de ") + a->apelido + QLatin1Char('.')},
      {"45 s sem resposta", [&](const QString&) { relogio.avancar(Telefone::kTempoDeToqueMs); }, QStringLiteral("perdido"),
       QStringLiteral("missed|Você perdeu uma chamada de ") + a->apelido + QLatin1Char('.')},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    avisos.clear();
    const QString id = ligar(*a);
    ASSERT_TRUE(tocandoCom(id));
    relogio.avancar(Telefone::kTempoDeToqueMs - 1000);
    ASSERT_TRUE(telefone->atual());
    k.acao(id);
    EXPECT_TRUE(semCartao());
    EXPECT_FALSE(sons.tocando());
    EXPECT_TRUE(teste::ate([&] { return estadoDe(id, *b) == k.estado; }, 10000)) << estadoDe(id, *b).toStdString();
    const QString esperado = k.aviso;
    EXPECT_TRUE(teste::ate([&] {
      return esperado.isEmpty() || (avisos.size() == 1 && avisos.first().tipo + QLatin1Char('|') + avisos.first().texto == esperado);
    }, 10000)) << avisos.size() << " " << (avisos.isEmpty() ? std::string() : avisos.first().texto.toStdString());
    if (esperado.isEmpty()) EXPECT_TRUE(avisos.isEmpty()) << avisos.first().texto.toStdString();
    cancelarComo(*a, id);
    EXPECT_TRUE(teste::ate([&] { return estadoDe(id, *b) != QStringLiteral("chamando"); }, 10000));
  }
  // Nothing rings after sign-out, not even a call placed just before it.
  const QString id = ligar(*a);
  ASSERT_TRUE(tocandoCom(id));
  telefone->encerrar();
  EXPECT_FALSE(cartao->isVisible());
  EXPECT_FALSE(sons.tocando());
  const QString depois = ligar(*c);
  teste::ate([] { return false; }, 1000);
  EXPECT_FALSE(telefone->atual());
  EXPECT_FALSE(sons.tocando());
  EXPECT_EQ(estadoDe(depois, *b), QStringLiteral("chamando"));
}

TEST_F(TelefoneNoSite, OcupadoRecusaSemCartaoNemToque) {
  // In another direct call here: declined at once.
  minhaChamada = QStringLiteral("00000000-0000-0000-0000-000000000001");
  const QString id = ligar(*a);
  ASSERT_TRUE(teste::ate([&] { return estadoDe(id, *b) == QStringLiteral("ocupado"); }, 15000));
  ASSERT_TRUE(teste::ate([&] { return avisos.size() == 1; }, 10000));
  EXPECT_EQ(avisos.first().tipo, QStringLiteral("busy"));
  EXPECT_EQ(avisos.first().texto, a->apelido + QStringLiteral(" ligou enquanto você estava em outra chamada."));
  EXPECT_FALSE(cartao->isVisible());
  EXPECT_FALSE(sons.tocando());
  EXPECT_TRUE(notificacoes.isEmpty());

  // In a call the site knows of (answered on another computer before this one looked): the site's
  // answer decides.
  minhaChamada.reset();
  avisos.clear();
  telefone->encerrar();
  const QString deAna = ligar(*a);
  const QString comCaio = ligar(*c);
  const teste::RespostaSite r = SbNoSite::site().http(
      "POST", QStringLiteral("/rest/v1/rpc/responder_ligacao"),
      QJsonDocument(QJsonObject{{"p_ligacao", comCaio}, {"p_aceitar", true}}).toJson(), b->conta.accessToken);
  ASSERT_EQ(r.status / 100, 2) << r.corpo.constData();
  iniciar();
  EXPECT_TRUE(teste::ate([&] { return estadoDe(deAna, *b) == QStringLiteral("ocupado"); }, 15000));
  EXPECT_EQ(estadoDe(comCaio, *b), QStringLiteral("dentro"));
  EXPECT_FALSE(cartao->isVisible());
  EXPECT_FALSE(sons.tocando());

  // "Não perturbe": the card without the tone.
  cancelarComo(*c, comCaio);
  meuStatus = QStringLiteral("ocupado");
  const QString quieta = ligar(*a);
  ASSERT_TRUE(tocandoCom(quieta));
  EXPECT_FALSE(sons.tocando());
}

// Outside input: a long name with markup, a caller whose account is gone, two callers at once, a
// read that fails while the card shows.
TEST_F(TelefoneNoSite, EntradasRuins) {
  const QString longo = QStringLiteral("<b>") + QString(500, QLatin1Char('x')) + QStringLiteral("</b>");
  // The site keeps names to 32 characters; an older or foreign row can still carry more.
  dados::guardarPerfil({{"id", a->id}, {"apelido", a->apelido}, {"nome_exibido", longo}});
  const QString id = ligar(*a);
  ASSERT_TRUE(tocandoCom(id));
  EXPECT_EQ(cartao->nome()->texto(), longo);
  EXPECT_EQ(cartao->nome()->linhas(cartao->nome()->width()).size(), 1);
  EXPECT_LE(cartao->width(), 320 + shell::CartaoChamadaRecebida::kSombra);

  // A second caller meanwhile: still one card, the first call's.
  const QString outra = ligar(*c);
  for (int i = 0; i < 10; ++i) teste::esperar(telefone->atualizar());
  EXPECT_EQ(telefone->atual()->chamada.ligacaoId, id);
  EXPECT_EQ(cartao->entradas(), 1);

  // A read that fails says nothing about the call: the card stays, no missed notice.
  fx->rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/ligacao_participantes"))) return teste::resposta(503, "{}");
    return std::nullopt;
  });
  teste::esperar(telefone->atualizar());
  EXPECT_EQ(telefone->atual()->chamada.ligacaoId, id);
  EXPECT_TRUE(avisos.isEmpty());
  fx->rotas({});

  // Declining the first shows the second caller.
  teste::clicar(cartao->recusar());
  ASSERT_TRUE(tocandoCom(outra));
  EXPECT_EQ(cartao->nome()->texto(), c->apelido);
  EXPECT_EQ(cartao->entradas(), 2);

  // The caller's account goes while it rings: "Alguém" on the next call's card, plain text.
  teste::clicar(cartao->recusar());
  EXPECT_TRUE(semCartao());
  dados::cachePerfis().clear();
  const Pessoa d = SbNoSite::pessoa(QStringLiteral("dani"));
  SbNoSite::sql(QStringLiteral("insert into people.amizades (solicitante, destinatario, status, respondido_em) values ($1, $2, 'aceito', now())"),
                {d.id, b->id});
  telefone->encerrar();
  const QString daDani = ligar(d);
  SbNoSite::sql(QStringLiteral("delete from auth.users where id = $1"), {d.id});
  SbNoSite::sql(QStringLiteral("delete from people.profiles where id = $1"), {d.id});
  iniciar();
  ASSERT_EQ(estadoDe(daDani, *b), QStringLiteral("chamando"));
  ASSERT_TRUE(tocandoCom(daDani));
  EXPECT_EQ(cartao->nome()->texto(), QStringLiteral("Alguém"));
  teste::clicar(cartao->recusar());
  EXPECT_TRUE(semCartao());
  EXPECT_FALSE(sons.tocando());
}

// Nobody writes call rows but the site's procedures: a forged call from Caio to Bruno, written
// by Ana straight into the tables, is refused and rings nothing.
TEST_F(TelefoneNoSite, LinhaForjadaNaoToca) {
  const auto escrever = [&](const QString& tabela, const QJsonObject& linha) {
    return SbNoSite::site().http("POST", QStringLiteral("/rest/v1/") + tabela, QJsonDocument(linha).toJson(), a->conta.accessToken).status;
  };
  EXPECT_GE(escrever(QStringLiteral("ligacoes"), {{"sala_slug", "lig-forjada"}, {"criada_por", c->id}}), 400);
  const QString real = SbNoSite::valor(QStringLiteral("select id::text from public.ligacoes order by criada_em desc limit 1"));
  if (!real.isEmpty())
    EXPECT_GE(escrever(QStringLiteral("ligacao_participantes"),
                       {{"ligacao_id", real}, {"perfil_id", b->id}, {"estado", "chamando"}, {"convidado_por", c->id}}),
              400);
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*)::text from public.ligacoes where sala_slug = 'lig-forjada'")), QStringLiteral("0"));
  teste::esperar(telefone->atualizar());
  EXPECT_FALSE(telefone->atual());
  EXPECT_FALSE(sons.tocando());
}

TEST_F(TelefoneNoSite, VideoComPreviaDaCamera) {
  const QString id = ligar(*a, QStringLiteral("video"));
  ASSERT_TRUE(tocandoCom(id));
  EXPECT_EQ(cartao->tipo()->texto(), QStringLiteral("Chamada de vídeo"));
  EXPECT_TRUE(cartao->previa()->isVisible());
  EXPECT_TRUE(cartao->soVoz()->isVisible());
  ASSERT_TRUE(teste::ate([&] { return telefone->previaMostrada(); }, 5000));
  EXPECT_EQ(cartao->previa()->rotuloDaChave(), QStringLiteral("Prévia ligada"));
  EXPECT_EQ(cartao->previa()->chave()->tooltip(), QStringLiteral("Desligar a prévia da câmera"));
  ASSERT_EQ(trilhas.size(), 1);

  // Switched off: the camera stops at once and the choice holds for the next video call.
  teste::clicar(cartao->previa()->chave());
  EXPECT_EQ(trilhas.first()->readyState(), QStringLiteral("ended"));
  EXPECT_EQ(cartao->previa()->mensagem(), QStringLiteral("Prévia desligada."));
  EXPECT_EQ(cartao->previa()->rotuloDaChave(), QStringLiteral("Prévia desligada"));
  EXPECT_EQ(cartao->previa()->chave()->tooltip(), QStringLiteral("Ligar a prévia da câmera"));
  teste::clicar(cartao->soVoz());
  ASSERT_TRUE(teste::ate([&] { return atendidas.size() == 1; }, 10000));
  EXPECT_FALSE(atendidas.first().comCamera);
  cancelarComo(*a, id);

  const QString segunda = ligar(*a, QStringLiteral("video"));
  ASSERT_TRUE(tocandoCom(segunda));
  EXPECT_EQ(cartao->previa()->mensagem(), QStringLiteral("Prévia desligada."));
  EXPECT_EQ(camerasAbertas, 1);

  // On again with a camera that fails: the message, and the switch still reads on.
  cameraFalha = true;
  teste::clicar(cartao->previa()->chave());
  ASSERT_TRUE(teste::ate([&] { return cartao->previa()->mensagem() == QStringLiteral("Não foi possível abrir a câmera."); }, 5000));
  EXPECT_EQ(cartao->previa()->rotuloDaChave(), QStringLiteral("Prévia ligada"));
  cameraFalha = false;
  teste::clicar(cartao->previa()->chave());
  teste::clicar(cartao->previa()->chave());
  ASSERT_TRUE(teste::ate([&] { return telefone->previaMostrada(); }, 5000));
  teste::clicar(cartao->atender());
  ASSERT_TRUE(teste::ate([&] { return atendidas.size() == 2; }, 10000));
  EXPECT_TRUE(atendidas.last().comCamera);
  // Every preview track is stopped once the card is gone.
  for (const auto& t : trilhas) EXPECT_TRUE(!t || t->readyState() == QStringLiteral("ended"));
}

}  // namespace
