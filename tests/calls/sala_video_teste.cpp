// Cameras in a room through the site: A's camera reaches B on the stream A announced, stops and
// comes back on the same sender, follows the chosen device, and each sender's encoder takes the
// quality the number of receivers asks for.
#include <gtest/gtest.h>

#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/rtc_rtp.h"

using namespace teste;

namespace {

class SalaVideo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SiteDeTeste& site = SiteDeTeste::i();
    mundo = new MundoRealtime(MundoRealtime::criar(site));
    for (const char* nome : {"davi", "eva", "fabio"}) {
      auto* u = new UsuarioTeste(site.criarUsuario());
      site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, $2 || substr(md5(random()::text), 1, 6))"),
                    {u->id, QString::fromLatin1(nome)});
      site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {mundo->k1, u->id});
      outros << u;
    }
  }
  static MundoRealtime* mundo;
  static QList<UsuarioTeste*> outros;

  static void entrar(Sessao& s) {
    s.criar(mundo->sala);
    esperar(s.sala->entrar());
  }
  // The frames B has taken of A's camera, on the stream A's "cameraStreamId" names.
  static webrtc::FonteVideo* cameraVista(Sessao& b, const QString& de) {
    Par* p = b.sala->par(de);
    if (!p || !p->streamDaCamera || p->streamDaCamera->getVideoTracks().isEmpty()) return nullptr;
    return p->streamDaCamera->getVideoTracks().first()->fonteVideo();
  }
  static quint64 quadros(Sessao& b, const QString& de) {
    webrtc::FonteVideo* f = cameraVista(b, de);
    return f ? f->quadrosEntregues() : 0;
  }
  static bool chegamQuadros(Sessao& b, const QString& de) {
    const quint64 antes = quadros(b, de);
    return ate([&] { return quadros(b, de) >= antes + 5; }, 10000);
  }
  static std::string diagnostico(Sessao& b, const QString& de) {
    Par* p = b.sala->par(de);
    if (!p) return "sem par";
    QString r = QStringLiteral("streams %1; camera %2; ").arg(p->streams.size()).arg(p->streamDaCamera ? p->streamDaCamera->id() : QStringLiteral("-"));
    if (p->streamDaCamera)
      for (auto* t : p->streamDaCamera->getTracks()) r += t->kind() + QLatin1Char(' ') + t->readyState() + QLatin1Char(' ');
    if (p->pc) r += QStringLiteral("transceivers %1 %2").arg(p->pc->getTransceivers().size()).arg(p->pc->signalingState());
    return r.toStdString();
  }
  static QVariantMap saida(webrtc::RTCRtpSender* s) {
    for (const QVariantMap& m : esperar(s->getStats()))
      if (m.value(QStringLiteral("type")) == QLatin1String("outbound-rtp")) return m;
    return {};
  }
};
MundoRealtime* SalaVideo::mundo = nullptr;
QList<UsuarioTeste*> SalaVideo::outros;

