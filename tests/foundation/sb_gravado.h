/*
 * Gives tests a working backend client with no server behind it. Building the fixture installs the
 * clock, configuration, preferences, transport and session store, and then starts the client
 * unless told not to. Signing in goes through the client's own password call, with an answer
 * scripted from the same clock, so token expiry and test time agree. These settings are
 * process-wide, so two fixtures must not be alive at once.
 */
#pragma once
// Starts the process's backend client against a recording transport (no server) and an
// in-memory vault, and a clock tests can set.
#include <QJsonDocument>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "supabase/transporte.h"
#include "tests/support/qcoro_teste.h"

namespace teste {

class RelogioFixo : public Relogio {
 public:
  // Tests move time by assigning this. At the start it is 1,800,000,000 s, so a token from
  // entrar() expires at 1,800,003,600.
  QDateTime agora = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
  QDateTime agoraUtc() const override { return agora; }
};

inline ConfigSite configLocal(const QString& url = QStringLiteral("http://127.0.0.1:1")) {
  ConfigSite c;
  c.origem = url;
  c.supabaseUrl = url;
  c.supabaseKey = QStringLiteral("ANON");
  return c;
}

// A token response as the auth service sends it.
inline QByteArray respostaDeToken(const QString& usuarioId, qint64 expiraEmS, const QString& access = QStringLiteral("AT1")) {
  QJsonObject o{{QStringLiteral("access_token"), access},
                {QStringLiteral("token_type"), QStringLiteral("bearer")},
                {QStringLiteral("expires_in"), 3600},
                {QStringLiteral("expires_at"), double(expiraEmS)},
                {QStringLiteral("refresh_token"), QStringLiteral("RT1")},
                {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), usuarioId}}}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

struct SbGravado {
  std::shared_ptr<supabase::TransporteGravador> rede = std::make_shared<supabase::TransporteGravador>();
  std::shared_ptr<supabase::ArmazemSessaoMemoria> cofre = std::make_shared<supabase::ArmazemSessaoMemoria>();
  RelogioFixo relogio;

  // Pass false to seed the vault or the preferences first, then call iniciarSupabase() yourself.
  explicit SbGravado(bool iniciar = true) {
    Relogio::definir(&relogio);
    definirConfig(configLocal());
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    sessao_backend::definirSeams({rede, cofre});
    if (iniciar) esperar(iniciarSupabase());
  }
  ~SbGravado() {
    // The client stops first, while the transport, vault and clock it was given are still in
    // place.
    sessao_backend::encerrar();
    sessao_backend::definirSeams({});
    Relogio::definir(nullptr);
  }
  // Signs in as `usuarioId` through the password grant.
  void entrar(const QString& usuarioId = QStringLiteral("u1")) {
    const qint64 expira = relogio.agora.toSecsSinceEpoch() + 3600;
    rede->definirRoteiro([usuarioId, expira](const supabase::PedidoHttp&) {
      return supabase::TransporteGravador::json(200, respostaDeToken(usuarioId, expira));
    });
    esperar(sb().auth().entrarComSenha(QStringLiteral("a@x.org"), QStringLiteral("pw")));
    rede->definirRoteiro({});
    // Forgets the sign-in's own traffic, so a test counts just what it causes afterwards.
    rede->pedidos.clear();
    rede->respostas.clear();
  }
  // Answers by the request's path; anything else gets "[]".
  void rotas(std::function<std::optional<supabase::RespostaHttp>(const supabase::PedidoHttp&)> f) {
    rede->definirRoteiro(std::move(f));
  }
};

}  // namespace teste
