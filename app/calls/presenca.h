#pragma once
// The presence service of one signed-in session: follows "presenca:user:<id>" (the user's own
// topic and the friends') and "presenca:com:<id>" (the followed communities), announces the
// user's entry on the own and community topics (at most one track per topic every 7 s, always
// the latest entry), sends media changes at once as the "midia" broadcast (120 ms debounce),
// recovers topics whose token was refused and recreates topics that stay unsubscribed.
//
// Wiring: the signed-in state calls iniciar / definirComunidades / definirAmigos / anunciar /
// anunciarAtividade / perfilMudou / encerrar and reads the queries after each `aoMudar`. The
// room engine calls anunciar (with room, media and join time), anunciarMidia, anunciarSala,
// and follows the user's web session through `ConferenciaChamadaNoSite`
// (presenca_chamada_no_site.h). No operation throws. UI thread only.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/calls/presenca_consultas.h"
#include "app/calls/presenca_tipos.h"
#include "app/foundation/relogio.h"
#include "supabase/realtime/realtime.h"

namespace supabase {
class Cliente;
}

struct ContextoPresenca {
  QPointer<supabase::Realtime> realtime;  // the session's realtime client
  QString peerId;                         // this process's presence key
  // Refreshes the backend session and answers the access token to use from now on (the
  // refreshed one, else the current one), or nothing.
  std::function<QCoro::Task<std::optional<QString>>()> renovarSessao;
  Relogio* relogio = nullptr;  // Relogio::i() when null
};

// The context over one backend client: its realtime socket and its session refresh.
ContextoPresenca contextoDoCliente(supabase::Cliente& cliente, const QString& peerId);

// What `anunciar` puts in the user's entry; every field optional.
struct AnuncioPresenca {
  std::optional<QString> nome;
  std::optional<QString> sala;    // room slug; none outside rooms
  std::optional<QString> status;  // "online" when none
  std::optional<QString> avatar;
  std::optional<QJsonObject> midia;  // {"voz", "camera", "tela", "surdo"}; only with a room
  std::optional<qint64> desde;       // when the user joined the room, epoch ms; only with a room
};

class Presenca : public QObject {
  Q_OBJECT
 public:
  explicit Presenca(ContextoPresenca contexto, QObject* pai = nullptr);
  ~Presenca() override;

  // The process's service over sb() and meuPeerId(), made on first use (production wiring).
  static Presenca& i();

  // Signed-in state.
  void iniciar(const QString& userId);
  void definirComunidades(const QStringList& ids);
  void definirAmigos(const QStringList& ids);
  void anunciarAtividade(const std::optional<QJsonObject>& atividade);
  void perfilMudou();
  void encerrar();

  // Signed-in state and room engine.
  void anunciar(const AnuncioPresenca& a);
  // Announces again without a room (name, status and avatar kept).
  void anunciarSala();
  // New media for the current room; nothing outside a room.
  void anunciarMidia(const QJsonObject& midia);

  // Queries: fresh answers merged over every followed topic; ask again after `aoMudar`.
  MapaOrdenado<PresencaPessoa> porPessoa() const;
  bool estaConectado(const QString& userId) const;
  MapaOrdenado<QStringList> ocupantesPorSala() const;
  MapaOrdenado<QList<OcupanteSala>> midiaPorSala() const;
  MapaOrdenado<QList<AtividadeAtiva>> atividadesAtivas() const;
  // The user's latest web session in a call (never this process's entry nor another app's).
  std::optional<ChamadaNoSite> outraChamadaMinha() const;
  // Users whose profile version changed since the last call (the user's own change excluded).
  QStringList perfisMudados();

  const std::optional<QString>& meuId() const { return _meuId; }
  const QString& peerId() const { return _ctx.peerId; }
  const std::optional<QJsonObject>& meuPayload() const { return _meuPayload; }
  // Followed topics, in the order their channels were created.
  QStringList topicos() const;
  Relogio& relogio() const;

 Q_SIGNALS:
  // One event per change: presence of any topic, a fresh "midia", the own media, the topics.
  void aoMudar();

 private:
  struct Topico {
    QString nome;
    QPointer<supabase::CanalRealtime> canal;
    quint64 serie = 0;  // which channel of the topic: steps after a wait check it is still the one
  };

  QString meuTopico() const;
  bool topicoDeOutro(const QString& topico) const;
  const Topico* achar(const QString& topico) const;
  bool registrado(const QString& topico, quint64 serie) const;
  void removerDoCliente(supabase::CanalRealtime* canal);
  void largar(const QString& topico);
  Temporizador* depois(int ms, std::function<void()> f);

  void assinar(const QString& topico);
  void criarCanal(const QString& topico);
  void aoStatus(const QString& topico, quint64 serie, supabase::StatusCanal s, const QString& erro);
  void sincronizar(const QString& prefixo, const QStringList& ids);
  void esquecer(const QString& topico);
  void desistir(const QString& topico, const QString& erro);
  void recuperarToken(const QString& topico, quint64 serie, const QString& erro);
  void aposRenovar(const QString& topico, quint64 serie, int tentativa, bool ok, const QString& erro);
  QCoro::Task<void> renovar();
  void conferirCanaisAgora();

  void anunciarEm(const QString& topico);
  void enviarTrack(const QString& topico);
  QCoro::Task<void> rastrear(QString topico, quint64 serie, QJsonObject entrada);
  void enviarMidiaRapida();
  void difundirMidia();
  qint64 proximoSeqMidia();
  void receberMidiaRapida(const QString& topico, quint64 serie, const QJsonObject& payload);
  void aoSairPresenca(const QString& chave);

  presenca::Vista vista() const;

  ContextoPresenca _ctx;
  QList<Topico> _canais;  // in the order their channels were created
  std::optional<QJsonObject> _meuPayload;
  std::optional<QJsonObject> _atividade;
  std::optional<qint64> _pv;
  QHash<QString, qint64> _pvVisto;
  std::optional<QString> _meuId;
  QHash<QString, QString> _ultimoEnviado;
  QHash<QString, qint64> _enviadoEm;
  QHash<QString, QPointer<Temporizador>> _timersDeTrack;
  QHash<QString, int> _tentativasDeToken;
  QSet<QString> _recuperando;
  QHash<QString, qint64> _paradoDesde;
  QHash<QString, supabase::StatusCanal> _statusDoCanal;
  QPointer<Temporizador> _vigia;
  std::optional<QStringList> _amigosPendentes;
  std::optional<QStringList> _comunidadesPendentes;
  qint64 _seqMidia = 0;
  QPointer<Temporizador> _timerMidia;
  mutable QHash<QString, MidiaRapida> _midiaRapida;  // per presence key; queries drop what entries caught up with
  // The one session refresh in flight: refused topics wait for it instead of each refreshing.
  bool _renovando = false;
  QList<std::function<void(bool)>> _esperandoRenovacao;
  quint64 _serie = 0;
  quint64 _geracao = 0;  // raised by encerrar: older asynchronous steps end without effect
};
