#pragma once
// How many database workers a site runs. One request worker per core: measured with 64
// clients, more workers only added contention (the HTTP thread is the limit, see
// bench/site_rest); password hashing (bcrypt, seconds of CPU under attack) gets a
// small pool of its own so that it never holds up other requests. Both stay within the
// connections the server accepts, beside the superuser's reserve, the realtime service's and a
// few for administration.
namespace banco {

struct Dimensoes {
  int trabalhadores;  // request workers
  int senhas;         // password-hashing workers
};

// `nucleos`: the machine's cores; `maxConexoes`: the server's max_connections.
Dimensoes dimensionar(int nucleos, int maxConexoes);

}  // namespace banco
