#pragma once
// The demo world of a new data folder: four accounts with random passwords, their profiles,
// friendships, and one community with a text and a voice channel and a few messages.
#include <QString>
#include <QStringList>

#include "site/configuracao.h"

namespace banco {
class Conexao;
}

namespace demo {

// Creates it through SQL as the service role; the accounts go to <dados>/contas-demo.txt (0600)
// and, as lines to print once, to *linhas.
bool semear(banco::Conexao& superusuario, const Configuracao& cfg, const QString& dados, QStringList* linhas, QString* erro);

}  // namespace demo
