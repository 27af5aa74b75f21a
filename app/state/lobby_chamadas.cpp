// The one call the user is in: entering and leaving rooms through the root's `criarSala`, the
// media mirror, a direct call's phase, and placing calls to a friend, a group or picked friends.
#include "app/foundation/dados.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/relogio.h"
#include "app/foundation/trilha_acoes.h"
#include "app/state/lobby.h"

#include <cmath>

namespace {
// The caller's wording of a direct-call state.
QString rotuloDaFase(const QString& fase) {
  // Built once, on the first call. Of these labels, entrarNaChamada asks for "connecting";
  // pintarFase asks for the others but words "connected" itself.
  static const QHash<QString, QString> t{
      {QStringLiteral("calling"), QStringLiteral("Chamando…")},
      {QStringLiteral("ringing"), QStringLiteral("Tocando…")},
      {QStringLiteral("connecting"), QStringLiteral("Conectando…")},
      {QStringLiteral("connected"), QStringLiteral("Conectado")},
      {QStringLiteral("reconnecting"), QStringLiteral("Reconectando…")},
      {QStringLiteral("ended"), QStringLiteral("Chamada encerrada")},
      {QStringLiteral("rejected"), QStringLiteral("Chamada recusada")},
      {QStringLiteral("missed"), QStringLiteral("Não atendeu")},
      {QStringLiteral("busy"), QStringLiteral("Está em outra chamada")},
  };
  // A phase missing from the table yields an empty QString, so pintarFase would then blank the
  // label instead of keeping the previous one.
  return t.value(fase);
}

QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }
}  // namespace

// Turns the code an engine reports on leaving into the banner text that _encerrarChamada shows. An
// absent or unlisted code gives nullopt, and then no banner replaces the current one.
std::optional<QString> Lobby::avisoDoCodigo(const std::optional<QString>& codigo) {
  static const QHash<QString, QString> t{
      {QStringLiteral("sessao-substituida"),
       QStringLiteral("Você entrou nesta conta em outra aba ou dispositivo, então esta sessão foi encerrada.")},
      {QStringLiteral("chamada-no-site"),
       QStringLiteral("Você entrou em uma chamada pelo site, então o app saiu desta e ficou em espera. Entre de novo aqui "
                      "para assumir a chamada.")},
      {QStringLiteral("sala-invalida"), QStringLiteral("Aquele link de conversa não era válido. Escolha um canal de voz ao lado.")},
      {QStringLiteral("sala-inexistente"),
       QStringLiteral("Essa conversa de voz não existe mais. Ela pode ter sido excluída junto com o canal.")},
      {QStringLiteral("perfil-indisponivel"),
       QStringLiteral("Não foi possível carregar seu perfil, então a chamada não abriu. Tente entrar de novo em instantes.")},
      {QStringLiteral("sem-permissao"),
       QStringLiteral("Essa chamada é de uma comunidade da qual você não faz parte. Peça um convite para quem mandou o link.")},
  };
  if (!codigo || !t.contains(*codigo)) return std::nullopt;
  return t.value(*codigo);
}

// Commas between names and " e " before the last: [A, B, C] becomes "A, B e C". With two names the
// part before the last is a single item, so [A, B] becomes "A e B" with no comma.
QString Lobby::juntarNomes(const QStringList& nomes) {
  if (nomes.isEmpty()) return {};
  if (nomes.size() == 1) return nomes.first();
  return nomes.mid(0, nomes.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" e ") + nomes.last();
}

