// Gallery sections of pictures and lists: avatars and dots, item art and name effects, profile
// fonts, the reorderable list, the update strip and a menu opener.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/avatar.h"
#include "app/ui/barra_atualizacao.h"
#include "app/ui/botao.h"
#include "app/ui/clicavel.h"
#include "app/ui/fontes_perfil.h"
#include "app/ui/galeria/galeria.h"
#include "app/ui/itens_loja.h"
#include "app/ui/lista_arrastavel.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/nome_loja.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace galeria {
namespace {

// Takes mais by value and writes the two fixed keys last, so an id or nome_exibido already in mais
// is replaced and the caller's object stays as it was.
QJsonObject perfil(const QString& id, const QString& nome, QJsonObject mais = {}) {
  mais.insert(QStringLiteral("id"), id);
  mais.insert(QStringLiteral("nome_exibido"), nome);
  return mais;
}

Rotulo* titulo(const QString& t, QWidget* pai) { return new Rotulo(t.toUpper(), [] { return Tx::rotulo(); }, pai); }

QWidget* secaoAvatares(QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* l = new QHBoxLayout(w);
  l->setSpacing(14);
  // The size doubles as the id ("20", "32" and so on), so the four avatars share a name but are
  // different profiles.
  for (qreal d : {20.0, 32.0, 40.0, 56.0}) l->addWidget(new Avatar(perfil(QString::number(d), QStringLiteral("Marina")), d, false, w), 0, Qt::AlignVCenter);
  l->addWidget(new Avatar(perfil("b1", "Bia", {{"moldura", "broto"}}), 40, false, w), 0, Qt::AlignVCenter);
  l->addWidget(new Avatar(perfil("c1", "Caio", {{"moldura", "broto"}}), 40, true, w), 0, Qt::AlignVCenter);
  l->addWidget(new Avatar(perfil("g1", "Gelo", {{"loja_moldura", "gelo"}}), 40, false, w), 0, Qt::AlignVCenter);
  l->addWidget(new Avatar(perfil("r1", "Riso", {{"loja_moldura", "riso"}}), 40, false, w), 0, Qt::AlignVCenter);
  // Each status word serves as id, displayed name and state at once.
  for (const char* s : {"online", "ausente", "ocupado", "offline"})
    l->addWidget(new AvatarComStatus(perfil(s, QString::fromLatin1(s)), QString::fromLatin1(s), 36, std::nullopt, w), 0, Qt::AlignVCenter);
  l->addWidget(new AvatarFalando(true, new Avatar(perfil("f1", "Fala"), 40), w), 0, Qt::AlignVCenter);
  l->addWidget(new IconeComunidade(QJsonObject{{"nome", "Clã"}}, 48, 14, 22, w), 0, Qt::AlignVCenter);
  l->addWidget(new IconeComunidade(QJsonObject{{"nome", "Som"}, {"cor", "#5865F2"}, {"icone", "🎵"}}, 48, 14, 22, w), 0, Qt::AlignVCenter);
  l->addWidget(new NivelPill(QJsonObject{{"xp", 1500}}, w), 0, Qt::AlignVCenter);
  l->addWidget(new PontoStatus(QStringLiteral("online"), true, std::nullopt, false, w), 0, Qt::AlignVCenter);
  l->addStretch();
  return w;
}

// A member-list row: nameplate behind, avatar with its dot, name with its effect.
QWidget* linhaMembro(const QString& efeito, const QString& plaquinha, QWidget* pai) {
  auto* linha = new QWidget(pai);
  linha->setFixedSize(260, 44);
  // Created before the avatar and the name and kept out of the layout, so it lies behind them in
  // the stacking order. An empty plaquinha skips it.
  if (!plaquinha.isEmpty()) plaquinhaLoja(plaquinha, 8, linha);
  auto* l = new QHBoxLayout(linha);
  l->setContentsMargins(8, 0, 8, 0);
  l->setSpacing(8);
  l->addWidget(new AvatarComStatus(perfil(efeito, efeito), QStringLiteral("online"), 28, std::nullopt, linha));
  l->addWidget(nomeLoja(efeito, Tx::corpo(14, T::tinta(), 600), efeito, linha), 1);
  return linha;
}

// Fills a grid four columns wide, one row widget per effect, then puts the banners below. Index 6,
// for example, lands in row 1, column 2.
QWidget* secaoLoja(QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* g = new QGridLayout(w);
  g->setSpacing(10);
  int i = 0;
  const QStringList efeitos = loja::efeitos();
  for (const QString& e : efeitos) {
    // A nameplate appears only when the effect is also a theme and its index is even, so the grid
    // shows effects both with and without one.
    const QString plaquinha = loja::temas().contains(e) && i % 2 == 0 ? e : QString();
    g->addWidget(linhaMembro(e, plaquinha, w), i / 4, i % 4);
    ++i;
  }
  auto* banners = new QHBoxLayout;
  for (const char* b : {"sakura", "orbita", "brasa"}) {
    QWidget* banner = bannerLoja(QString::fromLatin1(b), w);
    banner->setFixedSize(240, 80);
    banners->addWidget(banner);
  }
  banners->addStretch();
  // i now holds the number of effects, and the extra 1 keeps the banners clear of a partly filled
  // last row. Ten effects use rows 0 to 2 and the banners take row 3. Eight use rows 0 and 1, the
  // banners again take row 3, and the empty row 2 adds only spacing.
  g->addLayout(banners, i / 4 + 1, 0, 1, 4);
  return w;
}

QWidget* secaoFontes(QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* g = new QGridLayout(w);
  g->setHorizontalSpacing(18);
  int i = 0;
  for (const FonteZumel& f : fontes::lista()) {
    // Font and line height are fixed here, once per font. The label's lambda copies them, since it
    // outlives the loop, but reads T::tinta() on each call, so the colour comes from the palette
    // of that moment.
    const EstiloTexto e = aplicarFonteZumel(Tx::corpo(16), f);
    g->addWidget(new Rotulo(f.nome, [e] { return EstiloTexto{e.fonte, T::tinta(), e.alturaLinha}; }, w), i / 6, i % 6);
    ++i;
  }
  return w;
}

class LinhaLista : public Clicavel {
 public:
  LinhaLista(const QString& texto, QWidget* pai = nullptr) : Clicavel(pai), _texto(texto) {
    setFixedHeight(34);
    setAccessibleName(texto);
    definirOnTap([] {});
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    p.setPen(Qt::NoPen);
    // The background is painted first with no pen, and the text then needs the pen set again.
    p.setBrush(e.hover ? T::sidebarHover() : T::sidebar());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setFont(fontePx(14));
    p.setPen(T::tinta());
    p.drawText(QRectF(rect()).adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, _texto);
  }

