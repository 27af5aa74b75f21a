#pragma once
// Internal. One webrtcbin in the engine's pipeline, with all its signals and promise replies
// marshalled to the UI thread. An RTCPeerConnection owns one at a time and replaces it for an
// ICE restart or a rollback. Destroying it disconnects the handlers first, then stops the
// element (UI thread), and fails the replies still pending with InvalidStateError.
#include <QHash>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/promessa.h"
#include "plugins/webrtc/tipos.h"

namespace webrtc::detalhe {

class FiltroSsrc;
class Nucleo;
struct RamoRecepcao;

class ConexaoGst : public QObject {
  Q_OBJECT
 public:
  ConexaoGst(Nucleo* nucleo, const RTCConfiguration& config, QObject* pai);
  ~ConexaoGst() override;

  GstElement* webrtc() const { return _webrtc; }
  bool valida() const { return _webrtc != nullptr; }

  // Replies of the promise-based actions; an "error" field means failure.
  Promessa<EstruturaPtr> criarOferta();
  Promessa<EstruturaPtr> criarResposta();
  Promessa<EstruturaPtr> definirLocal(GstWebRTCSessionDescription* d);
  Promessa<EstruturaPtr> definirRemota(GstWebRTCSessionDescription* d);
  Promessa<EstruturaPtr> estatisticas(GstPad* pad);
  void adicionarCandidato(int mline, const QString& candidato);
  void adicionarTurn(const RTCConfiguration& config);

  QString estadoSinalizacao() const;
  QString estadoConexao() const;
  QString estadoIce() const;
  QString estadoColeta() const;
  // Milliseconds since the last packet (DTLS, RTP or RTCP; not ICE checks) came in from the
  // peer, and since the last RTP packet went out; -1 before the first.
  qint64 msSemReceber() const;
  qint64 msSemEnviarMidia() const;
  // Monotonic ms, written by the transport's threads.
  struct Marcas {
    std::atomic<qint64> recebido{-1}, midiaEnviada{-1};
  };
  using MarcasPtr = std::shared_ptr<Marcas>;
  // The SDP text of "local-description" / "remote-description" (or current-*/pending-*).
  RTCSessionDescriptionInit descricao(const char* propriedade) const;

  // Received streams that are dropped (FiltroSsrc): those of `recusados`, and while an offer of
  // ours waits for its answer, those outside `remotos`.
  void filtrarSsrcs(bool aguardandoResposta, const QList<quint32>& remotos, const QList<quint32>& recusados);

  // Fails the pending replies (the connection is going away).
  void abandonar();

 // Called on the UI thread; set them right after construction.
  struct Ouvintes {
    std::function<void()> negociacaoNecessaria;
    std::function<void(int mline, const QString& texto)> candidato;
    std::function<void(GstWebRTCRTPTransceiver*)> novoTransceiver;
    // Takes ownership of `ramo` (null when the pad was not decodable).
    std::function<void(GstWebRTCRTPTransceiver*, RamoRecepcao* ramo)> trilhaChegou;
    std::function<void()> estadoMudou;
  };
  Ouvintes ouvintes;

 private:
  Promessa<EstruturaPtr> _emitir(const char* acao, gpointer argumento);
  void _responder(quint64 id, EstruturaPtr resposta);

  Nucleo* _nucleo;
  GstElement* _webrtc = nullptr;
  PontePtr _ponte;
  quint64 _proximo = 0;
  QHash<quint64, Promessa<EstruturaPtr>> _pendentes;
  std::shared_ptr<FiltroSsrc> _filtroSsrc;
  MarcasPtr _marcas = std::make_shared<Marcas>();
};

// "stun:host:port" / "turn:host:port?transport=udp" plus credentials in webrtcbin's URI form
// (credentials percent-encoded). Empty when the URL is not usable.
QString uriDoServidor(const QString& url, const QString& usuario, const QString& senha);

}  // namespace webrtc::detalhe
