#pragma once
// The direct calls that ring the signed-in user: follows "ligacoes:<me>", declines at once when
// the user is in another call, otherwise shows the incoming-call card (rings, marks the call as
// ringing, raises a desktop notice, opens the camera preview of a video call) until the user
// answers, the caller gives up or 45 s pass. One per sign-in, made by the root; UI thread only.
//
// Reads run one at a time and the last event is always followed by a read, so an older answer
// never closes or replaces what a newer one showed. A failed read keeps what is shown.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/resultado.h"

#include "plugins/webrtc/media_stream.h"

class Temporizador;
namespace room {
class Renderizador;
}

// What the card's answer hands to the root: after a successful answer the call, the room, the
// caller and the camera flag; after a failed one only the error text.
struct AtendeuLigacao {
  std::optional<QString> ligacaoId;
  std::optional<QString> salaSlug;
  std::optional<QString> erro;
  std::optional<QJsonObject> perfil;
  bool comCamera = false;
};

// The site, the sound and the camera as the service uses them; `padrao()` gives the process's.
struct ServicosTelefone {
  // The ringing calls; none when the read failed.
  std::function<QCoro::Task<std::optional<QList<Chamando>>>(QString meuId)> lerChamando;
  std::function<QCoro::Task<Resultado>(QString ligacaoId, bool aceitar, QString motivo)> responder;
  std::function<QCoro::Task<void>(QString ligacaoId)> marcarTocando;
  // Whether the site counts me in another call (a failure counts as free).
  std::function<QCoro::Task<bool>(QString meuId, QString ignorar)> estouEmLigacao;
  std::function<QCoro::Task<std::optional<QJsonObject>>(QString perfilId)> buscarPerfil;
  std::function<QCoro::Task<void>(QString ligacaoId)> saidaAoFechar;
  // Opens the realtime topic; `aoMudar` runs on each of its events. Returns what closes it.
  std::function<std::function<void()>(QString meuId, std::function<void()> aoMudar)> assinar;
  std::function<void()> tocarToque;
  std::function<void()> pararToque;
  // A camera stream without sound (`cameraId` empty: any camera); throws or gives null on failure.
  std::function<QCoro::Task<webrtc::MediaStream*>(QString cameraId, QObject* dono)> abrirCamera;
  std::function<std::shared_ptr<room::Renderizador>()> criarRenderizador;
  std::function<QString()> cameraId;

  static ServicosTelefone padrao();
};

class Telefone : public QObject {
  Q_OBJECT
 public:
  using AoAtender = std::function<void(AtendeuLigacao)>;
  // `tipo` "missed" or "busy"; the profile of the caller, when known.
  using AoAvisar = std::function<void(QString tipo, std::optional<QJsonObject> perfil, QString texto)>;
  using ChamadaAtual = std::function<std::optional<QString>()>;
  using MeuStatus = std::function<std::optional<QString>()>;

  static constexpr int kTempoDeToqueMs = 45000;

  explicit Telefone(ServicosTelefone servicos = ServicosTelefone::padrao(), QObject* pai = nullptr);
  ~Telefone() override;

  // The service of the current sign-in (none while signed out).
  static QPointer<Telefone>& i();

  void iniciar(AoAtender aoAtender, AoAvisar aoAvisar, ChamadaAtual chamadaAtual, QString meuId, MeuStatus meuStatus);
  QCoro::Task<void> atualizar();
  QCoro::Task<void> atender(bool comCamera);
  QCoro::Task<void> recusar();
  void alternarPrevia();
  // Hides the card without answering (the user placed a call).
  void fechar();
  // Sign-out: closes and leaves the topic; nothing rings after it.
  void encerrar();
  // Quit: a ringing call is reported as missed.
  QCoro::Task<void> aoFecharApp();

  // The root's desktop notice: title, text and what a click on it does.
  std::function<void(QString titulo, QString texto, std::function<void()> aoClicar)> notificarDesktop;
  // The click on the notice (the root raises the window and records activity).
  std::function<void()> aoClicarNotificacao;

  // ---- what the card reads
  struct Tocando {
    Chamando chamada;
    QJsonObject perfil;
  };
  const std::optional<Tocando>& atual() const { return _atual; }
  bool ehVideo() const { return _atual && _atual->chamada.tipo == QLatin1String("video"); }
  bool previaQuerida() const { return _previaQuerida; }
  bool previaMostrada() const { return _previaMostrada; }
  const std::optional<QString>& mensagemDaPrevia() const { return _mensagem; }
  room::Renderizador* renderizador() const { return _renderizador.get(); }
  webrtc::MediaStream* streamDaPrevia() const { return _stream; }
  const std::optional<QString>& meuId() const { return _meuId; }
  bool assinado() const { return bool(_fecharTopico); }

 Q_SIGNALS:
  void mudou();

 private:
  QCoro::Task<void> _rodarAtualizacoes();
  QCoro::Task<void> _umaAtualizacao();
  QCoro::Task<void> _declinar(QString motivo);
  QCoro::Task<std::optional<QJsonObject>> _perfilDe(std::optional<QString> id);
  void _lerDeNovoDepois();
  void _tocar(const Chamando& chamada, const QJsonObject& perfil);
  QCoro::Task<void> _ligarPrevia();
  void _pararPrevia();
  void _avisar(const QString& tipo, const std::optional<QJsonObject>& perfil, const QString& texto) {
    if (_aoAvisar) _aoAvisar(tipo, perfil, texto);
  }

  ServicosTelefone _s;
  AoAtender _aoAtender;
  AoAvisar _aoAvisar;
  ChamadaAtual _chamadaAtual;
  MeuStatus _meuStatus;
  std::optional<QString> _meuId;
  quint64 _sessao = 0;  // a new one at every start and stop: older steps end quietly
  std::function<void()> _fecharTopico;
  std::optional<Tocando> _atual;
  QSet<QString> _respondidas;  // calls answered from here in this sign-in
  QPointer<Temporizador> _timer;
  bool _atualizando = false;
  bool _pendente = false;
  // Preview: the wanted flag lives for the process's run.
  bool _previaQuerida = true;
  bool _previaMostrada = false;
  std::optional<QString> _mensagem;
  QPointer<webrtc::MediaStream> _stream;
  std::shared_ptr<room::Renderizador> _renderizador;
  bool _renderizadorIniciado = false;
  quint64 _geracaoPrevia = 0;
};
