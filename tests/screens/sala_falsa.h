/*
 * Lets a test play the room engine without a network or media devices. A test fills the plain
 * fields and calls `notificar()`, and the screen under test reads the values back through the
 * `SalaVista` overrides. Controls pressed on the screen come back as strings in `acoes`, or as
 * entries in `saidas` and `avisos`. Theater operations, volumes, mutes and showing the chat also
 * change the fields and emit `mudou`, whereas controls such as the microphone or camera toggles
 * are only recorded. Fake streams and tracks let a test push images in as if they were video
 * frames.
 */
#pragma once
// A room engine as the room screen sees it, set by the test: every field is public, `avisar()`
// tells the screen to rebuild, and the actions are counted.
#include <QCoreApplication>
#include <QImage>
#include <QJsonObject>
#include <QMap>

#include "app/calls/teatro.h"
#include "app/room/sala_vista.h"
#include "plugins/webrtc/fonte_video.h"
#include "supabase/realtime/futuro.h"

namespace teste_sala {

// A video track whose frames the test hands over (what a decoder would deliver on the UI thread).
class TrilhaFalsa : public webrtc::MediaStreamTrack {
 public:
  // The base is built first, so the source can take this track as its Qt parent and is deleted
  // with it.
  explicit TrilhaFalsa(QObject* pai = nullptr)
      : webrtc::MediaStreamTrack(QStringLiteral("video"), QStringLiteral("falsa"), true, pai), _fonte(new webrtc::FonteVideo(this)) {}
  webrtc::FonteVideo* fonteVideo() const override { return _fonte; }
  // Emits the source's own signal from outside, which Qt allows because signals are public.
  // Receivers connected directly on this thread have handled the frame by the time this returns.
  void entregar(const QImage& q) { Q_EMIT _fonte->quadro(q); }

 private:
  webrtc::FonteVideo* _fonte;
};

// A stream with one fake video track.
struct StreamFalso {
  webrtc::MediaStream* stream;
  TrilhaFalsa* trilha;
  // Stream and track are both children of `dono`, not of each other, so they live until `dono` is
  // destroyed. With a null `dono` the caller has to delete both.
  static StreamFalso criar(const QString& id, QObject* dono) {
    auto* s = new webrtc::MediaStream(id, dono);
    auto* t = new TrilhaFalsa(dono);
    s->addTrack(t);
    return {s, t};
  }
};

// State of one person in the room, used for the local user (`eu`) and for each entry in `pares`.
// The defaults describe someone connected with the microphone on and nothing shared, so a test
// sets only what differs.
struct Par {
  QString nome;
  bool sharing = false, cameraOn = false, micOn = true, deafened = false, falando = false;
  // Guarded pointers that don't own the stream: once its owner deletes it they read as null, and
  // `tile()` passes that null on.
  QPointer<webrtc::MediaStream> tela, camera;
  std::optional<QString> conta;
  std::optional<QJsonObject> perfil;
  QString enlace = QStringLiteral("ok");
  std::optional<int> latencia;
};

class SalaFalsa : public room::SalaVista {
 public:
  SalaFalsa() { eu.nome = QStringLiteral("Eu"); }

