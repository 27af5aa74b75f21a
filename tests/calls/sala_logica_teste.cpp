// The engine's pure rules: SDP rewriting, video codec order, the entry verdict, the "/turn.json"
// reply and its renewal, and the reaction to preference changes.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "app/calls/codec_preferido.h"
#include "app/calls/credencial_turn.h"
#include "app/calls/protocolo_sala.h"
#include "app/calls/sala.h"
#include "app/calls/sdp_ajustado.h"
#include "app/calls/veredito.h"
#include "tests/calls/midia_de_teste.h"
#include "tests/calls/sala_acesso.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

namespace {

// Session, a voice section, the shared-screen audio ("musica") and the shared-screen video ("tela").
QStringList sdpDeExemplo() {
  // Tests below address these entries by index: 5 is the voice fmtp line, 10 the music one, 17 and
  // 19 those of payloads 102 and 104. Adding or moving an entry means updating those numbers. The
  // empty last string makes the joined text end with a separator, as SDP text does.
  return {QStringLiteral("v=0"),
          QStringLiteral("o=- 1 2 IN IP4 127.0.0.1"),
          QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111 126"),
          QStringLiteral("a=mid:voz"),
          QStringLiteral("a=rtpmap:111 OPUS/48000/2"),
          QStringLiteral("a=fmtp:111 minptime=10;useinbandfec=1"),
          QStringLiteral("a=rtpmap:126 telephone-event/8000"),
          QStringLiteral("a=fmtp:126 0-15"),
          QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111"),
          QStringLiteral("a=mid:musica"),
          QStringLiteral("a=fmtp:111 stereo=1; sprop-stereo=1"),
          QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 104"),
          QStringLiteral("a=mid:tela"),
          QStringLiteral("a=rtpmap:96 VP8/90000"),
          QStringLiteral("a=rtpmap:97 rtx/90000"),
          QStringLiteral("a=fmtp:97 apt=96"),
          QStringLiteral("a=rtpmap:102 H264/90000"),
          QStringLiteral("a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"),
          QStringLiteral("a=rtpmap:104 VP9/90000"),
          QStringLiteral("a=fmtp:104 x-google-start-bitrate=800;profile-id=0"),
          QString()};
}

// Each section gets its own treatment, chosen by its "a=mid" value: voice is mono with DTX, music
// is stereo with a high bitrate, and the screen gets a start bitrate for its codecs. Lines not
// listed in the expectations must come out unchanged and in place.
TEST(SdpAjustado, VozMusicaETelaNasSecoesCertas) {
  const QString sdp = sdpDeExemplo().join(QStringLiteral("\r\n"));
  const QStringList saida = sdp::comSdpAjustado(sdp, QStringLiteral("musica"), QStringLiteral("tela")).split(QStringLiteral("\r\n"));
  QStringList esperado = sdpDeExemplo();
  // Parameters already present keep their place and new ones go at the end. The rtpmap line spells
  // the codec "OPUS", so the name has to match in any letter case.
  esperado[5] = QStringLiteral("a=fmtp:111 minptime=10;useinbandfec=1;usedtx=1;stereo=0");
  // The input has a space after the semicolon and the output has none: the line is split into
  // parameters and built again, not just extended. This section has no rtpmap line for 111, yet
  // its fmtp line is still rewritten.
  esperado[10] = QStringLiteral("a=fmtp:111 stereo=1;sprop-stereo=1;usedtx=0;useinbandfec=1;maxaveragebitrate=128000");
  // Payload 96 has no fmtp line, so one is created right after its rtpmap line. That moves
  // everything below by one: payload 102 goes from index 17 to 18 and payload 104 from 19 to 20.
  // Payload 97 is rtx and gets no bitrate.
  esperado.insert(14, QStringLiteral("a=fmtp:96 x-google-start-bitrate=2500"));
  esperado[18] = QStringLiteral("a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f;x-google-start-bitrate=2500");
  // A start bitrate that is already there is overwritten where it stands, 800 becoming 2500,
  // instead of being added a second time.
  esperado[20] = QStringLiteral("a=fmtp:104 x-google-start-bitrate=2500;profile-id=0");
  EXPECT_EQ(saida, esperado);
}

// Covers both ways of not knowing the sections: no mid given at all, and mids that match nothing
// in the SDP. The two cases also use different line separators, and the output has to keep the one
// it was given.
TEST(SdpAjustado, SemMidsConhecidosSoAVozMudaEOSeparadorFica) {
  struct Caso {
    QString separador;
    std::optional<QString> musica, tela;
  };
  for (const Caso& c : {Caso{QStringLiteral("\n"), std::nullopt, std::nullopt},
                        Caso{QStringLiteral("\r\n"), QStringLiteral("nenhum"), QStringLiteral("outro")}}) {
    const QString sdp = sdpDeExemplo().join(c.separador);
    const QString saida = sdp::comSdpAjustado(sdp, c.musica, c.tela);
    QStringList esperado = sdpDeExemplo();
    esperado[5] = QStringLiteral("a=fmtp:111 minptime=10;useinbandfec=1;usedtx=1;stereo=0");
    // Without a matching mid the music section is handled as voice: "stereo" turns from 1 to 0 and
    // DTX goes on. "sprop-stereo" is not among the voice parameters, so it keeps its value.
    esperado[10] = QStringLiteral("a=fmtp:111 stereo=0;sprop-stereo=1;usedtx=1;useinbandfec=1");
    EXPECT_EQ(saida, esperado.join(c.separador));
    // Guards against line endings being normalised: the "\n" input must produce no "\r\n", and the
    // "\r\n" input must keep it.
    EXPECT_EQ(saida.contains(QLatin1String("\r\n")), c.separador == QLatin1String("\r\n"));
  }
  EXPECT_EQ(sdp::comSdpAjustado(QString(), QStringLiteral("a"), QStringLiteral("b")), QString());
}

TEST(SdpAjustado, ParametrosRepetidosEFlags) {
  // A repeated key keeps its first position but takes its last value, so "a=1 ... a=2" gives "a=2"
  // in front. The flag is trimmed and stays without "=", the empty piece between ";;" disappears,
  // "b" is replaced in place and "c", being new, is appended.
  EXPECT_EQ(sdp::fmtpAjustado(QStringLiteral("a=1; flag ;a=2;;b=3"), {{QStringLiteral("b"), QStringLiteral("9")}, {QStringLiteral("c"), QStringLiteral("4")}}),
            QStringLiteral("a=2;flag;b=9;c=4"));
}

webrtc::RTCRtpCodecCapability codec(const char* mime, const char* fmtp = "") {
  return {QLatin1String(mime), 90000, 0, QLatin1String(fmtp)};
}

// Two H.264 forms count as usable, High first and then 42e01f, both with packetization mode 1. A
// camera keeps the remaining codecs behind them as a fallback, while a screen share keeps only
// H.264.
TEST(CodecPreferido, OrdemPorPerfilETelaSoH264) {
  const auto vp8 = codec("video/VP8");
  const auto vp9 = codec("video/VP9");
  const auto alto = codec("video/H264", "packetization-mode=1;profile-level-id=640c1f");
  // Written differently on purpose: lower-case MIME type, upper-case profile and the parameters in
  // reverse order. It must still be recognised, so a plain comparison of the fmtp text would fail
  // here.
  const auto base = codec("video/h264", "profile-level-id=42E01F;packetization-mode=1");
  // The profile is right but the packetization mode is 0, so this entry is never moved to the
  // front and does not count as usable H.264 by itself.
  const auto modo0 = codec("video/H264", "packetization-mode=0;profile-level-id=42e01f");
  struct Caso {
    const char* nome;
    QList<webrtc::RTCRtpCodecCapability> entrada;
    bool tela;
    std::optional<QList<webrtc::RTCRtpCodecCapability>> saida;
  };
  // In the first row "alto" and "base" move ahead and the rest keep their input order: vp8, modo0,
  // vp9. In the second the VP8 and VP9 entries drop out, but modo0 stays last because it is still
  // H.264. With no usable H.264 the answer is nullopt, not an empty list, even for a screen share
  // that offers modo0.
  const QList<Caso> casos{
      {"câmera com High", {vp8, base, modo0, alto, vp9}, false, QList{alto, base, vp8, modo0, vp9}},
      {"tela com High", {vp8, base, modo0, alto, vp9}, true, QList{alto, base, modo0}},
      {"só 42e01f", {vp8, base}, false, QList{base, vp8}},
      {"sem H.264 utilizável", {vp8, modo0, vp9}, false, std::nullopt},
      {"tela sem H.264 utilizável", {vp8, modo0}, true, std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(codecsPreferidos(c.entrada, c.tela), c.saida);
  }
}

// Several rows break more than one rule at once, which is how the order of the rules is pinned
// down. Reordering the checks in the verdict would change the answer of those rows.
TEST(Veredito, PrimeiraRegraQueVale) {
  const webrtc::MediaDeviceInfo mic{QStringLiteral("m"), QStringLiteral("audioinput"), {}, {}};
  const webrtc::MediaDeviceInfo cam{QStringLiteral("c"), QStringLiteral("videoinput"), {}, {}};
  const webrtc::MediaDeviceInfo saida{QStringLiteral("s"), QStringLiteral("audiooutput"), {}, {}};
  const QList<webrtc::MediaDeviceInfo> todos{mic, cam, saida};
  struct Caso {
    qint64 ms;
    bool rele;
    QList<webrtc::MediaDeviceInfo> aparelhos;
    int pares;
    const char* veredito;
  };
  // 9001 ms is slow and wins over a missing relay and missing devices, while 9000 ms is still
  // within the limit. Five other peers fill the room and four do not. In the last row there are no
  // devices either, yet the verdict is "sozinho": being alone is decided before the devices are
  // looked at.
  const QList<Caso> casos{
      {9001, false, {}, 0, "entrada-lenta"},  {9000, false, todos, 1, "sem-relay"},
      {100, true, {cam, saida}, 1, "sem-microfone"}, {100, true, {mic, saida}, 1, "sem-camera"},
      {100, true, {mic, cam}, 1, "sem-saida-audio"}, {100, true, todos, 5, "sala-cheia"},
      {100, true, todos, 4, "tudo-certo"},        {100, true, {}, 0, "sozinho"},
  };
  for (const Caso& c : casos) EXPECT_EQ(vereditoDaEntrada(c.ms, c.rele, c.aparelhos, c.pares), QLatin1String(c.veredito)) << c.veredito;
}

TEST(CredencialTurn, RespostasEAtrasoDaRenovacao) {
  // 204 means the site offers no TURN service. It is a normal answer, reported through "servico",
  // and does not throw like the statuses further down.
  const CredencialTurn sem = lerCredencialTurn(204, {});
  EXPECT_FALSE(sem.servico);
  const CredencialTurn c = lerCredencialTurn(
      200, R"({"iceServers":[{"urls":["turn:127.0.0.1:3478?transport=udp"],"username":"1:u","credential":"x"}],"expiraEm":1730000000})");
  ASSERT_EQ(c.iceServers.size(), 1);
  EXPECT_EQ(c.iceServers.first().value(QStringLiteral("username")), QStringLiteral("1:u"));
  EXPECT_EQ(c.expiraEm, 1730000000);
  // An empty server list with status 200 is also valid: there is nothing to use, and without
  // "expiraEm" there is nothing to renew.
  EXPECT_TRUE(lerCredencialTurn(200, R"({"iceServers":[]})").iceServers.isEmpty());
  EXPECT_EQ(lerCredencialTurn(200, R"({"iceServers":[]})").expiraEm, std::nullopt);
  // A refused request, a server error and a 200 whose body is not JSON all end in the same
  // exception type, so a caller needs one handler for them.
  for (const auto& [status, corpo] : QList<QPair<int, QByteArray>>{{401, "{}"}, {500, ""}, {200, "não é json"}}) {
    EXPECT_THROW(lerCredencialTurn(status, corpo), std::runtime_error) << status;
  }
  // The error names the status (a call that did not throw fails here too).
  std::string erro;
  try {
    lerCredencialTurn(401, {});
  } catch (const std::runtime_error& e) {
    erro = e.what();
  }
  EXPECT_EQ(erro, "/turn.json respondeu 401");
  const qint64 agora = 1'700'000'000'000;
  // The expiry is in seconds and the clock in milliseconds. Renewal waits 0.8 of the time left:
  // 3600 s * 0.8 = 2880 s, which is 48 minutes or 2,880,000 ms.
  EXPECT_EQ(atrasoDaRenovacao(agora / 1000 + 3600, agora), 48 * 60 * 1000);
  EXPECT_EQ(atrasoDaRenovacao(agora / 1000 - 1, agora), std::nullopt);
  // Expiring at this very second counts as expired. Returning no delay instead of zero keeps a
  // caller from asking again at once, over and over.
  EXPECT_EQ(atrasoDaRenovacao(agora / 1000, agora), std::nullopt);
  EXPECT_EQ(atrasoDaRenovacao(std::nullopt, agora), std::nullopt);
  // A year ahead does not overflow a timer: at most a day.
  EXPECT_EQ(atrasoDaRenovacao(agora / 1000 + 365LL * 24 * 3600, agora), 24 * 3600 * 1000);
}

TEST(Protocolo, CamposDeMensagemEmEnvelopeOuPlana) {
  const QJsonObject campos{{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("on"), true}};
  // Parses the text and takes the fields out of it, so each expectation below can be read as wire
  // text against the resulting object.
  const auto ler = [](const char* texto) { return protocolo::campos(QJsonDocument::fromJson(texto).object()); };
  // The wire form, a sender that wraps once more, and a flat map without a payload.
  EXPECT_EQ(ler(R"({"type":"broadcast","event":"falando","payload":{"from":"p","on":true}})"), campos);
  EXPECT_EQ(ler(R"({"type":"broadcast","event":"falando","payload":{"payload":{"from":"p","on":true}}})"), campos);
  // In the flat form the fields sit beside "type" and "event", and those two must not show up in
  // the result.
  EXPECT_EQ(ler(R"({"type":"broadcast","event":"falando","from":"p","on":true})"), campos);
  // An empty payload is still a payload: the result is empty, and the code must not fall back to
  // reading the outer object as a flat map.
  EXPECT_EQ(ler(R"({"type":"broadcast","event":"pedir-estado","payload":{}})"), QJsonObject{});
  // A payload whose "payload" is a list or text: its own keys are the fields.
  EXPECT_EQ(ler(R"({"payload":{"from":"p","payload":[1]}})"), (QJsonObject{{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("payload"), QJsonArray{1}}}));
  EXPECT_EQ(ler(R"({"payload":{"from":"p","payload":"x"}})"), (QJsonObject{{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("payload"), QStringLiteral("x")}}));
  // What the engine hands its channel is the payload of the wire form.
  EXPECT_EQ(protocolo::envelope(campos), (QJsonObject{{QStringLiteral("payload"), campos}}));
}

// Preferences kept in a map that the test edits directly. Changing "mapa" notifies nobody, so a
// test has to call aoMudarPref afterwards. A key that is not in the map reads as an undefined
// QJsonValue.
class PrefsFalsas : public PrefsDaSala {
 public:
  QJsonObject mapa;
  QJsonValue valor(const QString& chave) const override { return mapa.value(chave); }
};

using MidiaFalsa = MidiaDeTeste;  // no device: the microphone never opens

// Runs one Sala through a list of preference changes and compares the actions requested from the
// media object. A row with an empty list asserts that nothing was requested there.
TEST(PreferenciasDaSala, CadaChaveSuaReacao) {
  RelogioFalso relogio;
  struct Caso {
    const char* chave;
    QJsonValue valor;
    bool mic, camera;
    QStringList acoes;
  };
  // The rows share the same Sala and preference map, so their order matters. "micId" first repeats
  // the starting "mic-a" and does nothing, then "mic-b" reopens the open microphone, then "mic-c"
  // arrives while it is closed. "volumeSaida" also causes "volumeSons", but not the other way
  // round.
  const QList<Caso> casos{
      {"volumeSaida", 50, false, false, {"volumeSaida", "volumeSons"}},
      {"volumeSons", 50, false, false, {"volumeSons"}},
      {"saidaId", "fone", false, false, {"saida"}},
      {"volumeMic", 80, true, false, {"processador"}},
      {"sensibilidadeDb", -40, false, false, {}},
      {"apertarParaFalar", true, false, false, {"apertarParaFalar"}},
      {"teclaFalar", "F1", false, false, {"apertarParaFalar"}},
      {"cancelamentoEco", false, true, false, {"reabrirMic"}},
      {"micId", "mic-a", true, false, {}},            // the same microphone: nothing
      {"reducaoRuido", "forte", true, false, {"processador"}},
      {"micId", "mic-b", true, false, {"reabrirMic"}},
      {"micId", "mic-c", false, false, {}},           // closed: only recorded
      {"cameraId", "cam-b", false, false, {}},        // off: only recorded
      // The engine restarts its camera and re-applies the screen's quality itself (sala_video).
      {"cameraId", "cam-c", false, true, {}},
      {"qualidadeTela", "alta", false, false, {}},
      {"fluidezTela", true, false, false, {}},
      {"fonteChat", "grande", true, true, {}},
  };
  auto prefs = std::make_shared<PrefsFalsas>();
  // Starting values must be set before the Sala is built, because it reads the applied microphone
  // id while being constructed. Without "mic-a" here the later "same microphone" row would be a
  // real change.
  prefs->mapa = {{QStringLiteral("micId"), QStringLiteral("mic-a")}, {QStringLiteral("reducaoRuido"), QStringLiteral("leve")},
                 {QStringLiteral("cameraId"), QStringLiteral("cam-a")}};
  auto midia = std::make_shared<MidiaFalsa>();
  ContextoSala ctx;
  ctx.prefs = prefs;
  ctx.midia = midia;
  // The context holds a plain pointer to the clock, so the clock has to outlive the Sala.
  // Declaring it first in the test guarantees that.
  ctx.relogio = &relogio;
  Sala sala(ctx, QStringLiteral("s"), {}, false, false, {}, {}, {});
  EXPECT_EQ(sala.micIdAplicado(), QStringLiteral("mic-a"));
  EXPECT_EQ(sala.ultimaAtividadeEm(), relogio.agoraMs());
  EXPECT_EQ(sala.layout(), QStringLiteral("grid"));
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.chave);
    // Microphone and camera states are forced before the change, since the same key can give
    // different actions: "micId" reopens an open microphone and only updates the id of a closed
    // one.
    SalaTeste::definirMic(sala, c.mic);
    SalaTeste::definirCamera(sala, c.camera);
    // The new value goes into the map before the call, because aoMudarPref receives only the key
    // and has to look the value up itself.
    prefs->mapa.insert(QLatin1String(c.chave), c.valor);
    // Cleared for each row; otherwise the actions of earlier rows would pile up and break the
    // comparison.
    midia->acoes.clear();
    teste::esperar(sala.aoMudarPref(QLatin1String(c.chave)));
    EXPECT_EQ(midia->acoes, c.acoes);
  }
  // The applied ids follow the preference even in rows that requested no action, so the next
  // opening uses the latest choice and a repeated value is recognised as no change.
  EXPECT_EQ(sala.micIdAplicado(), QStringLiteral("mic-c"));
  EXPECT_EQ(sala.cameraIdAplicado(), QStringLiteral("cam-c"));
}

}  // namespace

