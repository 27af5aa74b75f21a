#pragma once
// The state of one open conversation: its loaded rows (oldest first) and reactions, older pages,
// the read mark, optimistic sends, edits, deletions, pins and reactions, and the realtime topic
// "chat:<canalId>" whose rows are merged by id. Rows missed while the topic was away are fetched
// when it comes back.
//
// Every step that waits on the backend re-checks, after each wait, that the chat still exists
// and is not disposed. Rows are ordered by (criado_em as an instant, id), the order of pages.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/imagem_anexo.h"
#include "app/foundation/observavel.h"
#include "app/state/chat_contexto.h"
#include "app/state/mensagem_chat.h"

class Temporizador;
namespace supabase {
class CanalRealtime;
}

class ChatEstado : public QObject {
  Q_OBJECT
 public:
  // `canal`: "id", "tipo", "nome", "icone", "topico", "comunidade_id". The first load starts here.
  ChatEstado(QJsonObject canal, ContextoChat contexto, QObject* pai = nullptr);
  ~ChatEstado() override;

  // Whether the window counts as seen by the user (read marks, notices); the root sets it.
  static std::function<bool()>& janelaVisivel();
  // Sign-out: forget every chat's last rows.
  static void limparRetratos();

  const QJsonObject& canal() const { return _canal; }
  QString canalId() const { return _canal.value(QLatin1String("id")).toString(); }
  const ContextoChat& contexto() const { return _contexto; }
  const QList<MensagemChat>& mensagens() const { return _mensagens; }
  const ReacoesChat& reacoes() const { return _reacoes; }
  bool fim() const { return _fim; }
  bool carregando() const { return _carregando; }
  bool carregandoMais() const { return _carregandoMais; }
  const std::optional<QJsonObject>& respondendoA() const { return _respondendoA; }
  const std::optional<QString>& editandoId() const { return _editandoId; }
  const std::optional<QString>& erro() const { return _erro; }
  bool descartado() const { return _descartado; }
  bool enviando() const { return _enviando; }
  int falhas() const { return _falhas; }
  bool jaAssinado() const { return _jaAssinado; }
  const std::optional<QString>& ultimaLeitura() const { return _ultimaLeitura; }
  // Set by the pinned-messages panel; the chat view scrolls there and clears it.
  Observavel<std::optional<QString>> irParaMensagem;

  QCoro::Task<void> carregarMais();
  // Schedules the read mark of the newest row 300 ms later (only while the window is seen).
  void marcarLido(bool forcar = false);
  void mostrarErro(const QString& texto);
  // Stores the snapshot and stops everything; later answers change nothing.
  void dispose();

  // True when stored. Text sends show an optimistic row until the stored one replaces it.
  QCoro::Task<bool> enviar(QString texto, std::optional<AnexoImagem> anexo = std::nullopt);
  void responder(const MensagemChat& linha);
  void responder(const QJsonObject& linha);  // a reply target kept as a row (a send that failed)
  void cancelarResposta();
  void editar(std::optional<QString> id);
  QCoro::Task<void> salvarEdicao(MensagemChat linha, QString texto);
  QCoro::Task<void> apagar(MensagemChat linha);
  QCoro::Task<void> fixar(MensagemChat linha);
  QCoro::Task<void> reagir(QString mensagemId, QString emoji);
  void aplicarReacaoLocal(const QString& mensagemId, const QString& emoji, const QString& perfilId, bool adicionar);
  // Merges one row of this channel by id; false for none or another channel's row.
  bool absorver(const QJsonObject& linha);

  // Realtime events as the topic delivers them (the two topic forms end here).
  QCoro::Task<void> receberMensagem(QString operacao, QJsonObject linha, QJsonObject antiga);
  void receberReacao(const QString& operacao, const QJsonObject& linha);

 Q_SIGNALS:
  void mudou();
  // Every row stored by a send or received from realtime (not deletions).
  void novaMensagem(const QJsonObject& linha);

 private:
  QCoro::Task<void> abrir();
  void assinar();
  void aoStatus(int status, const QString& erro);
  QCoro::Task<void> buscarBuraco();
  QCoro::Task<void> gravarLeitura();
  void notificar();
  void ordenar();
  qsizetype indiceDe(const QString& id) const;
  bool mesmaPagina(const QList<MensagemChat>& pagina) const;
  QList<MensagemChat> linhasDe(const QJsonArray& a);
  void inserir(MensagemChat linha);
  void juntarReacoes(const QHash<QString, QJsonArray>& linhas);

  QJsonObject _canal;
  ContextoChat _contexto;
  QList<MensagemChat> _mensagens;
  TextosCompartilhados _compartilhados;
  ReacoesChat _reacoes;
  bool _fim = false;
  bool _carregando = true;
  bool _carregandoMais = false;
  std::optional<QJsonObject> _respondendoA;
  std::optional<QString> _editandoId;
  std::optional<QString> _erro;
  Temporizador* _temporizadorErro = nullptr;
  QPointer<supabase::CanalRealtime> _topico;
  bool _descartado = false;
  int _falhas = 0;
  bool _jaAssinado = false;
  bool _enviando = false;
  std::optional<QString> _ultimaLeitura;
  Temporizador* _temporizadorLeitura = nullptr;
};
