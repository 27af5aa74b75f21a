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
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/calls/info_tile.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/observavel.h"
#include "plugins/webrtc/media_stream.h"

class ChatEstado;
class MesaDeSons;

namespace room {

// One participant as the stage draws it: the engine's own snapshot.
using InfoTile = ::InfoTile;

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
  virtual bool saiu() const = 0;

  // ---- the theater (its state lives in the engine, so the full-screen view shares it)
  virtual QStringList activeSharerIds() const = 0;
  virtual bool faixaOculta() const = 0;
  virtual bool pipOculto() const = 0;
  virtual double zoom() const = 0;
  virtual QPointF pan() const = 0;
  virtual void cycleTheater(int passo) = 0;
  virtual void exitTheater() = 0;
  virtual void alternarFaixa() = 0;
  virtual void alternarPipTrocado(const QString& id) = 0;
  virtual void alternarPipOculto() = 0;
  // Without `caixa` the pan is kept as it is (clamped only by the next wheel step or drag).
  virtual void definirZoom(double valor, std::optional<QSizeF> caixa) = 0;
  virtual void moverPan(QPointF delta, QSizeF caixa) = 0;

  // ---- how loud each peer is heard here ("voz" | "tela", 0..200), and the local mute
  virtual int volumeDoPeer(const QString& id, const QString& tipo) = 0;
  virtual void definirVolumeDoPeer(const QString& id, const QString& tipo, int volume) = 0;
  virtual bool estaSilenciado(const QString& id) const = 0;
  virtual void definirSilenciado(const QString& id, bool silenciado) = 0;

  // ---- the participants panel
  // "self": the mean of the user's own measures; a peer: its last measure; none until measured.
  virtual std::optional<int> latenciaDe(const QString& id) const = 0;
  // A direct call's participant rows ("perfil_id", "estado"), none in a channel room.
  virtual QList<QJsonObject> linhasDaLigacao() const = 0;

  // ---- calling more people into a direct call
  // The accepted friends the engine prepared (profile rows, by display name).
  virtual QList<QJsonObject> amigosParaChamar() const { return {}; }
  // Participant rows ringing or in the call, and how many the call holds (8 with the SFU, else 4).
  virtual int ocupacaoDaLigacao() const { return 0; }
  virtual int capacidadeDaLigacao() const { return 4; }
  virtual QCoro::Task<ResultadoConvite> chamarAmigo(QString perfilId) {
    (void)perfilId;
    co_return ResultadoConvite{{false, QStringLiteral("Não foi possível chamar essa pessoa.")}, {}};
  }
  // The names of the group the call would become with `perfilId`, "você" last.
  virtual QStringList pessoasDoGrupoComTexto(const QString& perfilId) const {
    (void)perfilId;
    return {};
  }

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
  // The call chat's state the chat panel draws (none while the room has no chat).
  virtual ChatEstado* estadoDoChat() const { return nullptr; }
  virtual int sonsDaSala() const = 0;  // loaded sounds of the room's community
  virtual int sonsDeFora() const = 0;  // loaded sounds of the user's other communities
  // The engine's soundboard (none: the panel shows nothing) and whether the user's role may
  // add sounds to the room's community.
  virtual MesaDeSons* mesaDeSons() const { return nullptr; }
  virtual bool podeGerenciarSons() const { return false; }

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
