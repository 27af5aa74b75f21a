#pragma once
// The push-to-talk key row of the voice settings: shows the stored key and captures a new one
// from the next key pressed. The names are the host keyboard hook's vocabulary.
#include <QWidget>
#include <optional>

class Botao;

namespace configuracoes {

// The stored name for a key: from its logical identity and printed label first, then, for the
// digit row of layouts whose unshifted labels are not digits, from its physical position (the
// host finds the same key by the digit's symbol on any layout). None outside the vocabulary.
std::optional<QString> codigoDe(int teclaQt, const QString& rotulo, quint32 codigoFisico = 0);
// The text shown for a stored name ("KeyK" → "K", "Space" → "Espaço").
QString nomeDaTecla(const QString& nome);

class TeclaFalar : public QWidget {
  Q_OBJECT
 public:
  explicit TeclaFalar(QWidget* pai = nullptr);
  ~TeclaFalar() override;
  bool capturando() const { return _capturando; }
  Botao* botao() const { return _botao; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void atualizar();
  void parar();
  Botao* _botao;
  bool _capturando = false;
};

}  // namespace configuracoes
