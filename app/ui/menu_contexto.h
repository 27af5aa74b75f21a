#pragma once
// The one context menu of the application (anchored to a control or at the pointer) and free
// popovers. Both are layers of the root overlay; without one they do nothing.
#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/foundation/observavel.h"

class Clicavel;

// Keys compare by value: controls use short texts ("barra:mic") or a serial of their own
// (`MenuContexto::novaChave`), never addresses, which are reused after a free.
using ChaveMenu = QString;

// One row. A separator when `separador`; else a heading when `titulo`; else a slider when
// `deslizante`; else an item.
struct ItemMenu {
  bool separador = false;
  std::optional<QString> titulo;
  bool deslizante = false;
  QString rotulo;
  std::function<void()> onTap;
  bool perigo = false;
  bool marcado = false;
  int valor = 0;
  int maximo = 100;
  std::optional<int> padrao;
  std::function<void(int)> aoMudar;
  std::optional<QString> icone;
  std::optional<QString> status;

  static ItemMenu item(QString rotulo, std::function<void()> onTap, std::optional<QString> icone = std::nullopt);
  static ItemMenu separadorLinha();
  static ItemMenu cabecalho(QString titulo);
  static ItemMenu controleDeslizante(QString rotulo, int valor, std::function<void(int)> aoMudar, int maximo = 100,
                                     std::optional<int> padrao = std::nullopt);
};

struct OpcoesMenu {
  bool aDireita = false;
  qreal largura = 195;
};

struct OpcoesMenuNoPonto {
  QWidget* cabecalho = nullptr;  // taken over by the menu
  std::optional<QColor> fundo;
  qreal largura = 195;
  QWidget* rodape = nullptr;  // taken over by the menu
};

class MenuContexto {
 public:
  // Below `contexto` (or to its right); the same key again closes it.
  static void abrir(QWidget* contexto, QVector<ItemMenu> itens, const ChaveMenu& chave, OpcoesMenu op = {});
  // At a global position (a secondary click's), under a fresh key.
  static void abrirNoPonto(QPointF global, QVector<ItemMenu> itens, OpcoesMenuNoPonto op = {});
  static void fechar();
  // The key of the open menu.
  static Observavel<std::optional<ChaveMenu>>& aberto();
  // `conteudo` next to a global rectangle (below its top edge, or above it); closed by a press
  // outside it. The caller may delete the returned layer at any time.
  static QPointer<QWidget> popover(QRectF global, QWidget* conteudo, bool acima = false);

  // A serial key no other caller holds.
  static ChaveMenu novaChave();
  // Keeps `c`'s open look while `chave` is the open key.
  static void seguirAberto(Clicavel* c, const ChaveMenu& chave);
  // The open menu's box (tests, accessibility), or null.
  static QWidget* caixaAberta();
};

enum class ModoMenu { abaixo, aDireita, noPonto };

// Top-left of a w × h menu in a W × H overlay for an anchor rectangle (a point: size zero).
QPointF posicaoMenu(QSizeF overlay, QSizeF menu, QRectF ancora, ModoMenu modo);
// Top-left of a popover's content.
QPointF posicaoPopover(QSizeF overlay, QSizeF conteudo, QRectF ancora, bool acima);
// A menu box's width: `largura`, or its natural width when that is larger.
qreal larguraMenu(qreal natural, qreal largura);
