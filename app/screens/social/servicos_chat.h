#pragma once
// What the chat screens need from the platform, as functions: the URL launcher, the file-open
// and file-save dialogs, writing a saved picture, and reading a picked picture. `padrao()` gives
// the real ones; tests answer the dialogs themselves.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/imagem_anexo.h"

struct ServicosChat {
  // Only ever given http or https links.
  std::function<void(QUrl)> abrirLink;
  // One file with one of the extensions; none when cancelled.
  std::function<QCoro::Task<std::optional<QString>>(QStringList extensoes)> escolherImagem;
  // The path to write to; none when cancelled.
  std::function<QCoro::Task<std::optional<QString>>(QString nomeProposto)> escolherDestino;
  std::function<QCoro::Task<bool>(QString caminho, QByteArray bytes)> gravar;
  std::function<QCoro::Task<ResultadoAnexo>(QString caminho)> carregarImagem;

  static ServicosChat& padrao();
};

// The patterns of the file-open dialog's filter: each extension in lower and upper case, since
// some dialogs compare case-sensitively.
QString filtroImagens(const QStringList& extensoes);
