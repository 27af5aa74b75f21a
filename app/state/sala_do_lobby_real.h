#pragma once
// The signed-in state's room engine over a real `Sala`, which it owns. It deletes itself (and
// the engine) after reporting the leave.
#include <QJsonObject>
#include <memory>

#include "app/calls/fabrica_de_sala.h"
#include "app/state/sala_do_lobby.h"
#include "app/state/tipos_lobby.h"

class SalaDoLobbyReal : public SalaDoLobby {
  Q_OBJECT
 public:
  // `avisar` shows the engine's notices (title, text, whether an error); may be empty.
  SalaDoLobbyReal(const FabricaDeSala& fabrica, const ChamadaAtiva& chamada, QJsonObject meuPerfil, bool comCamera,
                  bool comTela, Sala::AoAvisar avisar, QObject* pai = nullptr);
  ~SalaDoLobbyReal() override;

  bool micLigado() const override;
  bool surdo() const override;
  bool cameraLigada() const override;
  bool compartilhando() const override;
  qint64 entrouEm() const override;
  void entrar() override;
  void sair(std::optional<QString> aviso, std::optional<QString> codigo, bool donoDosEfeitos) override;
  void mostrarChat(bool mostrar) override;
  bool temChat() const override;
  void marcarAtividade() override;
  QList<ParDaSala> pares() const override;
  std::optional<QJsonObject> perfilDaConta(const QString& conta) const override;
  bool contaFalando(const QString& conta) const override;
  void alternarMic() override;
  void alternarSurdo() override;
  void alternarCamera() override;
  void alternarTela() override;
  void sairPeloBotao() override;
  QCoro::Task<> pausarParaTesteDeMic() override;
  QCoro::Task<> retomarAposTesteDeMic() override;

  Sala* sala() const { return _sala.get(); }

 private:
  void aoSairDaSala(std::optional<QString> aviso, std::optional<QString> codigo);

  std::unique_ptr<Sala> _sala;
  bool _saiu = false;
};
