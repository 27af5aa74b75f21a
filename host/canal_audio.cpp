/*
 * Answers the application's audio method calls by looking the method name up in a table of small
 * handlers, each of which replies once before it returns. The helpers at the top turn a value of
 * the wrong type into an absent one, and the handlers then apply a default or answer false. The
 * running channel object, held in a global, owns the microphone settings and the push-to-talk key;
 * opening creates it before the messenger can reach it, and closing detaches the messenger before
 * destroying it. Key changes travel the other way, as "ptt" messages.
 */
#include "host/canal_audio.h"

#include <QCoreApplication>
#include <QThread>
#include <cmath>
#include <optional>

#include "host/dispositivos_padrao.h"
#include "host/mic/estatisticas_mic.h"
#include "host/mic/gravacao.h"
#include "host/mic/log_webrtc.h"
#include "host/mic/politica_eco.h"
#include "host/tecla_falar_portal.h"
#include "host/tecla_falar_x11.h"

#if ONDREL_COM_WEBRTC
#include "host/mic/elemento_mic.h"
#include "plugins/webrtc/gancho_captura.h"
#endif

namespace hospedeiro {
namespace {

QVariantMap mapaDe(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap(); }

// Reads a number as a double when nothing is lost by it. A 64-bit integer is taken only up to 2^53
// either way, the range where each integer has an exact double, so 9007199254740992 passes while
// 9007199254740993 is absent.
std::optional<double> numero(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int: return double(v.toInt());
    case QMetaType::LongLong: {
      const qlonglong n = v.toLongLong();
      if (n > (qlonglong(1) << 53) || n < -(qlonglong(1) << 53)) return std::nullopt;
      return double(n);
    }
    case QMetaType::Double: {
      const double d = v.toDouble();
      if (!std::isfinite(d)) return std::nullopt;
      return d;
    }
    default: return std::nullopt;
  }
}

// Accepts a double too when it holds a whole number in 32-bit range: 5.0 gives 5, while 5.5 and
// 2147483648 give nothing. The range test must come before the cast, which is undefined outside
// it.
std::optional<int> inteiro32(const QVariant& v) {
  const std::optional<double> d = numero(v);
  if (!d || *d != std::trunc(*d) || *d < -2147483648.0 || *d > 2147483647.0) return std::nullopt;
  return int(*d);
}

std::optional<QString> texto(const QVariant& v) {
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

std::optional<bool> logico(const QVariant& v) {
  if (v.typeId() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

bool anexarAoWebRTC(engine::Motor* motor) {
#if ONDREL_COM_WEBRTC
  // The order matters: the microphone element is registered only when the engine and the "webrtc"
  // service exist, and the hook that creates it is set only once registration succeeded.
  if (!motor || !motor->plugins()->servico(QStringLiteral("webrtc")) || !elemento_mic::registrar()) return false;
  webrtc::definirGanchoCaptura([] { return elemento_mic::criar(); });
  return true;
#else
  (void)motor;
  return false;
#endif
}

using Metodo = void (*)(CanalAudio&, const QVariant&, const engine::Resposta&);

struct Entrada {
  const char* nome;
  Metodo metodo;
};

}  // namespace

CanalAudio::CanalAudio(engine::Motor* motor, DependenciasCanal d)
    : _motor(motor),
      _config(d.processador ? *d.processador : processador_mic::processador(),
              d.anexar ? std::move(d.anexar) : processador_mic::Configuracao::Anexar([motor] { return anexarAoWebRTC(motor); })) {
  std::unique_ptr<tecla_falar::FonteTeclas> fonte = std::move(d.teclas);
  // An injected source wins and semTeclas leaves the source null; with neither, the session type
  // picks the portal on Wayland and X11 elsewhere.
  if (!fonte && !d.semTeclas) fonte = tecla_falar::sessaoWayland() ? tecla_falar::criarFontePortal() : tecla_falar::criarFonteX11();
  _tecla = std::make_unique<tecla_falar::TeclaFalar>(_config.processador(), std::move(fonte), [this](bool apertada) {
    if (_motor) _motor->mensageiro()->enviar(QString::fromLatin1(kCanalAudio), QStringLiteral("ptt"), apertada, {}, engine::Lado::app);
  });
}

// Runs while the settings member is still alive, since members are destroyed only after this body.
CanalAudio::~CanalAudio() { _tecla->redefinir(); }

void CanalAudio::atender(const QString& metodo, const QVariant& arg, const engine::Resposta& r) {
  // Handlers reach the settings and the key state without taking a lock here, so calls must arrive
  // on the application's main thread.
  Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
  static const Entrada tabela[] = {
      {"microfonePadrao", [](CanalAudio&, const QVariant&, const engine::Resposta& r) {
         r.responder(dispositivos_padrao::padrao(dispositivos_padrao::Direcao::Captura));
       }},
      {"saidaPadrao", [](CanalAudio&, const QVariant&, const engine::Resposta& r) {
         r.responder(dispositivos_padrao::padrao(dispositivos_padrao::Direcao::Reproducao));
       }},
      // Nothing to undo here: our streams never carry the role that makes the sound server duck
      // others. One, so the room does not report a failed opt-out on every join.
      {"sairDoDucking", [](CanalAudio&, const QVariant&, const engine::Resposta& r) { r.responder(1); }},
      {"processadorMic", [](CanalAudio& c, const QVariant& a, const engine::Resposta& r) {
         const QVariantMap m = mapaDe(a);
         const double ganho = numero(m.value(QStringLiteral("ganho"))).value_or(1.0);
         const QString nivel = texto(m.value(QStringLiteral("nivel"))).value_or(QStringLiteral("desligado"));
         // A missing "sensibilidadeDb" is passed on as an empty optional, unlike the gain, which
         // falls back to 1.0, and the level, which falls back to "desligado".
         r.responder(c._config.configurar(ganho, nivel.toStdString(), numero(m.value(QStringLiteral("sensibilidadeDb")))));
       }},
      {"apertarParaFalar", [](CanalAudio& c, const QVariant& a, const engine::Resposta& r) {
         const QVariantMap m = mapaDe(a);
         r.responder(c._tecla->definir(logico(m.value(QStringLiteral("ligado"))).value_or(false),
                                       texto(m.value(QStringLiteral("tecla"))).value_or(QStringLiteral("KeyK"))));
       }},
      {"processadorMicStats", [](CanalAudio& c, const QVariant&, const engine::Resposta& r) {
         r.responder(processador_mic::mapaEstatisticas(c._config));
       }},
      {"gravarEntradaMic", [](CanalAudio& c, const QVariant& a, const engine::Resposta& r) {
         const QVariantMap m = mapaDe(a);
         const auto caminho = texto(m.value(QStringLiteral("caminho")));
         const auto segundos = inteiro32(m.value(QStringLiteral("segundos")));
         // A missing path or a fractional length such as 2.5 seconds answers false without
         // starting a recording.
         r.responder(caminho && segundos &&
                     gravacao::iniciar(c._config.processador(), caminho->toStdString(), *segundos));
       }},
      {"logWebRTC", [](CanalAudio&, const QVariant& a, const engine::Resposta& r) {
         const auto caminho = texto(a);
         r.responder(caminho && log_webrtc::abrir(caminho->toStdString()));
       }},
  };
  for (const Entrada& e : tabela) {
    if (metodo == QLatin1String(e.nome)) {
      e.metodo(*this, arg, r);
      return;
    }
  }
  r.naoImplementado();
}

namespace {
std::unique_ptr<CanalAudio> g_canal;
}

void abrirCanalAudio(engine::Motor* motor) {
  politica_eco::instalar();
  log_webrtc::abrirDoAmbiente();
  g_canal = std::make_unique<CanalAudio>(motor, DependenciasCanal{});
  motor->mensageiro()->definirManipulador(QString::fromLatin1(kCanalAudio),
                                          [](const QString& m, const QVariant& a, engine::Resposta r) {
                                            if (g_canal) g_canal->atender(m, a, r);
                                          });
}

void fecharCanalAudio(engine::Motor* motor) {
  // The engine must still be alive here: destroying the channel resets push-to-talk, whose
  // callback sends through the engine's messenger if it fires.
  motor->mensageiro()->definirManipulador(QString::fromLatin1(kCanalAudio), {});
  g_canal.reset();
}

}  // namespace hospedeiro
