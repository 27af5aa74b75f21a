#pragma once
// Exclusive hold of a data folder for the life of one site process (an advisory lock on
// <data>/ondrel-site.lock, released by the kernel however the process ends). A second site on
// the same folder is refused instead of answering with the first one's database.
#include <QString>

class TravaDados {
 public:
  TravaDados() = default;
  TravaDados(const TravaDados&) = delete;
  TravaDados& operator=(const TravaDados&) = delete;
  ~TravaDados();

  // False with *erro naming the holder's pid when another process holds the folder.
  bool tomar(const QString& pasta, QString* erro);

 private:
  int _fd = -1;
};