 private:
  QString _texto;
};

QWidget* secaoLista(QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* l = new QHBoxLayout(w);
  // Shared between this function and the reorder callback, which runs long after this function has
  // returned.
  auto itens = std::make_shared<QVector<ItemArrastavel>>();
  for (const char* c : {"# geral", "# jogos", "# música", "# memes"})
    itens->append({QString::fromUtf8(c), new LinhaLista(QString::fromUtf8(c)), false, 8});
  // The owner keeps the order and gives the list its entries back in it.
  auto ref = std::make_shared<QPointer<ListaArrastavel>>();
  // The list needs this callback in its constructor, before its own pointer exists. ref is
  // therefore an empty shared slot that is filled right after construction, and its QPointer turns
  // null if the list is destroyed first.
  auto reordenar = [itens, ref](const QStringList& ordem) {
    QVector<ItemArrastavel> novos;
    // Rebuilds the entries in the order of the ids, reusing the same row widgets. An id with no
    // entry is skipped, and an entry whose id is absent from ordem drops out, so ordem has to
    // carry every id exactly once. as_const keeps the loop from detaching the vector.
    for (const QString& id : ordem)
      for (const ItemArrastavel& i : std::as_const(*itens))
        if (i.id == id) novos.append(i);
    *itens = novos;
    if (*ref) (*ref)->definirItens(novos);
  };
  auto* lista = new ListaArrastavel(*itens, reordenar, true, 4, {}, w);
  *ref = lista;
  lista->setFixedWidth(240);
  l->addWidget(lista);
  l->addStretch();
  return w;
}

// A checker that always has 2.4.0 ready.
class FonteExemplo : public FonteAtualizacao {
 public:
  // estado() and pronta() describe the same condition and have to agree.
  EstadoAtualizacao estado() const override { return EstadoAtualizacao::pronta; }
  std::optional<QString> versao() const override { return QStringLiteral("2.4.0"); }
  bool pronta() const override { return true; }
  bool emChamada() const override { return false; }
  // Finishes at once with false and installs nothing. Together with the empty sair(), this leaves
  // the gallery running whatever the strip calls.
  QCoro::Task<bool> aplicar() override { co_return false; }
  void sair() override {}
};

QWidget* secaoAtualizacao(QWidget* pai) {
  auto* conteudo = new QWidget;
  // A thin filler that stands in for the app content the strip is built around.
  conteudo->setFixedHeight(8);
  auto* b = new BarraAtualizacao(conteudo, std::make_unique<FonteExemplo>(), pai);
  b->setFixedSize(720, 40);
  return b;
}

QWidget* secaoMenu(QWidget* pai) {
  auto* w = new QWidget(pai);
  auto* l = new QHBoxLayout(w);
  auto* b = new Botao(opcoesBotao(QStringLiteral("Abrir menu")), {}, w);
  // The action is set after construction because the lambda captures b, which has no value yet
  // inside its own initializer.
  b->definirAcao([b] { MenuContexto::abrir(b, exemploDeMenu(), QStringLiteral("galeria:menu")); });
  // The key has to equal the one passed to abrir above, since it is what links the button to that
  // menu.
  MenuContexto::seguirAberto(b, QStringLiteral("galeria:menu"));
  l->addWidget(b);
  l->addStretch();
  return w;
}

}  // namespace

