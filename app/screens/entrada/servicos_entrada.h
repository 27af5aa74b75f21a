#pragma once
// What the sign-in screen needs from the layers below, as functions: the backend's auth and
// data calls and the external browser. `padrao()` gives the real ones; tests may wrap them.
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"
#include "app/foundation/waitlist_dados.h"
#include "supabase/auth.h"
#include "supabase/consulta.h"

struct ServicosEntrada {
  std::function<QCoro::Task<supabase::ResultadoAuth>(QString email, QString senha, QString captcha)> entrar;
  std::function<QCoro::Task<supabase::ResultadoAuth>(QString email, QString senha, QString captcha)> cadastrar;
  // The Google sign-in page (a PKCE flow of this process starts with it).
  std::function<QUrl()> urlGoogle;
  std::function<QCoro::Task<supabase::ResultadoAuth>(QString codigo)> trocarCodigo;
  // The user of the current session; empty without one.
  std::function<QString()> usuarioId;
  std::function<QCoro::Task<InscricaoWaitlist>(QString email, std::optional<QString> captcha)> inscreverWaitlist;
  std::function<QCoro::Task<ResultadoPerfil>(QString id)> buscarPerfil;
  // Inserts the user's profile row {id, apelido}.
  std::function<QCoro::Task<supabase::Resposta>(QString id, QString apelido)> criarPerfil;
  std::function<void(QUrl)> abrirNoNavegador;
  std::function<bool()> continuarConectado;
  std::function<void(bool)> definirContinuarConectado;
  // The site's origin (terms and privacy pages).
  std::function<QString()> origemSite;

  static ServicosEntrada padrao();
};
