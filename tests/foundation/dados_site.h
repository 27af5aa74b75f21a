#pragma once
// The process's backend client against the program's own ondrel-site: every request is recorded
// and goes on to the site unless a script answers it first (for answers no real site gives).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/sessao_backend.h"
#include "supabase/transporte.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

// Readable texts in failure messages.
#ifndef ONDREL_PRINT_QSTRING  // one definition when several test headers bring it
#define ONDREL_PRINT_QSTRING
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
#endif

namespace teste {

struct Pessoa {
  UsuarioTeste conta;
  QString id;
  QString apelido;
};

class SbNoSite {
 public:
  std::shared_ptr<supabase::TransporteGravador> rede =
      std::make_shared<supabase::TransporteGravador>(supabase::TransporteGravador::Roteiro{}, std::make_shared<supabase::TransporteQt>());

  SbNoSite() {
    SiteDeTeste& s = site();
    ConfigSite c;
    c.origem = s.origem();
    c.supabaseUrl = s.origem();
    c.supabaseKey = QString::fromLatin1(s.anonKey());
    definirConfig(c);
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    sessao_backend::definirSeams({rede, std::make_shared<supabase::ArmazemSessaoMemoria>()});
    esperar(iniciarSupabase());
    dados::cachePerfis().clear();
  }
  ~SbNoSite() {
    sessao_backend::encerrar();
    sessao_backend::definirSeams({});
  }

  static SiteDeTeste& site() { return SiteDeTeste::i(); }
  static QJsonArray sql(const QString& comando, const QStringList& parametros = {}) {
    return site().sqlAdmin(comando, parametros);
  }
  static QString valor(const QString& comando, const QStringList& parametros = {}) {
    const QJsonArray r = sql(comando, parametros);
    if (r.isEmpty()) return {};
    const QJsonObject o = r.first().toObject();
    return o.isEmpty() ? QString() : o.begin().value().toString();
  }

  // A signed-up account with a profile.
  static Pessoa pessoa(const QString& prefixo = QStringLiteral("p")) {
    static int n = 0;
    Pessoa p;
    p.conta = site().criarUsuario();
    p.id = p.conta.id;
    p.apelido = QStringLiteral("%1%2x%3").arg(prefixo).arg(++n).arg(QRandomGenerator::global()->bounded(100000));
    sql(QStringLiteral("insert into people.profiles (id, apelido) values ($1, $2)"), {p.id, p.apelido});
    return p;
  }

  // `sb` now acts for `p`.
  void entrar(const Pessoa& p) {
    const auto roteiro = _roteiro;
    rede->definirRoteiro({});
    const supabase::ResultadoAuth r = esperar(sb().auth().entrarComSenha(p.conta.email, p.conta.senha));
    EXPECT_TRUE(r.ok()) << "sign-in of " << p.apelido.toStdString();
    rede->definirRoteiro(roteiro);
    limpar();
  }
  void rotas(supabase::TransporteGravador::Roteiro roteiro) {
    _roteiro = roteiro;
    rede->definirRoteiro(std::move(roteiro));
  }
  void limpar() {
    rede->pedidos.clear();
    rede->respostas.clear();
  }
  // Requests sent whose path ends with `fim` (e.g. "/rooms", "/rpc/criar_comunidade").
  int pedidos(const QString& fim, const QByteArray& metodo = {}) const {
    int n = 0;
    for (const supabase::PedidoHttp& p : rede->pedidos)
      if (p.url.path().endsWith(fim) && (metodo.isEmpty() || p.metodo == metodo)) ++n;
    return n;
  }

 private:
  supabase::TransporteGravador::Roteiro _roteiro;
};

// An answer as the REST layer gives it.
inline supabase::RespostaHttp resposta(int status, const QByteArray& corpo) {
  return supabase::TransporteGravador::json(status, corpo);
}
inline supabase::RespostaHttp semRede() {
  supabase::RespostaHttp r;
  r.erroRede = QStringLiteral("Connection refused");
  return r;
}

}  // namespace teste

namespace teste {

// One of each role in a community, made directly in the database (not through the functions
// under test). People are made once per program; each world is a fresh community.
struct Papeis {
  Pessoa dono, admin, moderador, membro, alvo, fora, novo, convidado;
  static const Papeis& i() {
    static const Papeis p{SbNoSite::pessoa(QStringLiteral("dono")), SbNoSite::pessoa(QStringLiteral("admin")),
                          SbNoSite::pessoa(QStringLiteral("mod")),  SbNoSite::pessoa(QStringLiteral("membro")),
                          SbNoSite::pessoa(QStringLiteral("alvo")), SbNoSite::pessoa(QStringLiteral("fora")),
                          SbNoSite::pessoa(QStringLiteral("novo")), SbNoSite::pessoa(QStringLiteral("conv"))};
    return p;
  }
};

struct Mundo {
  QString comunidade;
  QString canal;    // a text channel
  QString link;     // an invitation link made by the admin
  QString convite;  // a pending invitation of `novo`, sent by `membro`
};

inline Mundo novoMundo(const QString& entrada = QStringLiteral("aberta")) {
  static int n = 0;
  const Papeis& p = Papeis::i();
  Mundo m;
  m.comunidade = SbNoSite::valor(
      QStringLiteral("insert into public.comunidades (slug, nome, dono, entrada) values ($1, 'Mundo', $2, $3) returning id::text"),
      {QStringLiteral("mundo-%1-%2").arg(++n).arg(QRandomGenerator::global()->bounded(1000000)), p.dono.id, entrada});
  SbNoSite::sql(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, cargo) values ($1, $2, 'admin'), "
                               "($1, $3, 'moderador'), ($1, $4, 'membro'), ($1, $5, 'membro')"),
                {m.comunidade, p.admin.id, p.moderador.id, p.membro.id, p.alvo.id});
  m.canal = SbNoSite::valor(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por) "
                                           "values ($1, 'texto', 'geral', $2) returning id::text"),
                            {m.comunidade, p.dono.id});
  m.link = SbNoSite::valor(QStringLiteral("insert into public.convites_link (comunidade_id, codigo, criado_por) "
                                          "values ($1, md5(random()::text), $2) returning id::text"),
                           {m.comunidade, p.admin.id});
  m.convite = SbNoSite::valor(QStringLiteral("insert into public.convites (comunidade_id, de, para) values ($1, $2, $3) returning id::text"),
                              {m.comunidade, p.membro.id, p.novo.id});
  return m;
}

}  // namespace teste
