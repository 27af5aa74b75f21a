/*
 * Declares the object through which the room screen reads and drives one engine. Code gets it from
 * `de`, the only way in from outside since the constructor is private. State stays in the engine
 * and is read afresh at each call, apart from the two small members at the end. Screens listen to
 * the inherited `mudou` and then read again.
 */
#pragma once
// The room screen's view of a real room engine. One per engine, made on first use as the
// engine's child, so it lives and dies with it (and with it the joining overlay's mark).
//
// What the engine does not offer yet is answered here from what it has, or left inert: see the
// comments in sala_vista_real.cpp.
#include "app/room/sala_vista.h"

// A forward declaration is enough for the pointer held below, so including this header doesn't
// bring in the engine's own.
class Sala;

namespace room {

class SalaVistaReal : public SalaVista {
  Q_OBJECT
 public:
  // The engine's view, made the first time it is asked for.
  static SalaVistaReal* de(Sala* sala);

  // These references lead to observables inside the engine, so they must not be kept beyond its
  // life.
  Observavel<QStringList>& passos() override;
  Observavel<std::optional<QString>>& falha() override;
  Observavel<std::optional<QString>>& veredito() override;
  void avisar(QString titulo, QString texto, bool erro) override;

  QString salaSlug() const override;
  std::optional<QJsonObject> linhaDaSala() const override;
  std::optional<QString> comunidadeId() const override;
  std::optional<QString> ligacaoId() const override;
  bool podeConvidarPorLink() const override;
  bool telaSoQuemAssiste() const override;
  Observavel<std::optional<QString>>& avisoDeCompartilhamento() override;
  Observavel<std::optional<QString>>& avisoDeInatividade() override;

  QStringList idsNaSala() const override;
  // Returned by value: it doesn't follow the engine, so read it again after `mudou`.
  InfoTile tile(const QString& id) const override;
  QString nomeDoTile(const QString& id) const override;
  std::optional<QString> contaDoTile(const QString& id) const override;
  std::optional<QJsonObject> perfilDoTile(const QString& id) const override;
  bool falando(const QString& id) const override;
  Observavel<int>& versaoDeFala() override;
  QString layout() const override;
  std::optional<QString> theaterId() const override;
  QSet<QString> pipTrocados() const override;
  bool usaCapa() const override;
  int numeroDePares() const override;
  bool saiu() const override;

  QStringList activeSharerIds() const override;
  bool faixaOculta() const override;
  bool pipOculto() const override;
  double zoom() const override;
  QPointF pan() const override;
  void cycleTheater(int passo) override;
  void exitTheater() override;
  void alternarFaixa() override;
  void alternarPipTrocado(const QString& id) override;
  void alternarPipOculto() override;
  void definirZoom(double valor, std::optional<QSizeF> caixa) override;
  void moverPan(QPointF delta, QSizeF caixa) override;

  int volumeDoPeer(const QString& id, const QString& tipo) override;
  void definirVolumeDoPeer(const QString& id, const QString& tipo, int volume) override;
  bool estaSilenciado(const QString& id) const override;
  void definirSilenciado(const QString& id, bool silenciado) override;

  std::optional<int> latenciaDe(const QString& id) const override;
  QList<QJsonObject> linhasDaLigacao() const override;

  QList<QJsonObject> amigosParaChamar() const override;
  int ocupacaoDaLigacao() const override;
  int capacidadeDaLigacao() const override;
  // The id is taken by value because the coroutine's frame then owns it; a reference could dangle
  // after the first wait.
  QCoro::Task<ResultadoConvite> chamarAmigo(QString perfilId) override;
  QStringList pessoasDoGrupoComTexto(const QString& perfilId) const override;

  std::optional<QString> estadoDaLigacao() const override;
  QString textoDaFase() const override;
  std::optional<QJsonObject> perfilDoOutroLado() const override;
  bool mostraDesistir() const override;
  bool desistindo() const override;

  bool micOn() const override;
  bool cameraOn() const override;
  bool sharing() const override;
  bool deafened() const override;

  bool temChat() const override;
  bool chatVisivel() const override;
  bool chatNaoVisto() const override;
  // Null as well when the room's chat is not of the kind that carries this state.
  ChatEstado* estadoDoChat() const override;
  int sonsDaSala() const override;
  int sonsDeFora() const override;
  MesaDeSons* mesaDeSons() const override;
  bool podeGerenciarSons() const override;

  void alternarMic() override;
  void alternarSurdo() override;
  void alternarCamera() override;
  void alternarTela() override;
  void changeShare() override;
  void sairPeloBotao() override;
  void enterTheater(const QString& id) override;
  void selecionarNoTeatro(const QString& id) override;
  void continuarCompartilhando() override;
  void marcarAtividade() override;
  void mostrarChat(bool mostrar) override;
  void desistir() override;
  QCoro::Task<> sair(std::optional<QString> aviso, std::optional<QString> codigo) override;
  // None when the room has no community, when a request fails, or when no usable code comes back.
  QCoro::Task<std::optional<QString>> urlDeConvite() override;

  Sala* sala() const { return _sala; }

 private:
  // Private so that views are made only by `de`, which looks for an existing one first. A second
  // view would have its own link and marks.
  explicit SalaVistaReal(Sala* sala);
  // Never null, as `de` turns a null engine away. Qt deletes children in QObject's destructor,
  // when the Sala part is already gone, so a destructor added here must not use this pointer.
  Sala* _sala;  // the parent
  // Filled only by a successful urlDeConvite().
  std::optional<QString> _link;  // cached for the room's life
  // Raised by desistir() and read by desistindo(), without asking the engine.
  bool _desistindo = false;
};

}  // namespace room
