#pragma once
// The state of one sign-in: who the user is, which shell screen shows, the communities,
// channels, members, conversations, groups, friends and invitations the screens draw, the one
// call the user is in, and the realtime topics that keep it current. Notifies (`mudou`) after
// every change, never after `dispose`. UI thread only.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/conversas.h"
#include "app/foundation/nao_lidos.h"
#include "app/state/presenca_do_lobby.h"
#include "app/state/sala_do_lobby.h"
#include "app/state/tipos_lobby.h"

class Temporizador;
namespace supabase {
class CanalRealtime;
struct MudancaLinha;
}  // namespace supabase
class Lobby;

// The services a Lobby is built on. `padrao()` is what the root fills once; tests pass their own.
struct ServicosLobby {
  PresencaDoLobby* presenca = nullptr;  // not owned; none: presence is skipped
  // Applies the profile's colour theme (none: the default palette).
  std::function<void(const std::optional<QJsonObject>& perfil)> aplicarTema;
  // Builds the chat state of an open chat; owned by the Lobby (deleted when the chat closes).
  std::function<QObject*(QJsonObject canal, ContextoChat contexto)> criarChat;
  // Builds the unread unit and binds `naoLidos` to it; owned by the Lobby (none: the hooks stay
  // as they are).
  std::function<QObject*(Lobby* lobby)> criarNaoLidos;
  // Builds the plug-in unit and fills `plugins`; owned by the Lobby (none: no plug-ins).
  std::function<QObject*(Lobby* lobby)> criarPlugins;
  static ServicosLobby& padrao();
};

// Unread counts and message notices, kept by their own unit on the Lobby's fields.
struct GanchosNaoLidos {
  std::function<void()> atualizar;  // debounced refresh of every counter
  std::function<QCoro::Task<void>()> atualizarConversas;
  std::function<void(QString canalId)> descontarDoTrilho;
  std::function<void(QJsonObject linha)> avisarMensagemNova;  // someone else's message
  std::function<void(QString canalId)> abriuCanal;  // discounted and no longer counted
  std::function<QCoro::Task<void>(QString canalId)> marcarCanalComoLido;
  std::function<QCoro::Task<void>(QString canalId)> marcarConversaComoLida;
  std::function<QCoro::Task<void>(QString comunidadeId)> marcarComunidadeComoLida;
  std::function<void()> comunidadeMudou;
  std::function<void()> encerrar;  // dispose
};

// Plug-in access and shared activities, kept by their own unit.
struct GanchosPlugins {
  std::function<void()> iniciar;    // first access check, with its retry
  std::function<void()> conferir;   // a later access check
  std::function<void()> recarregarConvitesDeAtividade;
  std::function<void()> aoMudarPresenca;  // joins and leaves of the current activity
  std::function<void()> comunidadeMudou;  // the manage state of the previous one is reset
  std::function<void()> encerrar;         // dispose: closes the plug-in browser
};

class Lobby : public QObject {
  Q_OBJECT
 public:
  Lobby(QString meuId, QJsonObject meuPerfil, ServicosLobby servicos = ServicosLobby::padrao(), QObject* pai = nullptr);
  ~Lobby() override;

  // The Lobby of the current sign-in; the root's sign-out steps clear it after `dispose`.
  static QPointer<Lobby>& i();

  // ---- signed-in state
  QCoro::Task<void> iniciar();
  void dispose();
  bool descartado() const { return _descartado; }
  void notifyListeners();
  void anunciarPresenca();
  void atualizarMeuPerfil(QJsonObject perfil);

  const QString& meuId() const { return _meuId; }
  const QJsonObject& meuPerfil() const { return _meuPerfil; }

  // ---- hooks the root sets (an unset one is skipped)
  std::function<SalaDoLobby*(const ChamadaAtiva&, bool comCamera, bool comTela)> criarSala;
  std::function<void(const QString&)> toast;
  std::function<void(const QJsonObject& convite)> onConviteDeAtividade;
  std::function<void(const QJsonObject& perfil, const QString& resumo, const QString& canalId,
                     const std::optional<Grupo>& grupo)>
      onDM;
  std::function<void(const QJsonObject& perfil, const QString& titulo, const QString& resumo, const QString& canalId,
                     const QString& comunidadeId)>
      onMencao;
  std::function<void(const QList<QJsonObject>& grupos, const QString& nomes)> gruposDuplicados;
  std::function<void()> fecharTelefone;
  GanchosNaoLidos naoLidos;
  GanchosPlugins plugins;