namespace {

// An engine whose backend client answers from a script (no site), on the fake clock.
struct SalaRoteirizada {
  // Members are destroyed in reverse order, so "sala" goes before the client and the clock to
  // which its context holds plain pointers. Keep those two declared above it.
  RelogioFalso relogio;
  std::shared_ptr<supabase::TransporteGravador> rede = std::make_shared<supabase::TransporteGravador>();
  std::unique_ptr<supabase::Cliente> cliente;
  std::unique_ptr<Sala> sala;
  QStringList registros;
  QStringList toasts;  // "title: text"
  QList<supabase::RespostaHttp> turn;  // the answers of "/turn.json", in order (then 500)

  explicit SalaRoteirizada(bool sfu = false, bool telaSoQuemAssiste = false) {
    // The callbacks here and below capture "this", so the object must stay where it was built and
    // not be moved. Requests for other paths return nullopt and are not scripted. Once the "turn"
    // list runs out each request gets a 500, so an unplanned request shows up as a failure.
    rede->definirRoteiro([this](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
      if (p.url.path() != QLatin1String("/turn.json")) return std::nullopt;
      return turn.isEmpty() ? supabase::TransporteGravador::json(500, "{}") : turn.takeFirst();
    });
    cliente = std::make_unique<supabase::Cliente>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("k"),
                                                  supabase::OpcoesCliente{rede, {}, {}, {}});
    ContextoSala ctx;
    ctx.peerId = QStringLiteral("m");
    ctx.cliente = cliente.get();
    ctx.config.origem = QStringLiteral("http://127.0.0.1:9");
    ctx.config.sfuAtivo = sfu;
    ctx.config.telaSoQuemAssiste = telaSoQuemAssiste;
    // One STUN server is configured from the start. A loaded TURN credential is added after it,
    // which is why later checks expect two servers.
    ctx.config.iceServers = {{{QStringLiteral("urls"), QStringLiteral("stun:127.0.0.1:3478")}}};
    ctx.relogio = &relogio;
    // Only the message text is kept; the first argument and the data object are dropped, so tests
    // can check that something was logged but not with which details.
    ctx.registrar = [this](const QString&, const QString& m, const QJsonObject&) { registros << m; };
    sala = std::make_unique<Sala>(ctx, QStringLiteral("s"), QJsonObject{}, false, false, Sala::AoSair{}, Sala::AoMudarFase{},
                                  [this](QString titulo, QString texto, bool) { toasts << titulo + QStringLiteral(": ") + texto; });
  }
  // Counts the requests that were sent, whatever they were answered, so failed renewals are
  // included. The comparison adds 1 or 0 for each request.
  int pedidosTurn() const {
    int n = 0;
    for (const auto& p : rede->pedidos) n += p.url.path() == QLatin1String("/turn.json");
    return n;
  }
  static supabase::RespostaHttp credencial(const QString& usuario, std::optional<qint64> expiraEm) {
    QJsonObject o{{QStringLiteral("iceServers"), QJsonArray{QJsonObject{{QStringLiteral("urls"), QStringLiteral("turn:127.0.0.1:1")},
                                                                         {QStringLiteral("username"), usuario},
                                                                         {QStringLiteral("credential"), QStringLiteral("c")}}}}};
    // JSON numbers are doubles, and epoch seconds fit in one exactly. Without a value the key is
    // left out entirely, which is how a credential with no expiry is written.
    if (expiraEm) o.insert(QStringLiteral("expiraEm"), double(*expiraEm));
    return supabase::TransporteGravador::json(200, QJsonDocument(o).toJson());
  }
  // Moves the clock and lets the requests it started finish.
  void avancar(qint64 ms) {
    relogio.avancar(ms);
    // Moving the clock only fires the timers; the answers then continue through the event loop.
    // Several passes are made because one step may queue the next, and a check made too early
    // would see a half-finished renewal.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

// The first three blocks are single loads that arm no renewal, each with a fresh engine. The last
// part follows one credential through its first load, a failed renewal and a successful retry.
TEST(TurnDaSala, CargaERenovacao) {
  {
    SalaRoteirizada s;
    // A successful answer with no servers in it is neither a relay nor a reason to ask again.
    s.turn << supabase::TransporteGravador::json(200, R"({"iceServers":[]})");
    teste::esperar(SalaTeste::carregarTurn(s.sala.get()));
    EXPECT_FALSE(s.sala->temRelay());
    EXPECT_FALSE(SalaTeste::renovacaoArmada(*s.sala));
  }
  {
    SalaRoteirizada s;
    s.turn << supabase::TransporteGravador::json(404, "{}");
    teste::esperar(SalaTeste::carregarTurn(s.sala.get()));
    EXPECT_FALSE(s.sala->temRelay());
    EXPECT_TRUE(s.registros.contains(QStringLiteral("Sem credencial TURN; chamada segue apenas com STUN")));
  }
  {
    SalaRoteirizada s;
    // This credential ended one second ago. It is still taken as a relay, but no renewal is armed
    // because the delay for a past expiry is empty.
    s.turn << SalaRoteirizada::credencial(QStringLiteral("velho"), s.relogio.agoraMs() / 1000 - 1);
    teste::esperar(SalaTeste::carregarTurn(s.sala.get()));
    EXPECT_TRUE(s.sala->temRelay());
    EXPECT_FALSE(SalaTeste::renovacaoArmada(*s.sala));
  }
  SalaRoteirizada s;
  const qint64 agoraS = s.relogio.agoraMs() / 1000;
  // Answers are taken in this order: the first load, the renewal after 48 minutes, and the retry
  // 60 s later. The last one has no expiry, which ends the chain.
  s.turn << SalaRoteirizada::credencial(QStringLiteral("u1"), agoraS + 3600)
         << supabase::TransporteGravador::json(204, {})
         << SalaRoteirizada::credencial(QStringLiteral("u2"), std::nullopt);
  teste::esperar(SalaTeste::carregarTurn(s.sala.get()));
  EXPECT_TRUE(s.sala->temRelay());
  ASSERT_EQ(s.sala->servidoresIce().size(), 2);
  // Renewed at 0.8 of the hour left: 48 minutes.
  s.avancar(48 * 60 * 1000 - 1);
  // One millisecond before the renewal is due there is still only the first request. Testing both
  // sides of the moment fixes the delay exactly instead of just "by then".
  EXPECT_EQ(s.pedidosTurn(), 1);
  s.avancar(1);
  EXPECT_EQ(s.pedidosTurn(), 2);
  // 204 on a renewal is a failure: again after 60 s.
  EXPECT_TRUE(s.registros.contains(QStringLiteral("Falha ao renovar credencial TURN")));
  s.avancar(59999);
  EXPECT_EQ(s.pedidosTurn(), 2);
  s.avancar(1);
  EXPECT_EQ(s.pedidosTurn(), 3);
  // The site's server stays first; only the TURN entry is replaced. No expiry: no more renewals.
  const QList<QVariantMap> ice = s.sala->servidoresIce();
  // An ASSERT and not an EXPECT, because the next lines index the list and would read past its end
  // if an entry were missing.
  ASSERT_EQ(ice.size(), 2);
  EXPECT_EQ(ice[0].value(QStringLiteral("urls")), QStringLiteral("stun:127.0.0.1:3478"));
  EXPECT_EQ(ice[1].value(QStringLiteral("username")), QStringLiteral("u2"));
  EXPECT_FALSE(SalaTeste::renovacaoArmada(*s.sala));
}

TEST(MensagensDaSala, LatenciaFalandoEEstadoGuardado) {
  // Built with the SFU switched on, because the latency messages checked below are accepted only
  // in that mode.
  SalaRoteirizada sfu(true);
  Sala& s = *sfu.sala;
  // An "estado" before its peer exists is applied when the peer is made; the latest one only.
  SalaTeste::aplicarEstado(s, {{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("micOn"), false}});
  SalaTeste::aplicarEstado(s, {{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("micOn"), true}});
  // Two messages from the same sender take one slot, so the waiting list grows with the number of
  // senders and not with the number of messages.
  EXPECT_EQ(s.estadosPendentes(), 1);
  Par* p = SalaTeste::criarPar(s, QStringLiteral("p"));
  EXPECT_TRUE(p->micOn);
  // Creating the peer uses up the stored state, so it cannot be applied a second time later.
  EXPECT_EQ(s.estadosPendentes(), 0);

  struct Caso {
    QJsonValue ms;
    QString from;
    std::optional<int> esperado;
  };
  // 10000 is the highest value accepted. 10000.4 would round to it but is refused, so the limit is
  // checked before rounding; 12.6 passes and becomes 13. "m" is this engine's own peer id, and a
  // message from oneself is ignored. A number sent as text is not converted.
  const QList<Caso> casos{{10000, QStringLiteral("p"), 10000}, {10000.4, QStringLiteral("p"), std::nullopt},
                          {-1, QStringLiteral("p"), std::nullopt}, {12.6, QStringLiteral("p"), 13},
                          {50, QStringLiteral("m"), std::nullopt}, {QStringLiteral("50"), QStringLiteral("p"), std::nullopt}};
  for (const Caso& c : casos) {
    // Without this reset a refused message would leave the previous row's value in place and the
    // nullopt expectation would fail for the wrong reason.
    p->latenciaMs.reset();
    SalaTeste::aplicarLatencia(s, {{QStringLiteral("from"), c.from}, {QStringLiteral("ms"), c.ms}});
    EXPECT_EQ(p->latenciaMs, c.esperado) << c.ms.toVariant().toString().toStdString();
  }
  // "micOn" false clears the speaking flag.
  SalaTeste::aplicarFalando(s, {{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("on"), true}});
  EXPECT_TRUE(p->falando);
  SalaTeste::aplicarEstado(s, {{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("micOn"), false}});
  EXPECT_FALSE(p->falando);

  // In the mesh every "latencia" is ignored.
  SalaRoteirizada malha(false);
  // The same kind of message with a valid value, for a peer that exists: only the missing SFU mode
  // can explain why nothing is stored.
  Par* q = SalaTeste::criarPar(*malha.sala, QStringLiteral("p"));
  SalaTeste::aplicarLatencia(*malha.sala, {{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("ms"), 10}});
  EXPECT_EQ(q->latenciaMs, std::nullopt);
}

}  // namespace

namespace {

// Says whether the same user has another session. Changing "outra" sends no signal, so the test
// calls conferirChamadaNoSite to make the engine look.
class PresencaFalsa : public PresencaDaSala {
 public:
  std::optional<OutraSessao> outra;
  std::optional<OutraSessao> outraChamadaMinha() const override { return outra; }
};

// Timeline from entry: at 1 s the web session appears and the check starts a 3 s wait, at 3 s it
// may leave again, and at 4 s the wait is over. The call is handed over only if the other session
// is still there then.
TEST(ChamadaNoSite, CedidaTresSegundosDepoisSeAindaVale) {
  for (const bool somePrimeiro : {false, true}) {
    SCOPED_TRACE(somePrimeiro ? "the web session leaves within 3 s" : "the web session stays");
    RelogioFalso relogio;
    auto presenca = std::make_shared<PresencaFalsa>();
    QList<std::optional<QString>> codigos;
    QStringList registros;
    ContextoSala ctx;
    ctx.peerId = QStringLiteral("m");
    ctx.presenca = presenca;
    ctx.relogio = &relogio;
    ctx.registrar = [&](const QString&, const QString& m, const QJsonObject&) { registros << m; };
    // Only the exit code is recorded. One entry in the list therefore means the engine left
    // exactly once, and an empty list means it never left.
    Sala sala(ctx, QStringLiteral("s"), {}, false, false, [&](auto, std::optional<QString> c) { codigos << c; }, {}, {});
    const qint64 entrou = relogio.agoraMs();
    SalaTeste::definirEntrada(sala, entrou);
    relogio.avancar(1000);
    // The other session carries a time one second after our own entry, so it is the newer of the
    // two.
    presenca->outra = OutraSessao{QStringLiteral("web"), entrou + 1000};
    SalaTeste::conferirChamadaNoSite(sala);
    relogio.avancar(2000);
    if (somePrimeiro) {
      presenca->outra.reset();
      SalaTeste::conferirChamadaNoSite(sala);
    }
    relogio.avancar(1000);
    // Leaving may finish through the event loop after the timer fires, so pending events are
    // handled before the result is read.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    if (somePrimeiro) {
      EXPECT_TRUE(codigos.isEmpty());
      EXPECT_FALSE(sala.saiu());
    } else {
      // ASSERT stops here when the list is empty, since first() on an empty list is not allowed.
      ASSERT_EQ(codigos.size(), 1);
      EXPECT_EQ(codigos.first(), QStringLiteral("chamada-no-site"));
      EXPECT_TRUE(registros.contains(QStringLiteral("Chamada cedida ao site")));
    }
  }
}

}  // namespace

