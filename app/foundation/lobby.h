#pragma once
// Placeholder of the signed-in state: the surface the root and the call code use of it, with
// nothing loaded yet. The real one (communities, chats, calls) replaces it.
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

struct ChamadaAtiva {
  QString salaSlug;
  std::optional<QString> ligacaoId;  // a direct call; none for a voice channel
};

class Lobby : public QObject {
  Q_OBJECT
 public:
  Lobby(QString meuId, QJsonObject meuPerfil, QObject* pai = nullptr);

  // The Lobby of the current sign-in; replaced at the next one, never cleared.
  static QPointer<Lobby>& i();

  const QString& meuId() const { return _meuId; }
  const QJsonObject& meuPerfil() const { return _meuPerfil; }
  const std::optional<ChamadaAtiva>& chamadaAtiva() const { return _chamadaAtiva; }
  // The room engine of the active call; none until calls exist.
  QObject* sala() const { return nullptr; }
  bool micLigado() const { return _micLigado; }
  bool surdo() const { return _surdo; }

  QCoro::Task<void> iniciar();
  // Stops everything; a second call does nothing.
  void dispose();
  bool descartado() const { return _descartado; }

  // The user's own effective status (live presence arrives with presence).
  QString statusDoAmigo(const QJsonObject& perfil) const;

  // Hooks the root sets when entering the app.
  std::function<QObject*(const ChamadaAtiva&, bool comCamera, bool comTela)> criarSala;
  std::function<void(const QString&)> avisarChamada;
  std::function<void(const QJsonObject& convite)> avisarConviteDeAtividade;
  std::function<void(const QJsonObject& perfil, const QString& resumo, const QString& canalId,
                     const std::optional<QJsonObject>& grupo)>
      avisarMensagemDireta;
  std::function<void(const QJsonArray& grupos, const QString& nomes)> avisarGruposDuplicados;
  std::function<void(const QJsonObject& perfil, const QString& titulo, const QString& resumo, const QString& canalId,
                     const QString& comunidadeId)>
      avisarMencao;
  std::function<void()> fecharCartaoDeChamada;

 Q_SIGNALS:
  void mudou();

 private:
  QString _meuId;
  QJsonObject _meuPerfil;
  std::optional<ChamadaAtiva> _chamadaAtiva;
  bool _micLigado = false;
  bool _surdo = false;
  bool _descartado = false;
};