  // ---- realtime topics and reloads
  QCoro::Task<void> recarregarComunidades();
  QCoro::Task<void> recarregarMembros();
  QCoro::Task<void> recarregarCanais();
  // Topic names this Lobby holds on the realtime client now.
  QStringList topicosAssinados() const;
  bool avisosAssinado() const { return _avisosAssinado; }
  int recargasPendentes() const;

  // ---- navigation
  const QString& tela() const { return _tela; }
  const std::optional<QString>& aviso() const { return _aviso; }
  const QList<QJsonObject>& comunidades() const { return _comunidades; }
  const std::optional<QJsonObject>& comunidadeAtiva() const { return _comunidadeAtiva; }
  const QList<QJsonObject>& canais() const { return _canais; }
  const std::optional<QJsonObject>& canalAberto() const { return _canalAberto; }
  const QList<QJsonObject>& membros() const { return _membros; }
  const QList<SalaDoBanco>& salasAtivas() const { return _salasAtivas; }
  const QList<QJsonObject>& convitesDeComunidade() const { return _convitesDeComunidade; }
  bool membrosVisiveis() const { return _membrosVisiveis; }
  QObject* chat() const { return _chat; }
  const std::optional<QJsonObject>& canalDoChat() const { return _canalDoChat; }

  void mostrarAviso(std::optional<QString> texto);
  QCoro::Task<void> irParaInicio();
  QCoro::Task<void> carregarInicio();
  QCoro::Task<void> carregarSalasAtivas();
  QCoro::Task<void> selecionarComunidade(QString id);
  void abrirPrimeiroCanal();
  void abrirCanal(QJsonObject canal, bool entrarNaVoz = false);
  QCoro::Task<void> irParaCanal(QString canalId, std::optional<QString> comunidadeId);
  void abrirChatDoCanalDeVoz(QJsonObject canal);
  // False for the channel of this call while its room has no chat to show.
  bool chatDoCanalDeVozDisponivel(const QJsonObject& canal) const;
  void voltarParaChamada();
  QCoro::Task<void> entrarNaSalaDoInicio(QString salaSlug);
  void abrirAmigos();
  void alternarMembros();
  void deixarCanal();
  // No active community, its channels, members and categories emptied, not reopened at the
  // next start (the user's own plug-ins are outside any community). Notifies nothing.
  void deixarComunidade();
  QString meuCargo() const;
  bool podeColunaMembros() const;
  bool colunaMembrosVisivel() const { return podeColunaMembros() && _membrosVisiveis; }
  // The shell's screen; "Abriu <label>" is recorded on a change. Does not notify.
  void definirTela(const QString& tela);

  // ---- unread counters (kept by the unread unit)
  QHash<QString, NaoLido> naoLidosDosCanais;
  QHash<QString, NaoLido> naoLidosDasComunidades;
  QHash<QString, int> naoLidosDasConversas;
  // The rail's home badge: invitations, friend requests and unread conversation messages.
  int totalInicio() const;

  // ---- calls
  const std::optional<ChamadaAtiva>& chamada() const { return _chamada; }
  SalaDoLobby* sala() const { return _sala; }
  bool micLigado() const { return _micLigado; }
  bool surdo() const { return _surdo; }
  QStringList& montagem() { return _montagem; }
  bool escolhendoMontagem = false;  // the home page's friend picker is open
  bool ligandoMontagem() const { return _ligandoMontagem; }

  void entrarNaChamada(QJsonObject canal, bool comCamera = false, std::optional<QString> comQuem = std::nullopt,
                       bool comTela = false, std::optional<QString> ligacaoId = std::nullopt);
  void entrarNaLigacao(QString ligacaoId, QString nome, QString salaSlug, bool comCamera = false,
                       std::optional<QString> comQuem = std::nullopt, bool comTela = false);
  void pintarFase(const QString& fase, double segundos);
  QCoro::Task<void> ligarPara(QJsonObject perfil, QString tipo);
  QCoro::Task<void> ligarParaGrupo(Grupo grupo, QString tipo);
  QCoro::Task<void> ligarParaMontagem();
  QList<AmigoComStatus> amigosQuePodemSerChamados() const;
  static QString juntarNomes(const QStringList& nomes);
  // The banner of a leave code, none for a code outside the table.
  static std::optional<QString> avisoDoCodigo(const std::optional<QString>& codigo);