namespace {

TEST(EnlaceDoPar, TresReiniciosSeguidosEDepoisPerdido) {
  SalaRoteirizada s(true);
  Par* p = SalaTeste::criarPar(*s.sala, QStringLiteral("p"));
  // Each of the first three attempts raises the counter and leaves the link at "ok". The fourth
  // call, after the loop, starts no further restart: the counter stays at 3 and the link becomes
  // "lost".
  for (int i = 1; i <= 3; ++i) {
    SalaTeste::tentarIceRestart(*s.sala, p);
    EXPECT_EQ(p->reiniciosIce, i);
    EXPECT_EQ(p->estadoDoEnlace, QStringLiteral("ok"));
  }
  SalaTeste::tentarIceRestart(*s.sala, p);
  EXPECT_EQ(p->reiniciosIce, 3);
  EXPECT_EQ(p->estadoDoEnlace, QStringLiteral("lost"));
}

}  // namespace

namespace {

// A share nobody watches: the warning in its last minute, "continue" starting the ten minutes
// again, then the stop with its toast; a watcher ends the count.
TEST(PlateiaDaTela, AvisoContinuarEParada) {
  SalaRoteirizada s(true, true);
  // The peer is in the room but has not said that it is watching, so with the "only who watches"
  // rule the count runs in spite of its presence.
  Par* p = SalaTeste::criarPar(*s.sala, QStringLiteral("p"));
  SalaTeste::compartilharSemCaptura(*s.sala);
  // 9 min 29 s is 569 s, which leaves 31 of the 600 s.
  s.avancar(9 * 60000 + 29000);
  EXPECT_EQ(s.sala->avisoDeCompartilhamento.valor(), QStringLiteral("A tela para em 31 s."));
  s.avancar(1000);
  EXPECT_EQ(s.sala->avisoDeCompartilhamento.valor(), QStringLiteral("A tela para em 30 s."));
  s.sala->continuarCompartilhando();
  EXPECT_EQ(s.sala->avisoDeCompartilhamento.valor(), std::nullopt);
  // 8 min 59 s after "continue", and 18 min 29 s after the share began. Still sharing with no
  // warning proves that the whole ten minutes started again, not just the last one.
  s.avancar(9 * 60000 - 1000);
  EXPECT_EQ(s.sala->avisoDeCompartilhamento.valor(), std::nullopt);
  EXPECT_TRUE(s.sala->sharing());

  // Watching ends the count; when the watcher looks away it starts from zero.
  SalaTeste::aplicarEstado(*s.sala, {{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("assistindo"), QStringLiteral("m")}});
  // "assistindo" carries the id of the peer being watched. It is "m", this engine's own id, so the
  // peer counts as our spectator.
  ASSERT_TRUE(p->meAssiste);
  EXPECT_FALSE(SalaTeste::contandoPlateia(*s.sala));
  // Longer than the full limit, so a count that was only hidden and not stopped would end the
  // share here.
  s.avancar(11 * 60000);
  EXPECT_TRUE(s.sala->sharing());
  // A null "assistindo" means the peer watches nobody. At 9 min 59 s from here one second is left,
  // so the eleven watched minutes were not counted.
  SalaTeste::aplicarEstado(*s.sala, {{QStringLiteral("from"), QStringLiteral("p")}, {QStringLiteral("assistindo"), QJsonValue()}});
  s.avancar(10 * 60000 - 1000);
  EXPECT_EQ(s.sala->avisoDeCompartilhamento.valor(), QStringLiteral("A tela para em 1 s."));
  EXPECT_TRUE(s.toasts.isEmpty());
  s.avancar(1000);
  EXPECT_FALSE(s.sala->sharing());
  EXPECT_EQ(s.sala->avisoDeCompartilhamento.valor(), std::nullopt);
  EXPECT_EQ(s.toasts, QStringList{QStringLiteral("Compartilhamento encerrado: Ninguém assistia há 10 minutos.")});
  EXPECT_EQ(s.registros.count(QStringLiteral("Tela encerrada sem ninguem assistindo")), 1);
  EXPECT_FALSE(SalaTeste::contandoPlateia(*s.sala));
  // Another minute with nothing shared must not repeat the toast: the stop also ends the timer
  // behind it.
  s.avancar(60000);
  EXPECT_EQ(s.toasts.size(), 1);
}

// Without the "only who watches" rule everyone in the room is a spectator.
TEST(PlateiaDaTela, SemARegraQualquerParticipanteAssiste) {
  // Same SFU mode as above with the rule switched off, so the only difference under test is who
  // counts as a spectator.
  SalaRoteirizada s(true, false);
  SalaTeste::compartilharSemCaptura(*s.sala);
  EXPECT_TRUE(SalaTeste::contandoPlateia(*s.sala));
  SalaTeste::criarPar(*s.sala, QStringLiteral("p"));
  // The new peer never sent an "assistindo" message. Being in the room is enough to stop the count
  // that ran while the room was empty.
  EXPECT_FALSE(SalaTeste::contandoPlateia(*s.sala));
  s.avancar(11 * 60000);
  EXPECT_TRUE(s.sala->sharing());
  EXPECT_TRUE(s.toasts.isEmpty());
}

}  // namespace

