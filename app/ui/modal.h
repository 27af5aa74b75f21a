#pragma once
// Dialogs over the root: abrirModal (a card with title, close button and content) and
// confirmar (a question whose action may fail and keep the dialog open). Without a root
// overlay they complete at once with nothing / false.
#include <QPointer>
#include <QWidget>
#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ui/clicavel.h"
#include "app/ui/decoracao.h"

class Animacao;

struct OpcoesModal {
  std::function<void()> aoFechar;  // run once when dismissed without `fechar`
  qreal largura = 420;
  qreal padding = 25.6;
  bool semRolagem = false;
  QString titulo;
  // The card's size from the window's, instead of `largura` and the content's height.
  std::function<QSizeF(QSizeF janela)> tamanho;
  // The card's own box instead of the kit's floating one (read at every paint, so it follows the
  // theme); the content is clipped to it inside its border.
  std::function<DecoracaoComBrilho()> decoracao;
};

// The round close button of dialogs.
class BotaoFechar : public Clicavel {
  Q_OBJECT
 public:
  explicit BotaoFechar(std::function<void()> acao, QColor fundo = Qt::transparent, QWidget* pai = nullptr);

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override;
  void estadoAlterado(const EstadoClique& e) override;

 private:
  QColor _fundo;
  Animacao* _quente;
};

// The row of equal-width buttons at a dialog's foot.
class AcoesModal : public QWidget {
  Q_OBJECT
 public:
  explicit AcoesModal(const QList<QWidget*>& botoes, QWidget* pai = nullptr);
};

namespace modal {

struct Estado {
  bool concluido = false;
  std::optional<std::any> resultado;
  std::coroutine_handle<> espera;
  void concluir(std::optional<std::any> r);
};

struct Espera {
  std::shared_ptr<Estado> estado;
  bool await_ready() const noexcept { return estado->concluido; }
  void await_suspend(std::coroutine_handle<> h) noexcept { estado->espera = h; }
  std::optional<std::any> await_resume() const { return estado->resultado; }
};

using Fechar = std::function<void(std::optional<std::any>)>;
// Opens the layer; null when there is no root overlay.
std::shared_ptr<Estado> abrir(std::function<QWidget*(QWidget* pai, Fechar fechar)> construtor, OpcoesModal op);
// The dialog layers open now, oldest first (tests, and the root's back key).
QList<QWidget*> abertos();

}  // namespace modal

// `construtor(pai, fechar)` builds the content; `fechar(v)` closes with v (nothing when
// empty). A second `fechar` is ignored.
template <typename R>
QCoro::Task<std::optional<R>> abrirModal(
    std::function<QWidget*(QWidget* pai, std::function<void(std::optional<R>)> fechar)> construtor, OpcoesModal op = {}) {
  auto estado = modal::abrir(
      [construtor = std::move(construtor)](QWidget* pai, modal::Fechar fechar) {
        return construtor(pai, [fechar](std::optional<R> v) {
          fechar(v ? std::optional<std::any>(std::move(*v)) : std::nullopt);
        });
      },
      std::move(op));
  if (!estado) co_return std::nullopt;
  // A named awaiter: GCC 12 may destroy a temporary one twice.
  modal::Espera espera{estado};
  const std::optional<std::any> r = co_await espera;
  if (!r) co_return std::nullopt;
  co_return std::any_cast<R>(*r);
}

// The action answers nothing on success or an error text; a throwing action counts as a
// failure with a generic text (it must never leave the button busy).
using AcaoConfirmar = std::function<QCoro::Task<std::optional<QString>>()>;
QCoro::Task<bool> confirmar(AcaoConfirmar acao, QString rotuloConfirmar, QString conteudo, QString titulo);

inline constexpr auto kErroGenerico = "Algo deu errado. Tente de novo.";
