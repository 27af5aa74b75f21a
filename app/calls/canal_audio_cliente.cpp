/*
 * Talks to the native host over one method channel and shares one device enumeration among
 * callers. Host requests go through chamar, which folds a missing messenger or an unimplemented
 * method into a Desfecho that its callers reduce to a neutral value. The push-to-talk state flows
 * the other way, through a handler installed on first use. Device requests wait on a shared
 * Pedido, which a device change discards. The client may be destroyed during a wait, so code that
 * resumes checks a QPointer before touching members.
 */
#include "app/calls/canal_audio_cliente.h"

#include <QRegularExpression>
#include <QVariantList>
#include <coroutine>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "app/foundation/prefs.h"
#include "engine/motor.h"
#include "plugins/webrtc/media_devices.h"

namespace {

// One call's outcome. A null answer is "nothing", not a failure: the callers tell them apart
// only for the statistics.
struct Desfecho {
  bool falhou = false;
  QString erro;
  QVariant valor;
};

// Parameters are taken by value because the coroutine frame must own them across the wait; metodo
// is read again for the error text.
QCoro::Task<Desfecho> chamar(QPointer<engine::Mensageiro> mensageiro, QString metodo, QVariant argumento) {
  if (!mensageiro) co_return Desfecho{true, QStringLiteral("Sem canal de áudio com o aplicativo nativo"), {}};
  engine::CanalMetodo canal(mensageiro.data(), QString::fromLatin1(kCanalAudioApp), engine::Lado::app);
  const engine::RespostaCanal r = co_await canal.invocar(metodo, std::move(argumento));
  if (!r.implementado) co_return Desfecho{true, QStringLiteral("O aplicativo nativo não atende \"%1\"").arg(metodo), {}};
  co_return Desfecho{false, QString(), r.valor};
}

QString textoOuVazio(const Desfecho& d) {
  return !d.falhou && d.valor.typeId() == QMetaType::QString ? d.valor.toString() : QString();
}

QCoro::Task<QString> padrao(QPointer<engine::Mensageiro> mensageiro, QString metodo) {
  const Desfecho d = co_await chamar(std::move(mensageiro), std::move(metodo), {});
  co_return textoOuVazio(d);
}

// Only an exact true counts: a mistyped answer must neither report the processor attached nor
// hold the push-to-talk key.
bool exatamenteVerdadeiro(const QVariant& v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

QJsonValue prefPadrao(const QString& chave) { return Prefs::i().valor(chave); }

QCoro::Task<QList<webrtc::MediaDeviceInfo>> enumerarDoProcesso() {
  co_return co_await webrtc::MediaDevices::instancia().enumerateDevices();
}

void seguirDoProcesso(QObject* contexto, std::function<void()> aoMudar) {
  QObject::connect(&webrtc::MediaDevices::instancia(), &webrtc::MediaDevices::devicechange, contexto,
                   [f = std::move(aoMudar)] { f(); });
}

}  // namespace

// A pending or finished enumeration; its waiters are resumed when it finishes.
struct CanalAudioCliente::Pedido {
  bool pronto = false;
  QList<webrtc::MediaDeviceInfo> lista;
  std::exception_ptr erro;
  std::vector<std::coroutine_handle<>> esperando;

