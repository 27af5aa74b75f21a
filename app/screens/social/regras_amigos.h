#pragma once
// The friends page's rules: the lists derived from the friendship rows, the status line, and
// the add form's local checks.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "app/state/tipos_lobby.h"

namespace social {

// The other party of a row: the addressee when I asked, else the requester.
QString outroLado(const QJsonObject& amizade, const QString& meuId);

// Each list keeps the rows' order. Rows I am not a party to are dropped before anything else:
// the page never shows another pair's friendship as mine, whatever the read returned.
struct ListasAmizade {
  QList<QJsonObject> aceitos, online, pendentes, recebidos, enviados;
};
ListasAmizade derivarAmizades(const QList<QJsonObject>& linhas, const QString& meuId,
                              const QHash<QString, EntradaPresenca>& presenca);

// Newest first by the text of "criado_em" (the comparison is on the texts).
void ordenarPorCriacao(QList<QJsonObject>& linhas);

// Without an entry: "offline"; with one, the profile's status replaced by the entry's.
QString efetivoDaPessoa(QJsonObject perfil, const std::optional<EntradaPresenca>& entrada);

struct LinhaStatus {
  QString texto;
  bool acento = false;
};
LinhaStatus linhaDeStatus(const QJsonObject& perfil, const std::optional<EntradaPresenca>& entrada);

// The add form's refusal before any request, or nothing when the nickname may be looked up.
std::optional<QString> recusaDoApelido(const QString& texto, const QString& meuApelido);

}  // namespace social
