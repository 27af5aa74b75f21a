#pragma once
// The pinned messages of a chat in a popover under the header's pin button: read afresh on
// every open, a snapshot while it is open; choosing one asks the chat view to go there.
#include <QJsonArray>
#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class ChatEstado;

namespace chat {
inline constexpr int kLarguraFixadas = 340;
// Completes once the popover is shown, or not (the anchor went away during the read).
QCoro::Task<void> abrirFixadas(QPointer<QWidget> ancora, QPointer<ChatEstado> estado);
// The popover's content for the rows read; `escolher` gets a message id.
QWidget* conteudoFixadas(const QJsonArray& linhas, qreal alturaMax, std::function<void(QString id)> escolher);
}  // namespace chat