TEST_F(SalaVideo, CameraDeAChegaEmBParaEVoltaNoMesmoSender) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QString());
  Sessao b(mundo->bia, QStringLiteral("bia"), QString());
  a.prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.teste"));
  entrar(a);
  entrar(b);
  const QString pa = a.ctx.peerId, pb = b.ctx.peerId;
  ASSERT_TRUE(ate([&] { return a.conectadoA(pb) && b.conectadoA(pa); }, 15000));

  // Two starts at once open one capture.
  auto primeiro = a.sala->startCamera();
  esperar(a.sala->startCamera());
  esperar(std::move(primeiro));
  EXPECT_TRUE(a.sala->cameraOn());
  EXPECT_EQ(a.sala->streamDaCamera()->getVideoTracks().size(), 1);
  ASSERT_TRUE(ate([&] { return b.sala->par(pa)->cameraOn; }, 5000));
  EXPECT_EQ(b.sala->par(pa)->cameraStreamId, a.sala->streamDaCamera()->id());
  ASSERT_TRUE(chegamQuadros(b, pa)) << diagnostico(b, pa);
  EXPECT_TRUE(ate([&] { return cameraVista(b, pa)->tamanho() == QSize(1280, 720); }, 10000));
  EXPECT_TRUE(b.sala->tile(pa).cameraOn);
  EXPECT_EQ(b.sala->tile(pa).streamDaCamera, b.sala->par(pa)->streamDaCamera);
  const QPointer<webrtc::RTCRtpSender> sender = a.sala->par(pb)->senders.value(QStringLiteral("cameraVideo"));
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender->getParameters().encodings[0].maxBitrate, 600000);
  const int transceivers = int(a.sala->par(pb)->pc->getTransceivers().size());

  esperar(a.sala->stopCamera());
  EXPECT_FALSE(a.sala->cameraOn());
  EXPECT_TRUE(a.sala->streamDaCamera()->getVideoTracks().isEmpty());
  ASSERT_TRUE(ate([&] { return !b.sala->par(pa)->cameraOn; }, 5000));
  ate([] { return false; }, 500);  // frames already under way
  const quint64 parado = quadros(b, pa);
  ate([] { return false; }, 1500);
  EXPECT_EQ(quadros(b, pa), parado);

  // The next start swaps the track into the same sender: no new section, no renegotiation.
  esperar(a.sala->alternarCamera());
  EXPECT_TRUE(a.sala->cameraOn());
  EXPECT_EQ(a.sala->par(pb)->senders.value(QStringLiteral("cameraVideo")), sender);
  EXPECT_EQ(int(a.sala->par(pb)->pc->getTransceivers().size()), transceivers);
  EXPECT_TRUE(chegamQuadros(b, pa));

  // Another device while on: stopped and opened again, B sees the white camera.
  const auto meio = [&] {
    const QImage q = cameraVista(b, pa) ? cameraVista(b, pa)->ultimoQuadro() : QImage();
    return q.isNull() ? QColor() : q.pixelColor(q.width() / 2, q.height() / 2);
  };
  a.prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.branca"));
  EXPECT_TRUE(ate([&] { return meio().isValid() && qMin(meio().red(), qMin(meio().green(), meio().blue())) > 200; }, 10000))
      << meio().name().toStdString();
  EXPECT_TRUE(a.sala->cameraOn());
  EXPECT_EQ(a.sala->streamDaCamera()->getVideoTracks().size(), 1);

  // A camera that cannot open: a toast, a log line, the camera stays off.
  esperar(a.sala->stopCamera());
  a.prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.nenhuma"));
  esperar(a.sala->startCamera());
  EXPECT_FALSE(a.sala->cameraOn());
  ASSERT_EQ(a.toasts.size(), 1);
  EXPECT_EQ(a.toasts.first().titulo, QStringLiteral("Câmera"));
  EXPECT_TRUE(a.toasts.first().erro);
  EXPECT_FALSE(a.toasts.first().texto.isEmpty());
  EXPECT_TRUE(a.registrou(QStringLiteral("Camera nao ligou")));
}

