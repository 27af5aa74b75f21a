#pragma once
// The join page of an invitation link, "/entrar.html?c=<code>": the community the code leads to
// and a button that opens it in the app, or why it leads nowhere. Written on the site, with no
// script: the code and the community's name are outside text and go in as escaped text.
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

#include "site/http/mensagem_http.h"

namespace paginas {

// Letters and digits only, as the site makes them; anything else never reaches the database.
bool codigoDeConviteValido(const QString& codigo);

// `consulta`: the request's query as sent. `buscar` answers {nome, icone} of a live code's
// community, none when the code leads nowhere.
http::Resposta paginaDoConvite(const QByteArray& consulta,
                               const std::function<std::optional<QJsonObject>(const QString& codigo)>& buscar);

}  // namespace paginas