// Switches to the room named by sala_slug. When the current call already has that slug, the engine
// is kept and the camera, screen, comQuem and ligacaoId arguments are ignored; the call screen is
// just brought back. Any other slug detaches the old engine, resets the call state and asks
// criarSala for a new one.
void Lobby::entrarNaChamada(QJsonObject canal, bool comCamera, std::optional<QString> comQuem, bool comTela,
                            std::optional<QString> ligacaoId) {
  if (_descartado) return;
  const QString slug = canal.value(QLatin1String("sala_slug")).toString();
  if (slug.isEmpty()) {
    mostrarAviso(QStringLiteral("Este canal de voz está sem sala associada. Recrie o canal."));
    return;
  }
  // Rooms are compared by slug, not by channel id, because a call placed through entrarNaLigacao
  // has no channel id.
  if (!_chamada || _chamada->salaSlug != slug) {
    QPointer<SalaDoLobby> anterior = _sala;
    // The old engine's signals are cut and _sala is emptied before it is told to leave. Otherwise
    // its saiu could reach _aoSairSala while it still counted as the current engine and end the
    // call being opened.
    for (const QMetaObject::Connection& c : std::as_const(_escutaSala)) disconnect(c);
    _escutaSala.clear();
    _chamada.reset();
    _sala = nullptr;
    // The new call owns push-to-talk and the presence room from now on; the old engine's late
    // leave must not switch them off under it.
    if (anterior) {
      // Its report is stale and ends nothing, but presence is announced again in case the
      // old engine's leave touched it.
      connect(anterior, &SalaDoLobby::saiu, this, [this] { anunciarPresenca(); }, Qt::SingleShotConnection);
      // Comes after the connect above, so a report emitted during sair itself is caught too.
      anterior->sair(std::nullopt, std::nullopt, false);
    }
    trilhaAcoes().registrar(QStringLiteral("Entrou na chamada \"") + canal.value(QLatin1String("nome")).toString() + QLatin1Char('"'));
    // The first mudou of the new engine must be compared with a fresh Midia; the last state of the
    // previous call would log steps that never happened in this one.
    _midiaAnterior = {};
    registro::salaAtual = slug;
    ChamadaAtiva c;
    // The id stays unset for a null id, which is what entrarNaLigacao passes. An unset id equals
    // no channel's id, so no voice channel is mistaken for a direct call.
    if (canal.value(QLatin1String("id")).isString()) c.id = idDe(canal);
    c.salaSlug = slug;
    c.nome = canal.value(QLatin1String("nome")).toString();
    c.ligacaoId = ligacaoId;
    c.comQuem = comQuem;
    // A direct call starts as "Conectando…" until pintarFase relabels it. A channel call keeps
    // "Chamada de voz", since pintarFase returns early without a ligacaoId.
    c.rotulo = ligacaoId ? rotuloDaFase(QStringLiteral("connecting")) : QStringLiteral("Chamada de voz");
    _chamada = c;
    // With no criarSala set, the call is still recorded and its screen opens, but _sala stays null
    // and nothing below runs.
    if (criarSala) _sala = criarSala(*_chamada, comCamera, comTela);
    if (SalaDoLobby* s = _sala) {
      // The handlers are connected before entrar so that signals emitted while joining are not
      // lost. The lambdas capture s to let _aoSairSala and _aoFaseSala compare the sender with the
      // current engine.
      _escutaSala << connect(s, &SalaDoLobby::mudou, this, &Lobby::_aoMudarSala);
      _escutaSala << connect(s, &SalaDoLobby::saiu, this,
                             [this, s](std::optional<QString> aviso, std::optional<QString> codigo) { _aoSairSala(s, aviso, codigo); });
      _escutaSala << connect(s, &SalaDoLobby::fase, this, [this, s](QString fase, double segundos) { _aoFaseSala(s, fase, segundos); });
      s->entrar();
    }
  }
  // Reached for an unchanged room as well, which makes a second request to join act as a way back
  // to the call screen.
  definirTela(QStringLiteral("chamada"));
  notifyListeners();
}

// Adapts a direct or group call to entrarNaChamada by wrapping its slug and name in a
// channel-shaped object. It also starts a reload of the groups without waiting for it;
// _encerrarChamada does the same when such a call ends.
void Lobby::entrarNaLigacao(QString ligacaoId, QString nome, QString salaSlug, bool comCamera, std::optional<QString> comQuem,
                            bool comTela) {
  if (_descartado) return;
  carregarGrupos();
  const QJsonObject canal{{QStringLiteral("id"), QJsonValue::Null}, {QStringLiteral("sala_slug"), salaSlug}, {QStringLiteral("nome"), nome}};
  entrarNaChamada(canal, comCamera, comQuem, comTela, ligacaoId);
}

