/*
 * Opens a websocket to the site's realtime endpoint and speaks its channel protocol by hand, so a
 * test controls the frames it sends and can inspect those that come back. Sending numbers a frame
 * and returns that number as a ref; the receive handler files a phx_reply payload under the same
 * ref, where a later wait finds it. Other frames pile up in a list that tests count or scan.
 * Frames are handled while the Qt event loop runs, so a test has to wait on a condition before it
 * reads either store.
 */
#pragma once
// A raw realtime socket for the site's tests: frames out as written, replies collected by ref
// and every other frame kept in arrival order.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

namespace teste {

// The receive handler captures `this`, so the object must keep its address while connected; a
// caller that stores several holds each behind a pointer.
struct SoqueteRealtime {
  QWebSocket ws;
  QHash<QString, QJsonObject> respostas;  // ref → payload of phx_reply
  QList<QJsonObject> quadros;             // everything else
  // Incremented before use, so the first frame carries "1" and no two frames of one socket share a
  // ref.
  int ref = 0;

  bool v2 = false;  // protocol vsn 2.0.0: array frames both ways

  explicit SoqueteRealtime(SiteDeTeste& site, bool versao2 = false) : v2(versao2) {
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString& t) {
      const QJsonDocument d = QJsonDocument::fromJson(t.toUtf8());
      const QJsonArray a = d.array();
      // A 2.0.0 frame is [join_ref, ref, topic, event, payload]. It is rebuilt into the named form
      // of 1.0.0, so the code below and the tests read the same keys in both versions.
      const QJsonObject q = !v2 ? d.object()
                                : QJsonObject{{QStringLiteral("join_ref"), a.at(0)}, {QStringLiteral("ref"), a.at(1)},
                                              {QStringLiteral("topic"), a.at(2)}, {QStringLiteral("event"), a.at(3)},
                                              {QStringLiteral("payload"), a.at(4)}};
      if (q.value(QStringLiteral("event")).toString() == QStringLiteral("phx_reply"))
        respostas.insert(q.value(QStringLiteral("ref")).toString(), q.value(QStringLiteral("payload")).toObject());
      else
        quadros << q;
    });
    ws.open(QUrl(QStringLiteral("%1/realtime/v1/websocket?apikey=%2&vsn=%3")
                     .arg(QString(site.origem()).replace(QStringLiteral("http:"), QStringLiteral("ws:")),
                          QString::fromLatin1(site.anonKey()), v2 ? QStringLiteral("2.0.0") : QStringLiteral("1.0.0"))));
    // QWebSocket sends nothing before the handshake is done, so the constructor waits here to let
    // callers send straight away.
    ate([&] { return ws.state() == QAbstractSocket::ConnectedState; });
  }
  // Takes the topic without its "realtime:" prefix, which is added here: "avisos:ana" goes out as
  // "realtime:avisos:ana". Pass the returned ref to esperar() to get the reply.
  QString enviar(const QString& topico, const QString& evento, const QJsonObject& payload) {
    const QString r = QString::number(++ref);
    const QString t = QStringLiteral("realtime:") + topico;
    ws.sendTextMessage(QString::fromUtf8(
        v2 ? QJsonDocument(QJsonArray{r, r, t, evento, payload}).toJson(QJsonDocument::Compact)
           : QJsonDocument(QJsonObject{{QStringLiteral("topic"), t}, {QStringLiteral("event"), evento}, {QStringLiteral("payload"), payload},
                                       {QStringLiteral("ref"), r}, {QStringLiteral("join_ref"), r}})
                 .toJson(QJsonDocument::Compact)));
    return r;
  }
  // The reply stays stored, so the same ref can be asked for again. If none came by the end of the
  // wait the result is an empty object, and a check on its status fails.
  QJsonObject esperar(const QString& r) {
    ate([&] { return respostas.contains(r); });
    return respostas.value(r);
  }
  // A public channel with broadcast acks; with `token`, a private one of that user.
  QString entrar(const QString& topico, const QString& token = {}) {
    QJsonObject config{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), true}}}};
    QJsonObject payload;
    if (!token.isEmpty()) {
      config.insert(QStringLiteral("private"), true);
      payload.insert(QStringLiteral("access_token"), token);
    }
    payload.insert(QStringLiteral("config"), config);
    return enviar(topico, QStringLiteral("phx_join"), payload);
  }
  // Frames of `evento` on `topico` received so far.
  int contar(const QString& topico, const QString& evento) const {
    // Counting removes nothing, so a later call includes the earlier frames. A phx_reply never
    // counts, as the handler keeps those apart.
    int n = 0;
    for (const QJsonObject& q : quadros)
      if (q.value(QStringLiteral("topic")).toString() == QStringLiteral("realtime:") + topico &&
          q.value(QStringLiteral("event")).toString() == evento)
        ++n;
    return n;
  }
  static QString motivo(const QJsonObject& p) {
    return p.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString();
  }
};

}  // namespace teste
