#pragma once
// Where the backend session lives between runs. The session holds a long-lived refresh token,
// so it goes to the system keychain (Secret Service), never to the key-value store or a file.
#include <QString>
#include <functional>
#include <memory>

#include "supabase/sessao.h"

// The platform's keychain, one call per operation. A call that does not answer in time gives
// `semResposta`.
class ChaveiroPlataforma {
 public:
  enum class Resultado { ok, ausente, falha, semResposta };
  struct Leitura {
    Resultado resultado = Resultado::falha;
    QString valor;
  };
  virtual ~ChaveiroPlataforma() = default;
  virtual QCoro::Task<Leitura> ler(QString servico, QString chave) = 0;
  virtual QCoro::Task<Resultado> gravar(QString servico, QString chave, QString valor) = 0;
  virtual QCoro::Task<Resultado> remover(QString servico, QString chave) = 0;
};

// The Secret Service through QtKeychain.
std::shared_ptr<ChaveiroPlataforma> chaveiroQtKeychain();

// The system keychain. Writes and removals answer at once and reach the keychain behind, one at
// a time, the latest value winning: a keychain that prompts or hangs never holds up a sign-in.
// Once the keychain fails or does not answer it is not asked again in this run; the values stay
// in memory, and the first write after that calls `aoNaoPersistir` (once).
class ChaveiroSistema : public supabase::ArmazemSessao {
 public:
  explicit ChaveiroSistema(QString servico = QStringLiteral("Ondrel"), std::shared_ptr<ChaveiroPlataforma> plataforma = {},
                           std::function<void()> aoNaoPersistir = {});
  QCoro::Task<std::optional<QString>> ler(QString chave) override;
  QCoro::Task<void> gravar(QString chave, QString valor) override;
  QCoro::Task<void> remover(QString chave) override;
  // False once the keychain failed and the values are held in memory only.
  bool persistente() const;
  // Whether writes are still on their way to the keychain.
  bool ocupado() const;

  struct Estado;

 private:
  void pedir(const QString& chave, std::optional<QString> valor);
  std::shared_ptr<Estado> _e;
};

// The session storage given to the client: stores a session only while `persistir()` holds
// ("Continuar conectado"); otherwise a persist removes what was stored.
class SessaoLocal : public supabase::ArmazemSessao {
 public:
  SessaoLocal(std::shared_ptr<supabase::ArmazemSessao> cofre, std::function<bool()> persistir);
  QCoro::Task<std::optional<QString>> ler(QString chave) override;
  QCoro::Task<void> gravar(QString chave, QString valor) override;
  QCoro::Task<void> remover(QString chave) override;

 private:
  std::shared_ptr<supabase::ArmazemSessao> _cofre;
  std::function<bool()> _persistir;
};