  // ---- friends, conversations, groups, members
  const QList<QJsonObject>& amizades() const { return _amizades; }
  const QList<QJsonObject>& pedidos() const { return _pedidos; }
  const QHash<QString, QString>& conversas() const { return _conversas; }
  const QHash<QString, QString>& conversaComPessoa() const { return _conversaComPessoa; }
  const QList<Grupo>& grupos() const { return _grupos; }
  const std::optional<QString>& conversaAberta() const { return _conversaAberta; }
  const std::optional<QJsonObject>& pessoaDaConversa() const { return _pessoaDaConversa; }

  QCoro::Task<void> carregarAmizades();
  QCoro::Task<void> atualizarPedidos();
  QCoro::Task<void> carregarConversas();
  QCoro::Task<void> carregarGrupos();
  QString statusDoAmigo(const QJsonObject& perfil) const;
  QList<AmigoComStatus> amigosComStatus() const;
  // User id → what presence verified of them now (built fresh; empty without presence).
  QHash<QString, EntradaPresenca> presencaPorPessoa() const;
  // The presence service this sign-in announces on; none without one or after `dispose`.
  PresencaDoLobby* presenca() const { return _descartado ? nullptr : _servicos.presenca; }
  QString legendaDoAmigo(const AmigoComStatus& amigo) const;
  QString nomeDoGrupo(const Grupo& grupo) const;
  std::optional<Grupo> grupoDaConversa() const;
  QCoro::Task<void> abrirGrupo(QString grupoId);
  QCoro::Task<void> abrirConversaCom(QString perfilId);
  QCoro::Task<void> responderPedidoDoInicio(QString id, bool aceitar);
  QCoro::Task<void> responderConviteDoInicio(QJsonObject convite, bool aceitar);
  QList<QPair<QString, QList<QJsonObject>>> membrosAgrupados() const;
  bool podeGerenciarMembro(const QJsonObject& membro) const;

  // ---- order
  const QStringList& ordemCategorias() const { return _ordemCategorias; }
  void moverComunidade(const QString& id, int delta);
  void aplicarOrdemDoTrilho(const QStringList& ids);
  QList<QPair<QString, QList<QJsonObject>>> canaisPorCategoria();
  QCoro::Task<void> aplicarOrdemDosCanais(QList<QJsonObject> canais);
  QCoro::Task<void> moverCanal(QString canalId, int delta);
  QCoro::Task<void> excluirCategoria(QString nome);

  // The community dialogs change rows in place and then notify.
  QList<QJsonObject>& canaisParaEditar() { return _canais; }
  QList<QJsonObject>& membrosParaEditar() { return _membros; }
  QList<QJsonObject>& comunidadesParaEditar() { return _comunidades; }
  // Merges `campos` into the active community and its row in the list (no notification).
  void mudarComunidadeAtiva(const QJsonObject& campos) {
    if (!_comunidadeAtiva) return;
    const QJsonValue id = _comunidadeAtiva->value(QLatin1String("id"));
    for (auto it = campos.begin(); it != campos.end(); ++it) _comunidadeAtiva->insert(it.key(), it.value());
    for (QJsonObject& c : _comunidades)
      if (c.value(QLatin1String("id")) == id)
        for (auto it = campos.begin(); it != campos.end(); ++it) c.insert(it.key(), it.value());
  }

 Q_SIGNALS:
  void mudou();

 private:
  friend class LobbyEmTeste;  // tests set the state a screen would have led to