  // ---- what the test sets
  Observavel<QStringList> _passos;
  // Returned by reference from the overrides, so the screen observes the same object the test
  // sets.
  Observavel<std::optional<QString>> _falha, _veredito, _avisoTela, _avisoInatividade;
  Observavel<int> _versaoDeFala{0};
  QString slug = QStringLiteral("sala-1");
  std::optional<QJsonObject> linha = QJsonObject{{"nome", "Sala de voz"}};
  std::optional<QString> comunidade = QStringLiteral("c1"), ligacao;
  bool podeConvidar = false, soQuemAssiste = false;
  Par eu;
  // Keeps the order in which people were added, since `pares` is a QMap and iterates sorted by id.
  // Each id here needs an entry in `pares`, because `activeSharerIds()` looks every one up.
  QStringList ordem;  // peer ids
  QMap<QString, Par> pares;
  QString _layout = QStringLiteral("grid");
  std::optional<QString> _theater;
  QSet<QString> trocados;
  bool capa = false;
  std::optional<QString> estadoLigacao;
  QString fase;
  std::optional<QJsonObject> outroLado;
  // The underscores keep these fields apart from the `desistir()` and `desistindo()` methods, as a
  // class can't give a field and a method the same name.
  bool desistir_ = false, _desistindo = false;
  bool chat = false, chatMostrado = true, naoVisto = false;
  int sonsSala = 0, sonsFora = 0;
  std::optional<QString> link;
  bool linkFalha = false;
  bool _saiu = false;
  bool _faixaOculta = false, _pipOculto = false;
  double _zoom = 1.0;
  QPointF _pan;
  QMap<QString, int> volumes;  // id + ":" + tipo
  QSet<QString> silenciados;
  QList<QJsonObject> linhas;   // a direct call's participant rows
  // Calling more people: the prepared friends, occupancy and capacity, and each `chamarAmigo`
  // waiting on its answer until the test gives it.
  QList<QJsonObject> amigos;
  // Set by hand and not derived from `pares` or `linhas`. With the default capacity of 4, an
  // occupancy of 3 leaves one place, and 4 makes the call panel show its callable friends as
  // "lotada".
  int ocupacao = 0, capacidade = 4;
  // Keyed by the friend's profile id. A test answers with `convites.value(id).definir(...)`; that
  // works on a copy because copies of a future share one result.
  QMap<QString, supabase::Futuro<ResultadoConvite>> convites;
  QMap<QString, QStringList> grupoCom;

  // ---- what the screen did
  QStringList acoes;
  // Arguments of each `sair` call, the notice first and the code second.
  QList<std::pair<std::optional<QString>, std::optional<QString>>> saidas;
  QList<std::tuple<QString, QString, bool>> avisos;

  // Call after changing fields. Running the event loop lets updates the screen queued in response
  // finish, so the test can assert on the next line.
  void notificar() {
    Q_EMIT mudou();
    QCoreApplication::processEvents();
  }
  // Fills `ordem` and `pares` together to keep them in step. Use a new id each time: a repeated
  // one would replace the person's data but appear twice in `ordem`.
  void adicionarPar(const QString& id, Par p) {
    ordem << id;
    pares.insert(id, std::move(p));
  }

  Observavel<QStringList>& passos() override { return _passos; }
  Observavel<std::optional<QString>>& falha() override { return _falha; }
  Observavel<std::optional<QString>>& veredito() override { return _veredito; }
  void avisar(QString titulo, QString texto, bool erro) override { avisos.append({titulo, texto, erro}); }
  QString salaSlug() const override { return slug; }
  std::optional<QJsonObject> linhaDaSala() const override { return linha; }
  std::optional<QString> comunidadeId() const override { return comunidade; }
  std::optional<QString> ligacaoId() const override { return ligacao; }
  bool podeConvidarPorLink() const override { return podeConvidar; }
  bool telaSoQuemAssiste() const override { return soQuemAssiste; }
  Observavel<std::optional<QString>>& avisoDeCompartilhamento() override { return _avisoTela; }
  Observavel<std::optional<QString>>& avisoDeInatividade() override { return _avisoInatividade; }
  // The local user comes first under the fixed id "self", so this list is one longer than
  // `numeroDePares()`.
  QStringList idsNaSala() const override { return QStringList{QStringLiteral("self")} + ordem; }
  // The id must be "self" or a key of `pares`, since the lookup result is dereferenced directly.
  // `falando` and `latenciaDe` check that before calling here.
  const Par& par(const QString& id) const { return id == QStringLiteral("self") ? eu : *pares.find(id); }
  room::InfoTile tile(const QString& id) const override {
    const Par& p = par(id);
    room::InfoTile t;
    t.id = id;
    t.nome = nomeDoTile(id);
    t.sharing = p.sharing;
    t.cameraOn = p.cameraOn;
    t.micOn = p.micOn;
    t.deafened = p.deafened;
    t.streamDaTela = p.tela;
    t.streamDaCamera = p.camera;
    t.perfil = p.perfil;
    // The local user's link is reported as "ok" whatever `eu.enlace` holds.
    t.enlace = id == QStringLiteral("self") ? QStringLiteral("ok") : p.enlace;
    return t;
  }
  QString nomeDoTile(const QString& id) const override {
    if (id == QStringLiteral("self")) return eu.nome + QStringLiteral(" (você)");
    // An unknown id and a person without a name both show as "Anônimo".
    if (!pares.contains(id) || pares[id].nome.isEmpty()) return QStringLiteral("Anônimo");
    return pares[id].nome;
  }
  std::optional<QString> contaDoTile(const QString& id) const override {
    if (id == QStringLiteral("self")) return QStringLiteral("u-eu");
    return pares.contains(id) ? pares[id].conta : std::nullopt;
  }
  std::optional<QJsonObject> perfilDoTile(const QString& id) const override { return par(id).perfil; }
  bool falando(const QString& id) const override { return (id == QStringLiteral("self") || pares.contains(id)) && par(id).falando; }
  Observavel<int>& versaoDeFala() override { return _versaoDeFala; }
  QString layout() const override { return _layout; }
  std::optional<QString> theaterId() const override { return _theater; }
  QSet<QString> pipTrocados() const override { return trocados; }
  bool usaCapa() const override { return capa; }
  int numeroDePares() const override { return int(ordem.size()); }
  bool saiu() const override { return _saiu; }

