// Topics whose access token was refused: one shared session refresh, then a new channel after
// 1, 3 or 8 s; the fourth refusal in a row gives the topic up.
#include "app/calls/presenca.h"

namespace {
constexpr int kTentativas = 3;
constexpr int kEsperasMs[kTentativas] = {1000, 3000, 8000};
}  // namespace

void Presenca::recuperarToken(const QString& topico, quint64 serie, const QString& erro) {
  if (!registrado(topico, serie) || _recuperando.contains(topico)) return;
  _recuperando.insert(topico);
  const int tentativa = ++_tentativasDeToken[topico];
  if (tentativa > kTentativas) return aposRenovar(topico, serie, tentativa, false, erro);
  QPointer<Presenca> eu(this);
  _esperandoRenovacao << [eu, topico, serie, tentativa, erro](bool ok) {
    if (eu) eu->aposRenovar(topico, serie, tentativa, ok, erro);
  };
  // Several refreshes at once could race the refresh token's rotation and revoke the session.
  if (!_renovando) renovar();
}

QCoro::Task<void> Presenca::renovar() {
  _renovando = true;
  const quint64 geracao = _geracao;
  QPointer<Presenca> eu(this);
  std::optional<QString> token;
  if (_ctx.renovarSessao) {
    try {
      auto tarefa = _ctx.renovarSessao();
      token = co_await std::move(tarefa);
    } catch (...) {
      token.reset();
    }
  }
  if (!eu || _geracao != geracao) co_return;
  _renovando = false;
  const bool ok = token && !token->isEmpty() && _ctx.realtime;
  if (ok) _ctx.realtime->definirToken(*token);
  for (const auto& f : std::exchange(_esperandoRenovacao, {})) f(ok);
}

void Presenca::aposRenovar(const QString& topico, quint64 serie, int tentativa, bool ok, const QString& erro) {
  if (!registrado(topico, serie)) return;
  if (!ok) return desistir(topico, erro);
  esquecer(topico);
  for (Topico& t : _canais)
    if (t.nome == topico) removerDoCliente(std::exchange(t.canal, nullptr));
  depois(kEsperasMs[tentativa - 1], [this, topico, serie] {
    if (!registrado(topico, serie)) return;
    _recuperando.remove(topico);
    _statusDoCanal.remove(topico);
    for (int i = 0; i < _canais.size(); ++i)
      if (_canais[i].nome == topico) _canais.removeAt(i);
    assinar(topico);
  });
}
