// ondrel-kit: the kit's gallery, live. Every control in every state, in any theme.
#include <QApplication>
#include <QJsonObject>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/avisos.h"
#include "app/ui/botao.h"
#include "app/ui/camadas.h"
#include "app/ui/controles.h"
#include "app/ui/foco.h"
#include "app/ui/galeria/galeria.h"
#include "app/ui/modal.h"
#include "app/ui/rotulo.h"
#include "app/ui/temas.h"
#include "app/ui/toast.h"
#include "app/ui/tokens.h"

namespace {
QCoro::Task<> confirmarExemplo() {
  auto tarefa = confirmar([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, QStringLiteral("Sair"),
                          QStringLiteral("Você vai sair da sala."), QStringLiteral("Sair da sala?"));
  const bool ok = co_await std::move(tarefa);
  mostrarToast(ok ? QStringLiteral("Confirmado") : QStringLiteral("Cancelado"), {QStringLiteral("confirmar()"), !ok});
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  acompanharFoco();
  // Runs before any widget is built, as does the focus tracking above it.
  tokens::acompanharPaleta();

  // Declared after app, so it is destroyed first, and its child widgets go with it while the
  // application still exists.
  QWidget janela;
  janela.resize(1280, 900);
  auto* l = new QVBoxLayout(&janela);
  l->setContentsMargins(0, 0, 0, 0);
  auto* barra = new QHBoxLayout;
  barra->setContentsMargins(16, 10, 16, 10);
  QVector<QPair<QString, QString>> temas{{QString(), QStringLiteral("Padrão")}};
  for (const TemaZumel& t : temas::todos()) temas.append({t.codigo, t.nome});
  auto* seletor = new Seletor<QString>(QString(), temas, [](const QString& c) {
    const TemaZumel* t = temas::porCodigo(c);
    // A code that porCodigo finds no theme for gives a null pointer, and paletaPadrao() is used
    // instead.
    T::paleta().definir(t ? temas::paletaDoTema(*t) : paletaPadrao());
  });
  seletor->setFixedWidth(240);
  barra->addWidget(seletor);
  barra->addWidget(new Botao(opcoesBotao(QStringLiteral("Diálogo")), [] {
    // The builder returns the dialog's content and gets fechar to end it. The button copies fechar
    // because the click comes long after the builder has returned.
    abrirModal<int>([](QWidget* pai, std::function<void(std::optional<int>)> fechar) {
      auto* w = new QWidget(pai);
      auto* v = new QVBoxLayout(w);
      v->addWidget(new Rotulo(QStringLiteral("Um diálogo com conteúdo rolável."), [] { return Tx::corpo(14.08); }, w));
      v->addWidget(new Botao(opcoesBotao(QStringLiteral("Fechar com 1"), TipoBotao::primario), [fechar] { fechar(1); }, w));
      return w;
    }, {nullptr, 420, 25.6, false, QStringLiteral("Diálogo")});
  }));
  // The returned task is dropped on purpose. A QCoro task starts at once and keeps running after
  // its handle is gone, so the toast still appears when the dialog is answered.
  barra->addWidget(new Botao(opcoesBotao(QStringLiteral("Confirmar")), [] { confirmarExemplo(); }));
  barra->addWidget(new Botao(opcoesBotao(QStringLiteral("Toast")), [] { mostrarToast(QStringLiteral("Link copiado")); }));
  barra->addWidget(new Botao(opcoesBotao(QStringLiteral("Aviso")), [] { Avisos::i().chamada(QStringLiteral("Caio entrou na chamada")); }));
  barra->addStretch();
  // barra had no parent until now, so this call is what makes its controls children of janela.
  l->addLayout(barra);
  auto* rolagem = new QScrollArea;
  rolagem->setWidgetResizable(true);
  rolagem->setFrameShape(QFrame::NoFrame);
  rolagem->setWidget(galeria::pagina());
  l->addWidget(rolagem);

  // Created after the bar and the page, so as a later sibling it starts above them in Qt's
  // stacking order. It stays out of the layout and is registered before the window is shown.
  auto* overlay = new OverlayRaiz(&janela);
  camadas::registrarOverlay(overlay);
  new PilhaDeAvisos(&janela);
  janela.show();
  return app.exec();
}
