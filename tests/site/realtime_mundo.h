#pragma once
// A small world for the realtime tests, written straight into the site's database: three
// users, community K1 (Ana, Bia) with a voice room and a text channel, community K2 (Ana, Caio)
// with a text channel, and Caio a friend of Ana.
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include "tests/support/site_de_teste.h"

namespace teste {

struct MundoRealtime {
  UsuarioTeste ana, bia, caio;
  QString k1, k2;        // community ids
  QString sala;          // room slug of K1's voice channel
  QString texto1, texto2;  // text channels of K1 and K2

  static MundoRealtime criar(SiteDeTeste& site) {
    MundoRealtime m;
    m.ana = site.criarUsuario();
    m.bia = site.criarUsuario();
    m.caio = site.criarUsuario();
    const QString n = QString::number(QRandomGenerator::global()->bounded(1000000));
    m.sala = QStringLiteral("rt-sala-") + n;
    const QJsonArray r = site.sqlAdmin(
        QStringLiteral(
            "with p as (insert into people.profiles (id, apelido) values ($1::uuid, 'ana' || $4), ($2::uuid, 'bia' || $4),"
            " ($3::uuid, 'caio' || $4)),"
            " k1 as (insert into public.comunidades (slug, nome, dono) values ('k1-' || $4, 'K1', $1::uuid) returning id),"
            " k2 as (insert into public.comunidades (slug, nome, dono) values ('k2-' || $4, 'K2', $1::uuid) returning id)"
            " select (select id::text from k1) as k1, (select id::text from k2) as k2"),
        {m.ana.id, m.bia.id, m.caio.id, n});
    m.k1 = r.at(0).toObject().value(QStringLiteral("k1")).toString();
    m.k2 = r.at(0).toObject().value(QStringLiteral("k2")).toString();
    const QJsonArray c = site.sqlAdmin(
        QStringLiteral(
            "with m as (insert into public.membros (comunidade_id, perfil_id) values ($1::uuid, $3::uuid), ($2::uuid, $4::uuid)),"
            " a as (insert into people.amizades (solicitante, destinatario, status) values ($5::uuid, $4::uuid, 'aceito')),"
            " s as (insert into public.rooms (slug) values ($6)),"
            " v as (insert into public.canais (comunidade_id, tipo, nome, sala_slug) values ($1::uuid, 'voz', 'Voz', $6)),"
            " t1 as (insert into public.canais (comunidade_id, tipo, nome) values ($1::uuid, 'texto', 'geral') returning id),"
            " t2 as (insert into public.canais (comunidade_id, tipo, nome) values ($2::uuid, 'texto', 'geral') returning id)"
            " select (select id::text from t1) as t1, (select id::text from t2) as t2"),
        {m.k1, m.k2, m.bia.id, m.caio.id, m.ana.id, m.sala});
    m.texto1 = c.at(0).toObject().value(QStringLiteral("t1")).toString();
    m.texto2 = c.at(0).toObject().value(QStringLiteral("t2")).toString();
    return m;
  }
};

}  // namespace teste
