#pragma once
// A failed backend call, in one shape for auth, REST and storage.
#include <QString>

namespace supabase {

struct Erro {
  enum class Tipo {
    rede,      // no HTTP answer at all (network down, time-out)
    resposta,  // an answer the client cannot read
    recusa,    // the backend answered with an error
  };
  Tipo tipo = Tipo::recusa;
  int status = 0;     // HTTP status; 0 without an answer
  QString codigo;     // Postgres/PostgREST code, auth error code or storage code
  QString mensagem;
  QString detalhes;   // REST only (a string, as the server sends it)
  QString dica;       // REST only
  int statusCorpo = 0;  // storage: the status inside the body, the one that means something

  bool recusa() const { return tipo == Tipo::recusa; }
  // "mensagem (codigo)" for logs; never holds request data.
  QString texto() const {
    if (codigo.isEmpty()) return mensagem;
    return mensagem + QStringLiteral(" (") + codigo + QLatin1Char(')');
  }

  static Erro deRede(const QString& mensagem) { return Erro{Tipo::rede, 0, {}, mensagem, {}, {}, 0}; }
};

}  // namespace supabase
