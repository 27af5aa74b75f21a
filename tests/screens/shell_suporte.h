/*
 * Sets up what the shell tests run on: a Lobby filled by hand, fake presence and room engines, and
 * the window opened over them. Constructing a Mundo wires the recording hooks, comunidadeDemo
 * fills the Lobby and the presence map, and abrir builds the window last and pumps the event loop,
 * so geometry is settled when it returns. Entering a call goes through the Lobby's criarSala hook,
 * which appends an engine to salas for the test to drive. Requests from the shell come back as
 * strings and counters. Tests follow direct writes to Lobby or presence data with a notification,
 * so the widgets catch up.
 */
#pragma once
// The shell over a Lobby led to a state by hand, with stand-ins for presence and the room
// engine, and its pictures compared with tests/screens/shell_imagens (ONDREL_FOTOS_NOVAS=1
// stores them instead).
#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/foundation/armazem_local.h"
#include "app/foundation/dados.h"
#include "app/foundation/prefs.h"
#include "app/screens/shell/app_ondrel.h"
#include "app/screens/shell/presenca_do_shell.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/ui/clicavel.h"
#include "tests/state/falsos_lobby.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/support/relogio_falso.h"
#include "tests/screens/por_nome.h"
#include "tests/ui/suporte.h"

namespace shell_teste {

class PresencaDoShellFalsa : public shell::PresencaDoShell {
 public:
  // Keyed by room slug. Writing here emits nothing, so a change made after the window is open
  // needs mudar() to reach the widgets.
  MapaOrdenado<QList<OcupanteSala>> salas;
  MapaOrdenado<QList<OcupanteSala>> midiaPorSala() const override { return salas; }
  void mudar() { Q_EMIT mudou(); }
};

// A room engine that records what the shell asks of it.
class SalaDoShellFalsa : public SalaFalsa {
 public:
  QList<ParDaSala> lista;
  QHash<QString, QJsonObject> perfis;
  QSet<QString> falando;
  // Requests in call order, so a test can compare the whole list. The toggles only log: mic,
  // camera and the rest keep their values until a test sets them itself.
  QStringList pedidos;
  int atividades = 0;
  QList<ParDaSala> pares() const override { return lista; }
  std::optional<QJsonObject> perfilDaConta(const QString& c) const override {
    return perfis.contains(c) ? std::optional<QJsonObject>(perfis.value(c)) : std::nullopt;
  }
  bool contaFalando(const QString& c) const override { return falando.contains(c); }
  void alternarMic() override { pedidos << QStringLiteral("mic"); }
  void alternarSurdo() override { pedidos << QStringLiteral("surdo"); }
  void alternarCamera() override { pedidos << QStringLiteral("camera"); }
  void alternarTela() override { pedidos << QStringLiteral("tela"); }
  void sairPeloBotao() override { pedidos << QStringLiteral("sair"); }
  void marcarAtividade() override { ++atividades; }
  // The set changes before the signal goes out, so a listener that calls contaFalando from its
  // slot reads the new value.
  void falar(const QString& conta, bool sim) {
    if (sim) falando.insert(conta); else falando.remove(conta);
    Q_EMIT falaMudou();
  }
};

inline QJsonObject comunidade(const QString& id, const QString& nome, const QString& cargo = QStringLiteral("membro"),
                              const QString& dono = QStringLiteral("outro")) {
  return linha({{"id", id}, {"nome", nome}, {"cargo", cargo}, {"dono", dono}, {"slug", id}});
}
inline QJsonObject canal(const QString& id, const QString& nome, const QString& tipo = QStringLiteral("texto"),
                         const QString& categoria = {}, const QString& slug = {}) {
  // An empty slug is passed as JSON null, not as an empty string. The community is fixed to k1,
  // the first one comunidadeDemo creates.
  return linha({{"id", id}, {"nome", nome}, {"tipo", tipo}, {"categoria", categoria}, {"sala_slug", slug.isEmpty() ? QJsonValue() : QJsonValue(slug)},
                {"comunidade_id", "k1"}});
}
inline OcupanteSala ocupante(const QString& id, const QString& apelido, bool voz = true, bool camera = false, bool tela = false,
                             bool surdo = false) {
  // The flags run microphone, camera, screen, deafened: (false, true, false, true) is someone
  // muted and deafened with the camera on.
  return OcupanteSala{id, apelido, std::nullopt, voz, camera, tela, surdo};
}

// A Lobby with a stand-in presence and engines, the shell's seams recorded, a fixed clock.
class Mundo {
 public:
  static constexpr const char* kEu = "eu";

