#pragma once
// The last 15 things the user did, for problem reports.
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

struct PassoTrilha {
  QDateTime hora;  // local time
  QString acao;
};

class TrilhaAcoes {
 public:
  static constexpr int kMaximo = 15;
  // Starts with "Abriu o app".
  TrilhaAcoes();
  // A repeat of the last step is not recorded.
  void registrar(const QString& acao);
  const QList<PassoTrilha>& passos() const { return _passos; }
  // [{"t": "HH:mm:ss", "a": acao}], oldest first.
  QJsonArray paraContexto() const;
  // The steps joined by " > ", at most the last 480 characters.
  QString comoTexto() const;

 private:
  QList<PassoTrilha> _passos;
};

// The process's trail, made on first use.
TrilhaAcoes& trilhaAcoes();

namespace trilha_acoes {
// Step texts for the media that changed: microphone, deafen, camera, screen sharing, in this order.
QStringList passosDeMidia(bool camera, bool cameraAntes, bool mic, bool micAntes, bool surdo, bool surdoAntes,
                          bool tela, bool telaAntes);
// The label of a screen key; an unknown key as it is.
QString nomeDaTela(const QString& tela);
}  // namespace trilha_acoes
