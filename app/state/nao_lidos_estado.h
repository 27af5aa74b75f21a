#pragma once
// The signed-in user's unread counters (per community for the rail, per channel of the active
// community, per conversation or group), their refresh 400 ms after the last trigger, marking
// read, and the notices of new direct messages and mentions. The counts come from the site.
//
// The signed-in state owns one and fills `FontesNaoLidos` with what it knows (navigation,
// conversations, groups, the notice hooks); nothing here reaches into it otherwise.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/nao_lidos.h"

class Temporizador;

struct DadosDoCanal {
  std::optional<QString> comunidadeId;
  std::optional<QString> nome;
};

struct FontesNaoLidos {
  QString meuId;
  std::function<std::optional<QString>()> comunidadeAtiva;
  std::function<std::optional<QString>()> canalAberto;
  std::function<std::optional<QString>()> conversaAberta;
  std::function<QString()> tela;  // "chat" while a conversation or channel is shown
  // Channels of the active community as loaded (rows with "id", "comunidade_id", "nome").
  std::function<QJsonArray()> canais;
  // The other party of a direct conversation, by channel id; none when it is not one.
  std::function<std::optional<QString>(const QString&)> outroDaConversa;
  // The group whose channel this is, or none.
  std::function<std::optional<QJsonObject>(const QString&)> grupoDoCanal;
  std::function<QCoro::Task<void>()> recarregarConversas;
  std::function<QCoro::Task<void>()> recarregarGrupos;
  std::function<int()> convitesEPedidos;  // community invitations + friend requests
  std::function<bool(const QString&)> comunidadeSilenciada;
  std::function<void()> somDm;
  std::function<void()> somMensagem;
  std::function<void(const QString&)> mostrarAviso;  // the banner
  // The notices (the root's hooks).
  std::function<void(const QJsonObject& perfil, const QString& resumo, const QString& canalId,
                     const std::optional<QJsonObject>& grupo)>
      onDM;
  std::function<void(const QJsonObject& perfil, const QString& titulo, const QString& resumo, const QString& canalId,
                     const QString& comunidadeId)>
      onMencao;
};

class NaoLidosEstado : public QObject {
  Q_OBJECT
 public:
  explicit NaoLidosEstado(FontesNaoLidos fontes, QObject* pai = nullptr);

  const QHash<QString, NaoLido>& dasComunidades() const { return _comunidades; }
  const QHash<QString, NaoLido>& dosCanais() const { return _canais; }
  const QHash<QString, int>& dasConversas() const { return _conversas; }
  int totalInicio() const;

  // Refreshes every counter 400 ms after the last call.
  void atualizarNaoLidos();
  QCoro::Task<void> atualizarNaoLidosConversas();
  // Takes an opened channel's count off its community's rail counter.
  void descontarNaoLidoDoTrilho(const QString& canalId);
  // Opening a channel: discounted and no longer counted.
  void abriuCanal(const QString& canalId);
  QCoro::Task<void> marcarCanalComoLido(QString canalId);
  QCoro::Task<void> marcarConversaComoLida(QString canalId);
  QCoro::Task<void> marcarComunidadeComoLida(QString comunidadeId);
  // A message row inserted by someone else: sound and, unless the user is looking, a notice.
  QCoro::Task<void> avisarMensagemNova(QJsonObject linha);
  // Another community became active.
  void trocarComunidade();
  void dispose();

  // One line for a notice: blanks folded, "Mandou uma mensagem." when empty, cut after 89 units
  // with "…" (never inside a surrogate pair).
  static QString resumo(const QString& texto);
  // Tests set the counters directly.
  void definir(QHash<QString, NaoLido> comunidades, QHash<QString, NaoLido> canais);

 Q_SIGNALS:
  void mudou();

 private:
  // Writes the read marks; false, with the notice shown, when the write failed or this state
  // went away meanwhile.
  QCoro::Task<bool> _gravarLidos(QStringList ids);
  QCoro::Task<void> atualizarAgora();
  QCoro::Task<DadosDoCanal> dadosDe(QString canalId);
  QCoro::Task<std::optional<QJsonObject>> perfilDe(QString id);
  bool olhando(const std::optional<QString>& aberto, const QString& canalId) const;

  FontesNaoLidos _f;
  QHash<QString, NaoLido> _comunidades;
  QHash<QString, NaoLido> _canais;
  QHash<QString, int> _conversas;
  QHash<QString, DadosDoCanal> _dadosDosCanais;
  QSet<QString> _canaisSemConversa;
  Temporizador* _temporizador = nullptr;
  bool _descartado = false;
  quint64 _geracao = 0;
};
