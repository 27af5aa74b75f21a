#pragma once
// The sounds panel's sections (favourites, frequently used, this community, each other
// community) with an accent-insensitive search, and the two preferences behind them: favourite
// ids ("id,id") and usage counts ("id:n,…", at most 30, most used first). Pure.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sons_painel {

inline constexpr int kMaxUso = 30;
inline constexpr int kMaxFrequentes = 6;

enum class TipoSecaoSons { favoritos, frequentes, sala, fora };

struct ItemDeSom {
  QJsonObject som;
  bool deFora = false;
  QString id() const { return som.value(QLatin1String("id")).toVariant().toString(); }
};

struct SecaoDeSons {
  QString id;
  TipoSecaoSons tipo = TipoSecaoSons::sala;
  QString titulo;
  QList<ItemDeSom> itens;
  std::optional<QJsonObject> comunidade;  // "nome", "icone", "avatar_url", "cor"
};

// An ordered set: ids in order of first appearance.
using Favoritos = QStringList;
// Ordered id → count.
using Uso = QList<QPair<QString, int>>;

QString normalizarBusca(const QString& texto);
Favoritos lerFavoritos(const QString& texto);
Uso lerUso(const QString& texto);
QString contarUso(const QString& texto, const QString& somId);
// Rows grouped by "comunidade_id", groups in order of first appearance.
QList<QJsonArray> agruparSonsDeFora(const QJsonArray& linhas);

QList<SecaoDeSons> secoesDeSons(const QString& busca, const std::optional<QJsonObject>& dadosDaSala, const QJsonArray& sonsDaSala,
                                const QJsonArray& sonsDeFora, const Favoritos& favoritos, const Uso& uso);

}  // namespace sons_painel
