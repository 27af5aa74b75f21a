/*
 * Forwards the signed-in state's presence calls to whichever `Presenca` the given function answers
 * at that moment, and passes that service's changes on as `mudou`. Calls go through `servico()`,
 * which also moves the change subscription when the answer differs from the last one. While there
 * is no service, calls are dropped rather than queued and reads come back empty, so a caller that
 * was too early has to call again.
 */
#include "app/state/presenca_do_lobby_real.h"

#include <QCoreApplication>
#include <QJsonObject>

#include "app/calls/presenca.h"
#include "app/foundation/sessao_backend.h"

PresencaDoLobbyReal::PresencaDoLobbyReal(std::function<Presenca*()> fonte, QObject* pai)
    : PresencaDoLobby(pai), _servico(std::move(fonte)) {}

// Subscribing is a side effect of asking, hence the mutable members: until some method has run
// with a service present, no change is forwarded.
Presenca* PresencaDoLobbyReal::servico() const {
  Presenca* p = _servico ? _servico() : nullptr;
  if (p != _ouvido) {
    // Dropped first, or a replaced service that is still alive would keep raising `mudou` here.
    QObject::disconnect(_escuta);
    _ouvido = p;
    if (p) _escuta = connect(p, &Presenca::aoMudar, this, &PresencaDoLobby::mudou);
  }
  return p;
}

void PresencaDoLobbyReal::iniciar(const QString& meuId) {
  if (Presenca* p = servico()) p->iniciar(meuId);
}

void PresencaDoLobbyReal::definirComunidades(const QStringList& ids) {
  if (Presenca* p = servico()) p->definirComunidades(ids);
}

void PresencaDoLobbyReal::definirAmigos(const QStringList& ids) {
  if (Presenca* p = servico()) p->definirAmigos(ids);
}

QHash<QString, EntradaPresenca> PresencaDoLobbyReal::porPessoa() const {
  QHash<QString, EntradaPresenca> r;
  Presenca* p = servico();
  if (!p) return r;
  const MapaOrdenado<PresencaPessoa> pessoas = p->porPessoa();
  // The ids come from this same local copy, so `achar` finds each one. The order of `pessoas` is
  // lost in the hash.
  for (const QString& id : pessoas.chaves()) {
    const PresencaPessoa* e = pessoas.achar(id);
    r.insert(id, EntradaPresenca{e->nome, e->sala, e->status, e->avatar});
  }
  return r;
}

QStringList PresencaDoLobbyReal::perfisMudados() {
  Presenca* p = servico();
  return p ? p->perfisMudados() : QStringList{};
}

void PresencaDoLobbyReal::perfilMudou() {
  if (Presenca* p = servico()) p->perfilMudou();
}

void PresencaDoLobbyReal::anunciar(const AnuncioDoLobby& a) {
  Presenca* p = servico();
  if (!p) return;
  AnuncioPresenca e;
  e.nome = a.nome;
  e.sala = a.sala;
  e.status = a.status;
  e.avatar = a.avatar;
  // Left unset when nothing was given, which stays distinct from four false flags.
  if (a.midia)
    e.midia = QJsonObject{{QStringLiteral("voz"), a.midia->voz},
                          {QStringLiteral("camera"), a.midia->camera},
                          {QStringLiteral("tela"), a.midia->tela},
                          {QStringLiteral("surdo"), a.midia->surdo}};
  e.desde = a.desde;
  p->anunciar(e);
}

void PresencaDoLobbyReal::anunciarAtividade(const std::optional<QJsonObject>& atividade) {
  if (Presenca* p = servico()) p->anunciarAtividade(atividade);
}

MapaOrdenado<QList<AtividadeAtiva>> PresencaDoLobbyReal::atividadesAtivas() const {
  Presenca* p = servico();
  return p ? p->atividadesAtivas() : MapaOrdenado<QList<AtividadeAtiva>>{};
}

void PresencaDoLobbyReal::encerrar() {
  if (Presenca* p = servico()) p->encerrar();
}

PresencaDoLobby* presencaDoLobbyDoProcesso() {
  // Made on first use by the library entry; the service itself waits for the backend client.
  static PresencaDoLobby* p = new PresencaDoLobbyReal([]() -> Presenca* { return sbIniciado() ? &Presenca::i() : nullptr; }, qApp);
  return p;
}