// The mudou signal carries no details, so the engine's whole media state is read and compared with
// the previous snapshot. If only the microphone went from on to off, passosDeMidia receives voz
// false against true and equal pairs for the rest.
void Lobby::_aoMudarSala() {
  SalaDoLobby* s = _sala;
  if (_descartado || !s) return;
  const Midia agora{s->cameraLigada(), s->micLigado(), s->surdo(), s->compartilhando()};
  for (const QString& passo : trilha_acoes::passosDeMidia(agora.camera, _midiaAnterior.camera, agora.voz, _midiaAnterior.voz,
                                                          agora.surdo, _midiaAnterior.surdo, agora.tela, _midiaAnterior.tela))
    trilhaAcoes().registrar(passo);
  // Replaced only after the comparison above, which needs the old values; _micLigado and _surdo
  // then mirror the engine for the rest of the lobby.
  _midiaAnterior = agora;
  _micLigado = agora.voz;
  _surdo = agora.surdo;
  notifyListeners();
}

// Since _encerrarChamada empties _sala, a second report from the same engine no longer matches and
// is dropped.
void Lobby::_aoSairSala(SalaDoLobby* de, std::optional<QString> aviso, std::optional<QString> codigo) {
  // Only the current engine's report ends the current call.
  if (de != _sala.data()) return;
  _encerrarChamada(std::move(aviso), std::move(codigo));
}

// A late phase from a replaced engine must not relabel the call that took its place.
void Lobby::_aoFaseSala(SalaDoLobby* de, const QString& fase, double segundos) {
  if (de != _sala.data()) return;
  pintarFase(fase, segundos);
}

// Clears the call state and moves the user off the call screen. The _chamada check makes a
// repeated call do nothing. The two arguments are independent: aviso is shown as it comes in a
// toast, while motivo is a code looked up for the banner, so both can appear.
void Lobby::_encerrarChamada(std::optional<QString> aviso, std::optional<QString> motivo) {
  if (_descartado || !_chamada) return;
  trilhaAcoes().registrar(QStringLiteral("Saiu da chamada"));
  // Has to be read before _chamada is reset below, because ligacaoId lives inside it.
  if (_chamada->ligacaoId) carregarGrupos();
  for (const QMetaObject::Connection& c : std::as_const(_escutaSala)) disconnect(c);
  _escutaSala.clear();
  _chamada.reset();
  // Only the pointer is dropped; the engine object is not deleted here.
  _sala = nullptr;
  registro::salaAtual.reset();
  _micLigado = false;
  _surdo = false;
  if (aviso && !aviso->isEmpty()) _darToast(*aviso);
  if (const std::optional<QString> banner = avisoDoCodigo(motivo)) mostrarAviso(*banner);
  // The screen changes only if the user is looking at the call; someone reading a chat meanwhile
  // stays there. An open voice channel returns to its own screen, an open conversation to the
  // chat, and anything else to the home page.
  if (_tela == QLatin1String("chamada")) {
    if (_canalAberto && _canalAberto->value(QLatin1String("tipo")).toString() == QLatin1String("voz"))
      definirTela(QStringLiteral("voz"));
    else
      definirTela(_conversaAberta ? QStringLiteral("chat") : QStringLiteral("inicio"));
  }
  // Announced once the call state is cleared, so it cannot pick up the call that has just ended.
  anunciarPresenca();
  notifyListeners();
}

// Updates the label, the reconnecting flag and the start time of a direct call. Channel calls have
// no ligacaoId and are left alone.
void Lobby::pintarFase(const QString& fase, double segundos) {
  if (_descartado || !_chamada || !_chamada->ligacaoId) return;
  const QString rotulo = fase == QLatin1String("connected") ? QStringLiteral("Voz conectada") : rotuloDaFase(fase);
  const bool reconectando = fase == QLatin1String("reconnecting");
  // Turns elapsed seconds into a start time in milliseconds: with a clock of 500000 and segundos
  // 12.5, desde is 487500. Zero stands for no running time, and is also used when segundos is NaN
  // or infinite.
  const qint64 desde =
      fase == QLatin1String("connected") && std::isfinite(segundos) ? Relogio::i().agoraMs() - std::llround(segundos * 1000.0) : 0;
  // For desde only the change between zero and nonzero counts. A later report that moves the start
  // from 487500 to 487480 is stored without a notification, which spares the listeners a rebuild
  // on each small correction.
  const bool avisar = rotulo != _chamada->rotulo || reconectando != _chamada->reconectando || (desde == 0) != (_chamada->desde == 0);
  _chamada->rotulo = rotulo;
  _chamada->reconectando = reconectando;
  _chamada->desde = desde;
  if (avisar) notifyListeners();
}

