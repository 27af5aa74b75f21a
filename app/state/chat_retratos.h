#pragma once
// The last rows of recently closed chats, so a reopened chat shows them before the network
// answers: at most 12 chats of 50 rows, least recently used out first, for one signed-in user.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "app/state/mensagem_chat.h"

struct Retrato {
  bool fim = false;
  QList<MensagemChat> mensagens;
  ReacoesChat reacoes;
};

namespace chat_retratos {

inline constexpr int kMaxChats = 12;
inline constexpr int kMaxLinhas = 50;

// Empties the cache when `dono` is not the user it belongs to.
void conferirDono(const QString& dono);
// Takes the chat's entry to the most recent end and returns a copy.
std::optional<Retrato> ler(const QString& canalId);
// Keeps the newest 50 of the non-pending rows.
void guardar(const QString& canalId, const Retrato& r);
// Sign-out: nothing of the previous user stays in memory.
void limpar();
QList<QString> ordem();  // least recent first (tests)

}  // namespace chat_retratos
