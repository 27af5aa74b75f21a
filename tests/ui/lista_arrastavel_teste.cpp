// The reorderable list driven by mouse events on its real entries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "app/ui/clicavel.h"
#include "app/ui/lista_arrastavel.h"
#include "tests/ui/suporte.h"

namespace {

// Drives a ListaArrastavel with mouse and key events sent straight to the Clicavel inside an
// entry, then checks the order it shows and the orders it reports. The fixture gathers three logs:
// toques from taps, relatos from reported orders and vistos from changes of the drag flag, which
// belongs to the class and not to one list. A test either runs a whole drag with arrastar or sends
// the steps by hand when it must look at the list halfway. The last test calls the ordering
// helpers on plain values, without a widget.
void enviar(QWidget* w, QEvent::Type t, QPointF global, Qt::MouseButton b = Qt::LeftButton, Qt::MouseButtons bs = Qt::LeftButton,
            Qt::MouseEventSource fonte = Qt::MouseEventNotSynthesized) {
  // Worked out again at each send, so the local position stays right even when the entry has moved
  // since the previous event.
  const QPointF local = w->mapFromGlobal(global);
  QMouseEvent e(t, local, local, global, b, bs, Qt::NoModifier, fonte);
  QApplication::sendEvent(w, &e);
}

class Lista : public ::testing::Test {
 protected:
  Lista() {
    emArrasto = std::make_unique<QMetaObject::Connection>(
        QObject::connect(&ListaArrastavel::emArrasto(), &ObservavelBase::mudou, [this] { vistos.append(ListaArrastavel::emArrasto().valor()); }));
    lista = new ListaArrastavel(itens({"a", "b", "c", "d"}), [this](const QStringList& o) { relatos.append(o); }, true, 4, {}, &raiz);
    // Four entries of 30 px and three gaps of 4 px: 132 px.
    lista->setGeometry(50, 50, 200, 4 * 30 + 3 * 4);
    lista->show();
  }
  // The flag outlives this fixture, so the link is cut by hand. vistos is destroyed before raiz,
  // and a change of the flag while raiz takes its children down would append to a dead list.
  ~Lista() override { QObject::disconnect(*emArrasto); }
  // Builds new controls on each call. The ids must be string literals, because the tap handler
  // keeps the bare pointer and reads it later. The entry whose id equals fixo is marked fixed; the
  // default "" matches none of the ids used here.
  QVector<ItemArrastavel> itens(std::initializer_list<const char*> ids, const char* fixo = "") {
    QVector<ItemArrastavel> r;
    for (const char* id : ids) {
      auto* c = new Clicavel;
      c->setFixedHeight(30);
      c->definirOnTap([this, id] { toques.append(QString::fromLatin1(id)); });
      r.append({QString::fromLatin1(id), c, qstrcmp(id, fixo) == 0, 6});
    }
    return r;
  }
  // The id must be in the list: the entry found is used without a null check.
  Clicavel* entrada(const char* id) { return static_cast<Clicavel*>(lista->entrada(QString::fromLatin1(id))->findChild<Clicavel*>()); }
  // Gives the entry's centre where it is now, so a call made during a drag can differ from one
  // made before it.
  QPointF centro(const char* id) {
    QWidget* e = lista->entrada(QString::fromLatin1(id));
    return e->mapToGlobal(QPointF(e->width() / 2.0, e->height() / 2.0));
  }
  // Press on `id`, move by the steps, release on the last point; events go to the pressed
  // control, as Qt's implicit grab sends them.
  void arrastar(const char* id, QList<QPointF> pontos) {
    // Looked up once, before the press, so the moves and the release reach the same control
    // however the entries shift.
    Clicavel* c = entrada(id);
    enviar(c, QEvent::MouseButtonPress, centro(id));
    // As in real Qt moves, no button causes the event while the left one is still held.
    for (const QPointF& p : pontos) enviar(c, QEvent::MouseMove, p, Qt::NoButton);
    // With no points the release falls where the press was, which makes a plain click.
    enviar(c, QEvent::MouseButtonRelease, pontos.isEmpty() ? centro(id) : pontos.last(), Qt::LeftButton, Qt::NoButton);
  }

