#pragma once
// What can be shared on this desktop, for the picker: the screens and the windows, each with a
// thumbnail. X11: screens from Qt, windows from _NET_CLIENT_LIST (the viewable top-level windows
// when no window manager keeps that list), names from _NET_WM_NAME, thumbnails from one
// ximagesrc frame each, grabbed off the UI thread.
// Through the desktop portal (Wayland, see portal_tela.h) one entry only, "portal": the system's
// own dialog shows what can be shared, so there is no size and no thumbnail.
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

namespace webrtc {

struct FonteDeTela {
  QString id;    // for getDisplayMedia: "tela:<n>", "janela:<xid>" or "portal"
  QString tipo;  // "tela" or "janela"
  QString nome;  // the screen's name or the window's title (outside text: show it as plain text)
  QSize tamanho;
  QImage miniatura;  // within the asked size, aspect kept; null when the grab failed (and for "portal")
};

QCoro::Task<QList<FonteDeTela>> listarFontesDeTela(QSize miniatura = QSize(320, 180));

}  // namespace webrtc