  // realtime
  void _assinarAvisos();
  void _assinarComunidades();
  void _agendarRecarga(const QString& chave, std::function<QCoro::Task<void>()> acao);
  QCoro::Task<void> _recarregarMinhasComunidades();
  void _aoMudarAmizade(const supabase::MudancaLinha& m, bool recebida);
  void _aoMudarMinhaFilicao(const supabase::MudancaLinha& m);
  void _aoMudarConviteDeAtividade(const supabase::MudancaLinha& m, bool meu);
  void _aoMudarConvite(const supabase::MudancaLinha& m);
  void _aoMensagemNova(const supabase::MudancaLinha& m);
  QCoro::Task<void> _aoConversaNova();
  void _aoMudarNaComunidade(const supabase::MudancaLinha& m, const QString& tabela);
  QCoro::Task<void> _recarregarConvitesDeComunidade();
  void _removerTopico(supabase::CanalRealtime* topico);
  void _sincronizarPresenca();
  QStringList _outrosDasAmizades() const;
  bool _guardaPersiste(const QPointer<Lobby>& eu) const { return eu && !_descartado; }

  // presence
  void _aoMudarPresenca();
  QCoro::Task<void> _relerPerfisMudados(QStringList ids);
  std::optional<EntradaPresenca> _presencaDe(const QString& id) const;

  // navigation
  void _definirComunidadeAtiva(std::optional<QJsonObject> comunidade);
  void _abrirChat(QJsonObject canal, ContextoChat contexto);
  void _fecharChat();
  ContextoChat _contextoDaComunidade();
  // A chat's read mark refreshes the counters.
  std::function<void()> _atualizarNaoLidosDoChat();
  void _descontar(const QString& canalId);
  std::optional<QJsonObject> _canalPorId(const QString& id) const;

  // calls
  void _aoMudarSala();
  void _aoSairSala(SalaDoLobby* de, std::optional<QString> aviso, std::optional<QString> codigo);
  void _aoFaseSala(SalaDoLobby* de, const QString& fase, double segundos);
  void _encerrarChamada(std::optional<QString> aviso, std::optional<QString> motivo);
  void _darToast(const QString& texto) {
    if (toast) toast(texto);
  }
  void _fecharTelefone() {
    if (fecharTelefone) fecharTelefone();
  }

  // order
  QCoro::Task<void> _guardarOrdemDosCanais(QList<QJsonObject> canais);

  QString _meuId;
  QJsonObject _meuPerfil;
  ServicosLobby _servicos;
  QString _tela = QStringLiteral("inicio");
  // Bumped by every change of screen or community, so the start can tell a choice made while it loaded.
  quint64 _escolhas = 0;
  std::optional<QString> _aviso;
  QList<QJsonObject> _comunidades;
  std::optional<QJsonObject> _comunidadeAtiva;
  QList<QJsonObject> _canais;
  QStringList _ordemCategorias;
  std::optional<QJsonObject> _canalAberto;
  QList<QJsonObject> _membros;
  bool _avisosAssinado = false;
  QList<QJsonObject> _convitesDeComunidade;
  QList<QJsonObject> _pedidos;
  QList<QJsonObject> _amizades;
  QList<SalaDoBanco> _salasAtivas;
  bool _membrosVisiveis = true;
  QHash<QString, QString> _conversaComPessoa;
  QHash<QString, QString> _conversas;
  std::optional<QString> _conversaAberta;
  QList<Grupo> _grupos;
  std::optional<QJsonObject> _pessoaDaConversa;
  QPointer<QObject> _chat;
  std::optional<QJsonObject> _canalDoChat;
  std::optional<ChamadaAtiva> _chamada;
  QPointer<SalaDoLobby> _sala;
  QList<QMetaObject::Connection> _escutaSala;
  bool _micLigado = false;
  bool _surdo = false;
  QStringList _montagem;
  bool _ligandoMontagem = false;
  struct Midia {
    bool camera = false, voz = false, surdo = false, tela = false;
  } _midiaAnterior;
  QList<QPointer<supabase::CanalRealtime>> _topicos;
  QList<QPointer<supabase::CanalRealtime>> _topicosComunidades;  // one per 100 ids
  QString _idsAssinados;
  QHash<QString, QPointer<Temporizador>> _recargas;
  QMetaObject::Connection _escutaPresenca;
  QHash<QString, QString> _presencaRelida;  // id → the announced name and picture last re-read for
  bool _descartado = false;
  // Newest wins for overlapping reloads.
  quint64 _geracaoComunidades = 0;
  quint64 _geracaoSalas = 0;
  quint64 _geracaoAmizades = 0;
  quint64 _geracaoConversas = 0;
  quint64 _geracaoGrupos = 0;
  quint64 _geracaoPedidos = 0;
};
