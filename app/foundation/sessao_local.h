#pragma once
// Where the backend session lives between runs. The session holds a long-lived refresh token,
// so it goes to the system keychain (Secret Service), never to the key-value store or a file.
#include <QString>
#include <functional>
#include <memory>

#include "supabase/sessao.h"

// The system keychain through QtKeychain. When no keychain answers (a machine without a
// Secret Service) it keeps the values in memory for this run and warns once.
class ChaveiroSistema : public supabase::ArmazemSessao {
 public:
  explicit ChaveiroSistema(QString servico = QStringLiteral("Ondrel"));
  QCoro::Task<std::optional<QString>> ler(QString chave) override;
  QCoro::Task<void> gravar(QString chave, QString valor) override;
  QCoro::Task<void> remover(QString chave) override;
  // False once the keychain failed and the values are held in memory only.
  bool persistente() const { return !_soMemoria; }

 private:
  void cairParaMemoria(const QString& motivo);
  QString _servico;
  bool _soMemoria = false;
  supabase::ArmazemSessaoMemoria _memoria;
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
