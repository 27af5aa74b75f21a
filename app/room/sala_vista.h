#pragma once
// What the room screen reads from a room engine and asks of it. The screen keeps no call state:
// every view reads this when it is rebuilt, and `mudou` asks for a rebuild. The engine's own
// observables (join steps, outcome, warnings, speaking) are handed out as they are.
//
// One object per engine, living exactly as long as the engine (the real one is the engine's
// child, see sala_vista_real.h), so the joining overlay's loaded mark can live here.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/observavel.h"
#include "plugins/webrtc/media_stream.h"

namespace room {

// One participant as the stage draws it.
struct InfoTile {
  QString id;  // "self" or a peer id
  QString nome;
  bool sharing = false;
  bool cameraOn = false;
  bool micOn = false;
  bool deafened = false;
  QPointer<webrtc::MediaStream> streamDaTela;
  QPointer<webrtc::MediaStream> streamDaCamera;
  std::optional<QJsonObject> perfil;
  QString enlace = QStringLiteral("ok");  // "ok", "reconnecting", "lost"
};

class SalaVista : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // ---- joining
  virtual Observavel<QStringList>& passos() = 0;
  virtual Observavel<std::optional<QString>>& falha() = 0;
  virtual Observavel<std::optional<QString>>& veredito() = 0;
  // The joining overlay's mark: once set it is never cleared for this engine.
  bool jaCarregou() const { return _carregou; }
  void marcarCarregada() { _carregou = true; }
  // The room's notice hook (title, text, error flag).
  virtual void avisar(QString titulo, QString texto, bool erro) = 0;

  // ---- the room
  virtual QString salaSlug() const = 0;
  virtual std::optional<QJsonObject> linhaDaSala() const = 0;
  virtual std::optional<QString> comunidadeId() const = 0;
  virtual std::optional<QString> ligacaoId() const = 0;
  virtual bool podeConvidarPorLink() const = 0;
  // Screens are sent only to those who watch them (site configuration).
  virtual bool telaSoQuemAssiste() const = 0;
  virtual Observavel<std::optional<QString>>& avisoDeCompartilhamento() = 0;
  virtual Observavel<std::optional<QString>>& avisoDeInatividade() = 0;

  // ---- the stage
  virtual QStringList idsNaSala() const = 0;
  // The caller checks that `id` is in idsNaSala().
  virtual InfoTile tile(const QString& id) const = 0;
  virtual QString nomeDoTile(const QString& id) const = 0;
  // As the peer told it; never proof of identity.
  virtual std::optional<QString> contaDoTile(const QString& id) const = 0;
  virtual std::optional<QJsonObject> perfilDoTile(const QString& id) const = 0;
  virtual bool falando(const QString& id) const = 0;
  virtual Observavel<int>& versaoDeFala() = 0;
  virtual QString layout() const = 0;  // "grid" or "theater"
  virtual std::optional<QString> theaterId() const = 0;
  virtual QSet<QString> pipTrocados() const = 0;
  virtual bool usaCapa() const = 0;
  // Connected peers.
  virtual int numeroDePares() const = 0;

  // ---- a direct call
  virtual std::optional<QString> estadoDaLigacao() const = 0;  // LigacaoEstado's state, none in a channel room
  virtual QString textoDaFase() const = 0;
  virtual std::optional<QJsonObject> perfilDoOutroLado() const = 0;
  virtual bool mostraDesistir() const = 0;
  virtual bool desistindo() const = 0;

  // ---- media flags
  virtual bool micOn() const = 0;
  virtual bool cameraOn() const = 0;
  virtual bool sharing() const = 0;
  virtual bool deafened() const = 0;

  // ---- call chat and sounds
  virtual bool temChat() const = 0;
  virtual bool chatVisivel() const = 0;
  virtual bool chatNaoVisto() const = 0;
  virtual int sonsDaSala() const = 0;  // loaded sounds of the room's community
  virtual int sonsDeFora() const = 0;  // loaded sounds of the user's other communities

  // ---- actions (none is awaited by the screen)
  virtual void alternarMic() = 0;
  virtual void alternarSurdo() = 0;
  virtual void alternarCamera() = 0;
  virtual void alternarTela() = 0;
  virtual void changeShare() = 0;
  virtual void sairPeloBotao() = 0;
  virtual void enterTheater(const QString& id) = 0;
  virtual void selecionarNoTeatro(const QString& id) = 0;
  virtual void continuarCompartilhando() = 0;
  virtual void marcarAtividade() = 0;
  virtual void mostrarChat(bool mostrar) = 0;
  virtual void desistir() = 0;
  // Completes when the engine has left (at once when it already had).
  virtual QCoro::Task<> sair(std::optional<QString> aviso, std::optional<QString> codigo) = 0;
  // The community's invitation link, or none.
  virtual QCoro::Task<std::optional<QString>> urlDeConvite() = 0;

 Q_SIGNALS:
  // Anything the screens read changed.
  void mudou();

 private:
  bool _carregou = false;
};

}  // namespace room
