/*
 * Wires the process's singletons into a ContextoSala. Some members are values taken now, such as
 * the peer id, client and configuration; others are functions that look their service up when
 * called. Backend and configuration must therefore be ready beforehand for the former, while a
 * missing engine or chat factory only matters at the moment of use.
 */
#include "app/calls/contexto_sala.h"

#include "app/calls/canal_audio_cliente.h"
#include "app/calls/midia_da_sala_real.h"
#include "app/calls/presenca.h"
#include "app/calls/presenca_da_sala_real.h"
#include "app/foundation/armazem_local.h"
#include "app/foundation/prefs.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/sessao_backend.h"
#include "app/calls/ociosidade.h"
#include "engine/motor.h"
#include "plugins/audioplayer/tocador_audio.h"
#include "plugins/webrtc/motor_midia.h"

namespace {

class PrefsDoProcesso : public PrefsDaSala {
 public:
  // Signal to signal, so each changed key is passed on as it comes; the connection ends with this
  // object.
  PrefsDoProcesso() { connect(&Prefs::i(), &Prefs::mudouChave, this, &PrefsDaSala::mudou); }
  QJsonValue valor(const QString& chave) const override { return Prefs::i().valor(chave); }
  void gravar(const QString& chave, const QJsonValue& v) override { Prefs::i().definir(chave, v); }
};

}  // namespace

ContextoSala contextoDoProcesso() {
  ContextoSala c;
  c.peerId = meuPeerId();
  if (sbIniciado()) c.cliente = &sb();
  if (temConfig()) c.config = config();
  c.prefs = std::make_shared<PrefsDoProcesso>();
  // Checks the backend at each call, so the presence is found even if the session starts after the
  // context was made.
  c.presenca = std::make_shared<PresencaDaSalaReal>([]() -> Presenca* { return sbIniciado() ? &Presenca::i() : nullptr; });
  c.aparelhos = []() -> QCoro::Task<QList<webrtc::MediaDeviceInfo>> {
    QList<webrtc::MediaDeviceInfo> lista;
    try {
      lista = co_await CanalAudioCliente::i().aparelhosDeMidia();
    } catch (...) {
      lista.clear();
    }
    co_return lista;
  };
  c.criarMotor = [](QObject* dono) { return webrtc::MotorMidia::criar(dono); };
  c.ociosidade = [] { return ociosidade::segundos(); };
  c.criarSfu = [](ContextoSfu sfu, GanchosSfu ganchos) { return std::make_unique<Sfu>(std::move(sfu), std::move(ganchos)); };
  c.registrar = [](const QString& nivel, const QString& mensagem, const QJsonObject& contexto) {
    registrarEvento(nivel, mensagem, contexto);
  };
  // Must follow prefs and registrar, which it receives here; built earlier it would get them
  // empty.
  c.midia = std::make_shared<MidiaDaSalaReal>(&CanalAudioCliente::i(), c.prefs, c.registrar);
  c.relogio = &Relogio::i();
  c.releerConfig = [] { return ::releerConfig(); };
  c.adotarConfig = [](ConfigSite nova) { definirConfig(nova); };
  c.armazem = dados::prefsLocais();
  c.criarTocadorDeSom = []() -> std::unique_ptr<plugins::TocadorAudio> {
    // The plugin is looked up for each player; without an engine or the "audioplayer" service the
    // result is null.
    engine::Motor* motor = engine::Motor::atual();
    auto* servico = motor ? motor->plugins()->servico<plugins::TocadoresAudio>(QStringLiteral("audioplayer")) : nullptr;
    return servico ? servico->novoTocador() : nullptr;
  };
  c.escolherTela = [] { return escolherTelaDoProcesso(); };
  c.criarChat = [](PedidoDeChat pedido, QObject* dono) { return criarChatDoProcesso(std::move(pedido), dono); };
  return c;
}
