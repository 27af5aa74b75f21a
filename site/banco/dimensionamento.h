#pragma once
// How many database connections a site's requests use. One request thread per core, each
// reading, running and answering its connections' requests on its own database connection:
// measured with 64 clients, more only added contention (see bench/site_rest). Password hashing
// (bcrypt, seconds of CPU under attack) gets a small pool of its own so that it never holds up
// other requests, and so do the few requests that wait on another service (Janus, the captcha
// verifier), which would stall every connection of a request thread. All stay within the
// connections the server accepts, beside the superuser's reserve, the realtime service's and a
// few for administration.
namespace banco {

struct Dimensoes {
  int trabalhadores;  // request threads
  int senhas;         // password-hashing workers
  int esperas;        // workers for requests that wait on another service
};

// `nucleos`: the machine's cores; `maxConexoes`: the server's max_connections.
Dimensoes dimensionar(int nucleos, int maxConexoes);

}  // namespace banco
