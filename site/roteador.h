#pragma once
// Routes a request to its service: /auth/v1, /rest/v1, /storage/v1, or the site's own files.
// Runs on a request thread or a database worker, with that thread's connection.
#include "site/auth/servico_auth.h"
#include "site/contexto.h"
#include "site/paginas/servico_paginas.h"
#include "site/plugins/servico_plugins.h"
#include "site/rest/servico_rest.h"
#include "site/sfu/servico_sfu.h"
#include "site/storage/servico_storage.h"
#include "site/turn/servico_turn.h"

class Roteador {
 public:
  explicit Roteador(Contexto& ctx);
  http::Resposta atender(const http::Pedido& p, banco::Conexao& c);
  // The TURN relay behind /turn.json (none: 204).
  void definirTurn(const turn::ServicoTurn* turn) { _turn = turn; }
  // The SFU behind /sfu (none: 503).
  void definirSfu(sfu::ServicoSfu* sfu) { _sfu = sfu; }
  // Whether the request may hash a password: it then runs on the hashing workers.
  static bool calculaSenha(const http::Pedido& p);
  // Whether the request waits on another service (Janus, the captcha verifier): it then runs
  // on workers of its own, not on the thread that serves its connection and others.
  static bool esperaFora(const http::Pedido& p);

 private:
  // The gateway's key check on /auth/v1 and /rest/v1.
  std::optional<http::Resposta> conferirChave(const http::Pedido& p) const;

  Contexto& _ctx;
  rest::ServicoRest _rest;
  auth::ServicoAuth _auth;
  storage::ServicoStorage _storage;
  paginas::ServicoPaginas _paginas;
  plugins_site::ServicoPlugins _plugins;
  const turn::ServicoTurn* _turn = nullptr;
  sfu::ServicoSfu* _sfu = nullptr;
};