  // The theater's operations run the engine's own rules on the fields above.
  QStringList activeSharerIds() const override {
    // Follows the order of `idsNaSala()`, so when the local user shares, "self" comes first.
    // `cycleTheater` steps through this list.
    QStringList r;
    for (const QString& id : idsNaSala())
      if (par(id).sharing) r << id;
    return r;
  }
  bool faixaOculta() const override { return _faixaOculta; }
  bool pipOculto() const override { return _pipOculto; }
  double zoom() const override { return _zoom; }
  QPointF pan() const override { return _pan; }
  // Records the action, copies the theater fields into an `EstadoTeatro`, lets `f` change it,
  // copies them back and emits `mudou`. A field added to the theater state has to be copied in
  // both directions here, or its changes are lost between calls. Unlike `notificar()`, this
  // doesn't run the event loop.
  template <class F>
  void noTeatro(const QString& acao, F f) {
    acoes << acao;
    EstadoTeatro t;
    t.layout = _layout;
    t.theaterId = _theater;
    t.faixaOculta = _faixaOculta;
    t.pipTrocados = trocados;
    t.pipOculto = _pipOculto;
    t.zoom = _zoom;
    t.pan = _pan;
    f(t);
    _layout = t.layout;
    _theater = t.theaterId;
    _faixaOculta = t.faixaOculta;
    trocados = t.pipTrocados;
    _pipOculto = t.pipOculto;
    _zoom = t.zoom;
    _pan = t.pan;
    Q_EMIT mudou();
  }
  void cycleTheater(int passo) override {
    noTeatro(QStringLiteral("cycleTheater:") + QString::number(passo), [&](EstadoTeatro& t) { teatro::ciclar(t, activeSharerIds(), passo); });
  }
  void exitTheater() override { noTeatro(QStringLiteral("exitTheater"), [](EstadoTeatro& t) { teatro::sair(t); }); }
  void alternarFaixa() override { noTeatro(QStringLiteral("alternarFaixa"), [](EstadoTeatro& t) { t.faixaOculta = !t.faixaOculta; }); }
  void alternarPipTrocado(const QString& id) override {
    noTeatro(QStringLiteral("alternarPipTrocado:") + id, [&](EstadoTeatro& t) { teatro::alternarPipTrocado(t, id); });
  }
  void alternarPipOculto() override { noTeatro(QStringLiteral("alternarPipOculto"), [](EstadoTeatro& t) { t.pipOculto = !t.pipOculto; }); }
  void definirZoom(double valor, std::optional<QSizeF> caixa) override {
    noTeatro(QStringLiteral("definirZoom"), [&](EstadoTeatro& t) { teatro::definirZoom(t, valor, caixa); });
  }
  void moverPan(QPointF delta, QSizeF caixa) override {
    noTeatro(QStringLiteral("moverPan"), [&](EstadoTeatro& t) { teatro::moverPan(t, delta, caixa); });
  }

