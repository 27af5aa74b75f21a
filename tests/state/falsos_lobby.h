/*
 * Records what a Lobby asks of presence and rooms, and plays back what a test sets. Calls land in
 * logs and counters, while the getters read public fields the test fills. Changing a field tells
 * the Lobby nothing until mudar or a reportar method emits the signal. LobbyEmTeste works from the
 * other side: it writes the Lobby's own fields or calls its row handlers directly. Writing a field
 * runs no loading or notification, so a test must set related fields itself.
 */
#pragma once
// Stand-ins for the presence service and a room engine (their real ones live in the calls
// layer), and access to the state a screen would have led the Lobby to.
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include "app/state/lobby.h"

class PresencaFalsa : public PresencaDoLobby {
 public:
  QStringList log;  // operation names in call order
  // Keeps every announcement in order, whereas comunidades and amigos hold just the latest list
  // given.
  QList<AnuncioDoLobby> anuncios;
  QStringList comunidades, amigos;
  QHash<QString, EntradaPresenca> pessoas;
  QStringList mudados;

  void iniciar(const QString&) override { log << QStringLiteral("iniciar"); }
  void definirComunidades(const QStringList& ids) override {
    log << QStringLiteral("definirComunidades");
    comunidades = ids;
  }
  void definirAmigos(const QStringList& ids) override {
    log << QStringLiteral("definirAmigos");
    amigos = ids;
  }
  QHash<QString, EntradaPresenca> porPessoa() const override { return pessoas; }
  // Hands the pending ids over once: after {u2} is returned, the next call gives an empty list
  // until the test fills mudados again.
  QStringList perfisMudados() override { return std::exchange(mudados, {}); }
  void perfilMudou() override { log << QStringLiteral("perfilMudou"); }
  void anunciar(const AnuncioDoLobby& a) override {
    log << QStringLiteral("anunciar");
    anuncios << a;
  }
  void encerrar() override { log << QStringLiteral("encerrar"); }
  void mudar() { Q_EMIT mudou(); }
};

class SalaFalsa : public SalaDoLobby {
 public:
  bool mic = false, surdez = false, camera = false, tela = false;
  qint64 entrou = 0;
  int entradas = 0;
  QList<bool> saidas;  // donoDosEfeitos of each sair

  bool micLigado() const override { return mic; }
  bool surdo() const override { return surdez; }
  bool cameraLigada() const override { return camera; }
  bool compartilhando() const override { return tela; }
  qint64 entrouEm() const override { return entrou; }
  // Only counts. No phase follows by itself, so a test that needs one calls reportarFase.
  void entrar() override { ++entradas; }
  // Drops both texts and emits no saiu; a test reports the exit through reportarSaida.
  void sair(std::optional<QString>, std::optional<QString>, bool dono) override { saidas << dono; }
  bool chat = false;
  int chatsMostrados = 0;
  // Adds 1 for true and 0 for false, so hiding the chat is not counted, and temChat is unaffected.
  void mostrarChat(bool m) override { chatsMostrados += m; }
  bool temChat() const override { return chat; }
  void reportarSaida(std::optional<QString> aviso, std::optional<QString> codigo) { Q_EMIT saiu(aviso, codigo); }
  void reportarFase(const QString& f, double s) { Q_EMIT fase(f, s); }
  void mudar() { Q_EMIT mudou(); }
};

class LobbyEmTeste {
 public:
  static void comunidades(Lobby& l, QList<QJsonObject> c) { l._comunidades = std::move(c); }
  static void comunidadeAtiva(Lobby& l, std::optional<QJsonObject> c) { l._comunidadeAtiva = std::move(c); }
  static void canais(Lobby& l, QList<QJsonObject> c) { l._canais = std::move(c); }
  static void membros(Lobby& l, QList<QJsonObject> m) { l._membros = std::move(m); }
  static void amizades(Lobby& l, QList<QJsonObject> a) { l._amizades = std::move(a); }
  static void pedidos(Lobby& l, QList<QJsonObject> p) { l._pedidos = std::move(p); }
  static void grupos(Lobby& l, QList<Grupo> g) { l._grupos = std::move(g); }
  static void salasAtivas(Lobby& l, QList<SalaDoBanco> s) { l._salasAtivas = std::move(s); }
  // Fills both maps together, person to channel and channel to person, so that lookups from either
  // side agree.
  static void conversaCom(Lobby& l, const QString& pessoa, const QString& canal) {
    l._conversaComPessoa.insert(pessoa, canal);
    l._conversas.insert(canal, pessoa);
  }
  static void conversaAberta(Lobby& l, std::optional<QString> c) { l._conversaAberta = std::move(c); }
  static void canalAberto(Lobby& l, std::optional<QJsonObject> c) { l._canalAberto = std::move(c); }
  static void ordemCategorias(Lobby& l, QStringList o) { l._ordemCategorias = std::move(o); }
  static void mudancaNaComunidade(Lobby& l, const supabase::MudancaLinha& m, const QString& tabela) {
    l._aoMudarNaComunidade(m, tabela);
  }
  static void mudancaDeFilicao(Lobby& l, const supabase::MudancaLinha& m) { l._aoMudarMinhaFilicao(m); }
  // The second argument is fixed at true, so a test cannot reach the handler's false case from
  // here.
  static void mudancaDeAmizade(Lobby& l, const supabase::MudancaLinha& m) { l._aoMudarAmizade(m, true); }
  static void mensagemNova(Lobby& l, const supabase::MudancaLinha& m) { l._aoMensagemNova(m); }
};

// A repeated key keeps its last value, since insert replaces the earlier one.
inline QJsonObject linha(std::initializer_list<QPair<QString, QJsonValue>> campos) {
  QJsonObject o;
  for (const auto& [k, v] : campos) o.insert(k, v);
  return o;
}
