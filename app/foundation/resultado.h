#pragma once
// Results of data writes: a value or a fixed Portuguese sentence to show as it is.
#include <QJsonObject>
#include <QString>
#include <optional>

#include "supabase/erro.h"

struct Resultado {
  bool ok = true;
  std::optional<QString> erro;

  static Resultado sucesso() { return {}; }
  static Resultado falha(const QString& texto) { return {false, texto}; }
};

// Row found: `perfil`; no such profile: both empty; failed read: `erro`.
struct ResultadoPerfil {
  std::optional<QJsonObject> perfil;
  std::optional<supabase::Erro> erro;
};

// In the three below exactly one of the two is set.
struct ResultadoLink {
  std::optional<QJsonObject> link;
  std::optional<QString> erro;
};

struct ResultadoComunidade {
  std::optional<QJsonObject> comunidade;
  std::optional<QString> erro;
};

struct ResultadoCanal {
  std::optional<QJsonObject> canal;
  std::optional<QString> erro;
};
