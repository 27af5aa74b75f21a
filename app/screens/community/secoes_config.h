#pragma once
// The settings sections built in this unit, by key (the panel's table chooses among them).
#include <QWidget>

namespace configuracoes {

struct ContextoSecao;

// "sobre": the product name and the version.
QWidget* criarSecaoSobre(QWidget* pai);
// "aparencia": the chat's text size with a sample line.
QWidget* criarSecaoAparencia(QWidget* pai);
// "notificacoes": sounds, direct-message notices and mentions.
QWidget* criarSecaoNotificacoes(QWidget* pai);

}  // namespace configuracoes
