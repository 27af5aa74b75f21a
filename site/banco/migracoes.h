#pragma once
// Numbered SQL migrations (NNN_name.sql), each applied once, in order, in its own transaction,
// and recorded in ondrel_site.migracoes.
#include <QByteArray>
#include <QString>

namespace banco {

class Conexao;

namespace migracoes {

// Folder of the migrations: --sql, else <bin>/../share/ondrel-site/sql, else the sources.
QString pasta(const QString& escolhida = {});
// Content key of the migration files (names and bytes): a cluster template holds exactly them.
QByteArray chave(const QString& pasta);
// Applies the missing ones; false with *erro naming the failing file.
bool aplicar(Conexao& superusuario, const QString& pasta, QString* erro);

}  // namespace migracoes
}  // namespace banco