  // The key joins id and kind, so one person has a separate volume for each kind of sound. A
  // volume that was not set reads as 100.
  int volumeDoPeer(const QString& id, const QString& tipo) override { return volumes.value(id + QLatin1Char(':') + tipo, 100); }
  void definirVolumeDoPeer(const QString& id, const QString& tipo, int volume) override {
    // Limits the stored value to 0–200, so a request for 250 is kept as 200.
    volumes.insert(id + QLatin1Char(':') + tipo, std::clamp(volume, 0, 200));
    Q_EMIT mudou();
  }
  bool estaSilenciado(const QString& id) const override { return silenciados.contains(id); }
  void definirSilenciado(const QString& id, bool s) override {
    if (s)
      silenciados.insert(id);
    else
      silenciados.remove(id);
    Q_EMIT mudou();
  }
  std::optional<int> latenciaDe(const QString& id) const override {
    return id == QStringLiteral("self") || pares.contains(id) ? par(id).latencia : std::nullopt;
  }
  QList<QJsonObject> linhasDaLigacao() const override { return linhas; }
  QList<QJsonObject> amigosParaChamar() const override { return amigos; }
  int ocupacaoDaLigacao() const override { return ocupacao; }
  int capacidadeDaLigacao() const override { return capacidade; }
  QCoro::Task<ResultadoConvite> chamarAmigo(QString perfilId) override {
    acoes << QStringLiteral("chamarAmigo:") + perfilId;
    // Stays pending until the test answers, which holds the caller in its waiting state. A second
    // call for the same friend replaces the map entry, while the first coroutine goes on waiting
    // on its own future.
    supabase::Futuro<ResultadoConvite> f;
    convites.insert(perfilId, f);
    co_return co_await f;
  }
  QStringList pessoasDoGrupoComTexto(const QString& perfilId) const override { return grupoCom.value(perfilId); }
  std::optional<QString> estadoDaLigacao() const override { return estadoLigacao; }
  QString textoDaFase() const override { return fase; }
  std::optional<QJsonObject> perfilDoOutroLado() const override { return outroLado; }
  bool mostraDesistir() const override { return desistir_; }
  bool desistindo() const override { return _desistindo; }
  bool micOn() const override { return eu.micOn; }
  bool cameraOn() const override { return eu.cameraOn; }
  bool sharing() const override { return eu.sharing; }
  bool deafened() const override { return eu.deafened; }
  bool temChat() const override { return chat; }
  bool chatVisivel() const override { return chatMostrado; }
  bool chatNaoVisto() const override { return naoVisto; }
  int sonsDaSala() const override { return sonsSala; }
  int sonsDeFora() const override { return sonsFora; }
  // From here on, most controls only leave their name in `acoes`. The microphone stays as
  // `eu.micOn` says, so a test that wants the screen to show the change sets the field and calls
  // `notificar()`.
  void alternarMic() override { acoes << QStringLiteral("alternarMic"); }
  void alternarSurdo() override { acoes << QStringLiteral("alternarSurdo"); }
  void alternarCamera() override { acoes << QStringLiteral("alternarCamera"); }
  void alternarTela() override { acoes << QStringLiteral("alternarTela"); }
  void changeShare() override { acoes << QStringLiteral("changeShare"); }
  void sairPeloBotao() override { acoes << QStringLiteral("sairPeloBotao"); }
  // Records the request without changing `_layout` or `_theater`; a test that needs the theater
  // open sets those itself.
  void enterTheater(const QString& id) override { acoes << QStringLiteral("enterTheater:") + id; }
  void selecionarNoTeatro(const QString& id) override { acoes << QStringLiteral("selecionarNoTeatro:") + id; }
  void continuarCompartilhando() override { acoes << QStringLiteral("continuarCompartilhando"); }
  void marcarAtividade() override { acoes << QStringLiteral("marcarAtividade"); }
  void mostrarChat(bool m) override {
    acoes << QStringLiteral("mostrarChat:") + (m ? QStringLiteral("1") : QStringLiteral("0"));
    chatMostrado = m;
    Q_EMIT mudou();
  }
  void desistir() override { acoes << QStringLiteral("desistir"); }
  QCoro::Task<> sair(std::optional<QString> aviso, std::optional<QString> codigo) override {
    // QCoro tasks start running when called, so the entry is there even if the caller doesn't
    // await. `_saiu` stays as the test set it.
    saidas.append({aviso, codigo});
    co_return;
  }
  QCoro::Task<std::optional<QString>> urlDeConvite() override {
    acoes << QStringLiteral("urlDeConvite");
    // A failure gives no link, and so does leaving `link` unset, because `link` is itself
    // optional.
    if (linkFalha) co_return std::nullopt;
    co_return std::optional<QString>(link);
  }
};

}  // namespace teste_sala
