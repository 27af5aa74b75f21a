// The stage's read side (tiles, names, accounts) and the theater's operations.
#include "app/calls/sala.h"
#include "app/foundation/dados.h"

namespace {
// Answers what the stage shows for a tile id, where "self" is the local user and other ids are
// keys of `_pares`, and applies the theater operations to `_teatro`. A tile is put together from
// the room's own fields or from the peer's, and its profile is reached through the account behind
// the id. The operations change `_teatro` first and notify afterwards. Those that can change which
// screen is watched call `_anunciarQuemAssisto` in between, so that it reads the new choice.
const QString kEu = QStringLiteral("self");
}

QStringList Sala::idsNaSala() const {
  QStringList ids{kEu};
  // Ids still in the order list but without an entry in `_pares` are skipped; self stays first.
  for (const QString& id : _ordemDosPares)
    if (_pares.contains(id)) ids << id;
  return ids;
}

QString Sala::meuUserId() const { return _meuPerfil.value(QLatin1String("id")).toString(); }
QString Sala::myName() const { return _meuPerfil.value(QLatin1String("apelido")).toVariant().toString(); }

QString Sala::nomeDoTile(const QString& id) const {
  if (id == kEu) return myName() + QStringLiteral(" (você)");
  const Par* p = _pares.value(id);
  return p && p->nome && !p->nome->isEmpty() ? *p->nome : QStringLiteral("Anônimo");
}

// `_contaDoPar` holds only presence entries' "userId", which the site checks against the
// account behind the presence key; an "estado" or a name never adds to it.
std::optional<QString> Sala::contaDoTile(const QString& id) const {
  if (id == kEu) return meuUserId();
  const auto it = _contaDoPar.constFind(id);
  // An empty account counts as unknown, so a peer without one gets no profile lookup.
  if (it == _contaDoPar.constEnd() || it->isEmpty()) return std::nullopt;
  return *it;
}

std::optional<QJsonObject> Sala::perfilDoTile(const QString& id) const {
  const std::optional<QString> conta = contaDoTile(id);
  if (!conta) return std::nullopt;
  // The shared cache wins over the room's own table, which can hold an object with only "id" while
  // the fetch in `_carregarPerfilDaConta` is running.
  if (std::optional<QJsonObject> p = dados::perfilCache(conta)) return p;
  const auto it = _perfisPorConta.constFind(*conta);
  if (it != _perfisPorConta.constEnd()) return *it;
  return std::nullopt;
}

std::optional<QString> Sala::peerDaConta(const QString& userId) const {
  for (const QString& id : _ordemDosPares)
    if (_pares.contains(id) && _contaDoPar.value(id) == userId) return id;
  return std::nullopt;
}

InfoTile Sala::tile(const QString& id) const {
  InfoTile t;
  t.id = id;
  t.nome = nomeDoTile(id);
  t.perfil = perfilDoTile(id);
  if (id == kEu) {
    t.sharing = _sharing;
    t.cameraOn = _cameraOn;
    t.micOn = _micOn;
    t.deafened = _deafened;
    t.streamDaTela = _streamDaTela;
    t.streamDaCamera = _streamDaCamera;
    return t;
  }
  if (const Par* p = _pares.value(id)) {
    t.sharing = p->sharing;
    t.cameraOn = p->cameraOn;
    t.micOn = p->micOn;
    t.deafened = p->deafened;
    t.streamDaTela = p->streamDaTela;
    t.streamDaCamera = p->streamDaCamera;
    // Only a peer has a link state; the self tile returned earlier with the field at its default.
    t.enlace = p->estadoDoEnlace;
  }
  return t;
}

QStringList Sala::activeSharerIds() const {
  QStringList ids;
  if (_sharing) ids << kEu;
  for (const Par* p : pares())
    if (p->sharing) ids << p->peerId;
  return ids;
}

std::optional<QString> Sala::telaQueAssisto() const {
  // The user's own screen in the theater does not count as watching, so it is neither announced
  // nor pulled from the SFU.
  if (_teatro.layout == QLatin1String("theater") && _teatro.theaterId && *_teatro.theaterId != kEu) return _teatro.theaterId;
  return std::nullopt;
}

void Sala::enterTheater(const QString& id) {
  teatro::entrar(_teatro, id);
  _anunciarQuemAssisto();
  _avisar();
}

void Sala::exitTheater() {
  teatro::sair(_teatro);
  _anunciarQuemAssisto();
  _avisar();
}

void Sala::selecionarNoTeatro(const QString& id) {
  teatro::selecionar(_teatro, id);
  _anunciarQuemAssisto();
  _avisar();
}

void Sala::cycleTheater(int passo) {
  // When nothing was switched there is nothing to announce or redraw.
  if (!teatro::ciclar(_teatro, activeSharerIds(), passo)) return;
  _anunciarQuemAssisto();
  _avisar();
}

void Sala::definirZoom(double valor, std::optional<QSizeF> caixa) {
  teatro::definirZoom(_teatro, valor, caixa);
  // Zoom and pan do not change who is watched, so only the view is notified.
  _avisar();
}

void Sala::moverPan(QPointF delta, QSizeF caixa) {
  teatro::moverPan(_teatro, delta, caixa);
  _avisar();
}

void Sala::alternarPipOculto() {
  _teatro.pipOculto = !_teatro.pipOculto;
  _avisar();
}

void Sala::alternarPipTrocado(const QString& id) {
  teatro::alternarPipTrocado(_teatro, id);
  _avisar();
}

void Sala::alternarFaixa() {
  _teatro.faixaOculta = !_teatro.faixaOculta;
  _avisar();
}

void Sala::_acertarTeatro() {
  switch (teatro::acertar(_teatro, activeSharerIds())) {
    case teatro::Acerto::nada:
      return;
    case teatro::Acerto::saiu:
      // Goes through the full exit, which also announces that no screen is watched and notifies.
      // The `anunciar` case leaves the notification to the caller.
      exitTheater();
      return;
    case teatro::Acerto::anunciar:
      _anunciarQuemAssisto();
      return;
  }
}

bool Sala::_usaCapaCom(std::optional<QString> estadoDaLigacao, int linhas) const {
  bool video = _cameraOn || _sharing;
  // One camera or screen on either side is enough to count as video.
  for (const Par* p : pares()) video = video || p->cameraOn || p->sharing;
  return teatro::usaCapa({_ligacaoId.has_value(), std::move(estadoDaLigacao), linhas, video});
}

bool Sala::usaCapa() const {
  return _usaCapaCom(_estadoDaLigacao ? std::optional<QString>(_estadoDaLigacao->estado()) : std::nullopt,
                     int(_convidados.size()));
}
