#pragma once
// Keeps the installed application current: reads the published version record, downloads a
// newer installer into a private folder, verifies it and starts it on a restart or at quit.
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Temporizador;

enum class EstadoAtualizacao { nada, baixando, pronta, obrigatoria };

struct VersaoPublicada {
  QString versao, url, sha256, minima;
  // Null unless every rule holds; `sufixo` is the domain (with its leading point) the
  // installer's host must end with.
  static std::optional<VersaoPublicada> ler(const QJsonValue& valor, const QString& sufixo);
};

namespace atualizacao {
// The version update decisions are made with (not the displayed one).
inline constexpr const char* kVersaoEmbutida = "0.9.11";
// Negative when the built-in version is older than `texto`, zero when equal, positive when newer.
int compararVersoes(const QString& texto);
// Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read.
QString sha256DoArquivo(const QString& caminho);
// Makes `caminho` a directory only this user can enter (mode 0700, owned by us, no symlink).
bool pastaPrivada(const QString& caminho);
}  // namespace atualizacao

class Atualizador : public QObject {
  Q_OBJECT
 public:
  static Atualizador& i();
  explicit Atualizador(QObject* pai = nullptr);
  ~Atualizador() override;

  void iniciar();
  void verificarAgora();
  void chamadaMudou();
  QCoro::Task<> verificar();
  QCoro::Task<bool> aplicar(bool aoSair = false, bool reabrir = false);

  EstadoAtualizacao estado() const { return _estado; }
  const std::optional<VersaoPublicada>& versao() const { return _versao; }
  const QString& arquivo() const { return _arquivo; }
  bool verificando() const { return _verificando; }

  // Whether the user is in a call; set by the signed-in state.
  std::function<bool()> emChamada = [] { return false; };

  // Settings. The installer host must end with `sufixoDominio`; downloads go to `pasta`
  // (default: the per-user cache folder); `origem` gives the site origin; `lancador` starts
  // a detached process and answers whether it started.
  QString sufixoDominio = QStringLiteral(".supabase.co");
  QString pasta;
  std::function<QString()> origem;
  std::function<bool(const QString& programa, const QStringList& argumentos)> lancador;
  qint64 tamanhoMaximo = 1LL << 30;

 Q_SIGNALS:
  void mudou();
  void progresso(qint64 recebidos, qint64 total);

 private:
  void _mudar(EstadoAtualizacao novo);
  void _consultar();
  QCoro::Task<bool> _baixar(VersaoPublicada registro);
  QString _pasta() const;

  EstadoAtualizacao _estado = EstadoAtualizacao::nada;
  std::optional<VersaoPublicada> _versao;
  QString _arquivo;
  QPointer<Temporizador> _temporizador;
  bool _verificando = false;
  bool _iniciado = false;
  bool _aplicado = false;
  std::optional<qint64> _ultimaConsulta;
};