// Builds each special row from a plain item and then sets the one field that makes it different.
// The actions are empty, so choosing a row changes nothing.
QVector<ItemMenu> exemploDeMenu() {
  ItemMenu marcado = ItemMenu::item(QStringLiteral("Microfone padrão"), [] {});
  marcado.marcado = true;
  ItemMenu status = ItemMenu::item(QStringLiteral("Marina"), [] {});
  status.status = QStringLiteral("online");
  ItemMenu perigo = ItemMenu::item(QStringLiteral("Sair da comunidade"), [] {}, QStringLiteral("sair"));
  perigo.perigo = true;
  return {ItemMenu::cabecalho(QStringLiteral("Entrada")),
          marcado,
          ItemMenu::item(QStringLiteral("Headset USB"), [] {}),
          ItemMenu::separadorLinha(),
          ItemMenu::controleDeslizante(QStringLiteral("Volume"), 80, [](int) {}, 200, 100),
          ItemMenu::separadorLinha(),
          status,
          ItemMenu::item(QStringLiteral("Configurações"), [] {}, QStringLiteral("engrenagem")),
          perigo};
}

// Builds all n rows up front, with no recycling, so the widget count grows with n. Ids, statuses
// and effects derive from the index alone, which makes two runs with the same n and the same
// effects comparable.
QWidget* listaDeMembros(int n, QWidget* pai) {
  auto* rolagem = new QScrollArea(pai);
  rolagem->setFrameShape(QFrame::NoFrame);
  rolagem->setWidgetResizable(true);
  auto* corpo = new QWidget;
  auto* v = new QVBoxLayout(corpo);
  v->setContentsMargins(8, 8, 8, 8);
  v->setSpacing(2);
  const QStringList efeitos = loja::efeitos();
  const char* status[] = {"online", "ausente", "ocupado", "offline"};
  for (int i = 0; i < n; ++i) {
    auto* linha = new QWidget(corpo);
    linha->setFixedHeight(42);
    auto* h = new QHBoxLayout(linha);
    h->setContentsMargins(8, 0, 8, 0);
    h->setSpacing(10);
    const QString id = QStringLiteral("membro-%1").arg(i);
    // Statuses repeat every four rows, so row 5 gets status[1], "ausente". Effects cycle
    // separately by their own count.
    h->addWidget(new AvatarComStatus(perfil(id, id), QString::fromLatin1(status[i % 4]), 32, T::sidebar(), linha));
    h->addWidget(nomeLoja(QStringLiteral("Membro %1").arg(i), Tx::corpo(14, T::tinta(), 600), efeitos[i % efeitos.size()], linha), 1);
    v->addWidget(linha);
  }
  // The scroll area takes ownership of corpo here. Its layout must already be set, because
  // QScrollArea does not show a widget whose layout is added afterwards.
  rolagem->setWidget(corpo);
  return rolagem;
}

// Appends title and section pairs to l in display order, with p as the parent of each widget.
void adicionarSecoesDeImagens(QVBoxLayout* l, QWidget* p) {
  l->addWidget(titulo(QStringLiteral("Avatares"), p));
  l->addWidget(secaoAvatares(p));
  l->addWidget(titulo(QStringLiteral("Itens da loja"), p));
  l->addWidget(secaoLoja(p));
  l->addWidget(titulo(QStringLiteral("Fontes do perfil"), p));
  l->addWidget(secaoFontes(p));
  l->addWidget(titulo(QStringLiteral("Lista arrastável e menu"), p));
  // Has no parent until addLayout below attaches it. The list and the menu opener share this row
  // under one title.
  auto* h = new QHBoxLayout;
  h->addWidget(secaoLista(p));
  h->addWidget(secaoMenu(p));
  l->addLayout(h);
  l->addWidget(titulo(QStringLiteral("Atualização"), p));
  l->addWidget(secaoAtualizacao(p));
}

}  // namespace galeria
