#pragma once
// The local key-value store: string keys; text, truth-value and number values.
// Other units keep their own prefixed keys in it ("disc:", "nativo:", "auth:",
// "volume-peer:", "silenciado-peer:"). It never holds a secret.
#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class ArmazemLocal {
 public:
  virtual ~ArmazemLocal() = default;

  // The stored value, or an undefined QJsonValue when the key is absent.
  virtual QJsonValue ler(const QString& chave) const = 0;
  // Only strings, bools and numbers are stored; anything else is refused (false).
  virtual bool gravar(const QString& chave, const QJsonValue& valor) = 0;
  virtual void remover(const QString& chave) = 0;
  virtual QStringList chaves() const = 0;
  // Makes every write durable before returning (called at quit).
  virtual void descarregar() = 0;

  // Typed reads; a value of another type reads as absent.
  std::optional<QString> texto(const QString& chave) const;
  std::optional<bool> verdade(const QString& chave) const;
  std::optional<double> numero(const QString& chave) const;
};

// One JSON file, written atomically (QSaveFile, mode 0600). Writes are coalesced and
// committed on the next event-loop turn, and at once by `descarregar`.
class ArmazemArquivo : public ArmazemLocal {
 public:
  explicit ArmazemArquivo(QString caminho);
  ~ArmazemArquivo() override;
  QJsonValue ler(const QString& chave) const override;
  bool gravar(const QString& chave, const QJsonValue& valor) override;
  void remover(const QString& chave) override;
  QStringList chaves() const override;
  void descarregar() override;
  const QString& caminho() const { return _caminho; }

 private:
  void agendar();
  QString _caminho;
  QHash<QString, QJsonValue> _valores;
  bool _pendente = false;
  std::shared_ptr<bool> _vivo = std::make_shared<bool>(true);
};

// In memory only: tests, and a fallback when no file can be written.
class ArmazemMemoria : public ArmazemLocal {
 public:
  QJsonValue ler(const QString& chave) const override;
  bool gravar(const QString& chave, const QJsonValue& valor) override;
  void remover(const QString& chave) override;
  QStringList chaves() const override;
  void descarregar() override {}

 private:
  QHash<QString, QJsonValue> _valores;
};

namespace dados {
// The process's store, opened once by `iniciarPrefsLocais` (null before).
ArmazemLocal* prefsLocais();
// Replaces the process's store (tests); takes ownership.
void definirPrefsLocais(std::unique_ptr<ArmazemLocal> armazem);
}  // namespace dados
