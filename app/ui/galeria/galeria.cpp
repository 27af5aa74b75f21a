/*
 * Builds showcase pages of the kit's widgets, including looks that normally need a user. pagina
 * stacks titled sections, each made by a function that returns a container parented to the page;
 * paginaDeImagens keeps only the image sections, and paginaDeCarga fills a grid with as many
 * buttons and fields as it is asked for. Hover and pressed looks come from synthetic events sent
 * straight to the widgets, and the callbacks do nothing. Sections belong to their page, so
 * deleting the page deletes them too.
 */
#include "app/ui/galeria/galeria.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/avisos.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/decoracao.h"
#include "app/ui/divisoria.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace galeria {
namespace {

// sendEvent delivers before it returns, so an event on the stack is enough. No leave event
// follows, which is what keeps the hover look in place.
void entrar(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(w, &e);
}

// Enters first, as a real pointer would, and sends no release, so the widget is left in the middle
// of a press.
void pressionar(QWidget* w) {
  entrar(w);
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Paints the page background the root paints: fundo and the theme's gradient.
class Fundo : public QWidget {
 public:
  // Covers itself with an opaque fill: nothing needs painting under it.
  explicit Fundo(QWidget* pai = nullptr) : QWidget(pai) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The flat fill has to come first and cover everything: with WA_OpaquePaintEvent Qt erases
    // nothing beforehand, and a translucent gradient alone would let old pixels show.
    p.fillRect(rect(), T::fundo());
    if (const auto& g = T::p().gradiente) p.fillRect(rect(), g->em(QRectF(rect())));
  }
};

// Keeps a function instead of a finished decoration, so each repaint asks for it again and shows
// what it returns at that moment.
class Caixa : public QWidget {
 public:
  Caixa(Decoracao (*d)(), QWidget* pai) : QWidget(pai), _d(d) { setFixedSize(180, 90); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The box stops 10 pixels short of the widget's right and bottom edges, leaving a strip where
    // anything drawn past it, such as a shadow, can still be seen.
    decoracao::pintar(p, QRectF(0, 0, 170, 80), _d());
  }

 private:
  Decoracao (*_d)();
};

Rotulo* titulo(const QString& t, QWidget* pai) {
  return new Rotulo(t.toUpper(), [] { return Tx::rotulo(); }, pai);
}

// Does nothing, yet is not empty: secaoBotoes marks its disabled column by passing an empty
// function, so the other buttons need a real one.
void acao() {}

QWidget* secaoBotoes(QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* g = new QGridLayout(w);
  g->setHorizontalSpacing(14);
  g->setVerticalSpacing(12);
  // A state is known below only by its position: c is 1 for hover, 2 for pressed, 3 for disabled
  // and 4 for busy. Reordering this list means changing those tests as well.
  const QStringList estados = {"normal", "hover", "pressionado", "desabilitado", "ocupado"};
  // Column 0 is kept for the type names, hence the c + 1 here and for the buttons.
  for (int c = 0; c < estados.size(); ++c) g->addWidget(new Rotulo(estados[c], [] { return Tx::rotulo(); }, w), 0, c + 1);
  const QList<QPair<TipoBotao, QString>> tipos = {{TipoBotao::comum, "comum"},
                                                  {TipoBotao::primario, "primario"},
                                                  {TipoBotao::perigo, "perigo"},
                                                  {TipoBotao::linhaPrimario, "linhaPrimario"},
                                                  {TipoBotao::linhaPerigo, "linhaPerigo"}};
  int linha = 1;
  for (const auto& [tipo, nome] : tipos) {
    g->addWidget(new Rotulo(nome, [] { return Tx::corpo(12.5, T::tinta70()); }, w), linha, 0);
    for (int c = 0; c < estados.size(); ++c) {
      OpcoesBotao op = opcoesBotao(QStringLiteral("Entrar"), tipo, 40);
      if (c == 1) op.icone = QStringLiteral("sino");
      if (c == 4) op.ocupado = true;
      // Writing out the std::function type gives both branches a common type, to which `acao`
      // converts.
      auto* b = new Botao(op, c == 3 ? std::function<void()>{} : acao, w);
      g->addWidget(b, linha, c + 1, Qt::AlignLeft);
      if (c == 1) entrar(b);
      if (c == 2) pressionar(b);
    }
    ++linha;
  }
  auto* icones = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    OpcoesIconeBtn op;
    op.icone = QStringList{"engrenagem", "pessoaMais", "fechar"}[i];
    op.tooltip = QStringLiteral("Ícone");
    auto* b = new IconeBtn(op, acao, w);
    icones->addWidget(b);
    if (i == 1) entrar(b);
  }
  icones->addStretch();
  // After five types `linha` is 6, so the icon buttons go under the table and span its five state
  // columns.
  g->addLayout(icones, linha, 1, 1, 5);
  return w;
}

