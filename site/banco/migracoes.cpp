/*
 * Brings a database up to date from a folder of SQL files. pasta picks the folder, and chave and
 * aplicar both list it through arquivos, so the key covers the same file names that would be
 * applied. aplicar creates its bookkeeping table first, then walks the files in order, skips
 * recorded names and stops at the first failure, leaving earlier files committed so that a later
 * call resumes there.
 */
#include "site/banco/migracoes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "site/banco/conexao.h"

namespace banco::migracoes {

namespace {
QStringList arquivos(const QString& p) {
  // Names outside the pattern are ignored: 007_indices.sql counts, 7_indices.sql and
  // 007-indices.sql do not. The fixed three digits make name order equal numeric order, 002 before
  // 010.
  static const QRegularExpression nome(QStringLiteral("^\\d{3}_[A-Za-z0-9_]+\\.sql$"));
  QStringList r;
  for (const QString& f : QDir(p).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
    if (nome.match(f).hasMatch()) r << f;
  return r;
}
}  // namespace

QString pasta(const QString& escolhida) {
  if (!escolhida.isEmpty()) return escolhida;
  const QString aoLado = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ondrel-site/sql");
  if (QFileInfo(aoLado).isDir()) return QDir(aoLado).canonicalPath();
  return QStringLiteral(ONDREL_SQL_FONTE);
}

QByteArray chave(const QString& p) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData("pg15\n");
  for (const QString& f : arquivos(p)) {
    QFile a(p + QLatin1Char('/') + f);
    if (!a.open(QIODevice::ReadOnly)) continue;
    // The name goes in with the bytes, so renaming a file changes the key even when its content
    // does not.
    h.addData(f.toUtf8() + '\n');
    h.addData(a.readAll());
  }
  return h.result().toHex().left(24);
}

bool aplicar(Conexao& c, const QString& p, QString* erro) {
  auto r = c.script(
      "set client_min_messages = warning;"
      "create schema if not exists ondrel_site;"
      "create table if not exists ondrel_site.migracoes ("
      "  nome text primary key, aplicada_em timestamptz not null default now());");
  if (!r.ok()) {
    *erro = r.erro().mensagem;
    return false;
  }
  for (const QString& f : arquivos(p)) {
    // The file name is the identity of a migration: editing a recorded file does not run it again,
    // renaming it does.
    auto feita = c.executar("select 1 from ondrel_site.migracoes where nome = $1", {f.toUtf8()});
    if (!feita.ok()) {
      *erro = feita.erro().mensagem;
      return false;
    }
    if (feita.linhas() > 0) continue;
    QFile a(p + QLatin1Char('/') + f);
    if (!a.open(QIODevice::ReadOnly)) {
      *erro = QStringLiteral("%1: cannot read").arg(f);
      return false;
    }
    const QByteArray sql = a.readAll();
    c.script("begin");
    auto aplicada = c.script(sql);
    // Recorded inside the migration's own transaction, so the schema change and its row are
    // committed together or not at all.
    if (aplicada.ok()) aplicada = c.executar("insert into ondrel_site.migracoes (nome) values ($1)", {f.toUtf8()});
    if (!aplicada.ok()) {
      c.script("rollback");
      const auto& e = aplicada.erro();
      *erro = QStringLiteral("%1: %2 (%3)%4").arg(f, e.mensagem, QString::fromLatin1(e.sqlstate),
                                                  e.detalhe.isEmpty() ? QString() : QStringLiteral(": ") + e.detalhe);
      return false;
    }
    auto fim = c.script("commit");
    // A commit can fail by itself, for example on a deferred constraint, so its result is checked
    // too.
    if (!fim.ok()) {
      *erro = QStringLiteral("%1: %2").arg(f, fim.erro().mensagem);
      return false;
    }
  }
  return true;
}

}  // namespace banco::migracoes