// Applies the same ligacaoPorStatus rule that ligarPara checks, so the list offers the friends
// that ligarPara would accept with the same status.
QList<AmigoComStatus> Lobby::amigosQuePodemSerChamados() const {
  QList<AmigoComStatus> r;
  for (const AmigoComStatus& a : amigosComStatus())
    if (dados::ligacaoPorStatus(a.status).podeLigar) r << a;
  return r;
}

// Checks the friend's status locally, asks for the call, then enters its room. The parameters are
// taken by value because they are used again after the co_await, when a caller's references might
// be gone.
QCoro::Task<void> Lobby::ligarPara(QJsonObject perfil, QString tipo) {
  QPointer<Lobby> eu(this);
  const QString nome = dados::nomeDe(perfil);
  const LigacaoPorStatus regra = dados::ligacaoPorStatus(statusDoAmigo(perfil));
  if (!regra.podeLigar) {
    _darToast(QStringLiteral("Não dá para ligar agora: ") + nome + QLatin1Char(' ') + regra.motivo.value_or(QString()) + QLatin1Char('.'));
    notifyListeners();
    co_return;
  }
  // Anything but "voz" is requested as video, including "tela". The difference between camera and
  // screen is applied on entering: "video" turns on comCamera and "tela" turns on comTela.
  const ResultadoLigacao r =
      co_await dados::iniciarLigacao(idDe(perfil), tipo == QLatin1String("voz") ? QStringLiteral("voz") : QStringLiteral("video"));
  // The lobby may have been destroyed during the wait. The local QPointer survives in the
  // coroutine, so it is tested before any member is used.
  if (!_guardaPersiste(eu)) co_return;
  if (!r.erro && r.ligacao) {
    // A status may allow the call and still carry a motivo; it is then added in parentheses as a
    // warning that the ring may go unheard.
    _darToast(regra.motivo ? QStringLiteral("Chamando ") + nome + QStringLiteral("… (") + *regra.motivo +
                                 QStringLiteral(", pode não ouvir o toque)")
                           : QStringLiteral("Chamando ") + nome + QStringLiteral("…"));
    _fecharTelefone();
    entrarNaLigacao(r.ligacao->id, QStringLiteral("Ligação com ") + nome, r.ligacao->salaSlug, tipo == QLatin1String("video"),
                    idDe(perfil), tipo == QLatin1String("tela"));
    co_return;
  }
  // An unset erro never equals kOcupado, so a reply with neither error nor call falls through to
  // the generic message.
  if (r.erro == dados::kOcupado)
    _darToast(nome + QStringLiteral(" já está em outra chamada."));
  else
    _darToast(r.erro && !r.erro->isEmpty() ? *r.erro : QStringLiteral("Não foi possível iniciar a ligação."));
}