// With four receivers the camera's share of its ceiling lies under the floor, and the picture is
// down-scaled by 1.5; when two leave, the remaining senders climb back.
TEST_F(SalaVideo, CincoNaMalhaACameraDeAVaiA250000EmEscala15) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QString());
  a.prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.teste"));
  entrar(a);
  std::vector<std::unique_ptr<Sessao>> resto;
  resto.push_back(std::make_unique<Sessao>(mundo->bia, QStringLiteral("bia"), QString()));
  for (UsuarioTeste* u : outros) resto.push_back(std::make_unique<Sessao>(*u, QStringLiteral("outro"), QString()));
  for (auto& s : resto) entrar(*s);
  ASSERT_TRUE(ate([&] {
    for (auto& s : resto)
      if (!a.conectadoA(s->ctx.peerId)) return false;
    return true;
  }, 20000));
  esperar(a.sala->startCamera());
  ASSERT_TRUE(a.sala->cameraOn());

  // Each peer's sender is looked up afresh: a connection rebuilt after a collision has new ones.
  const auto conferir = [&](int bitrate, double escala, int altura) {
    QStringList ids;
    for (Par* p : a.sala->pares()) ids << p->peerId;
    for (const QString& id : ids) {
      SCOPED_TRACE(id.toStdString());
      QVariantMap m;
      std::optional<webrtc::RTCRtpEncodingParameters> pedido;
      // The encoder is fed the camera's height over the scale at the asked rate, unless the
      // plug-in's own adaptation took more off (this machine's encoders fell behind, or loss).
      const auto limitado = [&] {
        const QString motivo = m.value(QStringLiteral("qualityLimitationReason")).toString();
        return motivo == QLatin1String("cpu") || motivo == QLatin1String("bandwidth");
      };
      EXPECT_TRUE(ate([&] {
        Par* p = a.sala->par(id);
        webrtc::RTCRtpSender* s = p ? p->senders.value(QStringLiteral("cameraVideo")) : nullptr;
        if (!s) return false;
        pedido = s->getParameters().encodings[0];
        try {
          m = saida(s);
        } catch (const std::exception&) {
          return false;
        }
        return limitado() || (m.value(QStringLiteral("frameHeight")).toInt() == altura &&
                              m.value(QStringLiteral("targetBitrate")).toInt() == bitrate);
      }, 10000)) << m.value(QStringLiteral("frameHeight")).toInt() << " " << m.value(QStringLiteral("targetBitrate")).toInt();
      ASSERT_TRUE(pedido);
      EXPECT_EQ(pedido->maxBitrate, bitrate);
      EXPECT_EQ(pedido->scaleResolutionDownBy, escala);
    }
  };
  conferir(250000, 1.5, 480);
  if (HasFailure()) return;

  esperar(resto.back()->sala->sair());
  resto.pop_back();
  esperar(resto.back()->sala->sair());
  resto.pop_back();
  ASSERT_TRUE(ate([&] { return a.sala->pares().size() == 2; }, 10000));
  conferir(300000, 1.0, 720);
}

// Everyone's camera turned on at once, off and on again in quick succession, while someone joins
// and someone leaves: every camera that is on reaches every other session, and keeps coming.
// Cameras turned on together make the sessions renegotiate against one another (both sides add
// a section, or send on one the other offered before its answer arrived).
TEST_F(SalaVideo, CamerasLigadasJuntasEAlternadasChegamATodos) {
  std::vector<std::unique_ptr<Sessao>> s;
  s.push_back(std::make_unique<Sessao>(mundo->ana, QStringLiteral("ana"), QString()));
  s.push_back(std::make_unique<Sessao>(mundo->bia, QStringLiteral("bia"), QString()));
  s.push_back(std::make_unique<Sessao>(*outros[0], QStringLiteral("davi"), QString()));
  for (auto& x : s) {
    x->prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.bola"));
    entrar(*x);
  }
  const auto todosConectados = [&] {
    return ate([&] {
      for (auto& x : s)
        for (auto& y : s)
          if (x != y && !x->conectadoA(y->ctx.peerId)) return false;
      return true;
    }, 30000);
  };
  ASSERT_TRUE(todosConectados());
  // Each session sees every other camera that is on bring new frames.
  const auto todasChegam = [&] {
    for (auto& x : s)
      for (auto& y : s) {
        if (x == y || !y->sala->cameraOn()) continue;
        SCOPED_TRACE(x->apelido.toStdString() + " <- " + y->apelido.toStdString());
        EXPECT_TRUE(ate([&] { return quadros(*x, y->ctx.peerId) > 0; }, 30000)) << diagnostico(*x, y->ctx.peerId);
        EXPECT_TRUE(chegamQuadros(*x, y->ctx.peerId)) << diagnostico(*x, y->ctx.peerId);
      }
  };

  std::vector<QCoro::Task<>> juntos;
  for (auto& x : s) juntos.push_back(x->sala->startCamera());
  for (auto& t : juntos) esperar(std::move(t));
  juntos.clear();
  todasChegam();
  if (HasFailure()) return;

  // Off and on again, twice, without waiting on one another; a fourth joins meanwhile.
  for (int i = 0; i < 2; ++i) {
    for (auto& x : s) juntos.push_back(x->sala->alternarCamera());
    for (auto& x : s) juntos.push_back(x->sala->alternarCamera());
  }
  s.push_back(std::make_unique<Sessao>(*outros[1], QStringLiteral("eva"), QString()));
  s.back()->prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.bola"));
  entrar(*s.back());
  juntos.push_back(s.back()->sala->startCamera());
  for (auto& t : juntos) esperar(std::move(t));
  juntos.clear();
  for (auto& x : s) ASSERT_TRUE(x->sala->cameraOn()) << x->apelido.toStdString();
  ASSERT_TRUE(todosConectados());
  todasChegam();
  if (HasFailure()) return;

  // One leaves while the others turn theirs off and on once more.
  esperar(s[1]->sala->sair());
  s.erase(s.begin() + 1);
  for (auto& x : s) juntos.push_back(x->sala->stopCamera());
  for (auto& x : s) juntos.push_back(x->sala->startCamera());
  for (auto& t : juntos) esperar(std::move(t));
  ASSERT_TRUE(ate([&] {
    for (auto& x : s)
      if (x->sala->pares().size() != s.size() - 1) return false;
    return true;
  }, 15000));
  todasChegam();
}