namespace {

// Builds one RTP report. "kind" becomes video only when the caller did not supply the key; a null
// supplied on purpose stays null, which the last sample of the summary test needs.
QVariantMap rtp(const char* tipo, QVariantMap campos) {
  campos.insert(QStringLiteral("type"), QString::fromLatin1(tipo));
  campos.insert(QStringLiteral("id"), QStringLiteral("rtp-") + QString::fromLatin1(tipo));
  if (!campos.contains(QStringLiteral("kind"))) campos.insert(QStringLiteral("kind"), QStringLiteral("video"));
  return campos;
}
// An overload of the earlier codec helper, picked when the argument is a QString and not a char
// literal. The id "c1" is what the "codecId" of a sending report points to; without an fmtp text
// the key is left out.
QVariantMap codec(const QString& mime, const QString& fmtp = {}) {
  QVariantMap m{{QStringLiteral("id"), QStringLiteral("c1")}, {QStringLiteral("type"), QStringLiteral("codec")}, {QStringLiteral("mimeType"), mime}};
  if (!fmtp.isEmpty()) m.insert(QStringLiteral("sdpFmtpLine"), fmtp);
  return m;
}

TEST(MetricasVideo, ResumoDoIntervalo) {
  const double t0 = 1.7e12;  // epoch ms
  // Totals of the previous sample. WebRTC counters grow for the whole call, so the summary of an
  // interval is the difference from these.
  ContadoresVideo antes;
  antes.quadros = 100;
  antes.tempo = 1;
  antes.bytes = 0;
  antes.instante = t0;
  antes.limitacoes = {{QStringLiteral("bandwidth"), 1.0}, {QStringLiteral("cpu"), 2.0}};
  // Mixes value types on purpose: the frame rate is text, the width has a fraction and one
  // limitation duration is not a number. The summary has to read the first, round the second and
  // skip the third.
  const QVariantMap envio{{QStringLiteral("framesEncoded"), 400},
                          {QStringLiteral("totalEncodeTime"), 4.0},
                          {QStringLiteral("bytesSent"), 125000},
                          {QStringLiteral("timestamp"), t0 + 10000},
                          {QStringLiteral("codecId"), QStringLiteral("c1")},
                          {QStringLiteral("frameWidth"), 1279.6},
                          {QStringLiteral("frameHeight"), 720},
                          {QStringLiteral("framesPerSecond"), QStringLiteral("29.5")},
                          {QStringLiteral("encoderImplementation"), QStringLiteral("x264enc")},
                          {QStringLiteral("powerEfficientEncoder"), false},
                          {QStringLiteral("qualityLimitationReason"), QStringLiteral("bandwidth")},
                          {QStringLiteral("qualityLimitationDurations"), QVariantMap{{QStringLiteral("bandwidth"), 13.4},
                                                                                     {QStringLiteral("cpu"), 2.6},
                                                                                     {QStringLiteral("other"), QStringLiteral("x")}}},
                          {QStringLiteral("targetBitrate"), 2500400}};
  QVariantMap emMicros = envio;
  // The same moment in microseconds, as some stats sources report it. The unit must be recognised
  // from the size of the number; otherwise the interval would be a thousand times off and kbps
  // with it.
  emMicros.insert(QStringLiteral("timestamp"), (t0 + 10000) * 1000);
  // Frames: 400 - 100 = 300. Time per frame: (4.0 - 1) s / 300 = 10 ms. Rate: 125000 bytes * 8 /
  // 10 s = 100 kbps. Bandwidth limit: 13.4 - 1.0 = 12.4, shown as 12. The cpu limit grew by only
  // 0.6 s and is left out.
  const QJsonObject esperadoEnvio{{QStringLiteral("codec"), QStringLiteral("H264 42e01f")},
                                  {QStringLiteral("implementacao"), QStringLiteral("x264enc")},
                                  {QStringLiteral("naPlaca"), false},
                                  {QStringLiteral("resolucao"), QStringLiteral("1280x720")},
                                  {QStringLiteral("fps"), 29.5},
                                  {QStringLiteral("quadros"), 300},
                                  {QStringLiteral("msPorQuadro"), 10},
                                  {QStringLiteral("kbps"), 100},
                                  {QStringLiteral("limitadoPor"), QStringLiteral("bandwidth")},
                                  {QStringLiteral("segundosLimitado"), QJsonObject{{QStringLiteral("bandwidth"), 12}}},
                                  {QStringLiteral("alvoKbps"), 2500}};
  // The profile key is in mixed case and not the first parameter, yet "42e01f" must still end up
  // behind the codec name.
  const QString h264 = QStringLiteral("level-asymmetry-allowed=1;Profile-Level-Id=42e01f");
  struct Caso {
    const char* nome;
    QList<QVariantMap> relatorios;
    std::optional<ContadoresVideo> anterior;
    std::optional<QJsonObject> campos;  // the whole summary, or none for counters only
  };
  ContadoresVideo recebidos;
  recebidos.quadros = 10;
  recebidos.instante = t0;
  // From 10 frames to 40 is 30, decoded in 0.3 s: 10 ms each. 1000 bytes in 2 s is 4 kbps. Loss is
  // 10 / (990 + 10) = 1 %, and 0.44 s frozen is shown as 0.4. There is no "codecId" here, and the
  // expected summary names no codec.
  const QVariantMap recepcao{{QStringLiteral("framesDecoded"), 40},
                             {QStringLiteral("totalDecodeTime"), 0.3},
                             {QStringLiteral("bytesReceived"), 1000},
                             {QStringLiteral("timestamp"), t0 + 2000},
                             {QStringLiteral("packetsReceived"), 990},
                             {QStringLiteral("packetsLost"), 10},
                             {QStringLiteral("framesDropped"), 2},
                             {QStringLiteral("freezeCount"), 1},
                             {QStringLiteral("totalFreezesDuration"), 0.44}};
  // Without previous counters the frames count from zero, but there is no interval to divide by,
  // so kbps is absent and not 0. In the last row the total stays at 10 frames: the counters come
  // back for the next sample, but no summary.
  const QList<Caso> casos{
      {"sending, ms timestamps", {codec(QStringLiteral("video/H264"), h264), rtp("outbound-rtp", envio)}, antes, esperadoEnvio},
      {"sending, µs timestamps", {codec(QStringLiteral("video/H264"), h264), rtp("outbound-rtp", emMicros)}, antes, esperadoEnvio},
      {"receiving: losses, drops, freezes; codec without profile, no size",
       {codec(QStringLiteral("VIDEO/VP8")), rtp("inbound-rtp", recepcao)},
       recebidos,
       QJsonObject{{QStringLiteral("quadros"), 30}, {QStringLiteral("msPorQuadro"), 10}, {QStringLiteral("kbps"), 4},
                   {QStringLiteral("quadrosDescartados"), 2}, {QStringLiteral("perdaPct"), 1.0}, {QStringLiteral("travadas"), 1},
                   {QStringLiteral("segundosTravado"), 0.4}}},
      {"no previous counters: no kbps", {rtp("inbound-rtp", {{QStringLiteral("framesDecoded"), 5}, {QStringLiteral("timestamp"), t0}})},
       std::nullopt,
       QJsonObject{{QStringLiteral("quadros"), 5}, {QStringLiteral("msPorQuadro"), 0}, {QStringLiteral("quadrosDescartados"), 0},
                   {QStringLiteral("travadas"), 0}, {QStringLiteral("segundosTravado"), 0}}},
      {"no new frame: counters only", {rtp("inbound-rtp", {{QStringLiteral("framesDecoded"), 10}, {QStringLiteral("timestamp"), t0 + 1}})},
       recebidos, std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::optional<ResumoVideo> r = metricas_video::resumo(c.relatorios, c.anterior);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->campos.has_value(), c.campos.has_value());
    if (r->campos && c.campos) {
      // Compared as compact JSON text, so a failure prints both summaries in full. QJsonObject
      // keeps its keys sorted, so the order in which they were inserted does not matter.
      EXPECT_EQ(QJsonDocument(*r->campos).toJson(QJsonDocument::Compact).toStdString(),
                QJsonDocument(*c.campos).toJson(QJsonDocument::Compact).toStdString());
    }
  }
  const std::optional<ResumoVideo> us = metricas_video::resumo({rtp("outbound-rtp", emMicros)}, antes);
  ASSERT_TRUE(us);
  // The stored time is already back in milliseconds, so this result can serve as the previous
  // sample of the next call whatever unit the source uses.
  EXPECT_EQ(us->contadores.instante, t0 + 10000);
  // "cpu" stays in the counters although the summary left it out, because the next difference
  // needs it. "other" had a text value and is not kept.
  EXPECT_EQ(us->contadores.limitacoes.keys(), (QStringList{QStringLiteral("bandwidth"), QStringLiteral("cpu")}));

  // Only a video RTP report makes a sample: the last one of them counts.
  EXPECT_FALSE(metricas_video::resumo({rtp("outbound-rtp", {{QStringLiteral("kind"), QStringLiteral("audio")}}), codec(QStringLiteral("video/VP8"))},
                                      std::nullopt));
  // The second report has a null "kind" and names its type only through "mediaType". It must still
  // count as video and, being last, win over the first: 7 frames and not 1.
  const std::optional<ResumoVideo> ultimo = metricas_video::resumo(
      {rtp("inbound-rtp", {{QStringLiteral("framesDecoded"), 1}}),
       rtp("outbound-rtp", {{QStringLiteral("kind"), QVariant()}, {QStringLiteral("mediaType"), QStringLiteral("video")}, {QStringLiteral("framesEncoded"), 7}})},
      std::nullopt);
  ASSERT_TRUE(ultimo);
  EXPECT_EQ(ultimo->contadores.quadros, 7);
}

TEST(MetricasVideo, NumerosEArredondamento) {
  // Surrounding spaces are accepted in text. Other text, an empty variant and a bool give no
  // number, so "true" never passes for 1.
  EXPECT_EQ(metricas_video::numero(QStringLiteral(" 12.5 ")), 12.5);
  EXPECT_EQ(metricas_video::numero(QStringLiteral("doze")), std::nullopt);
  EXPECT_EQ(metricas_video::numero(QVariant()), std::nullopt);
  EXPECT_EQ(metricas_video::numero(true), std::nullopt);
  // 1.005 has no exact binary form and lies slightly below the half; the added 1e-9 puts it
  // clearly above, so the expected 1.01 does not depend on that error.
  EXPECT_EQ(metricas_video::arredondar(2, 1.005 + 1e-9), 1.01);
  // A half is rounded away from zero, for negative values too: -2.5 becomes -3 and not -2.
  EXPECT_EQ(metricas_video::arredondar(0, -2.5), -3);
}

}  // namespace
