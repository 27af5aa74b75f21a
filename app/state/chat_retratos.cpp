/*
 * Keeps the snapshots in one process-wide cache: a hash holds the rows and a list beside it the
 * recency order, so a channel id has to be in both or in neither.
 */
#include "app/state/chat_retratos.h"

namespace chat_retratos {

namespace {
struct Cache {
  QString dono;
  QList<QString> ordem;
  QHash<QString, Retrato> porCanal;
};
Cache& cache() {
  static Cache c;
  return c;
}
}  // namespace

void conferirDono(const QString& dono) {
  // limpar also empties the owner, so the new one is set after it.
  if (dono == cache().dono) return;
  limpar();
  cache().dono = dono;
}

std::optional<Retrato> ler(const QString& canalId) {
  auto it = cache().porCanal.constFind(canalId);
  if (it == cache().porCanal.constEnd()) return std::nullopt;
  cache().ordem.removeAll(canalId);
  cache().ordem.append(canalId);
  return *it;
}

void guardar(const QString& canalId, const Retrato& r) {
  Retrato copia;
  for (const MensagemChat& l : r.mensagens)
    if (!l.pendente) copia.mensagens.append(l);
  if (copia.mensagens.size() > kMaxLinhas) copia.mensagens = copia.mensagens.mid(copia.mensagens.size() - kMaxLinhas);
  for (const MensagemChat& l : copia.mensagens) {
    const QString& id = l.id;
    if (r.reacoes.contains(id)) copia.reacoes.insert(id, r.reacoes.value(id));
  }
  // fim survives only when nothing was cut: 60 rows with fim true are stored as 50 with fim false,
  // since ten older ones exist beyond the snapshot.
  copia.fim = r.fim && r.mensagens.size() <= kMaxLinhas;
  cache().ordem.removeAll(canalId);
  cache().ordem.append(canalId);
  cache().porCanal.insert(canalId, copia);
  while (cache().ordem.size() > kMaxChats) cache().porCanal.remove(cache().ordem.takeFirst());
}

void limpar() {
  cache().ordem.clear();
  cache().porCanal.clear();
  cache().dono.clear();
}

QList<QString> ordem() { return cache().ordem; }

}  // namespace chat_retratos
