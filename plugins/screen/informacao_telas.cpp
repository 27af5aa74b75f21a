/*
 * Reads the screens from Qt afresh on each call to telas, so no copy can go stale. The constructor
 * joins the application's and the screens' change signals into the single signal mudou, which
 * carries no details: listeners call telas again. Changes are not merged, so one rearrangement may
 * emit it several times.
 */
#include "plugins/screen/informacao_telas.h"

#include <QGuiApplication>
#include <QScreen>

namespace tela {

QVariantMap InfoTela::paraMapa() const {
  auto retangulo = [](const QRect& r) {
    return QVariantMap{{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()},
                       {QStringLiteral("width"), r.width()}, {QStringLiteral("height"), r.height()}};
  };
  return {{QStringLiteral("id"), id},
          {QStringLiteral("nome"), nome},
          {QStringLiteral("geometria"), retangulo(geometria)},
          {QStringLiteral("areaDisponivel"), retangulo(areaDisponivel)},
          {QStringLiteral("escala"), escala},
          {QStringLiteral("principal"), principal}};
}

InformacaoTelas::InformacaoTelas(QObject* pai) : QObject(pai) {
  // The cast gives null when there is no application or it has no GUI; the object then never emits
  // mudou.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
    // Screens plugged in later need their own connections, or their later moves and rescales would
    // go unnoticed.
    _seguir(s);
    Q_EMIT mudou();
  });
  connect(app, &QGuiApplication::screenRemoved, this, &InformacaoTelas::mudou);
  connect(app, &QGuiApplication::primaryScreenChanged, this, &InformacaoTelas::mudou);
  for (QScreen* s : QGuiApplication::screens()) _seguir(s);
}

void InformacaoTelas::_seguir(QScreen* s) {
  connect(s, &QScreen::geometryChanged, this, &InformacaoTelas::mudou);
  connect(s, &QScreen::availableGeometryChanged, this, &InformacaoTelas::mudou);
  connect(s, &QScreen::logicalDotsPerInchChanged, this, &InformacaoTelas::mudou);
}

QList<InfoTela> InformacaoTelas::telas() const {
  QList<InfoTela> r;
  const QScreen* principal = QGuiApplication::primaryScreen();
  for (QScreen* s : QGuiApplication::screens()) {
    InfoTela t;
    t.id = s->name();
    // Falls back to the manufacturer when the model is empty; the result is empty if both are.
    t.nome = s->model().isEmpty() ? s->manufacturer() : s->model();
    t.geometria = s->geometry();
    t.areaDisponivel = s->availableGeometry();
    t.escala = s->devicePixelRatio();
    t.principal = s == principal;
    r << t;
  }
  return r;
}

}  // namespace tela
