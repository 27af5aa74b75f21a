// The rail order (this computer), the channel and category order (the site, for everyone) and
// the remembered category order while a community stays active.
#include <QSet>

#include "app/foundation/comunidades.h"
#include "app/foundation/sessao_backend.h"
#include "app/state/lobby.h"
#include "supabase/cliente.h"

namespace {
QString idDe(const QJsonObject& o) { return o.value(QLatin1String("id")).toString(); }
QString categoriaDe(const QJsonObject& o) { return o.value(QLatin1String("categoria")).toString(); }
}  // namespace

// Swaps the community with the one delta places away. A move past either end does nothing.
void Lobby::moverComunidade(const QString& id, int delta) {
  if (_descartado) return;
  qsizetype i = -1;
  for (qsizetype k = 0; k < _comunidades.size(); ++k)
    if (idDe(_comunidades.at(k)) == id) i = k;
  const qsizetype alvo = i + delta;
  // The test on i is needed by itself: an unknown id leaves i at -1, and with delta 1 the target
  // would be 0, which passes the range checks.
  if (i < 0 || alvo < 0 || alvo >= _comunidades.size()) return;
  QStringList ids;
  for (const QJsonObject& c : std::as_const(_comunidades)) ids << idDe(c);
  ids.swapItemsAt(i, alvo);
  aplicarOrdemDoTrilho(ids);
}

// Notifies even when the order is refused, so that a view which already moved an item is redrawn
// from _comunidades.
void Lobby::aplicarOrdemDoTrilho(const QStringList& ids) {
  if (_descartado) return;
  // Only a reordering of exactly the current communities: an unknown or repeated id would
  // drop one of them from the rail.
  QHash<QString, QJsonObject> porId;
  for (const QJsonObject& c : std::as_const(_comunidades)) porId.insert(idDe(c), c);
  // Size, uniqueness and membership are all required. With communities a, b and c, the list [a, a,
  // b] has the right size but only two distinct ids, and is refused.
  const bool permutacao = ids.size() == _comunidades.size() && QSet<QString>(ids.begin(), ids.end()).size() == ids.size() &&
                          std::all_of(ids.begin(), ids.end(), [&porId](const QString& id) { return porId.contains(id); });
  if (permutacao) {
    QList<QJsonObject> novas;
    for (const QString& id : ids) novas << porId.value(id);
    _comunidades = novas;
    dados::guardarOrdemComunidades(ids);
  }
  notifyListeners();
}

// Groups the channels: those without a category first, then the remembered categories, then new
// ones as the channels bring them up. With "X" remembered and channels in Y and X, the order is
// "", X, Y.
QList<QPair<QString, QList<QJsonObject>>> Lobby::canaisPorCategoria() {
  QStringList chaves{QString()};
  QHash<QString, QList<QJsonObject>> listas;
  for (const QString& c : std::as_const(_ordemCategorias))
    if (!c.isEmpty() && !chaves.contains(c)) chaves << c;
  for (const QJsonObject& canal : std::as_const(_canais)) {
    const QString c = categoriaDe(canal);
    if (!chaves.contains(c)) chaves << c;
    listas[c] << canal;
  }
  // Writing the order back, which is why the method is not const, keeps a category in its place
  // after its last channel leaves; it is then returned with an empty list.
  _ordemCategorias = chaves;
  QList<QPair<QString, QList<QJsonObject>>> r;
  for (const QString& c : chaves) r.append({c, listas.value(c)});
  return r;
}

// The new order is shown at once and saved afterwards; if saving fails, _guardarOrdemDosCanais
// reloads the channels. Staleness is judged by the number of channels alone.
QCoro::Task<void> Lobby::aplicarOrdemDosCanais(QList<QJsonObject> canais) {
  if (_descartado) co_return;
  // A list built from stale data is dropped.
  if (canais.size() != _canais.size()) {
    notifyListeners();
    co_return;
  }
  _canais = canais;
  notifyListeners();
  co_await _guardarOrdemDosCanais(canais);
}

// Here delta counts positions in the flat _canais list, not within a category, and the channel's
// categoria does not change.
QCoro::Task<void> Lobby::moverCanal(QString canalId, int delta) {
  if (_descartado) co_return;
  qsizetype i = -1;
  for (qsizetype k = 0; k < _canais.size(); ++k)
    if (idDe(_canais.at(k)) == canalId) i = k;
  const qsizetype alvo = i + delta;
  if (i < 0 || alvo < 0 || alvo >= _canais.size()) co_return;
  QList<QJsonObject> copia = _canais;
  copia.swapItemsAt(i, alvo);
  _canais = copia;
  notifyListeners();
  co_await _guardarOrdemDosCanais(copia);
}

// Deletes the category but not its channels, which move to the group without a category.
QCoro::Task<void> Lobby::excluirCategoria(QString nome) {
  if (_descartado) co_return;
  int tinha = 0;
  QList<QJsonObject> nova;
  for (QJsonObject c : std::as_const(_canais)) {
    if (categoriaDe(c) == nome) {
      ++tinha;
      c.insert(QStringLiteral("categoria"), QString());
    }
    nova << c;
  }
  // Without this, canaisPorCategoria would go on listing the name as an empty category.
  _ordemCategorias.removeAll(nome);
  _canais = nova;
  notifyListeners();
  // A category without channels exists only in the remembered order, so there is nothing to store
  // on the site.
  if (tinha > 0) co_await _guardarOrdemDosCanais(nova);
}

// Callers have already put the new order in _canais, so success needs no further step. Without an
// active community or a started backend, the order stays local.
QCoro::Task<void> Lobby::_guardarOrdemDosCanais(QList<QJsonObject> canais) {
  if (!_comunidadeAtiva || !sbIniciado()) co_return;
  QPointer<Lobby> eu(this);
  QJsonArray lista;
  // The order travels as the position in the array; categoria is sent too because excluirCategoria
  // changes it.
  for (const QJsonObject& c : std::as_const(canais))
    lista << QJsonObject{{QStringLiteral("id"), idDe(c)}, {QStringLiteral("categoria"), c.value(QLatin1String("categoria"))}};
  const QJsonObject parametros{{QStringLiteral("p_comunidade"), idDe(*_comunidadeAtiva)}, {QStringLiteral("p_canais"), lista}};
  // One transaction on the site: the order is stored whole or not at all.
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("reordenar_canais"), parametros).executar();
  if (!_guardaPersiste(eu) || r.ok()) co_return;
  mostrarAviso(QStringLiteral("Não foi possível salvar a ordem dos canais."));
  // Replaces the order already on screen, which the site did not accept, by loading the channels
  // again.
  co_await recarregarCanais();
}