  // Sets pronto first, so a caller arriving during the resumes does not queue itself, and empties
  // the list into a local, so a resumed coroutine cannot alter the vector being walked.
  void terminar() {
    pronto = true;
    auto todos = std::exchange(esperando, {});
    for (auto h : todos) h.resume();
  }
};

// Holds its own reference to the request, so the list survives when a device change drops _pedido.
// Each waiter gets a copy of the list or the same exception rethrown.
struct CanalAudioCliente::EsperaPedido {
  std::shared_ptr<Pedido> pedido;
  bool await_ready() const noexcept { return pedido->pronto; }
  void await_suspend(std::coroutine_handle<> h) { pedido->esperando.push_back(h); }
  QList<webrtc::MediaDeviceInfo> await_resume() const {
    if (pedido->erro) std::rethrow_exception(pedido->erro);
    return pedido->lista;
  }
};

CanalAudioCliente::CanalAudioCliente(DependenciasCanalAudio d, QObject* pai) : QObject(pai), _d(std::move(d)) {
  if (!_d.enumerar) _d.enumerar = enumerarDoProcesso;
  if (!_d.seguirMudancas) _d.seguirMudancas = seguirDoProcesso;
}

// The messenger is read once, at the first call, so the engine must exist by then for host methods
// to work. The object is never deleted.
CanalAudioCliente& CanalAudioCliente::i() {
  static CanalAudioCliente* unico = [] {
    DependenciasCanalAudio d;
    if (engine::Motor* m = engine::Motor::atual()) d.mensageiro = m->mensageiro();
    d.pref = prefPadrao;
    return new CanalAudioCliente(std::move(d));
  }();
  return *unico;
}

QJsonValue CanalAudioCliente::_pref(const QString& chave) const { return _d.pref ? _d.pref(chave) : QJsonValue(); }

QCoro::Task<QString> CanalAudioCliente::microfonePadrao() { return padrao(_d.mensageiro, QStringLiteral("microfonePadrao")); }

QCoro::Task<QString> CanalAudioCliente::saidaPadrao() { return padrao(_d.mensageiro, QStringLiteral("saidaPadrao")); }

QCoro::Task<int> CanalAudioCliente::sairDoDucking() {
  const Desfecho d = co_await chamar(_d.mensageiro, QStringLiteral("sairDoDucking"), {});
  if (d.falhou) co_return 0;
  const int tipo = d.valor.typeId();
  if (tipo != QMetaType::Int && tipo != QMetaType::LongLong) co_return 0;
  const qlonglong n = d.valor.toLongLong();
  co_return n < 0 || n > std::numeric_limits<int>::max() ? 0 : int(n);
}

QVariantMap argumentosProcessadorMic(const std::function<QJsonValue(QString)>& pref) {
  const auto valor = [&](const char* chave) { return pref ? pref(QString::fromLatin1(chave)) : QJsonValue(); };
  QVariantMap m;
  // A stored 85 gives 0.85; a missing or non-whole value falls back to 100, hence 1.0.
  m.insert(QStringLiteral("ganho"), double(valor("volumeMic").toInt(100)) / 100.0);
  m.insert(QStringLiteral("nivel"), valor("reducaoRuido").toString(QStringLiteral("isolamento")));
  if (!valor("sensibilidadeAuto").toBool(true))
    m.insert(QStringLiteral("sensibilidadeDb"), double(valor("sensibilidadeDb").toInt(-60)));
  return m;
}

QCoro::Task<bool> CanalAudioCliente::processadorMic() {
  const Desfecho d = co_await chamar(_d.mensageiro, QStringLiteral("processadorMic"), argumentosProcessadorMic(_d.pref));
  co_return !d.falhou && exatamenteVerdadeiro(d.valor);
}

QCoro::Task<QVariantMap> CanalAudioCliente::processadorMicStats() {
  const Desfecho d = co_await chamar(_d.mensageiro, QStringLiteral("processadorMicStats"), {});
  if (d.falhou) co_return QVariantMap{{QStringLiteral("erro"), d.erro}};
  // Null is a valid "no statistics" answer and must be sorted out before the type check, which
  // would report it as an error.
  if (d.valor.isNull()) co_return QVariantMap();
  if (d.valor.typeId() != QMetaType::QVariantMap)
    co_return QVariantMap{{QStringLiteral("erro"), QStringLiteral("Resposta inesperada do aplicativo nativo")}};
  co_return d.valor.toMap();
}

void CanalAudioCliente::_definirPtt(bool segurando) {
  if (_ptt == segurando) return;
  _ptt = segurando;
  Q_EMIT pttMudou(segurando);
}

void CanalAudioCliente::_instalarPtt() {
  if (_pttInstalado || !_d.mensageiro) return;
  _pttInstalado = true;
  // The handler is handed to the messenger and may run after this client is gone, hence the weak
  // pointer. Other methods are answered too, with null, so the host's call does not stay open.
  QPointer<CanalAudioCliente> eu(this);
  _d.mensageiro->definirManipulador(
      QString::fromLatin1(kCanalAudioApp),
      [eu](const QString& metodo, const QVariant& argumento, engine::Resposta resposta) {
        if (metodo == QLatin1String("ptt") && eu) eu->_definirPtt(exatamenteVerdadeiro(argumento));
        resposta.responder(QVariant());
      },
      engine::Lado::app);
}

QCoro::Task<> CanalAudioCliente::definirApertarParaFalar(bool ligado, QString tecla) {
  // The handler goes in before the host is told about the key, so no report is lost. The release
  // is signalled before the wait, so a key held under the old setting does not stay down.
  _instalarPtt();
  _definirPtt(false);
  const QVariantMap args{{QStringLiteral("ligado"), ligado}, {QStringLiteral("tecla"), tecla}};
  co_await chamar(_d.mensageiro, QStringLiteral("apertarParaFalar"), args);
}

QCoro::Task<QString> CanalAudioCliente::microfoneEscolhido() {
  const QString escolhido = _pref(QStringLiteral("micId")).toString();
  if (!escolhido.isEmpty()) co_return escolhido;
  co_return co_await microfonePadrao();
}

QCoro::Task<QString> CanalAudioCliente::saidaEscolhida() {
  const QString escolhido = _pref(QStringLiteral("saidaId")).toString();
  if (!escolhido.isEmpty()) co_return escolhido;
  co_return co_await saidaPadrao();
}

QCoro::Task<QVariantMap> CanalAudioCliente::comMicrofone(QVariantMap restricoes) {
  const QString id = co_await microfoneEscolhido();
  if (!id.isEmpty())
    restricoes.insert(QStringLiteral("optional"), QVariantList{QVariantMap{{QStringLiteral("sourceId"), id}}});
  co_return restricoes;
}

QCoro::Task<QVariantMap> CanalAudioCliente::fixarAparelhosPorIndice(UsarAparelho gravarDe, UsarAparelho tocarEm) {
  QPointer<CanalAudioCliente> eu(this);
  QList<webrtc::MediaDeviceInfo> lista;
  try {
    // If listing fails, lista stays empty and idDaLista hands back the chosen ids as they are, so
    // pinning is still tried.
    lista = co_await aparelhosDeMidia();
  } catch (...) {
  }
  QVariantMap r{{QStringLiteral("entrada"), false}, {QStringLiteral("saida"), false}};
  if (!eu) co_return r;
  const QString entrada = co_await microfoneEscolhido();
  if (!eu) co_return r;
  if (!entrada.isEmpty() && gravarDe)
    r.insert(QStringLiteral("entrada"), gravarDe(idDaLista(entrada, QStringLiteral("audioinput"), lista)));
  const QString saida = co_await saidaEscolhida();
  if (!eu) co_return r;
  if (!saida.isEmpty() && tocarEm)
    r.insert(QStringLiteral("saida"), tocarEm(idDaLista(saida, QStringLiteral("audiooutput"), lista)));
  co_return r;
}

QCoro::Task<> CanalAudioCliente::aplicarSaida(UsarAparelho tocarEm) {
  const QString saida = co_await saidaEscolhida();
  if (!saida.isEmpty() && tocarEm) tocarEm(saida);
}

void CanalAudioCliente::_seguirAparelhos() {
  if (_seguindo) return;
  _seguindo = true;
  QPointer<CanalAudioCliente> eu(this);
  _d.seguirMudancas(this, [eu] {
    if (!eu) return;
    // Cache and version change before the signal, so a listener that asks for devices at once
    // starts a new enumeration and reads the new version. Callers waiting on the old request still
    // get its result.
    eu->_pedido.reset();
    ++eu->_versao;
    Q_EMIT eu->aparelhosMudaram();
  });
}

QCoro::Task<QList<webrtc::MediaDeviceInfo>> CanalAudioCliente::aparelhosDeMidia() {
  // Subscribes before enumerating, so a change during the enumeration is noticed.
  _seguirAparelhos();
  std::shared_ptr<Pedido> pedido = _pedido;
  if (!pedido) {
    pedido = std::make_shared<Pedido>();
    // Published before the wait, so callers arriving meanwhile join this request.
    _pedido = pedido;
    QPointer<CanalAudioCliente> eu(this);
    // Copied into the coroutine frame, because the client and its _d may go while the enumeration
    // runs.
    auto enumerar = _d.enumerar;
    try {
      pedido->lista = co_await enumerar();
    } catch (...) {
      pedido->erro = std::current_exception();
    }
    // A change meanwhile already replaced this request; a failure is not kept.
    if (eu && pedido->erro && eu->_pedido == pedido) eu->_pedido.reset();
    pedido->terminar();
  }
  EsperaPedido espera{pedido};
  co_return co_await espera;
}

QString idDaLista(const QString& escolhido, const QString& tipo, const QList<webrtc::MediaDeviceInfo>& lista) {
  static const QRegularExpression guid(QStringLiteral("\\{[0-9a-fA-F-]{36}\\}"));
  QString chave;
  // The loop keeps the last match, lower-cased; a braced group that is not exactly 36 hex digits
  // or dashes long, such as "{0.0.1.00000000}", is skipped.
  for (auto it = guid.globalMatch(escolhido); it.hasNext();) chave = it.next().captured(0).toLower();
  for (const auto& a : lista) {
    if (a.kind != tipo) continue;
    if (a.deviceId == escolhido) return a.deviceId;
    // The empty check matters: every string contains "", so without it a choice with no GUID would
    // map to the first device of the kind.
    if (!chave.isEmpty() && a.deviceId.toLower().contains(chave)) return a.deviceId;
  }
  return escolhido;
}
