#pragma once
// What can be shared on this desktop, for the picker: the screens and the windows, each with a
// thumbnail. X11: screens from Qt, windows from _NET_CLIENT_LIST (the viewable top-level windows
// when no window manager keeps that list), names from _NET_WM_NAME, thumbnails from one
// ximagesrc frame each, grabbed off the UI thread.
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

namespace webrtc {

struct FonteDeTela {
  QString id;    // for getDisplayMedia: "tela:<n>" or "janela:<xid>"
  QString tipo;  // "tela" or "janela"
  QString nome;  // the screen's name or the window's title (outside text: show it as plain text)
  QSize tamanho;
  QImage miniatura;  // within the asked size, aspect kept; null when the grab failed
};

QCoro::Task<QList<FonteDeTela>> listarFontesDeTela(QSize miniatura = QSize(320, 180));

}  // namespace webrtc
