/*
 * Gives the chat screen tests their shared pieces: encoded test pictures, profile lists from the
 * cache, and a live view over one channel's state. Tela builds the state first, hands the view a
 * raw pointer to it, and returns only after the state is subscribed and loaded or the wait runs
 * out. Lookups by id or text read the state, while row lookups go through the view's list, so a
 * message can be in the state before it has a row. The input helpers send Qt events and then let
 * the event loop turn, so their effects can be checked right after the call.
 */
#pragma once
// Driving the chat screens as a person would, against the program's site: the process's client
// is one account, a second backend client the other.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPlainTextEdit>
#include <QTest>

#include "app/foundation/dados.h"
#include "app/screens/social/chat_view.h"
#include "app/screens/social/compositor.h"
#include "app/screens/social/lista_mensagens.h"
#include "app/screens/social/reacoes.h"
#include "app/screens/social/servicos_chat.h"
#include "app/state/chat_estado.h"
#include "app/ui/campo.h"
#include "app/ui/clicavel.h"
#include "supabase/cliente.h"
#include "tests/foundation/dados_site.h"
#include "tests/screens/por_nome.h"
#include "tests/ui/suporte.h"

namespace social_teste {

using teste::achar;
using teste::clicar;

inline QByteArray imagem(int l, int a, const char* formato, QColor cor = QColor(40, 120, 200)) {
  QImage img(l, a, QImage::Format_RGB32);
  img.fill(cor);
  // The left third takes a second colour: at a width of 160 that is columns 0 to 52, and the rest
  // stays in cor.
  for (int y = 0; y < a; ++y)
    for (int x = 0; x < l / 3; ++x) img.setPixelColor(x, y, QColor(230, 160, 40));
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  QImageWriter(&buf, formato).write(img);
  return b;
}

inline QJsonArray perfis(const QStringList& ids) {
  // The cache is filled before it is read. An id that still has no profile is skipped, so the
  // result can be shorter than ids.
  teste::esperar(dados::garantirPerfis(ids));
  QJsonArray r;
  for (const QString& id : ids)
    if (auto p = dados::perfilCache(id)) r.append(*p);
  return r;
}

// A signed-in view of one channel in a shown root with an overlay.
struct Tela {
  std::unique_ptr<RaizDeTeste> raiz = std::make_unique<RaizDeTeste>();
  std::unique_ptr<ChatEstado> estado;
  ChatView* view = nullptr;
  QStringList links;

  Tela(const QJsonObject& canal, ContextoChat contexto, ServicosChat* servicos, QSize tamanho = {720, 640}) {
    estado = std::make_unique<ChatEstado>(canal, std::move(contexto));
    raiz->resize(tamanho);
    view = new ChatView(estado.get(), [](QString) {}, false, servicos, raiz.get());
    view->setGeometry(0, 0, tamanho.width(), tamanho.height());
    view->show();
    raiz->overlay->raise();
    // ASSERT cannot be used in a constructor, so a timeout records a failure and the test carries
    // on.
    EXPECT_TRUE(teste::ate([&] { return estado->jaAssinado() && !estado->carregando(); }, 10000));
    QCoreApplication::processEvents();
  }
  ~Tela() {
    // The view points at the state without owning it, so it goes first. A test that deletes the
    // view itself has to set this pointer to null.
    delete view;
    estado.reset();
  }
  ListaMensagens* lista() const { return view->lista(); }
  Compositor* compositor() const { return view->compositor(); }
  QPlainTextEdit* campo() const { return compositor()->campo()->area(); }
  LinhaMensagem* linha(const QString& id) const { return lista()->linha(id); }
  std::optional<QJsonObject> mensagem(const QString& id) const {
    for (const MensagemChat& l : estado->mensagens())
      if (l.id == id) return l.json();
    return std::nullopt;
  }
  std::optional<QJsonObject> comTexto(const QString& texto) const {
    // A pending row does not match even when its text does, so callers get the message once it is
    // no longer pending.
    for (const MensagemChat& l : estado->mensagens())
      if (l.conteudo == texto && !l.pendente) return l.json();
    return std::nullopt;
  }
  // Scrolls and lets the event loop turn (rows of the look-ahead are built then).
  void rolar(int d) {
    lista()->definirDeslocamento(d);
    QCoreApplication::processEvents();
  }
  // The pointer over a row shows its action bar.
  BarraAcoes* pairar(LinhaMensagem* l) {
    EXPECT_NE(l, nullptr);
    QTest::mouseMove(l, QPoint(l->width() / 2, l->height() - 4));
    QCoreApplication::processEvents();
    // If the synthetic move did not put the row in its hover state, the hover is reported through
    // the view's context instead.
    if (!l->hover()) view->contexto().aoHover(l, true);
    return lista()->barra();
  }
  void digitar(const QString& texto) {
    campo()->setFocus();
    QTest::keyClicks(campo(), texto);
    QCoreApplication::processEvents();
  }
  void tecla(Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QTest::keyClick(campo(), k, m);
    QCoreApplication::processEvents();
  }
};

}  // namespace social_teste
