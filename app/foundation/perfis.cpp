#include "app/foundation/perfis.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "app/foundation/dados.h"
#include "app/foundation/sessao_backend.h"

namespace dados {

namespace {
const QString kPeople = QStringLiteral("people");

std::optional<QHash<QString, QJsonObject>>& catalogo() {
  static std::optional<QHash<QString, QJsonObject>> c;
  return c;
}

supabase::Consulta perfis() {
  return sb().from(QStringLiteral("profiles")).schema(kPeople).select(kColunasPerfil);
}
}  // namespace

void esquecerCatalogoBadges() { catalogo().reset(); }

QCoro::Task<ResultadoPerfil> buscarPerfil(QString id) {
  const supabase::Resposta r = co_await perfis().eq(QStringLiteral("id"), id).maybeSingle().executar();
  ResultadoPerfil res;
  if (!r.ok()) {
    res.erro = r.erro;
  } else if (r.dados.isObject()) {
    res.perfil = guardarPerfil(r.linha());
  }
  co_return res;
}

QCoro::Task<QJsonArray> listarPerfis() {
  const supabase::Resposta r = co_await perfis().order(QStringLiteral("apelido")).executar();
  co_return r.ok() ? r.linhas() : QJsonArray{};
}

QCoro::Task<std::optional<QJsonObject>> buscarPerfilPorApelido(QString apelido) {
  const supabase::Resposta r =
      co_await perfis().ilike(QStringLiteral("apelido"), supabase::padraoLiteral(apelido.trimmed())).maybeSingle().executar();
  if (!r.ok() || !r.dados.isObject()) co_return std::nullopt;
  co_return r.linha();
}

QCoro::Task<std::optional<QString>> atualizarPerfil(QString id, QJsonObject campos) {
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("profiles"))
                                   .schema(kPeople)
                                   .update(campos)
                                   .eq(QStringLiteral("id"), id)
                                   .executar();
  if (r.ok()) co_return std::nullopt;
  if (r.erro->recusa() && !r.erro->codigo.isEmpty()) {
    // Current PostgREST names an unknown body column PGRST204; callers know it as 42703.
    if (r.erro->codigo == QLatin1String("PGRST204")) co_return QStringLiteral("42703");
    co_return r.erro->codigo;
  }
  co_return QStringLiteral("erro");
}

QCoro::Task<QJsonArray> badgesDoPerfil(QString perfilId) {
  if (!catalogo()) {
    const supabase::Resposta r =
        co_await sb().from(QStringLiteral("badges")).schema(kPeople).select(QStringLiteral("codigo,nome,icone,descricao")).executar();
    if (!r.ok()) co_return QJsonArray{};
    QHash<QString, QJsonObject> mapa;
    for (const QJsonValue& v : r.linhas()) mapa.insert(v.toObject().value(QLatin1String("codigo")).toString(), v.toObject());
    catalogo() = mapa;
  }
  const supabase::Resposta r = co_await sb()
                                   .from(QStringLiteral("perfil_badges"))
                                   .schema(kPeople)
                                   .select(QStringLiteral("codigo,ganho_em"))
                                   .eq(QStringLiteral("perfil_id"), perfilId)
                                   .executar();
  if (!r.ok()) co_return QJsonArray{};
  QJsonArray saida;
  for (const QJsonValue& v : r.linhas()) {
    const QJsonObject ganho = v.toObject();
    auto it = catalogo()->constFind(ganho.value(QLatin1String("codigo")).toString());
    if (it == catalogo()->constEnd()) continue;
    QJsonObject badge = *it;
    badge.insert(QLatin1String("ganho_em"), ganho.value(QLatin1String("ganho_em")));
    saida.append(badge);
  }
  co_return saida;
}

QCoro::Task<QJsonArray> comunidadesDoPerfil(QString perfilId) {
  const supabase::Resposta m = co_await sb()
                                   .from(QStringLiteral("membros"))
                                   .select(QStringLiteral("comunidade_id,cargo"))
                                   .eq(QStringLiteral("perfil_id"), perfilId)
                                   .executar();
  if (!m.ok() || m.linhas().isEmpty()) co_return QJsonArray{};
  QHash<QString, QJsonValue> cargos;
  QStringList ids;
  for (const QJsonValue& v : m.linhas()) {
    const QString id = v.toObject().value(QLatin1String("comunidade_id")).toString();
    cargos.insert(id, v.toObject().value(QLatin1String("cargo")));
    ids << id;
  }
  const supabase::Resposta c =
      co_await sb().from(QStringLiteral("comunidades")).select(kColunasComunidade).in(QStringLiteral("id"), ids).executar();
  if (!c.ok()) co_return QJsonArray{};
  QJsonArray saida;
  for (const QJsonValue& v : c.linhas()) {
    QJsonObject linha = v.toObject();
    linha.insert(QLatin1String("cargo"), cargos.value(linha.value(QLatin1String("id")).toString()));
    saida.append(linha);
  }
  co_return saida;
}

const QHash<QString, InfoStatus>& tabelaStatus() {
  static const QHash<QString, InfoStatus> t{
      {QStringLiteral("online"), {QStringLiteral("Online"), 0xFF4AEC7D}},
      {QStringLiteral("ausente"), {QStringLiteral("Ausente"), 0xFFF0B232}},
      {QStringLiteral("ocupado"), {QStringLiteral("Não perturbe"), 0xFFFF6B6B}},
      {QStringLiteral("invisivel"), {QStringLiteral("Invisível"), 0xFF5C6159}},
  };
  return t;
}

QString statusEfetivo(const QJsonObject& perfil, bool conectado) {
  if (!conectado) return QStringLiteral("offline");
  const QJsonValue s = perfil.value(QLatin1String("status"));
  if (s.isNull() || s.isUndefined()) return QStringLiteral("online");
  if (s.toString() == QLatin1String("invisivel")) return QStringLiteral("offline");
  return s.toString();
}

QString rotuloStatus(const QString& status) {
  auto it = tabelaStatus().constFind(status);
  return it == tabelaStatus().constEnd() ? QStringLiteral("Offline") : it->rotulo;
}

int nivelPorXp(const std::optional<double>& xp) {
  const double x = std::max(0.0, xp.value_or(0.0));
  return std::max(1, int(std::floor(std::sqrt(x / 100.0))) + 1);
}

int xpDoNivel(int nivel) { return nivel < 1 ? 0 : 100 * (nivel - 1) * (nivel - 1); }

Progresso progressoNivel(const std::optional<double>& xpDado) {
  Progresso p;
  p.xp = int(std::trunc(xpDado.value_or(0.0)));
  p.nivel = nivelPorXp(p.xp);
  const int base = xpDoNivel(p.nivel);
  const int proxima = xpDoNivel(p.nivel + 1);
  p.faltam = std::max(0, proxima - p.xp);
  p.porcento = proxima - base < 1 ? 0 : std::min(100, int(std::round(double(p.xp - base) / (proxima - base) * 100.0)));
  return p;
}

QJsonArray ranking(const QJsonArray& linhas) {
  QList<QJsonObject> copia;
  for (const QJsonValue& v : linhas) copia << v.toObject();
  std::stable_sort(copia.begin(), copia.end(), [](const QJsonObject& a, const QJsonObject& b) {
    return a.value(QLatin1String("xp")).toDouble(0) > b.value(QLatin1String("xp")).toDouble(0);
  });
  QJsonArray r;
  for (qsizetype i = 0; i < copia.size() && i < 20; ++i) r.append(copia.at(i));
  return r;
}

}  // namespace dados