// Follows ligarPara, but with a size limit in place of the status check and with no single person
// to pass as comQuem.
QCoro::Task<void> Lobby::ligarParaGrupo(Grupo grupo, QString tipo) {
  QPointer<Lobby> eu(this);
  const int max = dados::ligacaoMax();
  // The limit itself is allowed: if max is 8, a group of 8 goes on and one of 9 is refused before
  // any request is made.
  if (grupo.membros.size() > max) {
    _darToast(QStringLiteral("A chamada deste grupo comporta até %1 pessoas neste momento; o grupo tem %2. Use o chat.")
                  .arg(max)
                  .arg(grupo.membros.size()));
    co_return;
  }
  const ResultadoLigacao r = co_await dados::iniciarLigacaoGrupo(grupo.id);
  if (!_guardaPersiste(eu)) co_return;
  if (!r.erro && r.ligacao) {
    const QString titulo = nomeDoGrupo(grupo);
    _darToast(QStringLiteral("Chamando ") + titulo + QStringLiteral("…"));
    _fecharTelefone();
    entrarNaLigacao(r.ligacao->id, QStringLiteral("Grupo ") + titulo, r.ligacao->salaSlug, tipo == QLatin1String("video"),
                    std::nullopt, tipo == QLatin1String("tela"));
    co_return;
  }
  // The busy code is worded for the caller here, while ligarPara words it for the friend.
  if (r.erro == dados::kOcupado)
    _darToast(QStringLiteral("Você já está em outra chamada."));
  else
    _darToast(r.erro && !r.erro->isEmpty() ? *r.erro : QStringLiteral("Não foi possível chamar o grupo."));
}

// Calls the first picked friend and then invites the others into that same call. A failure on the
// first therefore stops everything, whereas a refused invitation is only collected and reported.
QCoro::Task<void> Lobby::ligarParaMontagem() {
  QPointer<Lobby> eu(this);
  QList<QJsonObject> escolhidos;
  // Ids without a cached profile are left out, so escolhidos can be shorter than _montagem or even
  // empty.
  for (const QString& id : std::as_const(_montagem))
    if (const std::optional<QJsonObject> p = dados::perfilCache(id)) escolhidos << *p;
  if (escolhidos.isEmpty() || _ligandoMontagem || _descartado) co_return;
  // Set before the first co_await, so that a second request made during the wait stops at the
  // check above instead of placing another call.
  _ligandoMontagem = true;
  notifyListeners();
  // Kept in the same order as escolhidos; the invitation loop relies on the shared index to name
  // whoever failed.
  QStringList nomes;
  for (const QJsonObject& p : escolhidos) nomes << dados::nomeDe(p);

  const ResultadoLigacao r = co_await dados::iniciarLigacao(idDe(escolhidos.first()), QStringLiteral("voz"));
  if (!_guardaPersiste(eu)) co_return;
  if (!r.erro && r.ligacao) {
    QStringList falhas;
    QList<QJsonObject> duplicados;
    // Starts at 1 because index 0 was already called. Three picked friends mean one iniciarLigacao
    // and two invitations, sent one after the other.
    for (qsizetype i = 1; i < escolhidos.size(); ++i) {
      const ResultadoConvite c = co_await dados::convidarParaLigacao(r.ligacao->id, idDe(escolhidos.at(i)));
      if (!_guardaPersiste(eu)) co_return;
      if (c.ok) continue;
      duplicados << c.grupos;
      falhas << nomes.at(i);
    }
    // One dialog for every refusal, not one per invitation.
    if (!duplicados.isEmpty() && gruposDuplicados) gruposDuplicados(duplicados, juntarNomes(nomes + QStringList{QStringLiteral("você")}));
    _darToast(QStringLiteral("Chamando ") + juntarNomes(nomes) + QStringLiteral("…"));
    if (!falhas.isEmpty()) _darToast(QStringLiteral("Não deu para chamar ") + juntarNomes(falhas) + QLatin1Char('.'));
    // Cleared only on success; after a failed call the picked friends are still there to try
    // again.
    _montagem.clear();
    _fecharTelefone();
    // Only a call with one friend has a comQuem; with several picked it stays unset, as in a group
    // call.
    entrarNaLigacao(r.ligacao->id, QStringLiteral("Ligação com ") + juntarNomes(nomes), r.ligacao->salaSlug, false,
                    escolhidos.size() == 1 ? std::optional<QString>(idDe(escolhidos.first())) : std::nullopt, false);
  } else if (r.erro == dados::kOcupado) {
    _darToast(nomes.first() + QStringLiteral(" já está em outra chamada."));
  } else {
    _darToast(r.erro && !r.erro->isEmpty() ? *r.erro : QStringLiteral("Não foi possível iniciar a ligação."));
  }
  // Reached by both success and failure, which allows the next attempt. The exits after a failed
  // guard skip it, since the object may no longer exist.
  _ligandoMontagem = false;
  notifyListeners();
}
