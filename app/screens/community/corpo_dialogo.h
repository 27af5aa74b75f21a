#pragma once
// Helpers of the community dialogs' bodies: labelled fields, and whether a body is still the
// one shown (a dismissed dialog drops late answers).
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/ui/campo.h"

class QVBoxLayout;
class Botao;

namespace modais_comunidade {

// A kit field named `rotulo` for assistive technologies and tests.
Campo* campo(const QString& rotulo, OpcoesCampo op, QWidget* pai);
// The field under its label, added to `l` with `abaixo` px after it.
Campo* campoRotulado(QVBoxLayout* l, const QString& rotulo, OpcoesCampo op, QWidget* pai, qreal abaixo = 14);
// Alive and not inside a dialog that is closing.
bool aindaAberto(const QWidget* w);
// The first line of a primary full-width button.
Botao* botaoPrincipal(const QString& rotulo, std::function<void()> acao, QWidget* pai);

}  // namespace modais_comunidade
