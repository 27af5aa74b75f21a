#pragma once
// The room's soundboard: the sounds of the room's community and of my other communities, playing
// one for everyone (the room message "som" plus local playback: every participant fetches the
// file from the community's public folder and plays it on their own output, so a peer that
// speaks only the room protocol hears it too), the sounds others send (one per sender per
// 1500 ms, other communities' sounds checked by the site), local preview, favourites and usage.
//
// Owned by the room engine; UI thread only. Asynchronous steps re-check that the room is still
// joined after every wait.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/calls/sons_painel.h"
#include "app/foundation/relogio.h"
#include "supabase/cliente.h"

namespace plugins {
class TocadorAudio;
}

class PrefsDaSala;

class MesaDeSons : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kIntervaloPorRemetenteMs = 1500;
  static constexpr qint64 kLiberacaoMs = 3600000;
  static constexpr qint64 kValidadeDeForaMs = 600000;
  // A room sound id not in the list reloads it at most this often (ids cost nothing to invent).
  static constexpr qint64 kRecargaMinimaMs = 5000;
  static constexpr qint64 kMaxBytesBaixados = 1048576;
  static constexpr int kLimiteDownloadMs = 10000;

  struct Ganchos {
    QPointer<supabase::Cliente> cliente;
    QString salaSlug;
    QString meuPeerId;
    Relogio* relogio = nullptr;
    std::shared_ptr<PrefsDaSala> prefs;
    std::function<std::optional<QString>()> comunidadeId;
    std::function<bool()> saiu;
    // Deafened or paused for the microphone test: nothing is heard or marked.
    std::function<bool()> calado;
    std::function<double()> ganho;
    // A presence key of this room now (senders are only ever those).
    std::function<bool(const QString&)> naSala;
    std::function<void(const QString& tipo, const QJsonObject& campos)> enviar;
    std::function<void()> avisar;
    std::function<void(const QString& nivel, const QString& mensagem, const QJsonObject& contexto)> registrar;
    // A new idle player; none: sounds are not played here.
    std::function<std::unique_ptr<plugins::TocadorAudio>()> criarTocador;
  };

  explicit MesaDeSons(Ganchos g, QObject* pai = nullptr);
  ~MesaDeSons() override;

  QCoro::Task<> carregarSons();
  void dispararSom(const QString& somId);
  QCoro::Task<> dispararSomDeFora(QString somId);
  void ouvirSom(const QString& somId);
  sons_painel::Favoritos sonsFavoritos() const;
  void alternarFavoritoDeSom(const QString& somId);
  sons_painel::Uso usoDosSons() const;
  // A "som" message's fields.
  QCoro::Task<> receberSom(QJsonObject campos);
  // The room was left: every player stops.
  void encerrar();

  const QJsonArray& sonsDaSala() const { return _sonsDaSala; }
  const QJsonArray& sonsDeFora() const { return _sonsDeFora; }
  int limiteDeSonsDaSala() const { return _limite; }
  const std::optional<QJsonObject>& comunidadeDaSala() const { return _comunidadeDaSala; }
  QSet<QString> sonsJaTocados() const;
  int tocadores() const { return int(_tocadores.size()); }

 private:
  QCoro::Task<> _carregarSonsDaSala();
  QCoro::Task<> _carregarSonsDeFora();
  QCoro::Task<std::optional<QJsonObject>> _somDeForaRecebido(QString somId);
  bool _liberarSom(const QString& peerId);
  QCoro::Task<> _tocarSom(QJsonObject linha);
  QCoro::Task<std::optional<QByteArray>> _baixar(QString somId, QString url);
  void _contarUsoDeSom(const QString& somId);
  void _marcar(const QString& somId, int ms);
  std::optional<QJsonObject> _daSala(const QString& somId) const;
  std::optional<QJsonObject> _deFora(const QString& somId) const;
  bool _fora() const { return !_g.saiu || _g.saiu(); }
  qint64 _agora() const { return _g.relogio->agoraMs(); }
  double _pref(const char* chave, double padrao) const;

  Ganchos _g;
  QJsonArray _sonsDaSala;
  QJsonArray _sonsDeFora;
  int _limite = 3;
  std::optional<QJsonObject> _comunidadeDaSala;
  QHash<QString, qint64> _somRecebidoEm;
  QHash<QString, qint64> _liberacoesDeFora;
  struct Validado {
    qint64 ate = 0;
    QJsonObject linha;
  };
  QHash<QString, Validado> _sonsDeForaRecebidos;
  QHash<QString, QByteArray> _bytesDosSons;
  QHash<QString, int> _tocando;  // id → marks running (one sound may overlap itself)
  std::vector<std::unique_ptr<plugins::TocadorAudio>> _tocadores;
  std::optional<qint64> _recarregouEm;
  bool _encerrada = false;
};
