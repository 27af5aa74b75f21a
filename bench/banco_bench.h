#pragma once
// Rows a benchmark writes straight into the site's database: one value of a statement, and a
// confirmed account with its profile.
#include <QFile>
#include <QString>

#include <cstdio>

#include "site/banco/conexao.h"

namespace bench {

// How to reach the site's private PostgreSQL as its superuser, through the socket its data folder
// names (`dados` is the folder the site was started with).
inline QByteArray conexaoDoSuperusuario(const QString& dados) {
  QFile pid(dados + QStringLiteral("/pg/postmaster.pid"));
  pid.open(QIODevice::ReadOnly);
  const QString soquete = QString::fromUtf8(pid.readAll()).split(QLatin1Char('\n')).value(4).trimmed();
  return QStringLiteral("host='%1' port=5432 dbname=postgres user=postgres").arg(soquete).toUtf8();
}

// The first column of the first row ("" when there is none, the error on stderr).
inline QString valor(banco::Conexao& c, const QByteArray& sql, const banco::Parametros& ps = {}) {
  auto r = c.executar(sql, ps);
  if (!r.ok()) {
    std::fprintf(stderr, "sql: %s\n", qPrintable(r.erro().mensagem));
    return {};
  }
  return r.linhas() ? QString::fromUtf8(r.valor(0, 0)) : QString();
}

// A confirmed e-mail account (password "senha-bench") with a profile named after the address.
inline QString usuario(banco::Conexao& c, const QString& email) {
  const QString id = valor(c,
                           "with u as (insert into auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data)"
                           " values ($1, extensions.crypt('senha-bench', extensions.gen_salt('bf', 4)), now(),"
                           " '{\"provider\":\"email\",\"providers\":[\"email\"]}') returning id)"
                           " insert into auth.identities (user_id, provider, provider_id, identity_data)"
                           " select id, 'email', id::text, jsonb_build_object('sub', id::text, 'email', $1::text, 'email_verified', true)"
                           " from u returning user_id::text",
                           {email.toUtf8()});
  valor(c, "insert into people.profiles (id, apelido) values ($1, $2) returning id", {id.toUtf8(), email.section(QLatin1Char('@'), 0, 0).toUtf8()});
  return id;
}

}  // namespace bench
