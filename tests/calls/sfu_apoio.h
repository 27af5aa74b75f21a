#pragma once
// SFU tests: the program's site with its Janus on the namespace's test address (see
// tests/support/rede_sfu.sh), its request log and injected faults, and one SFU client per
// account on an engine of its own with a test tone for a microphone.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "app/calls/sfu.h"
#include "supabase/transporte.h"
#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "tests/site/realtime_mundo.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

namespace teste::rede_sfu {

inline bool semRede() { return qEnvironmentVariableIsSet("ONDREL_SEM_REDE_SFU"); }
inline QString endereco() { return qEnvironmentVariable("ONDREL_ENDERECO_SFU"); }

// Before the first SiteDeTeste::i(): the site on the test address with the SFU on.
inline void configurarSite(QJsonObject config = {}) {
  config.insert(QStringLiteral("sfuAtivo"), true);
  SiteDeTeste::configurar({QStringLiteral("--listen"), endereco() + QStringLiteral(":0")},
                          {{QStringLiteral("config"), config}, {QStringLiteral("sfuTeste"), true}});
}

inline QJsonObject espiao(const QByteArray& metodo = "GET", const QJsonObject& corpo = {}) {
  return SiteDeTeste::i()
      .http(metodo, QStringLiteral("/sfu/teste"), corpo.isEmpty() ? QByteArray() : QJsonDocument(corpo).toJson(), {},
            {{"apikey", SiteDeTeste::i().serviceKey()}})
      .json()
      .object();
}
// The requests the site received since the last call, as logged (actions and items).
inline QJsonArray pedidosNovos() {
  const QJsonArray r = espiao().value(QStringLiteral("pedidos")).toArray();
  espiao("POST", {{QStringLiteral("limparRegistro"), true}});
  return r;
}

struct Cliente {
  QString peerId;
  std::shared_ptr<supabase::TransporteGravador> gravador =
      std::make_shared<supabase::TransporteGravador>(supabase::TransporteGravador::Roteiro{}, std::make_shared<supabase::TransporteQt>());
  std::unique_ptr<supabase::Cliente> cliente;
  QPointer<webrtc::MotorMidia> motor;
  std::unique_ptr<Sfu> sfu;
  QList<QPair<QString, QPointer<webrtc::MediaStreamTrack>>> trilhas;  // (peer:role, track or null), in order
  QList<QJsonObject> refeitos;
  int perdasDeEnvio = 0;
  QStringList estados;

  Cliente(const UsuarioTeste& u, QString id) : peerId(std::move(id)) {
    SiteDeTeste& site = SiteDeTeste::i();
    supabase::OpcoesCliente op;
    op.transporte = gravador;
    cliente = std::make_unique<supabase::Cliente>(site.origem(), QString::fromLatin1(site.anonKey()), op);
    EXPECT_TRUE(esperar(cliente->auth().entrarComSenha(u.email, u.senha)).ok());
    motor = esperar(webrtc::MotorMidia::criar(nullptr));
    motor->setOutputDevice(QStringLiteral("ondrel.nulo"));
    ContextoSfu c;
    c.cliente = cliente.get();
    c.config.origem = site.origem();
    c.config.sfuAtivo = true;
    c.motor = motor;
    c.enderecosLocais = {endereco()};
    GanchosSfu g;
    g.aoReceberTrilha = [this](QString peer, QString papel, webrtc::MediaStreamTrack* t) {
      trilhas.append({peer + QLatin1Char(':') + papel, t});
    };
    g.aoRefazerRecebimento = [this](QJsonObject d) { refeitos << d; };
    g.aoPerderEnvio = [this] { ++perdasDeEnvio; };
    g.aoMudarEstado = [this](QString e) { estados << e; };
    sfu = std::make_unique<Sfu>(std::move(c), std::move(g));
  }
  ~Cliente() {
    sfu.reset();
    delete motor.data();
  }

