#pragma once
// Profiles (people.profiles), badges, the status table and the level rule.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

// The profile columns, in this order, for every profile read.
inline const QString kColunasPerfil = QStringLiteral(
    "id,apelido,nome_exibido,pronomes,sobre,avatar_url,banner_url,cor_banner,moldura,status,xp,mensagens_total,"
    "visto_em,criado_em,fonte_nome,fonte_chat,loja_moldura,loja_banner,loja_plaquinha,loja_efeito,cor_destaque,"
    "status_texto");
// The community columns (comunidades).
inline const QString kColunasComunidade =
    QStringLiteral("id,slug,nome,descricao,icone,avatar_url,cor,dono,criado_em,entrada");

struct InfoStatus {
  QString rotulo;
  quint32 cor = 0;  // ARGB
};

struct Progresso {
  int nivel = 1;
  int xp = 0;
  int faltam = 0;
  int porcento = 0;
  bool operator==(const Progresso&) const = default;
};

namespace dados {

QCoro::Task<ResultadoPerfil> buscarPerfil(QString id);
QCoro::Task<QJsonArray> listarPerfis();
// Nickname match without regard to case, the text's pattern characters escaped; null for no
// row or several. Not cached.
QCoro::Task<std::optional<QJsonObject>> buscarPerfilPorApelido(QString apelido);
// Null on success; a refusal's code ("23505" nickname taken, "23514"/"42703" refused value);
// "erro" for any other failure. The cache is left alone.
QCoro::Task<std::optional<QString>> atualizarPerfil(QString id, QJsonObject campos);
QCoro::Task<QJsonArray> badgesDoPerfil(QString perfilId);
QCoro::Task<QJsonArray> comunidadesDoPerfil(QString perfilId);

const QHash<QString, InfoStatus>& tabelaStatus();
QString statusEfetivo(const QJsonObject& perfil, bool conectado);
QString rotuloStatus(const QString& status);
int nivelPorXp(const std::optional<double>& xp);
int xpDoNivel(int nivel);
Progresso progressoNivel(const std::optional<double>& xp);
// The 20 rows with most "xp" (missing counts as 0), highest first.
QJsonArray ranking(const QJsonArray& linhas);

// The badge catalogue cache (tests).
void esquecerCatalogoBadges();

}  // namespace dados
