// The room screen over the signed-in state: its call's name, the retry of a channel room and the
// room engine's view.
#include <QPointer>

#include "app/calls/sala.h"
#include "app/room/pecas_da_sala.h"
#include "app/room/sala_vista_real.h"
#include "app/room/tela_sala.h"
#include "app/state/lobby.h"
#include "app/state/sala_do_lobby_real.h"

namespace room {

namespace {

// Leaves the failed engine, then enters the same channel again, as the screen saw it last: the
// screen is gone by then (the state dropped the engine), so nothing of it is touched.
QCoro::Task<> tentarDeNovo(QPointer<Lobby> lobby, QPointer<SalaVista> sala, QJsonObject canal) {
  if (sala) {
    auto saida = sala->sair(std::nullopt, std::nullopt);
    co_await saida;
  }
  if (lobby) lobby->entrarNaChamada(canal);
}

ChamadaDaTela chamadaDe(Lobby* lobby, SalaVista* sala) {
  ChamadaDaTela c;
  const auto& ativa = lobby->chamada();
  if (!ativa) return c;
  if (!ativa->nome.isEmpty()) c.nome = ativa->nome;
  if (!ativa->ligacaoId) {
    QJsonObject canal{{QStringLiteral("id"), ativa->id ? QJsonValue(*ativa->id) : QJsonValue()},
                      {QStringLiteral("sala_slug"), ativa->salaSlug},
                      {QStringLiteral("nome"), ativa->nome}};
    QPointer<Lobby> l(lobby);
    QPointer<SalaVista> s(sala);
    c.tentarDeNovo = [l, s, canal] { tentarDeNovo(l, s, canal); };
  }
  return c;
}

}  // namespace

QWidget* criarTelaSala(Lobby* lobby, SalaDoLobby* sala) { return criarTelaSalaCom(lobby, sala, ServicosTelaSala::doProcesso()); }

QWidget* criarTelaSalaCom(Lobby* lobby, SalaDoLobby* salaDoLobby, ServicosTelaSala servicos) {
  auto* real = qobject_cast<SalaDoLobbyReal*>(salaDoLobby);
  SalaVista* sala = lobby && real ? SalaVistaReal::de(real->sala()) : nullptr;
  if (!sala) return new QWidget;
  instalarPecasDaSala();
  QPointer<Lobby> l(lobby);
  if (!servicos.statusDoAmigo)
    servicos.statusDoAmigo = [l](QJsonObject perfil) { return l ? l->statusDoAmigo(perfil) : QString(); };
  if (!servicos.gruposDuplicados)
    servicos.gruposDuplicados = [l](QList<QJsonObject> grupos, QString nomes) {
      if (l && l->gruposDuplicados) l->gruposDuplicados(grupos, nomes);
    };
  auto* tela = new TelaSala(sala, chamadaDe(lobby, sala), servicos);
  QPointer<TelaSala> t(tela);
  QObject::connect(lobby, &Lobby::mudou, tela, [l, t, sala] {
    if (l && t) t->definirChamada(chamadaDe(l, sala));
  });
  return tela;
}

}  // namespace room
