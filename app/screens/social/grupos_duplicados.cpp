/*
 * Lists groups in a dialog, one row for each with its title, the shared member text and an open
 * button, then opens the group that was picked. The entry coroutine gives the dialog a builder
 * holding its own copies of the groups and the text. A row's button closes the dialog with that
 * group's id, and the bottom button closes it with no value. Opening happens only after the dialog
 * has ended, and only for a non-empty id while the lobby still lives.
 */
#include "app/screens/social/grupos_duplicados.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>

#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace social {

QString tituloDoGrupoDuplicado(const QJsonObject& grupo, int indice) {
  const QJsonValue nome = grupo.value(QLatin1String("nome"));
  // Going through QVariant lets a numeric name become text. A name that is missing, null or empty
  // falls back to its place, so index 0 gives "Grupo 1".
  const QString texto = nome.isNull() || nome.isUndefined() ? QString() : nome.toVariant().toString();
  return texto.isEmpty() ? QStringLiteral("Grupo ") + QString::number(indice + 1) : texto;
}

QString idDoGrupoDuplicado(const QJsonObject& grupo) {
  const QJsonValue id = grupo.value(QLatin1String("grupo_id"));
  // QJsonValue::toString() would give an empty string for a number, so the value is converted by
  // way of QVariant.
  return id.isNull() || id.isUndefined() ? QString() : id.toVariant().toString();
}

namespace {
QWidget* conteudo(QWidget* pai, const QList<QJsonObject>& grupos, const QString& membros, std::function<void(std::optional<QString>)> fechar) {
  auto* w = new QWidget(pai);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  col->addWidget(new Rotulo(QStringLiteral("Você já tem grupos com essas pessoas"), [] { return Tx::corpo(15, T::tinta(), 700); }, w));
  col->addWidget(new Dica(QStringLiteral("Só pode haver 2 grupos com os mesmos membros. Use um deles em vez de criar outro:"), w));
  for (int i = 0; i < grupos.size(); ++i) {
    auto* linha = new QWidget(w);
    auto* l = new QHBoxLayout(linha);
    l->setContentsMargins(0, 4, 0, 4);
    l->setSpacing(10);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* nome = new Rotulo(tituloDoGrupoDuplicado(grupos.at(i), i), [] { return Tx::corpo(14, T::tinta(), 600); }, linha);
    nome->definirMaxLinhas(1);
    auto* quem = new Rotulo(membros, [] { return Tx::corpo(12, T::tinta70()); }, linha);
    quem->definirMaxLinhas(1);
    textos->addWidget(nome);
    textos->addWidget(quem);
    l->addLayout(textos, 1);
    const QString id = idDoGrupoDuplicado(grupos.at(i));
    // Both captures are copies, because the button is pressed long after this loop turn has ended.
    auto* abrir = new Botao(opcoesBotao(QStringLiteral("Abrir grupo"), TipoBotao::primario, 30), [fechar, id] { fechar(id); }, linha);
    abrir->setAccessibleName(QStringLiteral("Abrir grupo ") + tituloDoGrupoDuplicado(grupos.at(i), i));
    // A group without an id still gets its row, but its button is disabled since there is nothing
    // to open.
    abrir->definirHabilitado(!id.isEmpty());
    l->addWidget(abrir, 0, Qt::AlignVCenter);
    col->addWidget(linha);
  }
  auto* fecharBtn = new Botao(opcoesBotao(QStringLiteral("Fechar"), TipoBotao::comum, 40), [fechar] { fechar(std::nullopt); });
  fecharBtn->setAccessibleName(QStringLiteral("Fechar"));
  col->addWidget(new AcoesModal({fecharBtn}, w));
  return w;
}

// Outside the coroutine: GCC 12 mishandles lambda temporaries inside coroutine bodies.
std::function<QWidget*(QWidget*, std::function<void(std::optional<QString>)>)> construtor(QList<QJsonObject> grupos, QString membros) {
  return [grupos, membros](QWidget* pai, std::function<void(std::optional<QString>)> fechar) {
    return conteudo(pai, grupos, membros, std::move(fechar));
  };
}

OpcoesModal opcoes() {
  OpcoesModal op;
  op.titulo = QStringLiteral("Grupos já existentes");
  op.largura = 440;
  return op;
}
}  // namespace

QCoro::Task<void> mostrarGruposDuplicados(Lobby* lobby, QList<QJsonObject> grupos, QString membrosTexto) {
  // The lobby can be destroyed while the dialog waits for the user, so it is followed by a
  // QPointer rather than the raw pointer.
  QPointer<Lobby> l(lobby);
  if (grupos.isEmpty()) co_return;
  const std::optional<QString> escolhido = co_await abrirModal<QString>(construtor(grupos, membrosTexto), opcoes());
  // The order matters: the pointer is tested before descartado() is called on it. Closing without
  // a choice also ends here.
  if (!escolhido || escolhido->isEmpty() || !l || l->descartado()) co_return;
  co_await l->abrirGrupo(*escolhido);
}

}  // namespace social
