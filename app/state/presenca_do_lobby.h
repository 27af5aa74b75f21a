#pragma once
// What the signed-in state uses of the presence service. The root binds it to the process's
// presence; tests give a stand-in.
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/calls/presenca_tipos.h"
#include "app/state/tipos_lobby.h"

struct MidiaAnunciada {
  bool voz = false;
  bool camera = false;
  bool tela = false;
  bool surdo = false;
  bool operator==(const MidiaAnunciada&) const = default;
};

struct AnuncioDoLobby {
  std::optional<QString> avatar;
  std::optional<qint64> desde;  // the room engine's join time, epoch ms
  std::optional<MidiaAnunciada> midia;
  QString nome;
  std::optional<QString> sala;
  QString status;
};

class PresencaDoLobby : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void iniciar(const QString& meuId) = 0;
  virtual void definirComunidades(const QStringList& ids) = 0;
  virtual void definirAmigos(const QStringList& ids) = 0;
  // User id → entry, merged over every followed topic; built fresh.
  virtual QHash<QString, EntradaPresenca> porPessoa() const = 0;
  // Ids whose announced profile version changed since last asked.
  virtual QStringList perfisMudados() = 0;
  virtual void perfilMudou() = 0;
  virtual void anunciar(const AnuncioDoLobby& anuncio) = 0;
  // The user's current activity ({"chave", "plugin_id", "papel"}), on every presence topic.
  virtual void anunciarAtividade(const std::optional<QJsonObject>& atividade) { (void)atividade; }
  // Activity key → the people in it, merged over every followed topic; built fresh.
  virtual MapaOrdenado<QList<AtividadeAtiva>> atividadesAtivas() const { return {}; }
  virtual void encerrar() = 0;

 Q_SIGNALS:
  // One per presence change.
  void mudou();
};
