#pragma once
// The signed-in state's presence over the process's `Presenca`.
#include <QPointer>
#include <functional>

#include "app/state/presenca_do_lobby.h"

class Presenca;

class PresencaDoLobbyReal : public PresencaDoLobby {
  Q_OBJECT
 public:
  // `servico` answers the service to use, asked at each call: the process's one is made only
  // once the backend client exists, after this adapter.
  explicit PresencaDoLobbyReal(std::function<Presenca*()> servico, QObject* pai = nullptr);

  void iniciar(const QString& meuId) override;
  void definirComunidades(const QStringList& ids) override;
  void definirAmigos(const QStringList& ids) override;
  QHash<QString, EntradaPresenca> porPessoa() const override;
  QStringList perfisMudados() override;
  void perfilMudou() override;
  void anunciar(const AnuncioDoLobby& anuncio) override;
  void anunciarAtividade(const std::optional<QJsonObject>& atividade) override;
  MapaOrdenado<QList<AtividadeAtiva>> atividadesAtivas() const override;
  void encerrar() override;

 private:
  Presenca* servico() const;

  std::function<Presenca*()> _servico;
  // The service whose changes are forwarded; follows what `_servico` answers.
  mutable QPointer<Presenca> _ouvido;
  mutable QMetaObject::Connection _escuta;
};

// The adapter over `Presenca::i()`, for `ServicosLobby::padrao()`.
PresencaDoLobby* presencaDoLobbyDoProcesso();