// A one-to-one call shows its cover while nobody shows video, the stage once someone does.
TEST_F(SalaVideo, CapaDaLigacaoAteAlguemLigarACamera) {
  Sessao ana(mundo->ana, QStringLiteral("ana"), QString());
  Sessao caio(mundo->caio, QStringLiteral("caio"), QString());
  ana.prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.teste"));
  const supabase::Resposta r = esperar(ana.cliente->rpc(QStringLiteral("iniciar_ligacao"),
                                                        {{QStringLiteral("p_outro"), mundo->caio.id}, {QStringLiteral("p_tipo"), QStringLiteral("video")}})
                                           .executar());
  ASSERT_TRUE(r.ok());
  const QString id = r.dados.toObject().value(QLatin1String("id")).toString();
  const QString slug = r.dados.toObject().value(QLatin1String("sala_slug")).toString();
  Sala& a = ana.criar(slug);
  EXPECT_FALSE(a.usaCapa());  // no phase yet
  esperar(a.entrar());
  ASSERT_TRUE(ate([&] { return a.estadoDaLigacao() == QStringLiteral("calling"); }, 5000));
  EXPECT_TRUE(a.usaCapa());
  ASSERT_TRUE(esperar(caio.cliente->rpc(QStringLiteral("responder_ligacao"), {{QStringLiteral("p_ligacao"), id}, {QStringLiteral("p_aceitar"), true}})
                          .executar())
                  .ok());
  Sala& c = caio.criar(slug);
  esperar(c.entrar());
  ASSERT_TRUE(ate([&] { return a.estadoDaLigacao() == QStringLiteral("connected") && c.estadoDaLigacao() == QStringLiteral("connected"); }, 20000));
  EXPECT_TRUE(a.usaCapa());
  EXPECT_TRUE(c.usaCapa());

  esperar(a.startCamera());
  EXPECT_FALSE(a.usaCapa());
  EXPECT_TRUE(ate([&] { return !c.usaCapa(); }, 5000));
  esperar(a.stopCamera());
  EXPECT_TRUE(a.usaCapa());
  EXPECT_TRUE(ate([&] { return c.usaCapa(); }, 5000));
  SiteDeTeste::i().sqlAdmin(QStringLiteral("update public.ligacoes set encerrada_em = now(), motivo_fim = 'desligou' where id = $1"), {id});
}

}  // namespace
