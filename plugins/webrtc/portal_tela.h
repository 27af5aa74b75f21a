#pragma once
// Internal. Display capture where the program may not read the screen itself (Wayland): the XDG
// desktop portal's ScreenCast shows the system's own chooser and hands back one PipeWire stream.
//   CreateSession ► SelectSources (monitor | window, one only) ► Start ► OpenPipeWireRemote
// Each call answers with a Request object whose Response signal carries the outcome; the client
// listens on the path it can predict before calling, so an early answer is not lost.
// The stream is then read with pipewiresrc on the portal's PipeWire connection (fonteDoPortal);
// linking it to the node is the session manager's work, as for any PipeWire client.
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <gst/gst.h>
#include <qcoro/qcorotask.h>

#include "plugins/webrtc/promessa.h"

namespace webrtc {
class MediaStreamTrack;
}

namespace webrtc::detalhe {

// Whether this desktop shares its screens through the portal: Qt draws on Wayland ("wayland",
// "wayland-egl", ...). A program forced onto XWayland keeps the X11 capture, which there sees only
// X clients. ONDREL_CAPTURA_TELA=portal or =x11 overrides the choice.
bool capturaPeloPortal();

struct FluxoPortal {
  quint32 no = 0;  // PipeWire node of the stream
  QSize tamanho;   // as the portal gave it (compositor units); empty when it did not
};

// One screen cast session. It owns the session and its PipeWire connection and closes both when
// closed or destroyed. Answers that arrive after that change nothing.
class SessaoPortal : public QObject {
  Q_OBJECT
 public:
  explicit SessaoPortal(QDBusConnection barramento, QObject* pai = nullptr);
  ~SessaoPortal() override;

  // Runs the portal's flow, the user choosing in the system's dialog. Fails with ErroWebrtc:
  // NotAllowedError (the user cancelled, or access was refused), NotFoundError (no portal or no
  // ScreenCast on the bus), NotReadableError (any other failure, the portal going away), AbortError
  // (closed meanwhile).
  QCoro::Task<FluxoPortal> iniciar();

  // After iniciar(): the display id fonteDeTela resolves to this session's stream, "pipewire:<n>",
  // valid while the session is open.
  QString idDaFonte() const;
  bool aberta() const { return _fd >= 0; }

  // Ties the session to the track reading it: closed when the track ends, destroyed with it.
  void acompanhar(MediaStreamTrack* trilha);
  void fechar();

  // For fonteDoPortal: the connection to hand to pipewiresrc (still owned here).
  int fd() const { return _fd; }
  quint32 no() const { return _fluxo.no; }
  void lembrarFonte(GstElement* fonte);

 Q_SIGNALS:
  // The portal closed the session (the user stopped sharing from the system, ...); the sources
  // reading it fail with NotReadableError.
  void encerrada();

 private Q_SLOTS:
  void _resposta(uint codigo, const QVariantMap& resultados);
  void _fechadaPeloPortal(const QVariantMap& detalhes);
  void _portalSumiu();

 private:
  struct Resposta {
    uint codigo = 2;
    QVariantMap resultados;
  };
  QCoro::Task<QVariantMap> _pedir(QString metodo, QVariantList argumentos, QString token);
  QString _novoToken();
  void _escutar(const QString& pedido);
  void _calar();
  void _falharFontes(const char* motivo);

  QDBusConnection _barramento;
  QString _sessao;  // the Session object, once created
  QString _pedido;  // the Request being answered
  Promessa<Resposta> _pendente;
  FluxoPortal _fluxo;
  int _fd = -1;
  quint64 _numero = 0;
  bool _fechada = false;
  QList<GWeakRef*> _fontes;
};

// fonteDeTela's branch for "pipewire:<n>": a source reading the open session's stream (a bin
// around a proxysrc fed by pipewiresrc in a pipeline of its own, which is started and stopped off
// the calling thread); null for an unknown or closed session.
GstElement* fonteDoPortal(const QString& id);

}  // namespace webrtc::detalhe