  SemMovimento semMovimento;
  RelogioFalso relogio;
  RaizDeTeste raiz;
  ListaArrastavel* lista;
  QList<QStringList> relatos;
  QStringList toques;
  // One full drag leaves {true, false}; an empty list proves that no drag ever started.
  QList<bool> vistos;
  std::unique_ptr<QMetaObject::Connection> emArrasto;
};

TEST_F(Lista, CliqueSemArrastoEArrastoSemClique) {
  const QPointF c = centro("b");
  arrastar("b", {c + QPointF(3, 3)});  // 4.2 px: still a click
  EXPECT_EQ(toques, QStringList{"b"});
  EXPECT_TRUE(relatos.isEmpty());
  EXPECT_TRUE(vistos.isEmpty());

  bool duranteArrasto = false;
  Clicavel* b = entrada("b");
  enviar(b, QEvent::MouseButtonPress, c);
  // Five pixels are enough to start a drag, while the 4.2 px above were not.
  enviar(b, QEvent::MouseMove, c + QPointF(0, 5), Qt::NoButton);
  // Read while the button is down, because the release clears the flag.
  duranteArrasto = ListaArrastavel::emArrasto().valor() && lista->arrastando();
  EXPECT_EQ(raiz.overlay->findChildren<QWidget*>().size(), 1) << "the floating copy";
  enviar(b, QEvent::MouseMove, centro("d") + QPointF(0, 10), Qt::NoButton);
  EXPECT_EQ(lista->ordemExibida(), (QStringList{"a", "c", "d", "b"}));
  // b's centre is read during the drag, so the release lands wherever b's entry is at this moment.
  enviar(b, QEvent::MouseButtonRelease, centro("b"), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(duranteArrasto);
  EXPECT_FALSE(ListaArrastavel::emArrasto().valor());
  EXPECT_EQ(vistos, (QList<bool>{true, false}));
  EXPECT_EQ(toques, QStringList{"b"}) << "the drop is no click";
  EXPECT_EQ(relatos, QList<QStringList>{(QStringList{"a", "c", "d", "b"})});
  // Runs the pending deleteLater calls now; otherwise the floating copy could still be found
  // below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(raiz.overlay->findChildren<QWidget*>().isEmpty());
  EXPECT_EQ(lista->ordemExibida(), (QStringList{"a", "b", "c", "d"})) << "the owner gives the new order back";
}

TEST_F(Lista, TabelaDeOrdens) {
  const QPointF topo = lista->entrada("a")->mapToGlobal(QPointF(0, 0));
  struct Caso {
    const char* nome;
    const char* id;
    std::function<QList<QPointF>()> caminho;
    // Empty when the drag must report nothing.
    std::optional<QStringList> relato;
  } casos[] = {
      {"acima do meio da primeira", "c", [&] { return QList<QPointF>{centro("c") - QPointF(0, 10), topo + QPointF(10, 5)}; },
       QStringList{"c", "a", "b", "d"}},
      {"abaixo do meio da última", "a", [&] { return QList<QPointF>{centro("a") + QPointF(0, 10), centro("d") + QPointF(0, 2)}; },
       QStringList{"b", "c", "d", "a"}},
      {"vai e volta", "b", [&] { return QList<QPointF>{centro("d") + QPointF(0, 5), centro("b") - QPointF(0, 8)}; }, std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    relatos.clear();
    // The path is worked out before arrastar presses, so its points come from the resting layout.
    // In the first row the pointer ends 5 px into "a", above its middle at 15 px, so "c" goes
    // first. In the last row "b" passes "d" and returns to its own place: the order is unchanged
    // and nothing is reported.
    arrastar(c.id, c.caminho());
    if (c.relato) EXPECT_EQ(relatos, QList<QStringList>{*c.relato});
    else EXPECT_TRUE(relatos.isEmpty());
  }

  // Cancelled with Escape: the entries' own order, nothing reported.
  relatos.clear();
  Clicavel* a = entrada("a");
  enviar(a, QEvent::MouseButtonPress, centro("a"));
  enviar(a, QEvent::MouseMove, centro("d") + QPointF(0, 10), Qt::NoButton);
  ASSERT_TRUE(lista->arrastando());
  QTest::keyClick(a, Qt::Key_Escape);
  EXPECT_FALSE(lista->arrastando());
  EXPECT_FALSE(ListaArrastavel::emArrasto().valor());
  EXPECT_EQ(lista->ordemExibida(), (QStringList{"a", "b", "c", "d"}));
  // The release that follows a cancelled drag must not count as a drop.
  enviar(a, QEvent::MouseButtonRelease, centro("d"), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(relatos.isEmpty());
}

TEST_F(Lista, MudancasDuranteOArrastoEntramNaOrdemRelatada) {
  Clicavel* a = entrada("a");
  enviar(a, QEvent::MouseButtonPress, centro("a"));
  enviar(a, QEvent::MouseMove, centro("c") + QPointF(0, 10), Qt::NoButton);
  ASSERT_EQ(lista->ordemExibida(), (QStringList{"b", "c", "a", "d"}));
  // A realtime change: "c" leaves, "n" arrives after "d". The dragged entry stays itself.
  QVector<ItemArrastavel> novos;
  for (const char* id : {"a", "b", "d", "n"}) {
    // Ids that stay keep their control, and above all "a", whose control took the press and will
    // get the release. Only "n" gets a new one.
    QWidget* antigo = lista->entrada(QString::fromLatin1(id)) ? lista->entrada(QString::fromLatin1(id))->findChild<Clicavel*>() : nullptr;
    novos.append({QString::fromLatin1(id), antigo ? antigo : itens({"n"}).first().filho, false, 6});
  }
  // Taking "c" out of b, c, a, d leaves b, a, d; "n" is added only to the order reported on
  // release.
  lista->definirItens(novos);
  EXPECT_EQ(lista->ordemExibida(), (QStringList{"b", "a", "d"})) << "new ids wait for the end";
  enviar(a, QEvent::MouseButtonRelease, centro("a"), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(relatos, QList<QStringList>{(QStringList{"b", "a", "d", "n"})});
}

TEST_F(Lista, TecladoMoveUmLugar) {
  Clicavel* c = entrada("c");
  // "c" goes from third to second. The handler only records the order, so the list goes on showing
  // a, b, c, d for the next keys.
  QTest::keyClick(c, Qt::Key_Up, Qt::AltModifier);
  QTest::keyClick(entrada("a"), Qt::Key_Up, Qt::AltModifier);  // already first
  QTest::keyClick(entrada("d"), Qt::Key_Down, Qt::AltModifier);  // already last
  QTest::keyClick(c, Qt::Key_Down);                              // no Alt: the entry's own key
  EXPECT_EQ(relatos, QList<QStringList>{(QStringList{"a", "c", "b", "d"})});
  // The list now has new controls, so entries are looked up again instead of using c.
  lista->definirItens(itens({"a", "b", "c", "d"}, "b"));
  QTest::keyClick(entrada("b"), Qt::Key_Down, Qt::AltModifier);
  lista->definirHabilitada(false);
  QTest::keyClick(entrada("c"), Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(relatos.size(), 1) << "fixed entries and a list that is not enabled stay put";
  // Moving by keyboard never raises the drag flag.
  EXPECT_TRUE(vistos.isEmpty());
}

TEST_F(Lista, QuemNaoComecaArrasto) {
  struct Caso {
    const char* nome;
    Qt::MouseButton botao;
    Qt::MouseEventSource fonte;
  } casos[] = {{"direito", Qt::RightButton, Qt::MouseEventNotSynthesized},
               {"meio", Qt::MiddleButton, Qt::MouseEventNotSynthesized},
               {"toque", Qt::LeftButton, Qt::MouseEventSynthesizedBySystem}};
  for (const Caso& c : casos) {
    Clicavel* b = entrada("b");
    enviar(b, QEvent::MouseButtonPress, centro("b"), c.botao, c.botao, c.fonte);
    enviar(b, QEvent::MouseMove, centro("d"), Qt::NoButton, c.botao, c.fonte);
    EXPECT_FALSE(lista->arrastando()) << c.nome;
    // The release ends each case, so the next one starts with no button held.
    enviar(b, QEvent::MouseButtonRelease, centro("d"), c.botao, Qt::NoButton, c.fonte);
  }
  lista->definirItens(itens({"a", "b", "c", "d"}, "b"));
  arrastar("b", {centro("d")});
  EXPECT_FALSE(lista->arrastando());
  lista->definirItens(itens({"a", "b", "c", "d"}));
  lista->definirHabilitada(false);
  arrastar("b", {centro("d")});
  // This covers every case above: arrastando() is false after any release, but vistos would have
  // kept even a short drag.
  EXPECT_TRUE(vistos.isEmpty());
  EXPECT_TRUE(relatos.isEmpty());
}

TEST_F(Lista, DestruidaNoMeioDoArrasto) {
  Clicavel* b = entrada("b");
  enviar(b, QEvent::MouseButtonPress, centro("b"));
  enviar(b, QEvent::MouseMove, centro("d"), Qt::NoButton);
  ASSERT_TRUE(ListaArrastavel::emArrasto().valor());
  // A deleted QObject leaves its parent's child list, so raiz will not delete it twice. From here
  // on lista dangles.
  delete lista;
  EXPECT_FALSE(ListaArrastavel::emArrasto().valor());
  // The floating copy lives in the overlay, not in the list, so it has to be removed separately
  // when the list dies.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(raiz.overlay->findChildren<QWidget*>().isEmpty());
  EXPECT_TRUE(relatos.isEmpty());
}

TEST(IndiceDeInsercao, EntradasSemCaixaSaoIgnoradas) {
  const QHash<QString, qreal> meios{{"a", 10}, {"c", 50}};
  // "b" has no middle, as for an entry that is not laid out.
  auto meio = [&](const QString& id) -> std::optional<qreal> {
    if (!meios.contains(id)) return std::nullopt;
    return meios[id];
  };
  EXPECT_EQ(indiceDeInsercao({"a", "b", "c"}, meio, 5), 0);
  // 20 is past the middle of "a" (10) and before that of "c" (50). The result is the index of "c"
  // in the full list, 2, with "b" still counted.
  EXPECT_EQ(indiceDeInsercao({"a", "b", "c"}, meio, 20), 2) << "b has no box";
  EXPECT_EQ(indiceDeInsercao({"a", "b", "c"}, meio, 60), 3);
  // Known ids keep the first list's order, "x" drops out because the second list lacks it, and "n"
  // goes to the end.
  EXPECT_EQ(conciliarOrdem({"c", "x", "a"}, {"a", "n", "c"}), (QStringList{"c", "a", "n"}));
}

}  // namespace
