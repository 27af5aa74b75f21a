/*
 * Passes the room engine's requests to whichever Presenca the source function currently answers.
 * Every call goes through servico, which also moves the change subscription when that answer
 * differs from the last. After soltar the announcing and following methods do nothing, while
 * outraChamadaMinha still answers.
 */
#include "app/calls/presenca_da_sala_real.h"

#include "app/calls/presenca.h"

namespace {
const QString kComunidade = QStringLiteral("presenca:com:");
}

PresencaDaSalaReal::PresencaDaSalaReal(std::function<Presenca*()> fonte, QObject* pai)
    : PresencaDaSala(pai), _servico(std::move(fonte)) {
  // Subscribes at once, so mudou is forwarded even before the engine makes its first call.
  servico();
}

Presenca* PresencaDaSalaReal::servico() const {
  Presenca* p = _servico ? _servico() : nullptr;
  if (p != _ouvido) {
    // The old link is cut first; otherwise changes of a replaced service would still be forwarded.
    QObject::disconnect(_escuta);
    _ouvido = p;
    if (p) _escuta = connect(p, &Presenca::aoMudar, this, &PresencaDaSala::mudou);
  }
  return p;
}

void PresencaDaSalaReal::seguirComunidade(const QString& comunidadeId) {
  Presenca* p = servico();
  // Before the signed-in state started presence, a list given here would replace its own.
  if (_solto || !p || !p->meuId() || comunidadeId.isEmpty()) return;
  QStringList ids;
  for (const QString& t : p->topicos())
    if (t.startsWith(kComunidade)) ids << t.mid(kComunidade.size());
  if (ids.contains(comunidadeId)) return;
  // The list given replaces the current one, so the communities already followed are passed along
  // with the new one.
  p->definirComunidades(ids << comunidadeId);
}

void PresencaDaSalaReal::anunciarSala(const AnuncioDeSala& a) {
  Presenca* p = servico();
  if (_solto || !p) return;
  p->anunciar({a.nome, a.sala, a.status, a.avatar, a.midia, a.desde});
}

void PresencaDaSalaReal::anunciarMidia(const QJsonObject& midia) {
  Presenca* p = servico();
  if (!_solto && p) p->anunciarMidia(midia);
}

void PresencaDaSalaReal::limparSala() {
  Presenca* p = servico();
  if (!_solto && p) p->anunciarSala();
}

std::optional<OutraSessao> PresencaDaSalaReal::outraChamadaMinha() const {
  Presenca* p = servico();
  if (!p) return std::nullopt;
  const std::optional<ChamadaNoSite> web = p->outraChamadaMinha();
  if (!web) return std::nullopt;
  return OutraSessao{web->chave, web->desde};
}

void PresencaDaSalaReal::soltar() { _solto = true; }