  webrtc::MediaStreamTrack* tom(int hz) {
    const QVariantMap audio{{QStringLiteral("deviceId"), QStringLiteral("ondrel.tom.%1").arg(hz)},
                            {QStringLiteral("echoCancellation"), false},
                            {QStringLiteral("noiseSuppression"), false},
                            {QStringLiteral("autoGainControl"), false}};
    webrtc::MediaStream* s = esperar(motor->getUserMedia({{QStringLiteral("audio"), audio}}));
    return s->getAudioTracks().value(0);
  }
  webrtc::MediaStreamTrack* camera() {
    const QVariantMap video{{QStringLiteral("deviceId"), QStringLiteral("ondrel.camera.bola")},
                            {QStringLiteral("width"), 320},
                            {QStringLiteral("height"), 240},
                            {QStringLiteral("frameRate"), 15}};
    webrtc::MediaStream* s = esperar(motor->getUserMedia({{QStringLiteral("video"), video}}));
    return s->getVideoTracks().value(0);
  }
  // The bodies this client sent to "/sfu", in order.
  QList<QByteArray> corpos() const {
    QList<QByteArray> r;
    for (const auto& p : gravador->pedidos)
      if (p.url.path() == QLatin1String("/sfu")) r << p.corpo;
    return r;
  }
  // The latest track reported for "<peer>:<role>" (null when it went or never came).
  webrtc::MediaStreamTrack* trilha(const QString& chave) const {
    for (auto it = trilhas.crbegin(); it != trilhas.crend(); ++it)
      if (it->first == chave) return it->second;
    return nullptr;
  }
  double nivel(const QString& chave) const {
    webrtc::MediaStreamTrack* t = trilha(chave);
    return t ? t->audioLevel() : 0;
  }
  quint64 quadros(const QString& chave) const {
    webrtc::MediaStreamTrack* t = trilha(chave);
    return t && t->fonteVideo() ? t->fonteVideo()->quadrosEntregues() : 0;
  }
};

inline constexpr double kComSom = 0.05;

// While it lives no UDP leaves anyone in the namespace (media, ICE checks, TURN); the site's
// HTTP and realtime, over TCP, keep going.
class CorteUdp {
 public:
  CorteUdp() {
    nft(QStringLiteral("add table inet corte"));
    nft(QStringLiteral("add chain inet corte saida { type filter hook output priority 0; policy accept; }"));
    nft(QStringLiteral("add rule inet corte saida meta l4proto udp drop"));
  }
  ~CorteUdp() { nft(QStringLiteral("delete table inet corte")); }
  CorteUdp(const CorteUdp&) = delete;
  CorteUdp& operator=(const CorteUdp&) = delete;

 private:
  static void nft(const QString& regra) { EXPECT_EQ(QProcess::execute(QStringLiteral("nft"), QProcess::splitCommand(regra)), 0) << regra.toStdString(); }
};

// Bodies with what differs between runs named instead: descriptions, session ids (numbered by
// first appearance), signatures and the room slug.
inline QByteArray normalizar(const QList<QByteArray>& corpos) {
  QHash<QString, QString> nomes;
  QByteArray r;
  for (const QByteArray& c : corpos) {
    QString t = QString::fromUtf8(c);
    t.replace(QRegularExpression(QStringLiteral(R"x("sdp":"(?:[^"\\]|\\.)*")x")), QStringLiteral(R"("sdp":"<sdp>")"));
    t.replace(QRegularExpression(QStringLiteral(R"("assinatura":"[^"]*")")), QStringLiteral(R"("assinatura":"<assinatura>")"));
    t.replace(QRegularExpression(QStringLiteral(R"("sala":"[^"]*")")), QStringLiteral(R"("sala":"<sala>")"));
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral(R"x("sessionId":"([^"]*)")x")).globalMatch(t);
    while (it.hasNext()) {
      const QString id = it.next().captured(1);
      if (!nomes.contains(id)) nomes.insert(id, QStringLiteral("<sessao%1>").arg(nomes.size() + 1));
    }
    for (auto n = nomes.cbegin(); n != nomes.cend(); ++n)
      t.replace(QStringLiteral(R"("sessionId":"%1")").arg(n.key()), QStringLiteral(R"("sessionId":"%1")").arg(n.value()));
    r += t.toUtf8() + '\n';
  }
  return r;
}

// Compared with tests/calls/sfu_quadros/<nome> (ONDREL_QUADROS_NOVOS=1 writes it anew).
inline void compararQuadros(const QString& nome, const QByteArray& atual) {
  const QString caminho = qEnvironmentVariable("ONDREL_RAIZ_FONTES") + QStringLiteral("/tests/calls/sfu_quadros/") + nome;
  QFile f(caminho);
  if (qEnvironmentVariableIsSet("ONDREL_QUADROS_NOVOS")) {
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << caminho.toStdString();
    f.write(atual);
    return;
  }
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
  EXPECT_EQ(QString::fromUtf8(f.readAll()).toStdString(), QString::fromUtf8(atual).toStdString());
}

}  // namespace teste::rede_sfu
