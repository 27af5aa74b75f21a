#pragma once
// The site's private PostgreSQL 15 cluster: created in <data>/pg on first start (copied from a
// prepared template when one is given), run as a child process listening only on a Unix
// socket in a private folder, stopped with a fast shutdown.
//
// PostgreSQL refuses to run as root; then its programs run as the system user "postgres"
// (or "nobody"), which owns <data>/pg, and keep only the right to traverse folders so that a
// data folder under a private home still works.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace banco {

class ClusterPostgres {
 public:
  struct Opcoes {
    QString pastaDados;    // <data>/pg
    QString modelo;        // folder of prepared clusters, empty = always initdb
    QString chaveModelo;   // content key of the migrations a template holds
    bool rapido = false;   // no fsync: for throw-away test data only
  };
  explicit ClusterPostgres(Opcoes o);
  ~ClusterPostgres();

  // True when <data>/pg did not exist before iniciar() and was created now.
  bool novo() const { return _novo; }
  // Creates the cluster if needed and starts the server; false with erro() on failure.
  bool iniciar();
  void parar();
  QString erro() const { return _erro; }

  // False once the server started here has exited (reaped here; never blocks).
  bool vivo();
  // Starts the existing cluster's server again on the same socket, so connection strings stay
  // valid; never creates a cluster (a missing or half-made folder is an error, not a fresh start).
  bool reiniciar();

  // conninfo for a login role over the private socket.
  QByteArray conninfo(const QString& usuario) const;

  // Template support: prepares <modelo>/<chave> with `preparar` run against a fresh cluster
  // (migrations), unless it already exists. Several processes may race; one does the work.
  using Preparo = bool (*)(const QByteArray& conninfoSuperusuario, QString* erro);
  bool prepararModelo(Preparo preparar);

 private:
  bool initdb(const QString& pasta);
  bool esperarAnterior(const QString& pasta);
  bool iniciarServidor(const QString& pasta);
  void pararServidor();
  bool copiarModelo(const QString& origem, const QString& destino);
  bool executarComoDono(const QString& programa, const QStringList& args, QString* saida);
  bool escolherSoquete();

  Opcoes _o;
  bool _novo = false;
  QString _erro;
  QString _soquete;          // socket folder
  bool _soqueteTemporario = false;
  pid_t _pid = -1;
  // Owner of the cluster files when running as root; -1 = the current user.
  uid_t _uid = uid_t(-1);
  gid_t _gid = gid_t(-1);
};

// Folder of the PostgreSQL 15 programs.
QString binariosPostgres();

}  // namespace banco
