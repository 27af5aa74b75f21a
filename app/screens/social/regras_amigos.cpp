/*
 * Sorts friendship rows into the friends page's lists, words a friend's status line and screens
 * the nickname typed into the add form. Rows and presence entries come in as arguments, while
 * profiles are looked up in the shared profile cache. The online list and the status line both
 * rest on efetivoDaPessoa, so they agree on who counts as offline for the same profile and entry.
 */
#include "app/screens/social/regras_amigos.h"

#include <algorithm>

#include "app/foundation/dados.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/perfis.h"

namespace social {

namespace {
QString campo(const QJsonObject& o, const char* nome) { return o.value(QLatin1String(nome)).toString(); }
}  // namespace

// A row that does not involve meuId yields its requester, so derivarAmizades checks membership
// before calling this.
QString outroLado(const QJsonObject& amizade, const QString& meuId) {
  return campo(amizade, "solicitante") == meuId ? campo(amizade, "destinatario") : campo(amizade, "solicitante");
}

ListasAmizade derivarAmizades(const QList<QJsonObject>& linhas, const QString& meuId,
                              const QHash<QString, EntradaPresenca>& presenca) {
  ListasAmizade l;
  for (const QJsonObject& a : linhas) {
    const QString sol = campo(a, "solicitante"), dest = campo(a, "destinatario");
    // An empty meuId would match rows whose party field is missing, so it drops everything. Rows
    // naming the same person twice are dropped too.
    if (meuId.isEmpty() || (sol != meuId && dest != meuId) || sol == dest) continue;
    const QString status = campo(a, "status");
    if (status == QLatin1String("aceito")) {
      l.aceitos << a;
      const QString outro = outroLado(a, meuId);
      // An accepted friend whose profile is not cached stays in aceitos but cannot enter online.
      if (const std::optional<QJsonObject> p = dados::perfilCache(outro)) {
        const std::optional<EntradaPresenca> e = presenca.contains(outro) ? std::optional(presenca.value(outro)) : std::nullopt;
        if (efetivoDaPessoa(*p, e) != QLatin1String("offline")) l.online << a;
      }
    } else if (status == QLatin1String("pendente")) {
      l.pendentes << a;
      (dest == meuId ? l.recebidos : l.enviados) << a;
    }
  }
  return l;
}

void ordenarPorCriacao(QList<QJsonObject>& linhas) {
  // Rows with equal texts keep their order; a missing date reads as empty text and sorts last.
  std::stable_sort(linhas.begin(), linhas.end(),
                   [](const QJsonObject& a, const QJsonObject& b) { return campo(a, "criado_em") > campo(b, "criado_em"); });
}

QString efetivoDaPessoa(QJsonObject perfil, const std::optional<EntradaPresenca>& entrada) {
  if (!entrada) return dados::statusEfetivo(perfil, false);
  // perfil is a by-value copy, so the caller's profile keeps its status.
  if (entrada->status)
    perfil.insert(QStringLiteral("status"), *entrada->status);
  else
    perfil.remove(QStringLiteral("status"));
  return dados::statusEfetivo(perfil, true);
}

LinhaStatus linhaDeStatus(const QJsonObject& perfil, const std::optional<EntradaPresenca>& entrada) {
  const QString efetivo = efetivoDaPessoa(perfil, entrada);
  if (efetivo == QLatin1String("offline")) {
    const QJsonValue visto = perfil.value(QLatin1String("visto_em"));
    if (const auto desde = dados::tempoDesde(visto.isString() ? std::optional<QString>(visto.toString()) : std::nullopt))
      return {QStringLiteral("Offline • visto ") + *desde, false};
    return {QStringLiteral("Offline"), false};
  }
  // Being in a room outranks the chosen status.
  if (entrada && entrada->sala && !entrada->sala->isEmpty()) {
    if (dados::ehSalaDeLigacao(entrada->sala)) return {QStringLiteral("Em ligação"), true};
    return {QStringLiteral("Em chamada • ") + *entrada->sala, true};
  }
  const auto& t = dados::tabelaStatus();
  if (!t.contains(efetivo)) return {QStringLiteral("Online"), true};
  return {t.value(efetivo).rotulo, efetivo == QLatin1String("online")};
}

std::optional<QString> recusaDoApelido(const QString& texto, const QString& meuApelido) {
  const QString t = texto.trimmed();
  if (t.isEmpty()) return QStringLiteral("Digite o apelido de quem você quer adicionar.");
  // Only the typed text is trimmed: " Ana " is refused when my nickname is "ana".
  if (t.toLower() == meuApelido.toLower()) return QStringLiteral("Esse é você.");
  return std::nullopt;
}

}  // namespace social
