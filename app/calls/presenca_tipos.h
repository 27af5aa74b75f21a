#pragma once
// What presence answers about people: merged views over every followed topic.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A map that keeps the order in which keys were first inserted.
template <typename V>
class MapaOrdenado {
 public:
  const QStringList& chaves() const { return _chaves; }
  int tamanho() const { return int(_chaves.size()); }
  bool vazio() const { return _chaves.isEmpty(); }
  bool contem(const QString& k) const { return _valores.contains(k); }
  const V* achar(const QString& k) const {
    auto it = _valores.constFind(k);
    return it == _valores.cend() ? nullptr : &*it;
  }
  V valor(const QString& k) const { return _valores.value(k); }
  // Inserts a default value at the end when missing.
  V& operator[](const QString& k) {
    if (!_valores.contains(k)) _chaves << k;
    return _valores[k];
  }

 private:
  QStringList _chaves;
  QHash<QString, V> _valores;
};

struct PresencaPessoa {
  std::optional<QString> nome;
  std::optional<QString> sala;  // slug of the room the user is in
  QString status = QStringLiteral("online");
  std::optional<QJsonObject> midia;  // {"voz", "camera", "tela", "surdo", "n"}
  std::optional<QString> avatar;
  std::optional<QJsonObject> atividade;  // {"chave", "plugin_id", "papel"}
  std::optional<qint64> pv;  // highest profile version seen, epoch ms
};

struct OcupanteSala {
  QString id;
  std::optional<QString> apelido;
  std::optional<QString> avatarUrl;
  bool voz = false, camera = false, tela = false, surdo = false;
};

struct AtividadeAtiva {
  std::optional<QString> avatar;
  QString id;
  std::optional<QString> nome;
  QString papel;
  QString pluginId;
};

// The user's web session that is in a call.
struct ChamadaNoSite {
  QString chave;  // its presence key
  qint64 desde = 0;
  QString sala;
};

// The newest "midia" broadcast of one session.
struct MidiaRapida {
  QString id;
  QJsonObject midia;
  QString sala;
};
