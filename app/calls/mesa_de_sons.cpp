/*
 * Plays community sounds in a room, for the user's own triggers and for those announced by peers.
 * carregarSons fills two lists, one for the room's community and one for the user's other
 * communities. A trigger finds its row there, passes a rate gate, is announced through the
 * `enviar` hook and played locally; receberSom handles such an announcement from a peer. Playing
 * goes through _tocarSom, which keeps downloaded bytes by sound id and marks the sound as playing.
 * The object can be gone after any wait, so coroutines hold a QPointer to it and test that before
 * touching members.
 */
#include "app/calls/mesa_de_sons.h"

#include <QTimer>
#include <algorithm>

#include "app/calls/contexto_sala.h"
#include "app/foundation/sons_da_comunidade.h"
#include "plugins/audioplayer/tocador_audio.h"

namespace {

// An empty text is still a text here; nothing is returned only for values of another type.
std::optional<QString> textoOuNada(const QJsonValue& v) {
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

// With `precisa` false this finishes without a request, which lets the caller start and await it
// without a branch of its own.
QCoro::Task<std::optional<QJsonObject>> lerComunidade(QPointer<supabase::Cliente> cliente, QString id, bool precisa) {
  if (!precisa || !cliente) co_return std::nullopt;
  const supabase::Resposta r = co_await cliente->from(QStringLiteral("comunidades"))
                                   .select(QStringLiteral("id,nome,icone,avatar_url,cor"))
                                   .eq(QStringLiteral("id"), id)
                                   .maybeSingle()
                                   .executar();
  if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
  co_return r.linha();
}

}  // namespace

MesaDeSons::MesaDeSons(Ganchos g, QObject* pai) : QObject(pai), _g(std::move(g)) {}
MesaDeSons::~MesaDeSons() = default;

double MesaDeSons::_pref(const char* chave, double padrao) const {
  if (!_g.prefs) return padrao;
  const QJsonValue v = _g.prefs->valor(QString::fromLatin1(chave));
  // A stored value that is not a number falls back to the default: the text "50" is not converted.
  return v.isDouble() ? v.toDouble() : padrao;
}

QCoro::Task<> MesaDeSons::carregarSons() {
  QPointer<MesaDeSons> eu(this);
  // QCoro tasks start when called, so both loads are under way before the first wait, and `avisar`
  // runs once for the two.
  auto sala = _carregarSonsDaSala();
  auto fora = _carregarSonsDeFora();
  co_await std::move(sala);
  co_await std::move(fora);
  if (!eu || _fora()) co_return;
  if (_g.avisar) _g.avisar();
}

QCoro::Task<> MesaDeSons::_carregarSonsDaSala() {
  const std::optional<QString> comunidade = _g.comunidadeId ? _g.comunidadeId() : std::nullopt;
  if (!comunidade || !_g.cliente) co_return;
  QPointer<MesaDeSons> eu(this);
  QPointer<supabase::Cliente> cliente = _g.cliente;
  // Started before the limit and the list are read, and awaited after the list is stored, so the
  // community's details never hold back the sounds.
  auto info = lerComunidade(cliente, *comunidade, !_comunidadeDaSala);
  const QString id = *comunidade;
  auto pedidoDoLimite = dados::limiteDeSons(id, cliente);
  const int limite = co_await std::move(pedidoDoLimite);
  if (!eu || _fora()) co_return;
  _limite = limite;
  auto leitura = dados::listarSons(id, limite, cliente);
  const QJsonArray linhas = co_await std::move(leitura);
  if (!eu || _fora()) co_return;
  QJsonArray livres;
  for (const QJsonValue& v : linhas) {
    const QJsonObject o = v.toObject();
    // Just a JSON true blocks a row; a missing or null `bloqueado` lets it through.
    if (o.value(QLatin1String("bloqueado")) == QJsonValue(true)) continue;
    // Every participant fetches what a row points at: only this backend's folder of the community.
    if (!dados::urlDeSomConfiavel(textoOuNada(o.value(QLatin1String("url"))), comunidade, cliente ? cliente->contexto().urlBase : QString()))
      continue;
    livres.append(o);
  }
  // Replaced in one go after the filter, so an early exit above leaves the previous list in use.
  _sonsDaSala = livres;
  const std::optional<QJsonObject> lida = co_await std::move(info);
  if (!eu || _fora()) co_return;
  // Tested again because another load may have filled it during the waits.
  if (lida && !_comunidadeDaSala) _comunidadeDaSala = lida;
}

QCoro::Task<> MesaDeSons::_carregarSonsDeFora() {
  if (!_g.cliente) co_return;
  QPointer<MesaDeSons> eu(this);
  const std::optional<QJsonArray> linhas = co_await dados::listarSonsDasMinhasComunidades(_g.cliente);
  // A failed read gives nothing and keeps the earlier list, while an empty list replaces it.
  if (!eu || _fora() || !linhas) co_return;
  const std::optional<QString> comunidade = _g.comunidadeId ? _g.comunidadeId() : std::nullopt;
  QJsonArray outras;
  // Leaves out the room's own community, whose sounds _carregarSonsDaSala holds. With no community
  // in the room every row stays.
  for (const QJsonValue& v : *linhas)
    if (!comunidade || v.toObject().value(QLatin1String("comunidade_id")).toString() != *comunidade) outras.append(v);
  _sonsDeFora = outras;
}

std::optional<QJsonObject> MesaDeSons::_daSala(const QString& somId) const {
  for (const QJsonValue& v : _sonsDaSala)
    if (v.toObject().value(QLatin1String("id")).toString() == somId) return v.toObject();
  return std::nullopt;
}

std::optional<QJsonObject> MesaDeSons::_deFora(const QString& somId) const {
  for (const QJsonValue& v : _sonsDeFora)
    if (v.toObject().value(QLatin1String("id")).toString() == somId) return v.toObject();
  return std::nullopt;
}

bool MesaDeSons::_liberarSom(const QString& peerId) {
  const qint64 agora = _agora();
  // A refused try returns before the time is stored, so repeated tries do not push the next
  // allowed one further away. The user's own peer id goes through the same table as the others.
  if (agora - _somRecebidoEm.value(peerId, 0) < kIntervaloPorRemetenteMs) return false;
  _somRecebidoEm.insert(peerId, agora);
  return true;
}

void MesaDeSons::dispararSom(const QString& somId) {
  const std::optional<QJsonObject> linha = _daSala(somId);
  // The gate comes last because passing it uses up the interval; an unknown sound must not cost
  // the user a turn.
  if (!linha || _fora() || !_liberarSom(_g.meuPeerId)) return;
  // The message carries ids and no address, so each receiver finds the row by its own means.
  if (_g.enviar)
    _g.enviar(QStringLiteral("som"), {{QStringLiteral("from"), _g.meuPeerId},
                                      {QStringLiteral("som"), somId},
                                      {QStringLiteral("comunidade"), linha->value(QLatin1String("comunidade_id"))}});
  _tocarSom(*linha);
  // Counts the trigger, not the playback: _tocarSom is not awaited, and the use is recorded even
  // if the sound is muted or its download fails.
  _contarUsoDeSom(somId);
}

QCoro::Task<> MesaDeSons::dispararSomDeFora(QString somId) {
  const std::optional<QJsonObject> linha = _deFora(somId);
  // `linha` is a copy, so a reload of the list during the wait below does not affect it. The gate
  // is passed before the backend is asked, so a refused sound has used the interval too.
  if (!linha || _fora() || !_liberarSom(_g.meuPeerId)) co_return;
  const auto aprovada = _liberacoesDeFora.find(somId);
  // An approval is reused until it is older than kLiberacaoMs. Refusals are not stored, so the
  // next try asks again.
  if (aprovada == _liberacoesDeFora.end() || _agora() - *aprovada > kLiberacaoMs) {
    QPointer<MesaDeSons> eu(this);
    const dados::LiberacaoSom r = co_await dados::liberarSomNaSala(somId, _g.salaSlug, _g.cliente);
    if (!eu || _fora()) co_return;
    if (!r.ok) {
      if (_g.registrar)
        _g.registrar(QStringLiteral("warn"), QStringLiteral("O banco recusou um som de outra comunidade"),
                     {{QStringLiteral("som"), somId}, {QStringLiteral("motivo"), r.motivo ? QJsonValue(*r.motivo) : QJsonValue()}});
      co_return;
    }
    _liberacoesDeFora.insert(somId, _agora());
  }
  if (_g.enviar)
    _g.enviar(QStringLiteral("som"), {{QStringLiteral("from"), _g.meuPeerId},
                                      {QStringLiteral("som"), somId},
                                      {QStringLiteral("comunidade"), linha->value(QLatin1String("comunidade_id"))}});
  _tocarSom(*linha);
  _contarUsoDeSom(somId);
}

// Plays for the user alone: nothing is sent, the gate is not consulted and no use is counted.
void MesaDeSons::ouvirSom(const QString& somId) {
  if (auto l = _daSala(somId)) _tocarSom(*l);
  else if (auto f = _deFora(somId)) _tocarSom(*f);
}

sons_painel::Favoritos MesaDeSons::sonsFavoritos() const {
  return sons_painel::lerFavoritos(_g.prefs ? _g.prefs->texto(QStringLiteral("sonsFavoritos")) : QString());
}

void MesaDeSons::alternarFavoritoDeSom(const QString& somId) {
  sons_painel::Favoritos f = sonsFavoritos();
  // removeOne reports whether the id was there, which makes this a toggle: with "a" and "b"
  // stored, "a" leaves "b", and "c" gives "a,b,c".
  if (!f.removeOne(somId)) f << somId;
  if (_g.prefs) _g.prefs->gravar(QStringLiteral("sonsFavoritos"), f.join(QLatin1Char(',')));
}

sons_painel::Uso MesaDeSons::usoDosSons() const {
  return sons_painel::lerUso(_g.prefs ? _g.prefs->texto(QStringLiteral("sonsUso")) : QString());
}

void MesaDeSons::_contarUsoDeSom(const QString& somId) {
  if (!_g.prefs) return;
  _g.prefs->gravar(QStringLiteral("sonsUso"), sons_painel::contarUso(_g.prefs->texto(QStringLiteral("sonsUso")), somId));
}

QCoro::Task<> MesaDeSons::receberSom(QJsonObject campos) {
  const std::optional<QString> de = textoOuNada(campos.value(QLatin1String("from")));
  const std::optional<QString> som = textoOuNada(campos.value(QLatin1String("som")));
  const std::optional<QString> comunidadeDoSom = textoOuNada(campos.value(QLatin1String("comunidade")));
  if (!de || !som || _fora()) co_return;
  // A claimed sender that is not in the room gets no gate of its own to rotate through.
  if (_g.naSala && !_g.naSala(*de)) co_return;
  if (!_liberarSom(*de)) co_return;
  QPointer<MesaDeSons> eu(this);
  const std::optional<QString> comunidade = _g.comunidadeId ? _g.comunidadeId() : std::nullopt;
  std::optional<QJsonObject> linha;
  // A message without a community is taken to mean this room's.
  if (!comunidadeDoSom || comunidadeDoSom == comunidade) {
    linha = _daSala(*som);
    // An id that is not in the list may be a sound added since the last load, so the list is read
    // again, but no more often than kRecargaMinimaMs allows.
    if (!linha && (!_recarregouEm || _agora() - *_recarregouEm >= kRecargaMinimaMs)) {
      // Stored before the wait, so other unknown ids arriving meanwhile do not each start a
      // reload.
      _recarregouEm = _agora();
      co_await _carregarSonsDaSala();
      if (!eu || _fora()) co_return;
      if (_g.avisar) _g.avisar();
      linha = _daSala(*som);
    }
  } else {
    auto validacao = _somDeForaRecebido(*som);
    linha = co_await std::move(validacao);
    if (!eu || _fora()) co_return;
  }
  if (linha) _tocarSom(*linha);
}

QCoro::Task<std::optional<QJsonObject>> MesaDeSons::_somDeForaRecebido(QString somId) {
  const auto it = _sonsDeForaRecebidos.constFind(somId);
  if (it != _sonsDeForaRecebidos.constEnd() && it->ate > _agora()) co_return it->linha;
  QPointer<MesaDeSons> eu(this);
  const std::optional<QJsonObject> linha = co_await dados::somParaTocar(somId, _g.salaSlug, _g.cliente);
  // A failure is not remembered, so the next message with this id asks again; a found row is
  // reused until its `ate` passes.
  if (!eu || !linha) co_return std::nullopt;
  _sonsDeForaRecebidos.insert(somId, {_agora() + kValidadeDeForaMs, *linha});
  co_return linha;
}

QSet<QString> MesaDeSons::sonsJaTocados() const {
  QSet<QString> s;
  for (auto it = _tocando.cbegin(); it != _tocando.cend(); ++it) s.insert(it.key());
  return s;
}

QCoro::Task<std::optional<QByteArray>> MesaDeSons::_baixar(QString somId, QString url) {
  const auto falhou = [this, &somId](const QString& erro) {
    if (_g.registrar)
      _g.registrar(QStringLiteral("warn"), QStringLiteral("Nao foi possivel carregar um som da comunidade"),
                   {{QStringLiteral("som"), somId}, {QStringLiteral("erro"), erro}});
  };
  if (!_g.cliente) co_return std::nullopt;
  supabase::PedidoHttp pedido;
  pedido.url = QUrl(url);
  pedido.limiteMs = kLimiteDownloadMs;
  // The shared pointer keeps the transport alive during the request even if the client goes away.
  std::shared_ptr<supabase::Transporte> rede = _g.cliente->contexto().transporte;
  QPointer<MesaDeSons> eu(this);
  const supabase::RespostaHttp r = co_await rede->enviar(pedido);
  // Comes before any use of `falhou`, which reaches into this object.
  if (!eu) co_return std::nullopt;
  if (r.status != 200) {
    // Status 0 means there was no HTTP reply, so the network error's text is logged in its place.
    falhou(r.status ? QStringLiteral("HTTP %1").arg(r.status) : r.erroRede);
    co_return std::nullopt;
  }
  if (r.corpo.size() > kMaxBytesBaixados) {
    falhou(QStringLiteral("arquivo grande demais"));
    co_return std::nullopt;
  }
  _bytesDosSons.insert(somId, r.corpo);
  co_return r.corpo;
}

QCoro::Task<> MesaDeSons::_tocarSom(QJsonObject linha) {
  if (_fora() || _encerrada) co_return;
  // Silence ends it before the download and before the mark, so a muted sound is not shown as
  // playing either.
  if ((_g.calado && _g.calado()) || _pref("volumeSaida", 100) <= 0 || _pref("volumeSons", 100) <= 0) co_return;
  const QString id = linha.value(QLatin1String("id")).toString();
  const QString comunidade = linha.value(QLatin1String("comunidade_id")).toString();
  const QString url = linha.value(QLatin1String("url")).toString();
  // Tested here for every source: rows from _deFora and _somDeForaRecebido did not pass the filter
  // in _carregarSonsDaSala. The address is held against the community named in the row itself.
  if (!_g.cliente || !dados::urlDeSomConfiavel(url, comunidade, _g.cliente->contexto().urlBase)) co_return;
  QPointer<MesaDeSons> eu(this);
  std::optional<QByteArray> bytes;
  if (auto it = _bytesDosSons.constFind(id); it != _bytesDosSons.constEnd()) bytes = *it;
  else {
    bytes = co_await _baixar(id, url);
    if (!eu || _fora() || _encerrada || !bytes) co_return;
  }
  if (_g.criarTocador) {
    if (std::unique_ptr<plugins::TocadorAudio> t = _g.criarTocador()) {
      // `_tocadores` owns the player; this plain pointer serves later to find the entry to erase.
      plugins::TocadorAudio* tocador = t.get();
      _tocadores.push_back(std::move(t));
      const auto soltar = [eu, tocador] {
        // Later: the player may be the one calling.
        QTimer::singleShot(0, eu, [eu, tocador] {
          if (!eu) return;
          auto& v = eu->_tocadores;
          v.erase(std::remove_if(v.begin(), v.end(), [tocador](const auto& p) { return p.get() == tocador; }), v.end());
        });
      };
      tocador->aoTerminar([soltar](bool) { soltar(); });
      tocador->definirVolume(std::clamp(_g.ganho ? _g.ganho() : 1.0, 0.0, 1.0));
      // A player that could not start is released here, because the release at the end of playback
      // is tied to aoTerminar.
      tocador->tocar(plugins::FonteSom::deBytes(*bytes)).then([soltar](bool tocou) {
        if (!tocou) soltar();
      });
    }
  }
  const QJsonValue duracao = linha.value(QLatin1String("duracao_ms"));
  // The mark follows the row's duration, not the player: 7200 is cut to 5000, and a missing or
  // non-numeric value gives 1600.
  _marcar(id, std::min(duracao.isDouble() ? int(duracao.toDouble()) : 1600, 5000));
}

void MesaDeSons::_marcar(const QString& somId, int ms) {
  // A count, not a flag, since plays of one sound can overlap: two plays give 2, the first timer
  // leaves 1, and the second removes the entry.
  ++_tocando[somId];
  if (_g.avisar) _g.avisar();
  Temporizador* t = _g.relogio->criarTemporizador(this);
  t->definirUnico(true);
  connect(t, &Temporizador::disparou, this, [this, t, somId] {
    // Deferred because the timer is still emitting this signal.
    t->deleteLater();
    if (auto it = _tocando.find(somId); it != _tocando.end() && --*it <= 0) _tocando.erase(it);
    if (!_fora() && _g.avisar) _g.avisar();
  });
  t->iniciar(std::max(ms, 0));
}

void MesaDeSons::encerrar() {
  // Set first, so a download still in progress stops at the test in _tocarSom and adds no new
  // player.
  _encerrada = true;
  // If parar() reports an end, `soltar` erases later from the event loop, so the list does not
  // change under this loop.
  for (auto& t : _tocadores) t->parar();
  _tocadores.clear();
}