QWidget* secaoCampos(QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* g = new QGridLayout(w);
  g->setHorizontalSpacing(16);
  g->setVerticalSpacing(12);
  auto campo = [w](OpcoesCampo op, const QString& texto = {}) {
    auto* c = new Campo(op, w);
    c->setMinimumWidth(260);
    // Without a text the field is left untouched, so its placeholder is what shows.
    if (!texto.isEmpty()) c->definirTexto(texto);
    return c;
  };
  OpcoesCampo vazio;
  vazio.placeholder = QStringLiteral("Seu apelido");
  g->addWidget(new Rotulado(QStringLiteral("Apelido"), campo(vazio), 0, w), 0, 0);
  auto* emHover = campo(vazio, QStringLiteral("zumel_oficial"));
  entrar(emHover);
  g->addWidget(new Rotulado(QStringLiteral("Sob o ponteiro"), emHover, 0, w), 0, 1);
  // Each variant gets its own options object, so a flag set for one cannot leak into the next.
  OpcoesCampo busca;
  busca.busca = true;
  busca.placeholder = QStringLiteral("Buscar");
  g->addWidget(campo(busca), 1, 0);
  OpcoesCampo senha;
  senha.senha = true;
  g->addWidget(campo(senha, QStringLiteral("segredo123")), 1, 1);
  OpcoesCampo varias;
  varias.linhas = 3;
  varias.placeholder = QStringLiteral("Escreva uma mensagem");
  g->addWidget(campo(varias, QStringLiteral("Primeira linha\nSegunda linha")), 2, 0);
  OpcoesCampo focado;
  focado.autofoco = true;
  // The neighbour in this row has three lines; AlignTop keeps this field at the top of the cell
  // instead of filling the row's height.
  g->addWidget(campo(focado, QStringLiteral("Com foco")), 2, 1, Qt::AlignTop);
  OpcoesCampo nua;
  nua.semMoldura = true;
  nua.placeholder = QStringLiteral("Sem moldura");
  g->addWidget(campo(nua), 3, 0);
  OpcoesCampo leitura;
  leitura.somenteLeitura = true;
  g->addWidget(campo(leitura, QStringLiteral("Somente leitura")), 3, 1);
  return w;
}

QWidget* secaoControles(QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* l = new QGridLayout(w);
  l->setHorizontalSpacing(18);
  l->setVerticalSpacing(12);
  l->addWidget(new Interruptor(true, [](bool) {}, w), 0, 0);
  l->addWidget(new Interruptor(false, [](bool) {}, w), 0, 1);
  auto* d = new Deslizante(0.4, 0, 1, [](double) {}, std::nullopt, w);
  d->setMinimumWidth(200);
  l->addWidget(d, 0, 2, 1, 2);
  auto* sel = new Seletor<QString>(QStringLiteral("b"), {{"a", "Microfone padrão"}, {"b", "Headset USB"}}, [](const QString&) {}, 40,
                                   14.08, true, w);
  sel->setMinimumWidth(220);
  l->addWidget(sel, 1, 0, 1, 2);
  // "z" is not among the options, so this selector also shows what a value without a match looks
  // like.
  auto* selOff = new Seletor<QString>(QStringLiteral("z"), {{"a", "Nenhum"}}, [](const QString&) {}, 40, 14.08, false, w);
  selOff->setMinimumWidth(220);
  l->addWidget(selOff, 1, 2, 1, 2);
  auto* bolinhas = new QHBoxLayout;
  // Counts of one, two and three digits, with 99 and 120 on either side of 100.
  bolinhas->addWidget(new BolinhaContagem(3, false, std::nullopt, w));
  bolinhas->addWidget(new BolinhaContagem(99, false, std::nullopt, w));
  bolinhas->addWidget(new BolinhaContagem(120, false, std::nullopt, w));
  bolinhas->addWidget(new BolinhaContagem(7, true, T::sidebar(), w));
  bolinhas->addStretch();
  l->addLayout(bolinhas, 2, 0, 1, 2);
  auto* div = new Divisoria(true, [](double) {}, [] {}, w);
  // A vertical divider fixes only its width and expands in height, so the height is pinned here.
  // Its line is transparent at rest, which is why it is then given a hover.
  div->setFixedHeight(40);
  entrar(div);
  l->addWidget(div, 2, 2);
  l->addWidget(new Erro(QStringLiteral("Senha incorreta."), w), 3, 0, 1, 2);
  l->addWidget(new Dica(QStringLiteral("Use pelo menos 8 caracteres."), w), 3, 2, 1, 2);
  l->addWidget(new Caixa([] { return decoracao::flutuante(); }, w), 4, 0, 1, 2);
  l->addWidget(new Caixa([] { return decoracao::menu(); }, w), 4, 2, 1, 2);
  return w;
}