  Mundo() {
    // Preferences and the profile cache are reached through global accessors and outlive a Mundo.
    // Each one therefore starts with a new store, an empty cache and badges on, whatever the
    // previous test left.
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    dados::cachePerfis().clear();
    Prefs::i().definir(QStringLiteral("badges"), true);
    ServicosLobby s;
    s.presenca = &presencaLobby;
    s.criarChat = [](QJsonObject, ContextoChat) { return new QObject; };
    lobby = std::make_unique<Lobby>(QString::fromLatin1(kEu), linha({{"id", kEu}, {"apelido", "eu_mesmo"}, {"status", "online"}}), s);
    // The Lobby gets a raw pointer while salas keeps ownership, so an engine from an earlier call
    // stays valid until the Mundo goes. salas.back() is the newest one.
    lobby->criarSala = [this](const ChamadaAtiva&, bool, bool) {
      salas.push_back(std::make_unique<SalaDoShellFalsa>());
      return salas.back().get();
    };
    servicos.presenca = &presenca;
    servicos.modais.abrirCriarCanal = [this](Lobby*, QString categoria, QString tipo) { dialogos << "criar-canal:" + categoria + ":" + tipo; };
    servicos.modais.abrirCardPerfil = [this](Lobby*, QJsonObject p, bool, std::function<void(QJsonObject)>, std::function<void(QJsonObject)>) {
      dialogos << "perfil:" + p.value(QLatin1String("id")).toString();
    };
    servicos.conteudos.chat = [this](Lobby*, QObject*) {
      ++chatsFeitos;
      auto* w = new QWidget;
      w->setObjectName(QStringLiteral("TelaChat"));
      return w;
    };
    servicos.abrirUrl = [this](QUrl u) { urls << u; };
  }
  ~Mundo() {
    // The window goes first because it was built on a raw pointer to the Lobby, which must still
    // be alive while the widgets are torn down.
    app.reset();
    lobby->dispose();
  }

  // A community with channels in two categories, a voice room with two people, one unread.
  void comunidadeDemo(const QString& cargo = QStringLiteral("admin")) {
    QList<QJsonObject> cs;
    for (int i = 0; i < 4; ++i) cs << comunidade(QStringLiteral("k%1").arg(i + 1), QStringLiteral("Comunidade %1").arg(i + 1), cargo);
    LobbyEmTeste::comunidades(*lobby, cs);
    LobbyEmTeste::comunidadeAtiva(*lobby, cs.first());
    LobbyEmTeste::canais(*lobby, {canal("t1", "geral"), canal("t2", "avisos"), canal("v1", "Sala de voz", "voz", "", "sala-1"),
                                  canal("t3", "ideias", "texto", "Projetos"), canal("v2", "Reunião", "voz", "Projetos", "sala-2")});
    LobbyEmTeste::canalAberto(*lobby, canal("t1", "geral"));
    lobby->definirTela(QStringLiteral("chat"));
    // The second value tells whether the unread messages hold a mention: t2 has three without one,
    // k2 below has five with one.
    lobby->naoLidosDosCanais.insert(QStringLiteral("t2"), NaoLido{3, false});
    lobby->naoLidosDasComunidades.insert(QStringLiteral("k2"), NaoLido{5, true});
    presenca.salas[QStringLiteral("sala-1")] = {ocupante("p1", "bia"), ocupante("p2", "caio", false, true, false, true)};
  }

  shell::AppOndrel* abrir(int largura, int altura = 640) {
    app = std::make_unique<shell::AppOndrel>(lobby.get(), [this]() -> QCoro::Task<void> {
      ++saidas;
      // The body does not suspend, so saidas has already changed when the caller gets the task
      // back.
      co_return;
    }, &servicos);
    // The services were passed by pointer, so a test may still replace a hook after the window is
    // open.
    app->resize(largura, altura);
    app->show();
    lobby->notifyListeners();
    QCoreApplication::processEvents();
    return app.get();
  }

  // Members are destroyed in reverse order, so the clock, the presences and the engines declared
  // before the Lobby outlive it.
  RelogioFalso relogio{QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC)};
  PresencaFalsa presencaLobby;
  PresencaDoShellFalsa presenca;
  shell::ServicosShell servicos;
  std::vector<std::unique_ptr<SalaDoShellFalsa>> salas;
  std::unique_ptr<Lobby> lobby;
  std::unique_ptr<shell::AppOndrel> app;
  QStringList dialogos;
  QList<QUrl> urls;
  int chatsFeitos = 0;
  int saidas = 0;
};

using teste::achar;
using teste::clicar;

inline void enviarMouse(QWidget* w, QEvent::Type t, QPointF global, Qt::MouseButton b = Qt::LeftButton, Qt::MouseButtons bs = Qt::LeftButton) {
  // The local point is derived from the global one and may lie outside the widget, as it does
  // during a drag.
  const QPointF local = w->mapFromGlobal(global);
  QMouseEvent e(t, local, local, global, b, bs, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

inline QPointF centroGlobal(QWidget* w) { return w->mapToGlobal(QPointF(w->width() / 2.0, w->height() / 2.0)); }

// Press on `alvo` (a control inside a list entry), move through the points, release on the last:
// events go to the pressed control, as Qt's implicit grab sends them.
inline void arrastar(QWidget* alvo, QList<QPointF> pontos) {
  enviarMouse(alvo, QEvent::MouseButtonPress, centroGlobal(alvo));
  for (const QPointF& p : pontos) enviarMouse(alvo, QEvent::MouseMove, p, Qt::NoButton);
  enviarMouse(alvo, QEvent::MouseButtonRelease, pontos.isEmpty() ? centroGlobal(alvo) : pontos.last(), Qt::LeftButton, Qt::NoButton);
  QCoreApplication::processEvents();
}

inline ::testing::AssertionResult igualAGuardada(const QImage& atual, const QString& nome) {
  return fotos::igualAGuardadaEm(atual, QStringLiteral("tests/screens/shell_imagens"), nome);
}

}  // namespace shell_teste
