/*
 * Tracks who uses a local capture branch and decides how a failure ends. Error messages and the
 * opening deadline both lead to `falhar`, which rejects a pending opening or else ends the track.
 */
#include "plugins/webrtc/trilha_local.h"

#include "plugins/webrtc/erro_webrtc.h"

namespace webrtc::detalhe {

void TrilhaLocal::liberarSaida(GstPad* pad) {
  if (!pad) return;
  // With the tee already gone there is no pad to release, but the caller's reference must still be
  // dropped.
  if (_tee) gst_element_release_request_pad(_tee, pad);
  gst_object_unref(pad);
}

void TrilhaLocal::aoDesmontar(QObject* dono, std::function<void()> f) {
  // Registering again replaces the owner's earlier callback.
  esquecerConsumidor(dono);
  _consumidores.append({QPointer<QObject>(dono), std::move(f)});
}

void TrilhaLocal::esquecerConsumidor(QObject* dono) {
  _consumidores.removeIf([dono](const auto& c) { return !c.first || c.first == dono; });
}

void TrilhaLocal::avisarConsumidores() {
  // The list is emptied before the callbacks run, so one that calls `esquecerConsumidor` cannot
  // disturb this loop.
  const auto consumidores = std::exchange(_consumidores, {});
  for (const auto& c : consumidores)
    if (c.first) c.second();
}

void TrilhaLocal::armarPrazo(const QString& textoDoPrazo) {
  _prazo.setSingleShot(true);
  connect(&_prazo, &QTimer::timeout, this, [this, textoDoPrazo] { falhar(erros::ilegivel, textoDoPrazo); });
}

void TrilhaLocal::falharPorMensagem(GstMessage* m) {
  GError* e = nullptr;
  gst_message_parse_error(m, &e, nullptr);
  const QString nome = nomeDoErroDeFonte(e);
  const QString texto = QString::fromUtf8(e ? e->message : "capture failed");
  g_clear_error(&e);
  falhar(nome, texto);
}

void TrilhaLocal::falhar(const QString& nome, const QString& mensagem) {
  if (!_aberta.feita()) {
    _aberta.rejeitar(ErroWebrtc(nome, mensagem));
    desmontar();
    return;
  }
  terminar();
}

}  // namespace webrtc::detalhe