QWidget* secaoIcones(QWidget* pai, int porLinha = 17) {
  auto* w = new QWidget(pai);
  auto* g = new QGridLayout(w);
  g->setSpacing(10);
  int i = 0;
  for (const CorpoIcone& c : icones::tabela()) {
    auto* ic = new Icone(c.nome, 24, std::nullopt, 2, false, w);
    ic->setToolTip(c.nome);
    // With 17 to a row, icon 20 lands in row 1, column 3. `porLinha` must not be zero.
    g->addWidget(ic, i / porLinha, i % porLinha);
    ++i;
  }
  return w;
}

QWidget* secaoAvisos(QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* l = new QHBoxLayout(w);
  // The two notices differ on purpose: `a` has a callback for opening it, `b` a bar colour and two
  // actions.
  Aviso a(QStringLiteral("g1"), QStringLiteral("Bora jogar hoje à noite?"), QStringLiteral("Marina"));
  a.aoAbrir = [] {};
  Aviso b(QStringLiteral("g2"), QStringLiteral("Convite para uma atividade"), QStringLiteral("Sala do Caio"));
  b.barra = T::roxo();
  b.acoes = {{[] {}, true, QStringLiteral("Entrar")}, {[] {}, false, QStringLiteral("Agora não")}};
  // The braced list copies both notices and lives for the whole loop, so `a` and `b` must be
  // complete by now; later changes to them would not reach the cards.
  for (const Aviso& av : {a, b}) {
    auto* c = new CartaoAviso(std::make_shared<Avisos::Entrada>(Avisos::Entrada{av, false, nullptr}), w);
    l->addWidget(c, 0, Qt::AlignTop);
  }
  l->addStretch();
  return w;
}

}  // namespace

QWidget* pagina(QWidget* pai) {
  auto* p = new Fundo(pai);
  auto* l = new QVBoxLayout(p);
  l->setContentsMargins(28, 24, 28, 28);
  l->setSpacing(14);
  l->addWidget(new Rotulo(QStringLiteral("Kit Ondrel"), [] { return Tx::cartaz(26); }, p));
  l->addWidget(titulo(QStringLiteral("Botões"), p));
  l->addWidget(secaoBotoes(p));
  l->addWidget(titulo(QStringLiteral("Campos"), p));
  l->addWidget(secaoCampos(p));
  l->addWidget(titulo(QStringLiteral("Controles"), p));
  l->addWidget(secaoControles(p));
  l->addWidget(titulo(QStringLiteral("Avisos"), p));
  l->addWidget(secaoAvisos(p));
  l->addWidget(titulo(QStringLiteral("Ícones"), p));
  l->addWidget(secaoIcones(p));
  adicionarSecoesDeImagens(l, p);
  // The stretch takes any spare height, so the sections stay together at the top of a tall window.
  l->addStretch();
  return p;
}

QWidget* paginaDeImagens(QWidget* pai) {
  auto* p = new Fundo(pai);
  auto* l = new QVBoxLayout(p);
  l->setContentsMargins(28, 24, 28, 28);
  l->setSpacing(14);
  adicionarSecoesDeImagens(l, p);
  l->addStretch();
  return p;
}

// The grid has ten columns: buttons take one each, fields two, so a row holds ten buttons or five
// fields. The icons come last, across the full width.
QWidget* paginaDeCarga(int botoes, int campos, QWidget* pai) {
  auto* p = new Fundo(pai);
  auto* g = new QGridLayout(p);
  g->setSpacing(6);
  const TipoBotao tipos[] = {TipoBotao::comum, TipoBotao::primario, TipoBotao::perigo, TipoBotao::linhaPrimario,
                             TipoBotao::linhaPerigo};
  for (int i = 0; i < botoes; ++i) {
    OpcoesBotao op = opcoesBotao(QStringLiteral("Botão %1").arg(i), tipos[i % 5], 36);
    // Icons repeat every 3 buttons and types every 5, so any 15 in a row show each type both with
    // and without an icon.
    if (i % 3 == 0) op.icone = QStringLiteral("sino");
    g->addWidget(new Botao(op, acao, p), i / 10, i % 10);
  }
  // Rows taken by the buttons, rounded up: 25 buttons give 34 / 10 = 3, so the fields start at row
  // 3, below rows 0 to 2.
  const int base = (botoes + 9) / 10;
  for (int i = 0; i < campos; ++i) {
    OpcoesCampo op;
    op.placeholder = QStringLiteral("Campo %1").arg(i);
    op.busca = i % 2;
    // Field 7 goes to the second field row, at column 4, and covers columns 4 and 5.
    g->addWidget(new Campo(op, p), base + i / 5, (i % 5) * 2, 1, 2);
  }
  // The same rounding up, five to a row: 12 fields give 16 / 5 = 3 rows, and the icons start right
  // below them.
  g->addWidget(secaoIcones(p, 26), base + (campos + 4) / 5, 0, 1, 10);
  return p;
}

}  // namespace galeria
